// The message list's direct interaction: keys, mouse, the selection pass,
// Select All and Select Like, collapsing and expanding, stepping through
// threads, Find and space-bar reading, and the popup menu's enabling.
#include "messages/ListInteraction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "core/base/Ascii.h"
#include "core/base/Prompter.h"
#include "core/text/TextUtils.h"
#include "messages/HeaderDisplay.h"
#include "messages/ListOps.h"
#include "messages/ListSort.h"
#include "messages/MessageCommands.h"
#include "messages/MessageListController.h"
#include "settings/Settings.h"

namespace cvp {

// --- key tables ------------------------------------------------------------------

ListAction ListKeyDownAction(Key key, bool shift, bool ctrl) {
    switch (key) {
        case Key::Esc: return ListAction::EscapeZoomOrNavigator;
        case Key::F3: return ListAction::FindNext;
        case Key::Minus:
        case Key::NumMinus: return shift ? ListAction::CollapseAll : ListAction::None;
        case Key::PlusEquals:
        case Key::NumPlus: return shift ? ListAction::ExpandAll : ListAction::None;
        case Key::K: return shift && !ctrl ? ListAction::ClearKeep : ListAction::None;
        case Key::Left: return ctrl ? ListAction::PrevThread : ListAction::None;
        case Key::Right: return ctrl ? ListAction::NextThread : ListAction::None;
        case Key::Space: return ListAction::SKRead;
        default: return ListAction::None;
    }
}

ListAction ListCharAction(char c, bool shift) {
    switch (UpperAscii(c)) {
        case '\r':
        case '\n': return ListAction::DoubleClick;
        case 'L': return ListAction::Launch;
        case 'K': return shift ? ListAction::None : ListAction::Keep;
        case 'P': return ListAction::QueuePriority;
        case 'Q': return ListAction::QueueNormal;
        case '+': return ListAction::ExpandCurrent;
        case '-': return ListAction::CollapseCurrent;
        case 'H': return ListAction::ToggleHeaders;
        default: return ListAction::None;
    }
}

ViewerAction ViewerKeyDownAction(Key key, bool ctrl) {
    switch (key) {
        case Key::Esc: return ViewerAction::Escape;
        case Key::Enter: return ViewerAction::Request;
        case Key::Delete: return ViewerAction::DeleteFromPane;
        case Key::S: return ctrl ? ViewerAction::SaveAttachments : ViewerAction::None;
        case Key::K: return ctrl ? ViewerAction::CreateKillFilter : ViewerAction::None;
        case Key::M: return ctrl ? ViewerAction::SaveMessages : ViewerAction::None;
        case Key::I: return ctrl ? ViewerAction::ThreadInteresting : ViewerAction::None;
        case Key::Space: return ViewerAction::SKRead;
        default: return ViewerAction::None;
    }
}

ViewerAction ViewerCharAction(char c) {
    switch (UpperAscii(c)) {
        case 'H': return ViewerAction::ToggleHeaders;
        case 'X': return ViewerAction::ToggleQuoted;
        case 'U': return ViewerAction::Up;
        case 'D': return ViewerAction::Down;
        case 'N': return ViewerAction::NextUnread;
        case 'T': return ViewerAction::NextThread;
        case 'L': return ViewerAction::Launch;
        default: return ViewerAction::None;
    }
}

std::string MsgSelectSizeText(std::int64_t bytes) {
    const char sep = UserNumberFormat().decimalSeparator;
    auto oneDecimal = [sep](double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.1f", v);
        std::string s = buf;
        for (char& c : s)
            if (c == '.')
                c = sep;
        return s;
    };
    if (bytes <= 1024)
        return std::to_string(bytes) + " Bytes";
    if (bytes <= 1048576)
        return oneDecimal(static_cast<double>(bytes) / 1024.0) + "K";
    return oneDecimal(static_cast<double>(bytes) / 1048576.0) + "M";
}

bool FindMatches(std::string_view needle, std::string_view text) {
    if (needle.empty() || needle.size() > text.size())
        return false;
    auto up = [](char c) { return UpperAscii(c); };
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                       [&](char a, char b) { return up(a) == up(b); }) != text.end();
}

std::map<std::string, bool> ContextMenuEnabling(const MenuContext& c) {
    static const char* kAll[] = {
        "Find", "FindAgain", "Select", "SelectAll", "SelectLike", "QueueNormal", "QueuePriority", "PriorityLevel",
        "Save", "SaveMessages", "SaveAttachments", "Delete", "Launch", "DuplicateMultiPosts", "NormalAndHold",
        "MergePartial", "JoinSingleParts", "QueueSelected", "CloseGroup", "ForceComplete", "CombineMessages",
        "CreateKillFilter", "Mark", "MarkRead", "MarkUnread", "MarkNew", "MarkOld", "AllRead", "AllUnread",
        "RefreshFilter", "TotalSize", "Expand", "ExpandAll", "ExpandCurrent", "MoveTo", "MoveToDefault",
        "MoveToDialog", "Dequeue", "DownloadAgain", "ThreadInteresting", "ThreadUninteresting", "Collapse",
        "CollapseAll", "CollapseCurrent", "AutoQueue", "QueueWizard", "Keep", "ArticleGrouping", "CreateFilter",
        "CreateAutomationRule", "ToNZB", "SetScore", "ExploreFolder"};
    std::map<std::string, bool> e;
    for (const char* n : kAll)
        e[n] = false;
    if (!c.HasRows || !c.HasFocused)
        return e;
    for (const char* n : {"RefreshFilter", "AutoQueue", "CloseGroup", "Find", "Select", "SelectAll", "CreateFilter",
                          "CreateAutomationRule", "ExpandCurrent"})
        e[n] = true;
    e["FindAgain"] = !c.FindTextBlank;
    e["SelectLike"] = !c.FocusedIsDummy || c.FocusedIsArticleGroup;
    const std::string& f = c.FocusedFlags;
    const bool flags = f.size() == 9;
    e["Launch"] = flags && f[2] == '1' && f[4] != '0';
    e["ExploreFolder"] = e["Launch"] && f[5] != '0';
    for (const char* n : {"QueueSelected", "QueueWizard", "QueueNormal", "QueuePriority", "PriorityLevel", "Dequeue",
                          "Save", "SaveMessages", "SaveAttachments", "Delete", "DuplicateMultiPosts", "NormalAndHold",
                          "CombineMessages", "CreateKillFilter", "SetScore", "Mark", "MarkRead", "MarkUnread",
                          "MarkNew", "MarkOld", "AllRead", "AllUnread", "TotalSize", "Expand", "ExpandAll", "Collapse",
                          "CollapseAll", "CollapseCurrent", "MoveTo", "DownloadAgain", "ThreadInteresting",
                          "ThreadUninteresting", "MoveToDialog", "Keep", "ArticleGrouping", "ToNZB"})
        e[n] = true;
    e["MergePartial"] = e["JoinSingleParts"] = c.Selected >= 2 && !c.GlobalView;
    e["ForceComplete"] = flags && f[1] == '0';
    e["MoveToDefault"] = c.DefaultMoveFolderID != 0;
    return e;
}

// --- selection ---------------------------------------------------------------------

namespace {
bool CollapsedThread(const MessageList& l, std::size_t i) {
    return l.Level(i) == 0 && l.Descendants(i) > 0 && !l.Expanded(i);
}
}  // namespace

bool MessageListController::MessageSelectable(std::size_t row) const {
    return row < rows_->size() && rows_->Selected(row) && (!rows_->Hidden(row) || !filteredVisibility_);
}

std::size_t MessageListController::MsgSelectCount() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < rows_->size(); ++i) {
        if (rows_->IsDummy(i) || !rows_->Selected(i))
            continue;
        if (filteredVisibility_ && rows_->Hidden(i)) {
            rows_->SetSelected(i, false);
            continue;
        }
        ++n;
    }
    return n;
}

std::string MessageListController::MsgSelectSize() const {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < rows_->size(); ++i)
        if (rows_->Selected(i) && !rows_->IsDummy(i))
            sum += rows_->Size(i);
    return MsgSelectSizeText(sum);
}

void MessageListController::SelectionPass() {
    MessageList& l = *rows_;
    const std::size_t n = l.size();
    try {
        for (std::size_t i = 0; i < n; ++i) {
            const bool collapsed = CollapsedThread(l, i);
            if (!l.Selected(i)) {
                if (collapsed)
                    for (std::size_t k = i + 1; k <= i + l.Descendants(i); ++k)
                        l.SetSelected(k, false);
                continue;
            }
            if (filteredVisibility_ && l.Hidden(i)) {
                l.SetSelected(i, false);
                continue;
            }
            if (collapsed && l.IsArticleGroup(i))
                for (std::size_t k = i + 1; k <= i + l.Descendants(i); ++k)
                    l.SetSelected(k, !(filteredVisibility_ && l.Hidden(k)));
        }
    } catch (const std::exception&) {
    }
    try {
        if (l.SelectedCount() < 2)
            env_.Host->SetStatusText(CountText());
        else
            env_.Host->SetStatusText(std::to_string(MsgSelectCount()) + " messages selected (" + MsgSelectSize() + ")");
    } catch (const std::exception&) {
    }
    env_.View->SelectionChanged();
    try {
        ViewMessage();
    } catch (const std::exception&) {
    }
}

void MessageListController::SelectAll() {
    MessageList& l = *rows_;
    for (std::size_t i = 0; i < l.size(); ++i)
        l.SetSelected(i, true);
    if (filteredVisibility_) {
        std::vector<std::uint8_t> inView(l.size(), 0);
        for (std::uint32_t r : VisibleRows(l, true))
            inView[r] = 1;
        for (std::size_t i = 0; i < l.size(); ++i)
            if (!inView[i])
                l.SetSelected(i, false);
    }
    SelectionPass();
}

void MessageListController::SelectLike(const SelectLikeCriteria& c) {
    MessageList& l = *rows_;
    std::set<std::string> authors;
    const bool multiple = c.Option == 1 && c.Author == kMultipleAuthors;
    if (multiple)
        for (std::size_t i = 0; i < l.size(); ++i)
            if (l.Selected(i))
                authors.insert(std::string(l.Sender(i)));
    l.ClearSelection();
    env_.Host->SetStatusText("Scanning messages...");
    const std::int64_t day = static_cast<std::int64_t>(std::floor(c.Date));
    for (std::size_t i = 0; i < l.size(); ++i) {
        if (filteredVisibility_ && l.Hidden(i))
            continue;
        try {
            bool match = false;
            switch (c.Option) {
                case 0: match = !c.Subject.empty() && FindMatches(c.Subject, HeaderTextForDisplay(l.Subject(i))); break;
                case 1:
                    if (multiple) {
                        for (const std::string& a : authors)
                            if (FindMatches(a, l.Sender(i))) {
                                match = true;
                                break;
                            }
                    } else {
                        match = FindMatches(c.Author, l.Sender(i)) ||
                                (!c.Author.empty() && FindMatches(c.Author, HeaderTextForDisplay(l.Sender(i))));
                    }
                    break;
                case 2: {
                    if (l.IsDummy(i))
                        break;
                    const auto d = static_cast<std::int64_t>(std::floor(l.Date(i)));
                    switch (c.DateOption) {
                        case 0: match = d == day; break;
                        case 1: match = d <= day; break;
                        case 2: match = d >= day; break;
                        case 3: match = d < day; break;
                        default: match = d > day; break;
                    }
                    break;
                }
                case 3: match = c.LineOption == 0 ? l.Lines(i) <= c.Lines : l.Lines(i) >= c.Lines; break;
                case 4: {
                    if (l.IsDummy(i))
                        break;
                    const StatusFlags& f = l.Flags(i);
                    switch (c.StatusOption) {
                        case 0: match = IsReadChar(f[sfReadKeep]); break;
                        case 1: match = !IsReadChar(f[sfReadKeep]); break;
                        case 2: match = f[sfSaved] == '1' || f[sfSaved] == '2'; break;
                        case 3: match = f[sfAttachment] != '0' && f[sfSaved] == '0'; break;
                        default: match = f[sfAvailable] == '0'; break;
                    }
                    break;
                }
                default: break;
            }
            if (match)
                l.SetSelected(i, true);
        } catch (const std::exception&) {
        }
    }
    SelectionPass();
}

// --- collapsing and expanding -------------------------------------------------------

void MessageListController::CollapseAllThreads() {
    if (rows_->empty())
        return;
    CollapsingAll = true;
    for (std::uint32_t r : rows_->Roots())
        rows_->SetExpanded(r, false);
    focused_ = 0;
    env_.View->RowsReset();
    env_.View->ShowFocusedRow();
    CollapsingAll = false;
}

void MessageListController::CollapseCurrentThread() {
    if (focused_ < 0 || static_cast<std::size_t>(focused_) >= rows_->size())
        return;
    std::size_t top = static_cast<std::size_t>(focused_);
    while (rows_->Parent(top) >= 0)
        top = static_cast<std::size_t>(rows_->Parent(top));
    for (std::size_t k = top; k <= top + rows_->Descendants(top); ++k)
        rows_->SetExpanded(k, false);
    focused_ = static_cast<std::int64_t>(top);
    env_.View->RowsReset();
    RowCollapsed();
}

void MessageListController::ExpandAllThreads() {
    if (rows_->empty())
        return;
    for (std::size_t i = 0; i < rows_->size(); ++i)
        rows_->SetExpanded(i, true);
    env_.View->RowsReset();
    env_.View->ShowFocusedRowAtTop();
}

void MessageListController::ExpandCurrentThread() {
    if (focused_ < 0 || static_cast<std::size_t>(focused_) >= rows_->size())
        return;
    const auto f = static_cast<std::size_t>(focused_);
    for (std::size_t k = f; k <= f + rows_->Descendants(f); ++k)
        rows_->SetExpanded(k, true);
    env_.View->RowsReset();
}

void MessageListController::RowCollapsed() {
    if (!CollapsingAll)
        SelectionPass();
}

// --- stepping ---------------------------------------------------------------------------

void MessageListController::FocusAlone(std::size_t row) {
    if (row >= rows_->size())
        return;
    rows_->ClearSelection();
    rows_->SetSelected(row, true);
    focused_ = static_cast<std::int64_t>(row);
    ExpandAncestors(*rows_, row);
    env_.View->RowsReset();
    env_.View->ShowFocusedRow();
}

void MessageListController::SkipToNextThread() {
    if (focused_ < 0)
        return;
    for (std::size_t i = static_cast<std::size_t>(focused_) + 1; i < rows_->size(); ++i)
        if (rows_->Level(i) == 0) {
            FocusAlone(i);
            SelectionPass();
            return;
        }
}

void MessageListController::SkipToPrevThread() {
    if (focused_ < 0 || static_cast<std::size_t>(focused_) >= rows_->size())
        return;
    const auto f = static_cast<std::size_t>(focused_);
    rows_->SetExpanded(f, false);
    if (f == 0) {
        env_.View->RowsReset();
        return;
    }
    for (std::size_t i = f; i-- > 0;)
        if (rows_->Level(i) == 0) {
            FocusAlone(i);
            SelectionPass();
            return;
        }
    env_.View->RowsReset();
}

void MessageListController::ShowRelatedMessage(const std::string& link) {
    const std::size_t colon = link.find(':');
    std::string id = colon == std::string::npos ? link : link.substr(colon + 1);
    if (id.empty() || id[0] != '<')
        id = "<" + id + ">";
    const std::int64_t row = rows_->Find(id);
    if (row < 0) {
        ShowMessage("Message is not in current message set",
                    "A message with the Message-ID of \"" + id + "\" does not exist in the current set of messages.",
                    TaskIcon::Information);
        return;
    }
    FocusAlone(static_cast<std::size_t>(row));
    ViewMessage();
}

// --- find ------------------------------------------------------------------------------

std::string MessageListController::FindColumnText(std::size_t i) const {
    if (FindField == "AUTHOR")
        return HeaderTextForDisplay(rows_->Sender(i));
    if (FindField == "MESSAGEID")
        return std::string(rows_->MessageRef(i));
    return HeaderTextForDisplay(rows_->Subject(i));
}

bool MessageListController::FindRowMatches(std::size_t i) const {
    return !(filteredVisibility_ && rows_->Hidden(i)) && FindMatches(FindText, FindColumnText(i));
}

void MessageListController::FindMessage() {
    const std::size_t n = rows_->size();
    if (n == 0 || Trim(FindText).empty())
        return;
    const std::size_t start = focused_ >= 0 && static_cast<std::size_t>(focused_) < n ? static_cast<std::size_t>(focused_) : 0;
    rows_->ClearSelection();
    auto tryRow = [this](std::size_t i) { return FindRowMatches(i); };
    std::int64_t found = -1;
    if (FindDirection == "UP") {
        std::size_t from;
        if (start == 0) {
            if (!AskYesNo("Begin search from bottom?",
                     "You have indicated that you want to search from bottom to top, however, you currently are on "
                     "the top-most message.")) {
                env_.View->RowsReset();
                return;
            }
            from = n;
        } else {
            from = start;
        }
        for (std::size_t i = from; i-- > 0;)
            if (tryRow(i)) {
                found = static_cast<std::int64_t>(i);
                break;
            }
    } else {
        std::size_t from;
        if (start == n - 1) {
            if (!AskYesNo("Begin search from top?",
                     "You have indicated that you want to search from top to bottom, however, you currently are on "
                     "the bottom-most message.")) {
                env_.View->RowsReset();
                return;
            }
            from = 0;
        } else {
            from = start + 1;
        }
        for (std::size_t i = from; i < n; ++i)
            if (tryRow(i)) {
                found = static_cast<std::int64_t>(i);
                break;
            }
    }
    if (found < 0) {
        env_.View->RowsReset();
        ShowMessage("A matching message could not be found", "No message could be found matching your search parameters.",
                    TaskIcon::Information);
        return;
    }
    FocusAlone(static_cast<std::size_t>(found));
    ViewMessage();
}

void MessageListController::FindNextMessage() {
    const std::size_t n = rows_->size();
    if (n == 0 || Trim(FindText).empty())
        return;
    const std::size_t start = focused_ >= 0 && static_cast<std::size_t>(focused_) < n ? static_cast<std::size_t>(focused_) : 0;
    rows_->ClearSelection();
    auto tryRow = [this](std::size_t i) { return FindRowMatches(i); };
    const bool up = FindDirection == "UP";
    auto search = [&](std::size_t from, bool wholeList) -> std::int64_t {
        if (up) {
            for (std::size_t i = wholeList ? n : from + 1; i-- > 0;)
                if (tryRow(i))
                    return static_cast<std::int64_t>(i);
        } else {
            for (std::size_t i = wholeList ? 0 : from; i < n; ++i)
                if (tryRow(i))
                    return static_cast<std::int64_t>(i);
        }
        return -1;
    };
    std::int64_t found;
    if (up)
        found = search(start == 0 ? n - 1 : start - 1, false);
    else
        found = search(start == n - 1 ? 0 : start + 1, false);
    if (found < 0) {
        const bool again = up ? AskYesNo("Search again from the bottom?", "No messages were found that match your search parameters.")
                              : AskYesNo("Search again from the top?", "No messages were found that match your search parameters.");
        if (!again) {
            env_.View->RowsReset();
            return;
        }
        found = search(0, true);
        if (found < 0) {
            env_.View->RowsReset();
            return;
        }
    }
    FocusAlone(static_cast<std::size_t>(found));
    ViewMessage();
}

// --- space-bar reading ----------------------------------------------------------------

void MessageListController::SKReadFromList() {
    auto nextWorkgroup = [this] {
        env_.Host->ShowForm("FrmWorkgroups");
        env_.Navigator->SKReadFromWG();
    };
    auto askNext = [&] {
        if (Snapshot()->SkipSKReadConf ||
            AskYesNo("Skip to the next Workgroup containing unread messages?",
                "There are no more visible unread messages in the current group."))
            nextWorkgroup();
    };
    if (rows_->empty()) {
        askNext();
        return;
    }
    if (focused_ < 0)
        focused_ = 0;
    for (std::size_t i = static_cast<std::size_t>(focused_); i < rows_->size(); ++i) {
        if (rows_->IsDummy(i) || (filteredVisibility_ && rows_->Hidden(i)))
            continue;
        const StatusFlags& f = rows_->Flags(i);
        if (f[sfRetrieved] == '1' && !IsReadChar(f[sfReadKeep])) {
            FocusAlone(i);
            ViewMessage();
            return;
        }
    }
    askNext();
}

// --- mouse, menu, zoom ---------------------------------------------------------------

void MessageListController::MouseDownOnRow(std::int64_t row, int section, int xInSection, MouseButton button,
                                           bool shift, bool ctrl, bool onExpander) {
    MouseSelecting = true;
    try {
        if (button == MouseButton::Middle) {
            if (Snapshot()->MMB_SKRead)
                SKReadFromList();
            return;
        }
        if (button != MouseButton::Left || row < 0 || static_cast<std::size_t>(row) >= rows_->size())
            return;
        const auto r = static_cast<std::size_t>(row);
        if (section == secThread && xInSection <= 20) {
            if (!rows_->IsDummy(r)) {
                rows_->ClearSelection();
                rows_->SetSelected(r, true);
                focused_ = row;
                env_.View->RowsReset();
            }
            RunMessageCommand(msgcmd::Launch, *this);
            return;
        }
        if (ThreadExpand == 2 && rows_->Level(r) == 0 && !rows_->Expanded(r) && !onExpander && !shift && !ctrl) {
            rows_->ExpandAll(false);
            for (std::size_t k = r; k <= r + rows_->Descendants(r); ++k)
                rows_->SetExpanded(k, true);
            focused_ = row;
            env_.View->RowsReset();
            env_.View->ShowFocusedRow();
        }
    } catch (const std::exception&) {
    }
}

MenuContext MessageListController::MenuState() const {
    MenuContext c;
    c.HasRows = !rows_->empty();
    c.HasFocused = focused_ >= 0 && static_cast<std::size_t>(focused_) < rows_->size();
    if (c.HasFocused) {
        const auto f = static_cast<std::size_t>(focused_);
        c.FocusedIsDummy = rows_->IsDummy(f);
        c.FocusedIsArticleGroup = rows_->IsArticleGroup(f);
        c.FocusedFlags = rows_->FlagsText(f);
    }
    c.Selected = rows_->SelectedCount();
    c.FindTextBlank = Trim(FindText).empty();
    c.GlobalView = MyPostsView;
    c.DefaultMoveFolderID = DefaultMoveFolderID;
    return c;
}

void MessageListController::EscapeInList() {
    if (ListZoomTag > 0) {
        env_.Host->SetNavigatorMinimized(false);
        env_.Host->SetQueueMinimized(false);
        ListZoomTag = 0;
        return;
    }
    env_.Host->ShowForm("FrmWorkgroups");
}

void MessageListController::ToggleListZoom() {
    if (ListZoomTag == 0) {
        env_.Host->SetNavigatorMinimized(true);
        ListZoomQueueMinimized = env_.Host->QueueMinimized();
        if (!ListZoomQueueMinimized)
            env_.Host->SetQueueMinimized(true);
        ListZoomTag = 1;
        env_.View->FocusList();
        return;
    }
    env_.Host->SetNavigatorMinimized(false);
    if (!ListZoomQueueMinimized)
        env_.Host->SetQueueMinimized(false);
    ListZoomTag = 0;
}

}  // namespace cvp
