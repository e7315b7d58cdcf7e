// Column-header clicks, Refresh, the global view ("My Posts") and the
// column widths and visibility of the views without a workgroup.
#include <algorithm>
#include <cmath>

#include "core/base/Ascii.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "core/db/SqlText.h"
#include "core/text/TextUtils.h"
#include "messages/ListOps.h"
#include "messages/ListSort.h"
#include "messages/MessageListController.h"
#include "settings/Settings.h"
#include "messages/MyPosts.h"

namespace cvp {

namespace {

void Info(const std::string& instruction, const std::string& content = {}) {
    ShowMessage(instruction, content, TaskIcon::Information);
}

// The sort key of a header section ("" for Parts and Message-ID).
std::string KeyOfSection(int section) {
    const int index = SortIndexOfSection(section);
    return index < 0 ? std::string() : kSortKeys[index];
}

}  // namespace

// --- the global view -----------------------------------------------------------------

void MessageListController::OpenMyPosts() {
    // Own posts and their replies at any depth, matched exactly by
    // References token (shell/MyPosts).
    ListScope scope;
    try {
        scope = MyPostsScope(Gui());
    } catch (const DatabaseError& e) {
        ShowMessage("Unable to retrieve header information", e.what(), TaskIcon::Information);
        return;
    }
    GlobalViewScope = std::move(scope);
    GlobalViewTitle = "My Posts";
    GlobalViewSortKey = UpperCaseAscii(env_.Ini->Read("GlobalSearch", "LastSort", "THREAD"));
    GlobalViewReverse = env_.Ini->Read("GlobalSearch", "ReverseSort", "0") != "0";
    MyPostsView = true;
    // The node shown before loads again when it is opened next.
    LoadedGroupKey.clear();
    SortGlobalMessages(GlobalViewSortKey, "");
}

void MessageListController::SortGlobalMessages(const std::string& sortKey, const std::string& selectMessageRef,
                                               std::function<void()> done) {
    if (loadRunning_) {
        // The running load's rows would stay on show instead of the view
        // asked for (a search's results): this view loads once it has ended.
        DropGlobalAgain();
        loadAgain_ = false;
        globalAgain_ = GlobalAgain{sortKey, selectMessageRef, std::move(done)};
        return;
    }
    RowsOutOfDate = false;
    // No group is on show, also when a group's load ended just before.
    LoadedGroupKey.clear();
    MessageViewName.clear();
    MySQLRefresh(Gui().EngineKind(), &Gui(), Now());
    env_.Host->SetCaption(env_.Host->AppCaption());
    ShowProgress("Closing group message database...", "Please wait...", true);
    env_.Viewer->ClearPreviewPane();

    MessageCount = UnreadCount = 0;
    env_.Host->SetStatusText(CountText());
    SortSection = -1;
    env_.View->SetSortMark(-1, false);
    StepProgress("*", "*", 33);
    ClearRows();

    FolderViewActive = false;
    CurrentWorkgroupID = 0;
    CurrentNewsgroupID = 0;
    SkipSaveDialog = false;
    HideMsgColumns();
    GroupColumnWidths = ResolveWidths(GroupColumnWidths);
    ApplyColumns();
    StepProgress("Opening header database...", "*", 66);
    DefaultMoveFolderID = 0;
    Control().MessageListSorting = true;

    const ListScope scope = GlobalViewScope;
    const std::optional<std::int64_t> counted =
        CountOrReport(scope, "Corvane Pro was not able to retrieve header information from the database due to the "
                             "following error:\r\r");
    if (!counted) {
        if (done)
            done();
        return;
    }
    const std::int64_t headerCount = *counted;
    if (headerCount == 0) {
        ShowPlaceholder(sortKey, "", true);
        if (done)
            done();
        return;
    }

    auto settings = Snapshot();
    QFListFile = "QF0.txt";
    env_.Filters->BuildQFMenu("NOSAVE");
    auto load = std::make_unique<PendingLoad>();
    load->Global = true;
    LoadRequest& req = load->Request;
    req.KillFilters = env_.Filters->LoadKillFilters(Gui(), 0, 0);
    req.Tracking = env_.Filters->LoadTrackedMsgs(Gui());
    req.Scope = scope;
    req.SortKey = sortKey;
    req.Reverse = GlobalViewReverse;
    req.Boxes = Boxes;
    req.HeaderCount = headerCount;
    req.Limit = LimitMode::All;
    const std::int64_t limit = settings->MsgLoadLimit;
    if (limit < headerCount && !ChooseLimit(req, limit, headerCount, sortKey, done))
        return;
    PrepareLoad(req, sortKey, Trim(selectMessageRef), 0);
    load->SortKey = sortKey;
    load->Done = std::move(done);
    StartLoad(std::move(load));
}

// --- header clicks and Refresh -----------------------------------------------------------

void MessageListController::HeaderColumnClick(int section) {
    if (BodySearchActive) {
        Info("Body search results cannot be sorted...");
        return;
    }
    // The rows a search found once it has ended: nothing can read them
    // again and no view's stored order is theirs, so they sort in place.
    if (found_.OnShow()) {
        if (HeaderShiftClick) {
            AddSortSection(section);
        } else if (!KeyOfSection(section).empty()) {
            MessageSortReverse = SortSection == section && !MessageSortReverse;
            SortTree(section, MessageSortReverse);
        }
        return;
    }
    if (HeaderShiftClick) {
        AddSortSection(section);
        return;
    }
    const std::string key = KeyOfSection(section);
    const std::string keep = focused_ >= 0 && static_cast<std::size_t>(focused_) < rows_->size()
                                 ? std::string(rows_->MessageRef(static_cast<std::size_t>(focused_)))
                                 : std::string();
    const bool forum = Snapshot()->ForumStyleSort;
    if (CurrentWorkgroupID != 0 || MyPostsView) {
        if (env_.Ini->Read("MessageList", "ColumnSortPrompt", "1") == "1") {
            const ListDialogs::SortPromptAnswer a = env_.Dialogs->ColumnSortPrompt();
            env_.Ini->Write("MessageList", "ColumnSortPrompt", a.NoShow ? "0" : "1");
            if (!a.Ok)
                return;
        }
        // Parts and Message-ID sort nothing and store nothing.
        if (key.empty())
            return;
        const int sorted = SortSection < 0 ? secThread : SortSection;
        bool reload = false;
        if (section == secThread) {
            if (sorted != secThread) {
                MessageSortReverse = false;
                reload = true;
            } else {
                MessageSortReverse = !MessageSortReverse;
                reload = forum;
            }
        } else if (section == secSubject) {
            MessageSortReverse = sorted == secSubject && !MessageSortReverse;
            reload = true;
        } else if (sorted == section) {
            MessageSortReverse = !MessageSortReverse;
        } else {
            MessageSortReverse = false;
            reload = true;
        }
        if (MyPostsView) {
            GlobalViewSortKey = key;
            GlobalViewReverse = MessageSortReverse;
            env_.Ini->Write("GlobalSearch", "LastSort", key);
            env_.Ini->Write("GlobalSearch", "ReverseSort", MessageSortReverse ? "1" : "0");
        }
        if (!reload)
            SortTree(section, MessageSortReverse);
        else if (MyPostsView)
            SortGlobalMessages(key, keep);
        else
            SortMessages(key, keep, true);

        std::optional<NavigatorNode> node = env_.Navigator->SelectedNode();
        if (!node || MyPostsView)
            return;
        const int index = SortIndexOfSection(section);
        if (node->Level > 0 && node->HasParent) {
            if (node->ParentTag == kSavedItemsNodeTag)
                SaveSort(index, node->NodeTag, -1);
            else if (AggregateViewActive && node->ParentAggregated)
                SaveSort(index, node->GrandparentTag, node->NodeTag);
            else
                SaveSort(index, node->ParentTag, node->NodeTag);
        } else {
            SaveSort(index, node->NodeTag, -1);
        }
        return;
    }

    // Imported Messages: the order lives in [NZBImport].
    if (key.empty())
        return;
    const std::string column = env_.Ini->Read("NZBImport", "SortColumn", "SUBJECT");
    if (key != column) {
        env_.Ini->Write("NZBImport", "SortColumn", key);
        env_.Ini->Write("NZBImport", "SortReverse", "0");
        MessageSortReverse = false;
        SortMessages(key, "", true);
        return;
    }
    const bool reverse = env_.Ini->Read("NZBImport", "SortReverse", "0") != "1";
    env_.Ini->Write("NZBImport", "SortReverse", reverse ? "1" : "0");
    MessageSortReverse = reverse;
    if (section == secThread && forum)
        SortMessages("THREAD", "", true);
    else if (section == secSubject)
        // The subject order is built by the load (as in a group), so a
        // second click reloads it reversed rather than reordering the tree.
        SortMessages(key, keep, true);
    else
        SortTree(section, reverse);
}

void MessageListController::Refresh() {
    if (BodySearchActive) {
        AskToCancelBodySearch("Cancel current search?",
                              "A search is currently in progress. Do you want to cancel the search?");
        return;
    }
    const std::string focusedRef = focused_ >= 0 && static_cast<std::size_t>(focused_) < rows_->size()
                                       ? std::string(rows_->MessageRef(static_cast<std::size_t>(focused_)))
                                       : std::string();
    if (MyPostsView) {
        SortGlobalMessages(GlobalViewSortKey, focusedRef);
        return;
    }
    std::optional<NavigatorNode> node = env_.Navigator->SelectedNode();
    if (!node) {
        Info("No group selected...",
             "Select the workgroup, or a newsgroup within a workgroup to browse the available messages.");
        return;
    }
    std::string groupKey = "WG" + std::to_string(CurrentWorkgroupID) +
                           (CurrentNewsgroupID == -1 ? std::string(":NGALL") : ":NG" + std::to_string(CurrentNewsgroupID));
    AggregateViewActive = node->Aggregated;
    if (node->Aggregated)
        groupKey += "A";
    if (node->NodeTag != kTrashNodeTag && node->NodeTag != kSavedItemsNodeTag)
        ReloadOpenGroup(focusedRef);
    LoadedGroupKey = groupKey;
}

void MessageListController::ReloadOpenGroup(const std::string& focusedRef) {
    const std::string key = SortSection < 0 ? std::string("THREAD") : KeyOfSection(SortSection);
    if (key.empty())
        return;
    DisableMessageLoad();
    // A list the user is reading keeps the focused message where it
    // stood, not only in view.
    const int place = env_.View->FocusedRowPlace();
    SortMessages(key, focusedRef, true, [this, place, focusedRef] {
        EnableMessageLoad();
        if (place >= 0 && focused_ >= 0 && static_cast<std::size_t>(focused_) < rows_->size() &&
            rows_->MessageRef(static_cast<std::size_t>(focused_)) == focusedRef)
            env_.View->ShowFocusedRowAt(place);
    });
}

void MessageListController::ListOutOfDate(bool onView) {
    // Search results are no group: nothing to read again.
    if (BodySearchActive || !ShowsLoadedRows())
        return;
    if (!onView) {
        RowsOutOfDate = true;
        return;
    }
    RowsOutOfDate = false;
    const std::string focusedRef = focused_ >= 0 && static_cast<std::size_t>(focused_) < rows_->size()
                                       ? std::string(rows_->MessageRef(static_cast<std::size_t>(focused_)))
                                       : std::string();
    if (MyPostsView)
        SortGlobalMessages(GlobalViewSortKey, focusedRef);
    else if (CurrentWorkgroupID != -1 || CurrentNewsgroupID != -1)
        ReloadOpenGroup(focusedRef);
}

void MessageListController::ShowViewTexts() {
    if (MyPostsView)
        ShowGlobalCaptions();
    else if (!MessageViewName.empty())
        ShowCaptions();
    else {
        env_.Host->SetCaption(env_.Host->AppCaption());
        env_.Host->SetWorkspaceTitle("Workspace - Messages");
    }
    env_.Host->SetStatusText(CountText());
}

// --- columns of the views without a workgroup -----------------------------------------------

void MessageListController::HideMsgColumns() {
    for (int s = 2; s < 10; ++s)
        ColumnShown[static_cast<std::size_t>(s)] = true;
    for (int s = 2; s < 10; ++s)
        if (env_.Ini->Read("Hidden", kHiddenKeys[s - 2], "0") == "1")
            ColumnShown[static_cast<std::size_t>(s)] = false;
    ApplyColumns();
}

void MessageListController::ColumnResized(int section, int width) {
    if (section <= 0 || section >= kSectionCount || ColumnWidthsApplying)
        return;
    if (section != secSubject && !ColumnShown[static_cast<std::size_t>(section)])
        return;
    GroupColumnWidths[static_cast<std::size_t>(section - 1)] = width;
    if (CurrentWorkgroupID == 0) {
        env_.Ini->Write("ImportMsgs", kImportWidthKeys[section - 1], std::to_string(width));
        return;
    }
    if (CurrentWorkgroupID > 0)
        SaveColumnWidth(Gui(), section, width, CurrentWorkgroupID, CurrentNewsgroupID);
}

}  // namespace cvp
