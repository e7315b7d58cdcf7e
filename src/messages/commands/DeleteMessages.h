#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "messages/RowSurgery.h"
#include "messages/commands/CommandEnv.h"

namespace cvp {

// The delete commands of the message window. Each runs in one transaction
// (committed after Cancel too; on a database error rolled back, reported
// once and the list reloaded), takes the rows out of the list core in one
// compaction, prunes the containers left empty and selects the row that now
// stands where the first removed row stood.

// `SelectedMessages1Click`: the selected rows to the Trash, or at once while
// the list's DeletePermanently is set; a run already going makes a second
// call do nothing (DeleteRunning).
void DeleteSelectedMessages(CommandEnv& env);
// `mnuDeleteAllMsgsClick`: asks, selects every row in view, deletes them.
void DeleteAllMessages(CommandEnv& env);
// `mnuSelectedMessagesPermanentlyClick`: the selected rows deleted at once.
void DeleteMessagesPermanently(CommandEnv& env);
// `mnuDeleteUnavailableClick`: every message no longer on the servers to
// the Trash (retrieved ones as PURGEARTICLE), then the list is reloaded.
void DeleteUnavailableMessages(CommandEnv& env);
// `DeleteFromPane`: the viewer's Delete key on the row it shows.
void DeleteFromPane(CommandEnv& env, std::int64_t shownRow);

// The steps that the delete and move commands share.
namespace rowcmd {

// The shared progress window, closed on every path when it was opened.
class Progress {
public:
    Progress(bool on, const std::string& header, bool allowCancel);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    bool On() const { return on_; }
    // The step of row i (from 1) of n; false on Cancel.
    bool Step(std::size_t i, std::size_t n);
    void Text(const std::string& message);

private:
    bool on_;
};

// `MessageListUpdating` for the span of a row surgery.
class ListUpdating {
public:
    ListUpdating();
    ~ListUpdating();
    ListUpdating(const ListUpdating&) = delete;
    ListUpdating& operator=(const ListUpdating&) = delete;
};

// The removals applied, the counts recounted and shown, and the row after
// `anchor` (see GetTopVisibleItem) focused and selected alone; with
// inViewOnly, the first row of that Message-ID that is in view.
void FinishRemoval(CommandEnv& env, RowRemoval& removal, const std::string& anchor, bool inViewOnly = false);

// The collected rows in their order, each with its progress step (Cancel
// stops the walk); rows already taken out are passed over.
void WalkCollected(Progress& progress, const std::vector<std::size_t>& collected, const RowRemoval& removal,
                   const std::function<void(std::size_t)>& handle);

// The navigator's bold state of the open group ("Updating ... status...").
void RefreshNavigator(CommandEnv& env, Progress* progress);

}  // namespace rowcmd

}  // namespace cvp
