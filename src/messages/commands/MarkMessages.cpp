/*
 * Changes the read, new or keep state of many rows in the list and in wgheaders together. A
 * command settles which rows it covers, then feeds them to a Marker, which applies a Change to the
 * row's flags and tag and gathers the key for the matching update. The Marker has to be flushed
 * inside the command's batch so that the last keys belong to the same transaction. Status text,
 * navigator and group counts are brought up to date only after the batch has succeeded.
 */
#include "messages/commands/MarkMessages.h"

#include <vector>

#include "core/base/DateTime.h"
#include "core/base/Prompter.h"
#include "core/db/KeyBatch.h"
#include "core/db/RunQuery.h"
#include "messages/ListOps.h"
#include "messages/commands/DeleteMessages.h"

namespace cvp {

namespace {

using rowcmd::Progress;

// The target of a command as the change of one row.
struct Change {
    const char* assignment;  // "IsRead=1" ...
    // The new flags and tag; false when the row is already in the state.
    bool (*apply)(StatusFlags& f, int& tag);
};

// Read and keep share one flag character: '0' is unread, '1' read, '2' unread and kept, '3' read
// and kept. Marking read therefore turns '0' into '1' and '2' into '3', leaving the keep half
// alone; another character means no change.
bool ToRead(StatusFlags& f, int&) {
    char& c = f[sfReadKeep];
    if (c != '0' && c != '2')
        return false;
    c = c == '0' ? '1' : '3';
    return true;
}
bool ToUnread(StatusFlags& f, int&) {
    char& c = f[sfReadKeep];
    if (c != '1' && c != '3')
        return false;
    c = c == '1' ? '0' : '2';
    return true;
}
// The flag changes whatever the tag is, but the tag takes kTagNew only from its plain or read-mark
// value. Other tags stay as they are.
bool ToNew(StatusFlags& f, int& tag) {
    if (f[sfNew] == '1')
        return false;
    f[sfNew] = '1';
    if (tag == kTagPlain || tag == kTagReadMark)
        tag += kTagNew;
    return true;
}
// Takes back what ToNew added: kTagReadMark + kTagNew returns to kTagReadMark. A tag outside the
// two tested values is left alone.
bool ToOld(StatusFlags& f, int& tag) {
    if (f[sfNew] == '0')
        return false;
    f[sfNew] = '0';
    if (tag == kTagNew || tag == kTagReadMark + kTagNew)
        tag -= kTagNew;
    return true;
}
// Works on the keep half of the shared character: '0' becomes '2' and '1' becomes '3', so the read
// state survives.
bool ToKept(StatusFlags& f, int&) {
    char& c = f[sfReadKeep];
    if (c != '0' && c != '1')
        return false;
    c = c == '0' ? '2' : '3';
    return true;
}
bool ToNotKept(StatusFlags& f, int&) {
    char& c = f[sfReadKeep];
    if (c != '2' && c != '3')
        return false;
    c = c == '2' ? '0' : '1';
    return true;
}

// Pairs the SQL assignment with the row function that has the same effect; the two must agree, or
// the list would differ from the table until the next load.
Change ChangeOf(MarkKind kind) {
    switch (kind) {
        case MarkKind::Read: return {"IsRead=1", ToRead};
        case MarkKind::Unread: return {"IsRead=0", ToUnread};
        case MarkKind::New: return {"IsNew=1", ToNew};
        case MarkKind::Old: return {"IsNew=0", ToOld};
    }
    return {"IsRead=1", ToRead};
}

// Marks rows: each row patched at once, its statement gathered into a
// group of keys; Flush() writes what is left.
class Marker {
public:
    Marker(CommandEnv& env, Change change, bool readState)
        : env_(env),
          change_(change),
          readState_(readState),
          update_(env.Gui, std::string("update wgheaders set ") + change.assignment + " where", "MessageRef") {
        update_.InRowidOrder("wgheaders");
    }
    // The change is tried on copies of the flags and tag, so a refused change leaves no trace.
    // This also makes a second call for the same row harmless: it finds the state already reached,
    // adds no key and does not count the row twice.
    void Handle(std::size_t i) {
        MessageList& rows = env_.Rows();
        if (rows.IsDummy(i))
            return;
        StatusFlags f = rows.Flags(i);
        int tag = rows.Tag(i);
        if (!change_.apply(f, tag))
            return;
        update_.Add(rows.MessageRef(i));
        rows.SetFlags(i, f);
        rows.SetTag(i, tag);
        // New, old and keep changes end here, since bold type and UnreadCount follow the read
        // state alone.
        if (!readState_)
            return;
        MessageListController& list = env_.List;
        // The count moves by one for each row really changed, and it stops at 0 rather than going
        // negative.
        if (IsReadChar(f[sfReadKeep])) {
            rows.SetBold(i, false);
            if (list.UnreadCount > 0)
                --list.UnreadCount;
        } else {
            rows.SetBold(i, !env_.Options->NoBold);
            ++list.UnreadCount;
        }
    }
    void Flush() { update_.Flush(); }

private:
    CommandEnv& env_;
    Change change_;
    bool readState_;
    KeyBatch update_;
};

// Many rows: the list's unread counts are made once at the end (one row
// keeps the walk along its parents).
class ListFlagBatch {
public:
    // The number is an upper bound, taken before it is known which rows change. With 63 the
    // pointer stays null and both batch calls are skipped; with 64 the counts are put off to the
    // destructor, which also runs when an exception leaves the scope.
    ListFlagBatch(MessageList& rows, std::size_t changes) : rows_(changes >= 64 ? &rows : nullptr) {
        if (rows_)
            rows_->BeginFlagBatch();
    }
    ~ListFlagBatch() {
        if (rows_)
            rows_->EndFlagBatch();
    }
    ListFlagBatch(const ListFlagBatch&) = delete;
    ListFlagBatch& operator=(const ListFlagBatch&) = delete;

private:
    MessageList* rows_;
};

void Repaint(CommandEnv& env) { env.Repaint(); }

// The navigator and the containers after a change of the read state.
void AfterReadChange(CommandEnv& env, Progress& progress, bool navigator) {
    MessageListController& list = env.List;
    list.Env().Host->SetStatusText(list.CountText());
    if (navigator)
        rowcmd::RefreshNavigator(env, &progress);
    if (list.GroupToggle)
        list.SetGroupCounts();
}

}  // namespace

void MarkSelectedMessages(CommandEnv& env, MarkKind kind) {
    MessageListController& list = env.List;
    MessageList& rows = env.Rows();
    if (rows.SelectedCount() == 0)
        return;
    const bool fv = list.FilteredVisibility();
    const bool readState = kind == MarkKind::Read || kind == MarkKind::Unread;
    MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());
    Progress progress(true, "Marking messages...", true);
    std::vector<std::size_t> collected;
    // Gathered before a row is changed, so the progress total is known and the row numbers come in
    // ascending order, which the subtree walk below relies on.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (list.MessageSelectable(i))
            collected.push_back(i);
    CommandBatch batch(env, false);
    const bool ok = batch.Run("mnuSelectedMessagesReadClick", [&] {
        const ListFlagBatch flagBatch(rows, collected.size());
        Marker marker(env, ChangeOf(kind), readState);
        const std::size_t n = collected.size();
        // Subtrees nest: a selected row inside a subtree already walked has
        // all its descendants walked too (a deep chain would be walked once
        // a level otherwise).
        std::size_t walkedEnd = 0;
        for (std::size_t k = 0; k < n; ++k) {
            progress.Step(k + 1, n);  // Cancel does not stop marking
            const std::size_t i = collected[k];
            // A collapsed row at 3 with 4 descendants walks rows 4 to 7 and sets walkedEnd to 8. A
            // selected collapsed row at 5 is then below 8, so its subtree is not walked again.
            if (rows.Descendants(i) > 0 && !rows.Expanded(i) && i >= walkedEnd) {
                const std::size_t last = i + rows.Descendants(i);
                for (std::size_t d = i + 1; d <= last; ++d)
                    if (RowInView(rows, d, fv))
                        marker.Handle(d);
                walkedEnd = last + 1;
            }
            // The selected row itself is handled here, also when an outer subtree has already
            // covered it; the repeat changes nothing.
            marker.Handle(i);
        }
        marker.Flush();
    });
    if (!ok)
        return;
    // Marking unread always refreshes the navigator, marking read only once no unread row is left,
    // as a partly read group keeps its look.
    if (readState)
        AfterReadChange(env, progress, kind == MarkKind::Unread || list.UnreadCount == 0);
    Repaint(env);
}

void MarkAllMessages(CommandEnv& env, bool read) {
    MessageListController& list = env.List;
    if (read) {
        ListIni& ini = *list.Env().Ini;
        if (ini.Read("MessageList", "MarkAllReadPrompt", "1") == "1") {
            TaskDialog d;
            d.id = "MarkAllRead";
            d.icon = TaskIcon::Question;
            d.instruction = "Mark all visible messages read?";
            d.content = "Messages hidden by a filter will not be marked...";
            d.commonButtons = kButtonYes | kButtonNo;
            d.verificationText = "Don't ask me again";
            const TaskAnswer a = Prompts().Show(d);
            // The tick is stored before the answer is looked at, so it holds after No as well.
            if (a.verificationChecked)
                ini.Write("MessageList", "MarkAllReadPrompt", "0");
            if (a.result != kResultYes)
                return;
        }
    } else if (!AskYesNo("MarkAllUnread", "Mark all visible messages unread?",
                         "Messages hidden by a filter will not be marked...")) {
        return;
    }
    MessageList& rows = env.Rows();
    const bool fv = list.FilteredVisibility();
    MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());
    Progress progress(true, "Marking messages...", true);
    CommandBatch batch(env, false);
    const bool ok = batch.Run(read ? "mAllRead1Click" : "mAllUnread1Click", [&] {
        // The size of the whole list decides here, not the number of rows in view.
        const ListFlagBatch flagBatch(rows, rows.size());
        Marker marker(env, ChangeOf(read ? MarkKind::Read : MarkKind::Unread), true);
        const std::size_t n = rows.size();
        for (std::size_t i = 0; i < n; ++i) {
            progress.Step(i + 1, n);
            if (RowInView(rows, i, fv))
                marker.Handle(i);
        }
        marker.Flush();
    });
    if (!ok)
        return;
    AfterReadChange(env, progress, true);
    Repaint(env);
}

void MarkKeepMessages(CommandEnv& env, bool keep) {
    MessageListController& list = env.List;
    MessageList& rows = env.Rows();
    if (rows.SelectedCount() == 0)
        return;
    const bool fv = list.FilteredVisibility();
    MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());
    Progress progress(true, "Updating Keep status...", true);
    // A selected collapsed row brings everything below it.
    std::vector<std::size_t> collected;
    std::int64_t inside = -1;  // the level of the collapsed row being walked
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto level = static_cast<std::int64_t>(rows.Level(i));
        // Tested before collecting, so the row that ends a subtree is judged on its own selection.
        // After a collapsed row at level 1, rows at levels 2 and 3 are taken and the next row at
        // level 1 ends the walk. Nested collapsed rows do not alter the level, and no row is
        // collected twice.
        if (inside >= 0 && level <= inside)
            inside = -1;
        if (inside >= 0) {
            collected.push_back(i);
        } else if (list.MessageSelectable(i)) {
            collected.push_back(i);
            if (rows.Descendants(i) > 0 && !rows.Expanded(i))
                inside = level;
        }
    }
    CommandBatch batch(env, false);
    const bool ok = batch.Run(keep ? "MarkKeep" : "UnmarkKeep", [&] {
        Marker marker(env, keep ? Change{"Keep=1", ToKept} : Change{"Keep=0", ToNotKept}, false);
        const std::size_t n = collected.size();
        for (std::size_t k = 0; k < n; ++k) {
            progress.Step(k + 1, n);
            const std::size_t i = collected[k];
            // References that begin with "<~" are passed over, as are rows outside the filter; the
            // size test comes first so that a short reference is not indexed past its end.
            const std::string_view ref = rows.MessageRef(i);
            if ((ref.size() >= 2 && ref[0] == '<' && ref[1] == '~') || !RowInView(rows, i, fv))
                continue;
            marker.Handle(i);
        }
        marker.Flush();
    });
    if (ok)
        Repaint(env);
}

}  // namespace cvp
