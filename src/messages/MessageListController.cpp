#include "messages/MessageListController.h"

#include <algorithm>
#include <cmath>

#include "core/base/Ascii.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "core/db/SqlText.h"
#include "messages/GetArticle.h"
#include "messages/ListOps.h"
#include "messages/ListSort.h"
#include "settings/Settings.h"

namespace cvp {

std::optional<LimitChoice> ListDialogs::MessageLimit(std::int64_t limitCount, const std::string&, const std::string&,
                                                     int storedChoice) {
    LimitChoice c;
    c.Item = storedChoice >= 0 && storedChoice <= 3 ? storedChoice : 0;
    c.First = c.Last = limitCount;
    return c;
}

std::optional<std::pair<TDateTime, TDateTime>> ListDialogs::LoadDateRange() {
    const TDateTime today = std::floor(Now());
    return std::make_pair(today - 1, today);
}

namespace {

class ControllerSink final : public RowPatchSink {
public:
    explicit ControllerSink(MessageListController* c) : c_(c) {}
    void Apply(const RowPatch& patch) override {
        if (c_)
            c_->ApplyPatch(patch);
    }
    void Detach() { c_ = nullptr; }

private:
    MessageListController* c_;
};

void Info(const std::string& instruction, const std::string& content) {
    ShowMessage(instruction, content, TaskIcon::Information);
}

// The node that a navigator selection stands for.
struct ResolvedNode {
    int WorkgroupID = 0;
    int NewsgroupID = -1;
};

}  // namespace


MessageListController::MessageListController(ListEnvironment env) : env_(std::move(env)) {
    if (!env_.Navigator)
        env_.Navigator = &defNavigator_;
    if (!env_.MainNav)
        env_.MainNav = &defMainNav_;
    if (!env_.Host)
        env_.Host = &defHost_;
    if (!env_.Viewer)
        env_.Viewer = &defViewer_;
    if (!env_.Dialogs)
        env_.Dialogs = &defDialogs_;
    if (!env_.Filters)
        env_.Filters = &defFilters_;
    if (!env_.View)
        env_.View = &defView_;
    if (!env_.Ini)
        env_.Ini = std::make_shared<NullListIni>();
    rows_ = std::make_unique<MessageList>();
    alive_ = std::make_shared<bool>(true);
    sink_ = std::make_shared<ControllerSink>(this);
}

MessageListController::~MessageListController() {
    static_cast<ControllerSink*>(sink_.get())->Detach();
    if (cancel_)
        cancel_->store(true);
    alive_.reset();
    if (loader_.joinable())
        loader_.join();
}

Connection& MessageListController::Gui() { return env_.Gui(); }

std::shared_ptr<const Settings> MessageListController::Snapshot() const { return CurrentSettings(); }

void MessageListController::SetFilteredVisibility(bool on) {
    filteredVisibility_ = on;
    env_.View->RowsReset();
    env_.Host->SetStatusText(CountText());
}

std::string MessageListController::CountText() const {
    std::size_t messages = MessageCount, unread = UnreadCount;
    // Under a filter the counts are those of the rows it leaves on show.
    if (filteredVisibility_) {
        messages = unread = 0;
        for (std::size_t i = 0; i < rows_->size(); ++i)
            if (!rows_->IsDummy(i) && !rows_->Hidden(i) && rows_->Tag(i) != kTagPlaceholder) {
                ++messages;
                unread += rows_->IsUnreadMessage(i) ? 1 : 0;
            }
    }
    return std::to_string(messages) + " Messages, " + std::to_string(unread) + " Unread";
}

void MessageListController::UpdateCounts() {
    auto c = rows_->CountMessages();
    MessageCount = c.Messages;
    UnreadCount = c.Unread;
    env_.Host->SetStatusText(CountText());
}

void MessageListController::ClearRows() {
    found_.Leave();
    rows_ = std::make_unique<MessageList>();
    focused_ = -1;
    env_.View->RowsReset();
}

// --- navigator marks ---------------------------------------------------------

void MessageListController::ClearMarks(const std::function<bool(const std::vector<MainNavigatorNode>&, int)>& match,
                                       int parentTag) {
    std::vector<MainNavigatorNode> nodes = env_.MainNav->Nodes();
    auto parentTagOf = [&](int i) {
        int p = nodes[static_cast<std::size_t>(i)].Parent;
        return p < 0 ? std::optional<int>() : std::optional<int>(nodes[static_cast<std::size_t>(p)].NodeTag);
    };
    for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
        if (nodes[static_cast<std::size_t>(i)].Parent < 0 || !match(nodes, i))
            continue;
        env_.MainNav->ClearMark(i);
        nodes[static_cast<std::size_t>(i)].OwnColours = false;
    }
    if (parentTag == 0)
        return;
    // The parent loses its mark once none of its children keeps one.
    bool anyMarked = false;
    for (int i = 0; i < static_cast<int>(nodes.size()); ++i)
        if (parentTagOf(i) == parentTag && nodes[static_cast<std::size_t>(i)].OwnColours)
            anyMarked = true;
    if (anyMarked)
        return;
    int last = -1;
    for (int i = 0; i < static_cast<int>(nodes.size()); ++i)
        if (nodes[static_cast<std::size_t>(i)].Parent >= 0 && nodes[static_cast<std::size_t>(i)].Level == 1 &&
            nodes[static_cast<std::size_t>(i)].NodeTag == parentTag)
            last = i;
    if (last >= 0)
        env_.MainNav->ClearMark(last);
}

void MessageListController::UnSetWGNewStatus(int workgroupID) {
    ClearMarks(
        [&](const std::vector<MainNavigatorNode>& n, int i) {
            const auto& node = n[static_cast<std::size_t>(i)];
            if (node.Level == 1 && node.NodeTag == workgroupID)
                return true;
            return node.Parent >= 0 && n[static_cast<std::size_t>(node.Parent)].NodeTag == workgroupID;
        },
        0);
}

void MessageListController::UnSetGroupNewStatus(int workgroupID, int newsgroupID) {
    ClearMarks(
        [&](const std::vector<MainNavigatorNode>& n, int i) {
            const auto& node = n[static_cast<std::size_t>(i)];
            return node.NodeTag == newsgroupID && node.Parent >= 0 &&
                   n[static_cast<std::size_t>(node.Parent)].NodeTag == workgroupID;
        },
        workgroupID);
}

void MessageListController::UnSetSubfolderNewStatus(int folderID) {
    ClearMarks(
        [&](const std::vector<MainNavigatorNode>& n, int i) {
            const auto& node = n[static_cast<std::size_t>(i)];
            return node.NodeTag == folderID && node.Parent >= 0 &&
                   n[static_cast<std::size_t>(node.Parent)].NodeTag == kSavedItemsNodeTag;
        },
        kSavedItemsNodeTag);
}

void MessageListController::UnSetIMNewStatus() {
    ClearMarks(
        [](const std::vector<MainNavigatorNode>& n, int i) {
            const auto& node = n[static_cast<std::size_t>(i)];
            return node.Level == 1 && node.NodeTag == kImportedMessagesNodeTag;
        },
        0);
}

// --- frame --------------------------------------------------------------------

void MessageListController::DisableMessageLoad() {
    env_.Host->SetNavigatorEnabled(false);
    env_.View->SetRefreshEnabled(false);
}

void MessageListController::EnableMessageLoad() {
    env_.Host->SetNavigatorEnabled(true);
    env_.View->SetRefreshEnabled(true);
}

void MessageListController::UpdateMsgListFont(int charset) { env_.View->SetListFont(charset); }

void MessageListController::SetLayout(const std::string& layoutName) {
    if (Trim(layoutName).empty())
        return;
    env_.Host->LoadLayout(layoutName);
}

void MessageListController::SetHeaderBox(int box, bool checked) {
    static constexpr const char* kKeys[3] = {"NewOnly", "UnreadOnly", "KeptOnly"};
    if (box < 0 || box > 2)
        return;
    (box == 0 ? Boxes.NewOnly : box == 1 ? Boxes.UnreadOnly : Boxes.KeptOnly) = checked;
    env_.Ini->Write("HeaderLoading", kKeys[box], checked ? "1" : "0");
    Refresh();
}

void MessageListController::GetHeadersCommand() {
    if (!GroupOpen)
        return;
    env_.Navigator->SetGroup(OpenIsWorkgroup, OpenGroupID, AggregateViewActive);
    env_.Navigator->GetHeaders();
}

void MessageListController::GetNewHeadersCommand() {
    if (!GroupOpen)
        return;
    env_.Navigator->SetGroup(OpenIsWorkgroup, OpenGroupID, AggregateViewActive);
    env_.Navigator->GetNewHeaders("SELECTED");
}

void MessageListController::ViewMessage() {
    env_.Viewer->DisplayMessage(focused_);
    env_.View->FocusList();
}

// --- containers ---------------------------------------------------------------

void MessageListController::SetGroupCounts() {
    cvp::SetGroupCounts(*rows_, filteredVisibility_, Snapshot()->NoBold);
    if (!rows_->empty())
        env_.View->RowsChanged(0, rows_->size() - 1);
}

void MessageListController::SetThreadFlag() {
    cvp::SetThreadFlag(*rows_);
    if (!rows_->empty())
        env_.View->RowsChanged(0, rows_->size() - 1);
}

void MessageListController::ApplyFilter() {
    env_.Filters->ApplyFilter(*this);
    env_.View->RowsReset();
    env_.Host->SetStatusText(CountText());
    found_.Filtered();
    // After the rows on show: while a search runs this asks whether to
    // cancel it, over the rows the pass left.
    env_.Viewer->UpdateButtons();
}

// --- patches ------------------------------------------------------------------

void MessageListController::ApplyPatch(const RowPatch& patch) {
    if (loadRunning_)
        patchesDuringLoad_.push_back(patch);
    ApplyPatchTo(patch);
}

void MessageListController::ApplyPatchTo(const RowPatch& patch) {
    // Only a message that can be on show is looked for.
    if (!(patch.WorkgroupID == CurrentWorkgroupID || patch.WorkgroupID == 0 || FolderViewActive || MyPostsView))
        return;
    const std::int64_t found = rows_->Find(patch.MessageRef, true);
    if (found < 0)
        return;
    const auto i = static_cast<std::size_t>(found);
    const StatusFlags before = rows_->Flags(i);
    const StatusFlags after = ApplyPatchFlags(before, patch);
    rows_->SetFlags(i, after);
    if (IsReadChar(after[sfReadKeep]))
        rows_->SetBold(i, false);
    if (IsReadChar(before[sfReadKeep]) != IsReadChar(after[sfReadKeep]))
        UpdateCounts();
    env_.View->RowsChanged(i, i);
    if (patch.MarkGroupReadIfAllRead && UnreadCount == 0) {
        if (CurrentNewsgroupID < 1)
            env_.Navigator->UpdateWorkgroup(CurrentWorkgroupID);
        else
            env_.Navigator->UnboldGroup(CurrentWorkgroupID, CurrentNewsgroupID);
    }
    if (focused_ != found)
        return;
    // A change the program made under the viewer: it shows the message as
    // it stands now and asks for nothing. Auto-retrieve answers the user's
    // selection; a request that ended without jobs would otherwise be asked
    // for again each time it ended.
    const bool shown = env_.Viewer->ShownRow() == found;
    if (patch.ViewAfter) {
        if (shown)
            env_.Viewer->ShowAgain();
        else
            env_.Viewer->DisplayMessage(focused_);
        env_.View->FocusList();
    } else if (shown && before[sfQueued] == '1' && after[sfQueued] != '1' && after[sfRetrieved] != '1') {
        // Taken out of the queue (its jobs deleted, or no server had it):
        // the viewer said it was in the queue.
        env_.Viewer->ShowAgain();
    }
}

void MessageListController::UpdateMessageFlags(const std::string& messageRef, const std::string& state, bool saved) {
    const std::int64_t found = rows_->Find(messageRef);
    if (found < 0 || rows_->IsDummy(static_cast<std::size_t>(found)))
        return;
    const auto i = static_cast<std::size_t>(found);
    rows_->SetFlags(i, FlagsForState(rows_->Flags(i), state, saved));
    env_.View->RowsChanged(i, i);
}

void MessageListController::ToggleSizeColors() {
    auto next = std::make_shared<Settings>(*Snapshot());
    next->SizeColorsEnabled = !next->SizeColorsEnabled;
    PublishSettings(next);
    Query q(Gui());
    q.SQL.Add("update settings set SettingValue=:Value where SettingName=:Name");
    q.ParamByName("Value").SetString(next->SizeColorsEnabled ? "Yes" : "No");
    q.ParamByName("Name").SetString("SizeColorEnabled");
    q.ExecSQL();
    env_.View->RowsReset();
}

// --- sorting ------------------------------------------------------------------

void MessageListController::SortTree(int section, bool descending) {
    std::string focusedRef = focused_ >= 0 ? std::string(rows_->MessageRef(static_cast<std::size_t>(focused_))) : "";
    SortSection = section;
    SortDescending = descending;
    cvp::SortTree(*rows_, section, descending);
    env_.View->SetSortMark(section, descending);
    if (!focusedRef.empty())
        focused_ = rows_->Find(focusedRef);
    env_.View->RowsReset();
}

void MessageListController::AddSortSection(int section) {
    const int primary = SortSection < 0 ? secThread : SortSection;
    std::string focusedRef = focused_ >= 0 ? std::string(rows_->MessageRef(static_cast<std::size_t>(focused_))) : "";
    const bool walk = primary != secThread && primary != secSubject && section != secThread && section != primary &&
                      rows_->Roots().size() >= 2;
    if (walk)
        ShowProgress("Sorting...", "Please wait...", true);
    bool changed = cvp::AddSortSection(*rows_, primary, SortDescending, section,
                                       [&](int pc) { return !walk || StepProgress("*", "*", pc); });
    if (walk)
        CloseProgress();
    if (!changed)
        return;
    if (!focusedRef.empty())
        focused_ = rows_->Find(focusedRef);
    env_.View->RowsReset();
}

void MessageListController::SaveSort(int sortIndex, int workgroupID, int newsgroupID) {
    if (sortIndex < 0)
        sortIndex = SortIndexOfSection(SortSection < 0 ? secThread : SortSection);
    cvp::SaveSort(Gui(), std::max(sortIndex, 0), MessageSortReverse, workgroupID, newsgroupID);
}

// --- columns ------------------------------------------------------------------

void MessageListController::ApplyColumns() {
    std::array<int, 10> widths{};
    widths[0] = env_.ScalePPI * 90 / 96;
    for (int s = 1; s < 10; ++s)
        widths[static_cast<std::size_t>(s)] = ColumnShown[static_cast<std::size_t>(s)] ? GroupColumnWidths[static_cast<std::size_t>(s - 1)] : 0;
    ColumnWidthsApplying = true;
    env_.View->ApplyColumnLayout(ColumnShown, widths);
    ColumnWidthsApplying = false;
}

void MessageListController::RestoreHideShow() {
    const std::string t = NormalizeHideShow(HideShowText);
    for (int s = 2; s < 10; ++s)
        ColumnShown[static_cast<std::size_t>(s)] = SectionShown(t, s);
    ApplyColumns();
}

void MessageListController::SaveHideShow() {
    std::array<bool, 8> shown{};
    for (int s = 2; s < 10; ++s)
        shown[static_cast<std::size_t>(s - 2)] = ColumnShown[static_cast<std::size_t>(s)];
    const std::string text = BuildHideShow(shown);
    if (CurrentWorkgroupID > 0)
        SaveHideShowText(Gui(), text, CurrentWorkgroupID, CurrentNewsgroupID);
    HideShowText = text;
    RestoreHideShow();
}

void MessageListController::ToggleColumn(int section) {
    if (section < 2 || section > 9)
        return;
    auto& shown = ColumnShown[static_cast<std::size_t>(section)];
    if (CurrentWorkgroupID != 0) {
        shown = !shown;
        SaveHideShow();
        return;
    }
    shown = !shown;
    env_.Ini->Write("Hidden", kHiddenKeys[section - 2], shown ? "0" : "1");
    ApplyColumns();
}

void MessageListController::SetDefaultWidths() {
    TaskDialog d;
    d.icon = TaskIcon::Question;
    d.instruction = "Override existing settings?";
    d.content =
        "You have elected to set the column widths used when browsing messages in all other groups to match the "
        "current column widths.\r\rAre you sure you want to continue?";
    d.commonButtons = kButtonYes | kButtonNo;
    const bool overwrite = Prompts().Show(d).result == kResultYes;
    const std::array<int, 10> current = env_.View->CurrentWidths();
    ColumnWidths widths{};
    std::array<bool, 9> takesPart{};
    for (int s = 1; s < 10; ++s) {
        widths[static_cast<std::size_t>(s - 1)] = current[static_cast<std::size_t>(s)];
        takesPart[static_cast<std::size_t>(s - 1)] = s == 1 || ColumnShown[static_cast<std::size_t>(s)];
    }
    SaveDefaultWidths(Gui(), widths, takesPart, overwrite);
}

void MessageListController::SaveColumnVisibilityAsDefault() {
    std::array<bool, 8> shown{};
    for (int s = 2; s < 10; ++s)
        shown[static_cast<std::size_t>(s - 2)] = ColumnShown[static_cast<std::size_t>(s)];
    SaveColumnVisibilityDefault(Gui(), BuildHideShow(shown));
}

void MessageListController::SaveLastMessage(const std::string& messageRef, int workgroupID, int newsgroupID) {
    cvp::SaveLastMessage(Gui(), messageRef, workgroupID, newsgroupID);
}

void MessageListController::RememberFocusedMessage() {
    if (LoadedGroupKey.empty() || focused_ < 0 || static_cast<std::size_t>(focused_) >= rows_->size() ||
        rows_->IsDummy(static_cast<std::size_t>(focused_)))
        return;
    SaveLastMessage(std::string(rows_->MessageRef(static_cast<std::size_t>(focused_))), CurrentWorkgroupID,
                    CurrentNewsgroupID);
}

// --- opening a navigator node -------------------------------------------------

void MessageListController::LoadMessages() {
    MySQLRefresh(Gui().EngineKind(), &Gui(), Now());
    std::optional<NavigatorNode> node = env_.Navigator->SelectedNode();
    if (!node) {
        Info("No group selected...",
             "Please select a workgroup, or a newsgroup within a workgroup to browse any available messages.");
        return;
    }
    if (node->NodeTag == kTrashNodeTag) {
        env_.Host->ShowForm("FrmTrash");
        return;
    }
    if (node->NodeTag == kSavedItemsNodeTag) {
        Info("Cannot browse messages for the selected object",
             "To browse headers or articles saved to \"Saved Items\" folders, please expand the \"Saved Items\" main "
             "folder and select the sub-folder you are interested in browsing.\r\rIf this is your first time using "
             "Corvane Pro and you want to begin subscribing to newsgroups, click the \"New\" button in the toolbar "
             "above and create a new Workgroup. All newsgroup subscriptions are stored in Workgroups.");
        return;
    }
    if (loadRunning_) {
        // The running load would end with another group's rows on show (and
        // its key taken for this one): this node loads once it has ended.
        loadAgain_ = true;
        DropGlobalAgain();
        return;
    }
    DisableMessageLoad();
    MyPostsView = false;
    FolderViewActive = false;
    AggregateViewActive = false;

    enum class Kind { Workgroup, Imported, Folder, Subscription } kind;
    int wg = 0, ng = 0;
    std::string key;
    if (node->Level == 0) {
        if (node->NodeTag == kImportedMessagesNodeTag) {
            kind = Kind::Imported;
            key = "WG0:NG0";
        } else {
            kind = Kind::Workgroup;
            wg = node->NodeTag;
            key = "WG" + std::to_string(wg) + ":NGALL";
        }
    } else if (node->HasParent && node->ParentTag == kSavedItemsNodeTag) {
        kind = Kind::Folder;
        wg = node->NodeTag;
        key = "WG" + std::to_string(wg) + ":NGALL";
        FolderViewActive = true;
    } else {
        kind = Kind::Subscription;
        if (node->ParentAggregated) {
            wg = node->GrandparentTag;
        } else {
            wg = node->ParentTag;
            AggregateViewActive = node->Aggregated;
        }
        ng = node->NodeTag;
        key = "WG" + std::to_string(wg) + ":NG" + std::to_string(ng) + (AggregateViewActive ? "A" : "");
    }
    aggregateIDs_ = AggregateViewActive ? node->AggregateIDs : std::string();
    navigatorBold_ = node->Bold;
    ActiveFilterID = -1;

    std::optional<ViewState> state;
    try {
        state = kind == Kind::Imported ? ImportedViewState(*env_.Ini)
                                       : ReadViewState(Gui(), wg, kind == Kind::Subscription ? ng : -1);
    } catch (const DatabaseError&) {
        state.reset();
    }
    if (!state) {
        Info("Unable to retrieve Workgroup information",
             "Corvane Pro was not able to retrieve the selected Workgroup information from the database.");
        EnableMessageLoad();
        env_.Viewer->UpdateButtons();
        return;
    }
    if (kind != Kind::Imported)
        ActiveFilterID = state->LastFilter;
    GroupColumnWidths = state->Widths;
    HideShowText = state->HideShow;

    int sortIndex = 0;
    bool reverse = false;
    DecodeSortCode(state->LastSortOrder, sortIndex, reverse);
    MessageSortReverse = reverse;

    if (key == LoadedGroupKey && !RowsOutOfDate) {
        EnableMessageLoad();
        return;
    }
    env_.View->ClearQuickFilter();

    if (kind == Kind::Imported) {
        ImportedSort s = ReadImportedSort(*env_.Ini);
        MessageSortReverse = s.Reverse;
        PaneSetting = s.PaneOption;
        AutoZoom = s.PaneAutoZoom;
        SortMessages(s.SortColumn, "", false, [this, key] {
            LoadedGroupKey = key;
            EnableMessageLoad();
        });
        return;
    }

    auto settings = Snapshot();
    if (settings->NewHeadersPrompt && kind != Kind::Folder && wg > 0) {
        std::string content;
        try {
            Query q(Gui());
            if (ng > 0) {
                q.SQL.Add("select GroupName from newsgroups where NewsgroupID=:ID");
                q.ParamByName("ID").SetInt(ng);
            } else {
                q.SQL.Add("select Description from workgroups where WorkgroupID=:ID");
                q.ParamByName("ID").SetInt(wg);
            }
            q.Open();
            std::string name = q.Eof() ? std::string() : q.Fields(0).AsString();
            q.Close();
            content = (ng > 0 ? "Get new headers for newsgroup:\r\r" : "Get new headers for Workgroup:\r\r") + name + "?";
        } catch (const DatabaseError&) {
            content = ng > 0 ? "Get new headers for newsgroup?" : "Get new headers for Workgroup?";
        }
        TaskDialog d;
        d.icon = TaskIcon::Question;
        d.instruction = "Get New Headers?";
        d.content = content;
        d.commonButtons = kButtonYes | kButtonNo;
        if (Prompts().Show(d).result == kResultYes)
            env_.Navigator->GetNewHeaders("SELECTED");
    }

    if (sortIndex < 0 || sortIndex > 7)
        sortIndex = 0;
    if (settings->SortPrompt) {
        TaskDialog d;
        d.icon = TaskIcon::Question;
        d.instruction = "How would you like to sort the message list?";
        d.content =
            "You can change the sort order at any time by clicking on the header for the column you would like to "
            "sort by. To sort in reverse order, click the column header again. \r\rYou can also add sub-sorting using "
            "other columns by pressing the \"Shift\" key when you click on the additional column's header";
        d.verificationText = "Don't ask me this in the future";
        const char* captions[8] = {"&Thread", "&Subject", "&Lines", "Si&ze", "&Date", "&Author", "&Estimated Expiration",
                                   "S&core"};
        for (int k = 0; k < 8; ++k)
            d.radios.push_back({200 + k, captions[k]});
        d.defaultRadio = 200 + sortIndex;
        d.commonButtons = kButtonOK | kButtonCancel;
        TaskAnswer a = Prompts().Show(d);
        if (a.result != kResultOK) {
            EnableMessageLoad();
            env_.Viewer->UpdateButtons();
            return;
        }
        if (a.verificationChecked) {
            auto next = std::make_shared<Settings>(*settings);
            next->SortPrompt = false;
            PublishSettings(next);
            try {
                Query q(Gui());
                q.SQL.Add("update settings set SettingValue=:Value where SettingName=:Name");
                q.ParamByName("Value").SetString("No");
                q.ParamByName("Name").SetString("SortPrompt");
                q.ExecSQL();
            } catch (const DatabaseError&) {
                // The question comes back after a restart, nothing worse.
            }
        }
        int chosen = a.radio >= 200 && a.radio <= 207 ? a.radio - 200 : sortIndex;
        if (chosen != sortIndex)
            MessageSortReverse = false;
        try {
            cvp::SaveSort(Gui(), chosen, MessageSortReverse, wg, kind == Kind::Subscription ? ng : -1);
        } catch (const DatabaseError&) {
            // The load goes on with the chosen order.
        }
        sortIndex = chosen;
    }

    RememberFocusedMessage();
    SortMessages(kSortKeys[sortIndex], state->LastMessageID, false, [this, key] {
        LoadedGroupKey = key;
        EnableMessageLoad();
    });
}

void MessageListController::CloseGroup() {
    RememberFocusedMessage();
    ClearRows();
    CurrentWorkgroupID = -1;
    CurrentNewsgroupID = -1;
    LoadedGroupKey.clear();
    MessageCount = UnreadCount = 0;
    // No view is open any more: the captions name none, and a Refresh
    // does not bring back the global view that was closed.
    MyPostsView = false;
    MessageViewName.clear();
    env_.Host->SetStatusText(CountText());
    env_.Host->SetCaption(env_.Host->AppCaption());
    env_.Host->SetWorkspaceTitle("Workspace - Messages");
    env_.Viewer->ClearPreviewPane();
    env_.Viewer->UpdateButtons();
}

void MessageListController::EndLoad(const std::function<void()>& done) {
    Control().MessageListSorting = false;
    Control().MessageListUpdating = false;
    if (done)
        done();
}

void MessageListController::ShowGlobalCaptions() {
    env_.Host->SetCaption(env_.Host->AppCaption() + " - " + GlobalViewTitle);
    env_.Host->SetWorkspaceTitle("Workspace - Messages - " + GlobalViewTitle);
}

void MessageListController::ShowCaptions() {
    const std::string app = env_.Host->AppCaption();
    env_.Host->SetCaption(app + " - " + MessageViewName);
    env_.Host->SetWorkspaceTitle("Workspace - Messages - " + MessageViewName);
}

void MessageListController::SortMessages(const std::string& sortKey, const std::string& selectMessageRef, bool reload,
                                         std::function<void()> done) {
    if (loadRunning_) {
        if (done)
            done();
        return;
    }
    RowsOutOfDate = false;
    MySQLRefresh(Gui().EngineKind(), &Gui(), Now());
    env_.Host->SetCaption(env_.Host->AppCaption());
    MessageViewName.clear();

    const bool useLoaded = reload && !(CurrentWorkgroupID == -1 && CurrentNewsgroupID == -1);
    std::optional<NavigatorNode> node;
    if (!useLoaded) {
        node = env_.Navigator->FocusedNode();
        if (!node) {
            Info("No group is selected...",
                 "Select a workgroup, or an individual newsgroup within a Workgroup to browse available messages.");
            if (done)
                done();
            return;
        }
    }
    ShowProgress("Closing group message database...", "Please wait...", true);
    env_.Viewer->ClearPreviewPane();

    // Which group: the open one, or the navigator's node.
    enum class Kind { Group, Folder, Imported } kind = Kind::Group;
    ResolvedNode r;
    if (useLoaded) {
        r.WorkgroupID = CurrentWorkgroupID;
        r.NewsgroupID = CurrentNewsgroupID;
        if (FolderViewActive)
            kind = Kind::Folder;
        else if (CurrentWorkgroupID == 0 && CurrentNewsgroupID == 0)
            kind = Kind::Imported;
        if (auto text = env_.Navigator->FocusGroupNode(r.WorkgroupID, r.NewsgroupID, AggregateViewActive))
            MessageViewName = *text;
    } else {
        if (node->Level >= 2) {
            r.WorkgroupID = node->GrandparentTag;
            r.NewsgroupID = node->NodeTag;
        } else if (node->Level == 1) {
            r.WorkgroupID = node->ParentTag;
            r.NewsgroupID = node->NodeTag;
        } else {
            r.WorkgroupID = node->NodeTag;
            r.NewsgroupID = -1;
        }
        if (r.WorkgroupID == kSavedItemsNodeTag)
            kind = Kind::Folder;
        else if (r.WorkgroupID == kImportedMessagesNodeTag)
            kind = Kind::Imported;
        MessageViewName = node->Text;
        navigatorBold_ = node->Bold;
        if (node->Aggregated)
            aggregateIDs_ = node->AggregateIDs;
    }

    // Clear the list.
    const std::string selectRef = Trim(selectMessageRef);
    MessageCount = UnreadCount = 0;
    env_.Host->SetStatusText(CountText());
    SortSection = -1;
    env_.View->SetSortMark(-1, false);
    StepProgress("*", "*", 33);
    ClearRows();

    // The kind of group.
    switch (kind) {
        case Kind::Folder:
            GroupOpen = false;
            FolderViewActive = true;
            CurrentWorkgroupID = useLoaded ? r.WorkgroupID : r.NewsgroupID;
            CurrentNewsgroupID = -1;
            SkipSaveDialog = false;
            UnSetSubfolderNewStatus(CurrentWorkgroupID);
            RestoreHideShow();
            break;
        case Kind::Imported: {
            GroupOpen = false;
            FolderViewActive = false;
            CurrentWorkgroupID = CurrentNewsgroupID = 0;
            r.WorkgroupID = r.NewsgroupID = 0;
            SkipSaveDialog = false;
            UnSetIMNewStatus();
            HideMsgColumns();
            break;
        }
        case Kind::Group:
            FolderViewActive = false;
            CurrentWorkgroupID = r.WorkgroupID;
            CurrentNewsgroupID = r.NewsgroupID;
            GroupOpen = true;
            if (r.NewsgroupID == -1) {
                OpenIsWorkgroup = true;
                OpenGroupID = r.WorkgroupID;
                UnSetWGNewStatus(CurrentWorkgroupID);
            } else {
                OpenIsWorkgroup = false;
                OpenGroupID = r.NewsgroupID;
                UnSetGroupNewStatus(CurrentWorkgroupID, CurrentNewsgroupID);
            }
            RestoreHideShow();
            break;
    }
    ThreadExpand = 0;

    // Workgroup options.
    auto settings = Snapshot();
    std::string layoutName;
    int charset = -1;
    std::int64_t groupLimit = 0;
    if (CurrentWorkgroupID < 1) {
        FolderViewActive = false;
    } else {
        std::optional<WorkgroupOptions> o;
        try {
            o = ReadWorkgroupOptions(Gui(), CurrentWorkgroupID);
        } catch (const DatabaseError&) {
            o.reset();
        }
        if (o) {
            if (o->IsFolder) {
                FolderViewActive = true;
                SkipSaveDialog = false;
                SaveFolder = o->SaveFolder;
                GroupOpen = false;
            } else {
                FolderViewActive = false;
                SkipSaveDialog = o->SkipSaveDialog;
            }
            PaneSetting = o->PaneSetting;
            layoutName = o->LayoutName;
            AutoZoom = o->AutoZoom;
            ThreadExpand = o->ThreadExpand;
            charset = o->LocalCharSet;
            groupLimit = o->MsgLimit;
        }
    }

    // Presentation.
    UpdateMsgListFont(charset < 0 ? settings->GlobalCharSet : charset);
    if (groupLimit < 1)
        groupLimit = settings->MsgLoadLimit;
    DefaultMoveFolderID = env_.Host->GetDefaultSubFolder(CurrentWorkgroupID);
    QFListFile = "QF" + std::to_string(CurrentWorkgroupID) + ".txt";
    env_.Filters->BuildQFMenu("NOSAVE");
    GroupColumnWidths = ResolveWidths(GroupColumnWidths);
    ApplyColumns();
    StepProgress("Opening header database...", "*", 66);
    Control().MessageListSorting = true;

    // The scope and its count.
    ListScope scope;
    if (FolderViewActive)
        scope = ListScope::Folder(CurrentWorkgroupID);
    else if (CurrentWorkgroupID == 0)
        scope = ListScope::Imported();
    else if (CurrentNewsgroupID == -1)
        scope = ListScope::Workgroup(CurrentWorkgroupID);
    else if (AggregateViewActive && ParseAggregateIDs(aggregateIDs_))
        scope = ListScope::Aggregate(CurrentWorkgroupID, *ParseAggregateIDs(aggregateIDs_));
    else
        scope = ListScope::Subscription(CurrentWorkgroupID, CurrentNewsgroupID);

    const std::optional<std::int64_t> counted =
        CountOrReport(scope, "Corvane Pro was not able to retrieve header information from database due to the "
                             "following error:\r\r");
    if (!counted) {
        env_.Viewer->UpdateButtons();
        if (done)
            done();
        return;
    }
    const std::int64_t headerCount = *counted;
    if (headerCount == 0) {
        ShowPlaceholder(sortKey, layoutName);
        if (done)
            done();
        return;
    }

    StepProgress("*", std::to_string(headerCount) + " messages found", 100);
    auto load = std::make_unique<PendingLoad>();
    LoadRequest& req = load->Request;
    req.KillFilters = env_.Filters->LoadKillFilters(Gui(), CurrentWorkgroupID, CurrentNewsgroupID);
    req.Tracking = env_.Filters->LoadTrackedMsgs(Gui());
    req.Scope = scope;
    req.SortKey = sortKey;
    req.Reverse = MessageSortReverse;
    req.Boxes = Boxes;
    req.HeaderCount = headerCount;
    req.Limit = LimitMode::All;

    if (groupLimit < headerCount && !ChooseLimit(req, groupLimit, headerCount, sortKey, done))
        return;

    // The load itself.
    PrepareLoad(req, sortKey, selectRef, ThreadExpand);
    load->SortKey = sortKey;
    load->LayoutName = layoutName;
    load->Done = std::move(done);
    StartLoad(std::move(load));
}

std::optional<std::int64_t> MessageListController::CountOrReport(const ListScope& scope, const char* intro) {
    try {
        return CountHeaders(Gui(), scope, Boxes);
    } catch (const DatabaseError& e) {
        CloseProgress();
        EndLoad({});
        ShowMessage("Unable to retrieve header information", std::string(intro) + e.what(), TaskIcon::Information);
        ApplyFilter();
        return std::nullopt;
    }
}

bool MessageListController::ChooseLimit(LoadRequest& req, std::int64_t limit, std::int64_t headerCount,
                                        const std::string& sortKey, const std::function<void()>& done) {
    CloseProgress();
    Control().MessageListSorting = false;
    const int stored = static_cast<int>(TextToInt64(env_.Ini->Read("MessageList", "LimitOption", "0")));
    std::optional<LimitChoice> choice =
        env_.Dialogs->MessageLimit(limit, sortKey, std::to_string(headerCount) + " messages...", stored);
    std::optional<std::pair<TDateTime, TDateTime>> range;
    if (choice && choice->Item == 2) {
        range = env_.Dialogs->LoadDateRange();
        if (!range)
            choice.reset();
    }
    if (!choice) {
        // Cancelled: an empty list with the sort mark of the key.
        SortSection = SectionOfKey(sortKey);
        SortDescending = MessageSortReverse;
        env_.View->SetSortMark(SortSection, SortDescending);
        env_.View->RowsReset();
        ApplyFilter();
        EndLoad(done);
        return false;
    }
    switch (choice->Item) {
        case 0:
            req.Limit = LimitMode::First;
            req.RowLimit = choice->First;
            break;
        case 1:
            req.Limit = LimitMode::Last;
            req.RowLimit = choice->Last;
            break;
        case 2:
            req.Limit = LimitMode::DateRange;
            req.RangeStart = std::floor(range->first);
            req.RangeEnd = std::floor(range->second) + (86399999.0 / 86400000.0);
            break;
        default: req.Limit = LimitMode::All; break;
    }
    if (req.RowLimit > headerCount)
        req.RowLimit = headerCount;
    if (req.Limit == LimitMode::DateRange) {
        DateParts a = DecodeDateTime(req.RangeStart), b = DecodeDateTime(req.RangeEnd);
        auto d = [](const DateParts& p) {
            return std::to_string(p.month) + "/" + std::to_string(p.day) + "/" + std::to_string(p.year);
        };
        ShowProgress("Loading messages: " + d(a) + " to " + d(b) + "...", "(ESC to cancel)", true);
    } else {
        const std::int64_t n = req.Limit == LimitMode::All ? headerCount : req.RowLimit;
        ShowProgress("Loading " + std::to_string(n) + " messages...", "(ESC to cancel)", true);
    }
    return true;
}

void MessageListController::PrepareLoad(LoadRequest& req, const std::string& sortKey, const std::string& selectRef,
                                        int threadExpand) {
    auto settings = Snapshot();
    Control().MessageListSorting = true;
    const bool threaded = IsThreadKey(sortKey);
    GroupToggleEnabled = threaded;
    env_.View->SetGroupToggleEnabled(threaded);
    req.GroupToggle = threaded && GroupToggle;
    req.ThreadExpand = threadExpand;
    req.FilteredVisibility = filteredVisibility_;
    req.SelectMessageRef = selectRef;
    req.Settings.NoBold = settings->NoBold;
    req.Settings.AutoScoreReplies = settings->AutoScoreReplies;
    req.Settings.KillMarksDeleted = settings->KillFilterAction == "MarkDeleted";
    req.Settings.ForumStyleSort = settings->ForumStyleSort;
    req.Settings.SortFullSubject = settings->SortFullSubject;
}

void MessageListController::StartLoad(std::unique_ptr<PendingLoad> load) {
    loadRunning_ = true;
    patchesDuringLoad_.clear();
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    load->CancelFlag = cancel_;
    load->Request.Cancel = cancel_.get();
    std::weak_ptr<bool> alive = alive_;
    auto cancel = cancel_;
    // Progress comes from the loader thread; the progress window lives in the
    // GUI thread and answers Cancel there.
    load->Request.Progress = [alive, cancel, inlineRun = env_.LoadInline](const std::string& h, const std::string& m,
                                                                           int pc) {
        auto step = [alive, cancel, h, m, pc] {
            if (alive.expired())
                return;
            if (!StepProgress(h, m, pc))
                cancel->store(true);
        };
        if (inlineRun)
            step();
        else
            Ui().Post(step);
    };
    if (env_.LoadInline) {
        LoadResult result = RunGroupLoad(env_.ListLoad(), load->Request);
        FinishLoad(std::move(load), std::move(result));
        LoadsEnded();
        return;
    }
    if (loader_.joinable())
        loader_.join();
    Connection* conn = &env_.ListLoad();
    std::shared_ptr<PendingLoad> pending(load.release());
    loader_ = std::thread([this, alive, conn, pending] {
        auto result = std::make_shared<LoadResult>(RunGroupLoad(*conn, pending->Request));
        Ui().Post([this, alive, pending, result] {
            if (alive.expired())
                return;
            if (loader_.joinable())
                loader_.join();
            FinishLoad(std::make_unique<PendingLoad>(std::move(*pending)), std::move(*result));
            RunLoadAgain();
            LoadsEnded();
        });
    });
}

void MessageListController::AfterLoad(std::function<void()> fn) {
    if (!fn)
        return;
    afterLoad_.push_back(std::move(fn));
    LoadsEnded();
}

void MessageListController::RunLoadAgain() {
    if (loadRunning_)
        return;
    if (loadAgain_) {
        loadAgain_ = false;
        LoadMessages();
    } else if (globalAgain_) {
        GlobalAgain again = std::move(*globalAgain_);
        globalAgain_.reset();
        SortGlobalMessages(again.SortKey, again.SelectRef, std::move(again.Done));
    }
}

void MessageListController::DropGlobalAgain() {
    if (!globalAgain_)
        return;
    std::function<void()> done = std::move(globalAgain_->Done);
    globalAgain_.reset();
    if (done)
        done();
}

void MessageListController::LoadsEnded() {
    if (loadRunning_ || loadAgain_ || globalAgain_)
        return;
    std::vector<std::function<void()>> due;
    due.swap(afterLoad_);
    for (const auto& fn : due)
        fn();
}

void MessageListController::WaitForLoad() {
    // The result is posted to the GUI thread; the caller's event loop (or a
    // direct bridge) delivers it. Here only the thread is waited for.
    if (loader_.joinable())
        loader_.join();
}

void MessageListController::FinishLoad(std::unique_ptr<PendingLoad> load, LoadResult result) {
    loadRunning_ = false;
    cancel_.reset();
    auto settings = Snapshot();
    const std::function<void()> done = std::move(load->Done);

    if (dropLoad_) {
        dropLoad_ = false;
        CloseProgress();
        patchesDuringLoad_.clear();
        EndLoad(done);
        // Whatever the load was for, the list does not show it.
        LoadedGroupKey.clear();
        return;
    }

    if (!result.Error.empty() || result.NoRows) {
        CloseProgress();
        Control().MessageListSorting = false;
        Control().MessageListUpdating = false;
        env_.View->RowsReset();
        if (!result.Error.empty())
            ShowMessage("Unable to retrieve header information",
                        "Corvane Pro was not able to retrieve header information from database due to the following "
                        "error:\r\r" + result.Error,
                        TaskIcon::Information);
        else if (load->Global)
            ShowMessage("There are no messages available...",
                        "Corvane Pro was not able to retrieve any messages matching your search parameters.",
                        TaskIcon::Information);
        else
            ShowMessage("No messages are available",
                        "There are no messages available. If you have enabled the \"New\" and/or \"Unread\" filters, "
                        "there may be messages that have been hidden by these filters.",
                        TaskIcon::None);
        ApplyFilter();
        env_.Viewer->UpdateButtons();
        patchesDuringLoad_.clear();
        EndLoad(done);
        return;
    }

    // Swap the new rows in; patches that came meanwhile apply again.
    Control().MessageListUpdating = true;
    rows_ = std::make_unique<MessageList>(std::move(result.Rows));
    found_.Leave();
    focused_ = -1;
    std::vector<RowPatch> replay;
    replay.swap(patchesDuringLoad_);
    for (const RowPatch& p : replay)
        ApplyPatchTo(p);
    Control().MessageListUpdating = false;

    SortSection = SectionOfKey(load->SortKey);
    SortDescending = MessageSortReverse;
    env_.View->SetSortMark(SortSection, SortDescending);
    CloseProgress();

    // Counts and filter.
    Control().MessageListSorting = false;
    UpdateCounts();
    env_.Filters->ApplyFilter(*this);
    env_.View->RowsReset();
    env_.Host->SetStatusText(CountText());

    // Selection and captions.
    bool restored = false;
    if (result.SelectIndex >= 0 && !VisibleRows(*rows_, filteredVisibility_).empty()) {
        restored = true;
        const auto s = static_cast<std::size_t>(result.SelectIndex);
        ExpandAncestors(*rows_, s);
        rows_->ClearSelection();
        rows_->SetSelected(s, true);
        focused_ = result.SelectIndex;
        env_.View->RowsReset();
        env_.View->ShowFocusedRow();
    }
    if (load->Global)
        ShowGlobalCaptions();
    else
        ShowCaptions();

    // Kill and ignore results.
    const bool purged = !result.PurgeList.empty();
    if (HasLoadResults(result)) {
        if (purged)
            ShowProgress("Deleting Messages...", "Moving kill filtered messages to trash...", false);
        else
            ShowProgress("Updating Headers...", "Marking header flags...", false);
        try {
            WriteLoadResults(Gui(), result, [](const std::string& h, const std::string& m, int pc) {
                StepProgress(h, m, pc);
            });
        } catch (const DatabaseError& e) {
            env_.Host->LogError("MessageView", "Message list load", "Writing the kill filter results failed",
                                e.what());
        }
        // Messages a kill filter marked read may have left none unread.
        const bool allRead = !load->Global && !result.KillReadList.empty() && UnreadCount == 0;
        if (purged || allRead) {
            if (rows_->empty() || allRead) {
                if (CurrentNewsgroupID < 1) {
                    StepProgress("*", "Updating workgroup status...", 100);
                    env_.Navigator->UpdateWorkgroup(CurrentWorkgroupID);
                } else {
                    StepProgress("*", "Updating newsgroup status...", 100);
                    env_.Navigator->UnboldGroup(CurrentWorkgroupID, CurrentNewsgroupID);
                }
            }
            if (purged)
                Control().DeleteEvent.Set();
        }
        CloseProgress();
    }

    // The message selected again is left as a click on it leaves it: shown
    // in the viewer, its commands enabled. Work waiting for the load's end
    // (reading on jumps to the first unread message) chooses the message to
    // show itself: showing the remembered one first would mark it read.
    auto showRestored = [&] {
        if (restored && afterLoad_.empty() && focused_ >= 0 && static_cast<std::size_t>(focused_) < rows_->size())
            SelectionPass();
    };
    if (load->Global) {
        env_.Host->PlaySound(settings->MessagesLoadedSound);
        env_.Viewer->UpdateButtons();
        showRestored();
        EndLoad(done);
        return;
    }

    // Tracked threads.
    if (settings->AutoQueueInteresting) {
        bool any = false;
        for (std::size_t i = 0; i < rows_->size(); ++i) {
            const int tag = BaseTag(rows_->Tag(i));
            if ((tag == kTagOwnPost || tag == kTagInteresting) && !rows_->IsDummy(i) &&
                rows_->Flags(i)[sfRetrieved] == '0') {
                GetArticleOptions o;
                o.Priority = 1;
                any = GetArticle(Gui(), *rows_, i, o, FolderViewActive ? SaveFolder : std::string(), settings->NoBold,
                                 *env_.Host) ||
                      any;
            }
        }
        if (any) {
            Control().QueueEvent.Set();
            env_.View->RowsChanged(0, rows_->size() - 1);
        }
    }

    SetLayout(load->LayoutName);
    env_.Viewer->SetPane(PaneSetting);
    env_.Host->PlaySound(settings->MessagesLoadedSound);
    env_.Viewer->UpdateButtons();
    showRestored();
    EndLoad(done);
}

void MessageListController::ShowPlaceholder(const std::string& sortKey, const std::string& layoutName, bool global) {
    Control().MessageListSorting = false;
    const bool removed = !global && navigatorBold_;
    if (removed) {
        if (CurrentNewsgroupID < 1)
            env_.Navigator->UpdateWorkgroup(CurrentWorkgroupID);
        else
            env_.Navigator->UnboldGroup(CurrentWorkgroupID, CurrentNewsgroupID);
    }
    MessageList::RowData d;
    d.Subject = global    ? "(No matching messages found...)"
                : removed ? "(Messages have been removed by an Automation Rule or Scheduled Task...)"
                          : "(There are no messages in the current group...)";
    d.Dummy = true;
    d.Tag = kTagPlaceholder;
    d.Date = Now();
    d.Sender = "Corvane Pro";
    auto rows = std::make_unique<MessageList>();
    rows->Append(d);
    rows->Finish();
    rows_ = std::move(rows);
    found_.Leave();
    focused_ = -1;
    CloseProgress();
    SortSection = SectionOfKey(sortKey);
    SortDescending = MessageSortReverse;
    env_.View->SetSortMark(SortSection, SortDescending);
    env_.View->RowsReset();
    ApplyFilter();
    if (global) {
        ShowGlobalCaptions();
        return;
    }
    ShowCaptions();
    SetLayout(layoutName);
    env_.Viewer->SetPane(PaneSetting);
    env_.Viewer->UpdateButtons();
}

int ListHeightAfterResize(int listHeight, int baseHeight, int newWindowHeight, int panelHeight, int splitterHeight,
                          bool previewMinimized) {
    if (baseHeight == 0)
        return listHeight;
    const double ratio = static_cast<double>(newWindowHeight - baseHeight) / baseHeight;
    int h = listHeight + static_cast<int>(std::trunc(listHeight * ratio));
    const int room = panelHeight - (splitterHeight + 2);
    if (ratio > 0) {
        if (previewMinimized)
            h = room;
    } else if (h > room) {
        h = room;
    }
    return h;
}

}  // namespace cvp
