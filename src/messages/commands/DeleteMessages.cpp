/*
 * Deletes messages from the list and the database, either by purge requests or at once.
 * DeleteSelectedMessages collects the selected rows from the bottom up, asks its questions, and
 * then walks them inside a CommandBatch: DeleteStep does the database part and RowRemoval notes
 * the row. Row indices stay as they were until FinishRemoval applies the removal, which happens
 * only after a commit; after an error the batch has reloaded the list instead. DeleteAllMessages
 * and DeleteMessagesPermanently lead into the same path, while DeleteFromPane and
 * DeleteUnavailableMessages have shorter ones of their own.
 */
#include "messages/commands/DeleteMessages.h"

#include <vector>

#include "core/base/DateTime.h"
#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/db/RunQuery.h"
#include "engine/DirectDelete.h"
#include "engine/PurgeMessage.h"
#include "messages/ListOps.h"
#include "messages/MessageCommands.h"
#include "services/JobServices.h"

namespace cvp {

namespace rowcmd {

// With `on` false the object shows nothing and Step answers true, so callers need no second path
// for short commands.
Progress::Progress(bool on, const std::string& header, bool allowCancel) : on_(on) {
    if (on_)
        ShowProgress(header, "Please wait...", allowCancel);
}

Progress::~Progress() {
    if (on_)
        CloseProgress();
}

bool Progress::Step(std::size_t i, std::size_t n) {
    // The test for n == 0 keeps the division below from failing. Step 3 of 8 gives 37, the
    // fraction cut off.
    if (!on_ || n == 0)
        return true;
    return StepProgress("*", "*", static_cast<int>(i * 100 / n));
}

void Progress::Text(const std::string& message) {
    if (on_)
        StepProgress("*", message, 100);
}

ListUpdating::ListUpdating() { Control().MessageListUpdating = true; }
// Clears the flag whatever it was before, so two of these spans must not be nested.
ListUpdating::~ListUpdating() { Control().MessageListUpdating = false; }

void FinishRemoval(CommandEnv& env, RowRemoval& removal, const std::string& anchor, bool inViewOnly) {
    MessageListController& list = env.List;
    MessageList& rows = env.Rows();
    std::int64_t focus = list.FocusedRow();
    removal.Apply(&focus);
    list.SetFocusedRow(focus);
    list.UpdateCounts();
    // The anchor is text taken from the list before the removal, since an index from that time
    // would no longer hold here. When no next item is found, the focus that Apply left stays.
    const std::string next = GetNextVisibleItem(rows, list.FilteredVisibility(), anchor);
    if (!next.empty()) {
        const std::int64_t at = FindRowByRef(rows, next, list.FilteredVisibility(), inViewOnly);
        if (at >= 0)
            list.SetFocusedRow(at);
    }
    if (list.FocusedRow() >= 0) {
        // `SetSelectedMessage`: the row alone selected, as if clicked.
        list.FocusAlone(static_cast<std::size_t>(list.FocusedRow()));
        list.SelectionPass();
    } else {
        list.Env().View->RowsReset();
    }
}

void WalkCollected(Progress& progress, const std::vector<std::size_t>& collected, const RowRemoval& removal,
                   const std::function<void(std::size_t)>& handle) {
    const std::size_t n = collected.size();
    for (std::size_t k = 0; k < n; ++k) {
        // Cancel ends the walk quietly: what was handled so far is committed with the batch, and
        // the other rows stay.
        if (!progress.Step(k + 1, n))
            return;
        if (!removal.Removed(collected[k]))
            handle(collected[k]);
    }
}

void RefreshNavigator(CommandEnv& env, Progress* progress) {
    MessageListController& list = env.List;
    if (list.CurrentNewsgroupID <= 0) {
        if (progress)
            progress->Text("Updating workgroup status...");
        list.Env().Navigator->UpdateWorkgroup(list.CurrentWorkgroupID);
    } else {
        if (progress)
            progress->Text("Updating newsgroup status...");
        list.Env().Navigator->UnboldGroup(list.CurrentWorkgroupID, list.CurrentNewsgroupID);
    }
}

}  // namespace rowcmd

namespace {

using rowcmd::Progress;

const char* const kSureMany = "\r\rAre you sure you want to delete these articles?";
const char* const kSureOne = "\r\rAre you sure you want to delete this article?";

bool UnsavedAttachments(const StatusFlags& f) {
    return f[sfRetrieved] == '1' && f[sfAttachment] != '0' && f[sfSaved] == '0';
}
bool PartlyDownloaded(const StatusFlags& f) {
    return f[sfRetrieved] == '1' && f[sfAttachment] != '0' && f[sfComplete] == '0';
}
bool KeptRow(const MessageList& rows, std::size_t i) {
    return !rows.IsDummy(i) && IsKeepChar(rows.Flags(i)[sfReadKeep]);
}

// Sends one message row to the Trash or deletes it at once, and drops its
// download jobs. Reports whether jobs went.
bool DeleteStep(CommandEnv& env, CommandBatch& batch, PurgeRequests& purges, std::size_t i, bool permanent) {
    const MessageList& rows = env.Rows();
    const std::string_view ref = rows.MessageRef(i);
    const StatusFlags& f = rows.Flags(i);
    // Files cannot be rolled back, so the path from DirectDeleteRows is left to the batch for
    // after the commit. The other way adds a request to `purges`, which the caller must flush
    // before its work function ends.
    if (permanent)
        batch.DeleteAfterCommit(
            DirectDeleteRows(env.Gui, std::string(ref), env.Options->BodiesAsFiles, env.Options->BodiesPath));
    else
        purges.Add(ref, f[sfRetrieved] == '1' ? "PURGEARTICLE" : "PURGEHEADER");
    if (f[sfQueued] != '1')
        return false;
    DeleteJob(env.Gui, std::string(ref), false, false);
    // True makes the caller wake the queue thread once the batch is through.
    return true;
}

// Clears a flag of the list for the span of a command.
struct FlagGuard {
    bool& flag;
    // Sets the flag at once, and the destructor clears it on every way out, so an early return
    // cannot leave it set. DeleteRunning held this way turns away a second call that comes while a
    // question or the progress window is open.
    explicit FlagGuard(bool& f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};

// The navigator when no unread row is left, the containers, and the
// threads that carry the deletions out.
void AfterDelete(CommandEnv& env, Progress* progress, bool wakeQueue) {
    MessageListController& list = env.List;
    if (env.Rows().empty() || list.UnreadCount == 0)
        rowcmd::RefreshNavigator(env, progress);
    if (list.GroupToggle)
        list.SetGroupCounts();
    // The events come after the commit, when other connections can see the purge requests and the
    // dropped jobs.
    if (wakeQueue)
        Control().QueueEvent.Set();
    Control().DeleteEvent.Set();
}

void EndCommand(CommandEnv& env) {
    env.List.Env().Viewer->UpdateButtons();
    env.List.DeletePermanently = false;
}

}  // namespace

void DeleteSelectedMessages(CommandEnv& env) {
    MessageListController& list = env.List;
    if (list.DeleteRunning)
        return;
    FlagGuard running(list.DeleteRunning);
    const bool permanent = list.DeletePermanently;
    MessageList& rows = env.Rows();
    list.Env().Viewer->ClearPreviewPane();
    if (rows.SelectedCount() == 0) {
        list.Env().Viewer->UpdateButtons();
        return;
    }
    MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());
    const bool fv = list.FilteredVisibility();
    const std::string anchor = GetTopVisibleItem(rows, fv, false);

    // The rows, bottom up, and the questions, each once.
    std::vector<std::size_t> collected;
    bool askedUnsaved = false, askedQueued = false, askedPartial = false;
    // Bottom up, so that replies are dealt with before the row they hang under. In an expanded
    // thread at rows 4 to 6, all selected and none kept, 6 and 5 go first; row 4 then has no
    // children left and goes like a single row.
    for (std::size_t i = rows.size(); i-- > 0;) {
        if (!list.MessageSelectable(i))
            continue;
        if (rows.IsDummy(i)) {
            // A placeholder is left out; other dummies are collected without questions, as there
            // is no message behind them to ask about.
            if (rows.Tag(i) != kTagPlaceholder)
                collected.push_back(i);
            continue;
        }
        const StatusFlags& f = rows.Flags(i);
        if (UnsavedAttachments(f) && !askedUnsaved) {
            // The questions come before the first deletion, so a No ends the command with no
            // message deleted. A Yes holds for the whole selection.
            if (!AskYesNo("DeleteUnsaved", "Delete messages with unsaved attachments?",
                          std::string("One or more messages are selected having unsaved attachments.") + kSureMany)) {
                EndCommand(env);
                return;
            }
            askedUnsaved = true;
        }
        if (!askedQueued) {
            if (IsKeepChar(f[sfReadKeep]))
                continue;
            if (f[sfQueued] == '1') {
                if (!AskYesNo("DeleteQueued", "Delete messages queued for download?",
                              std::string("One or more messages are selected that are queued for download.") +
                                  kSureMany)) {
                    EndCommand(env);
                    return;
                }
                askedQueued = true;
            }
        }
        if (PartlyDownloaded(f) && !askedPartial) {
            if (!AskYesNo("DeletePartial", "Delete partially downloaded messages?",
                          std::string("One or more messages are selected that have already been partially "
                                      "downloaded. Deleting these articles will prevent new parts from being added "
                                      "to the message.") +
                              kSureMany)) {
                EndCommand(env);
                return;
            }
            askedPartial = true;
        }
        collected.push_back(i);
    }

    // Declared outside the block below so that the window is still there for the texts of
    // AfterDelete. Up to 5 rows run without it, unless the deletion is permanent.
    Progress progress(collected.size() > 5 || permanent, "Deleting messages...", true);
    RowRemoval removal(rows);
    bool wakeQueue = false;
    bool ok;
    {
        rowcmd::ListUpdating updating;
        CommandBatch batch(env);
        const std::size_t n = collected.size();
        ok = batch.Run(msgcmd::DeleteSelected, [&] {
            PurgeRequests purges(env.Gui, false);
            rowcmd::WalkCollected(progress, collected, removal, [&](std::size_t i) {
                auto step = [&](std::size_t r) {
                    // DeleteStep must stand first: the other way round, `||` would skip it, and
                    // with it the deletion, once `wakeQueue` is true.
                    wakeQueue = DeleteStep(env, batch, purges, r, permanent) || wakeQueue;
                };
                const bool dummy = rows.IsDummy(i);
                const bool kept = KeptRow(rows, i);
                if (!removal.HasChildren(i)) {
                    if (kept)
                        return;
                    if (!dummy)
                        step(i);
                    removal.Remove(i);
                    return;
                }
                const bool alone = n == 1;
                // An expanded row stands for itself, since its descendants were selected or not on
                // their own. An article group selected alone is the exception and takes the branch
                // for collapsed rows.
                if (rows.Expanded(i) && !(alone && rows.IsArticleGroup(i))) {
                    if (dummy || kept)
                        return;
                    // A lone row or a thread's top row becomes a container, so that the replies
                    // left below it keep a parent. A deeper row among several is removed outright.
                    if (alone || rows.Level(i) == 0) {
                        step(i);
                        removal.MakeContainer(i);
                    } else {
                        step(i);
                        removal.Remove(i);
                    }
                    return;
                }
                // Collapsed (or an article group alone): the descendants first.
                for (std::size_t d = i + rows.Descendants(i); d > i; --d) {
                    if (removal.Removed(d) || !RowInView(rows, d, fv) || KeptRow(rows, d))
                        continue;
                    if (!rows.IsDummy(d))
                        step(d);
                    removal.RemoveSubtree(d);
                }
                // A hidden or kept descendant that stayed holds its parent in place, so the
                // parent's message is not deleted either.
                if (removal.HasChildren(i) || kept)
                    return;
                if (!dummy)
                    step(i);
                removal.Remove(i);
            });
            purges.Flush();
        });
        // After a failure the list was reloaded, and the indices in `removal` no longer fit it.
        if (ok)
            rowcmd::FinishRemoval(env, removal, anchor);
    }
    if (ok)
        AfterDelete(env, &progress, wakeQueue);
    list.Env().Host->SetStatusText(list.CountText());
    EndCommand(env);
    // The outcome of the deletion is settled by now, so an error in showing the next message is
    // not passed on.
    try {
        list.ViewMessage();
    } catch (const std::exception&) {
    }
}

void DeleteAllMessages(CommandEnv& env) {
    if (!AskYesNo("DeleteAll", "Delete all visible messages?",
                  "All messages that are not hidden by a filter will be deleted. Messages that have not been loaded "
                  "from the database will not be affected."))
        return;
    MessageList& rows = env.Rows();
    const bool fv = env.List.FilteredVisibility();
    // The old selection goes first, so that a row selected earlier and hidden by the filter since
    // is not deleted along with the visible ones.
    rows.ClearSelection();
    // Rows inside a collapsed row come with it; with hidden rows on view
    // every row is selected.
    if (fv) {
        for (std::uint32_t r : VisibleRows(rows, true))
            rows.SetSelected(r, true);
    } else {
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows.SetSelected(i, true);
    }
    DeleteSelectedMessages(env);
}

void DeleteMessagesPermanently(CommandEnv& env) {
    // The guard clears the field also where DeleteSelectedMessages turns back without EndCommand,
    // as it does with no selection.
    FlagGuard permanent(env.List.DeletePermanently);
    DeleteSelectedMessages(env);
}

void DeleteUnavailableMessages(CommandEnv& env) {
    MessageList& rows = env.Rows();
    MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());
    {
        Progress progress(true, "Deleting Unavailable Messages...", false);
        CommandBatch batch(env, false);
        if (!batch.Run(msgcmd::DeleteUnavailable, [&] {
                PurgeRequests purges(env.Gui, false);
                // Goes by the sfAvailable flag of the loaded rows, not by the selection. The rows
                // themselves stay until the Refresh at the end.
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    if (rows.IsDummy(i) || rows.Flags(i)[sfAvailable] != '0')
                        continue;
                    // A retrieved message takes its combined text and
                    // attachment records with it.
                    purges.Add(rows.MessageRef(i), rows.Flags(i)[sfRetrieved] == '1' ? "PURGEARTICLE" : "PURGEHEADER");
                }
                purges.Flush();
            }))
            return;  // the batch reloaded the list
    }
    env.List.Refresh();
}

void DeleteFromPane(CommandEnv& env, std::int64_t shownRow) {
    MessageListController& list = env.List;
    MessageList& rows = env.Rows();
    if (shownRow < 0 || static_cast<std::size_t>(shownRow) >= rows.size())
        return;
    const auto i = static_cast<std::size_t>(shownRow);
    list.Env().Viewer->ClearPreviewPane();
    const bool fv = list.FilteredVisibility();
    std::string anchor;
    // The anchor serves to place the focus later, so the deletion goes on without it.
    try {
        anchor = GetTopVisibleItem(rows, fv, false);
    } catch (const std::exception&) {
    }
    const bool dummy = rows.IsDummy(i);
    if (!dummy) {
        const StatusFlags& f = rows.Flags(i);
        if (UnsavedAttachments(f) &&
            !AskYesNo("DeleteUnsaved", "Delete messages with unsaved attachments?",
                      std::string("This message contains unsaved attachments.") + kSureOne)) {
            list.Env().Viewer->UpdateButtons();
            return;
        }
        if (f[sfQueued] == '1' && !AskYesNo("DeleteQueued", "Delete messages queued for download?",
                                            std::string("This message is queued for download.") + kSureOne)) {
            list.Env().Viewer->UpdateButtons();
            return;
        }
    }
    MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());
    RowRemoval removal(rows);
    bool wakeQueue = false;
    bool ok;
    {
        rowcmd::ListUpdating updating;
        CommandBatch batch(env);
        // The early return below still commits, and FinishRemoval then runs with no row marked for
        // removal.
        ok = batch.Run("DeleteFromPane", [&] {
            // Replies always move up to the row's place; a container or a
            // kept row stays (an empty container goes with the prune).
            if (dummy || KeptRow(rows, i))
                return;
            PurgeRequests purges(env.Gui, false);
            wakeQueue = DeleteStep(env, batch, purges, i, false);
            purges.Flush();
            removal.Remove(i);
        });
        if (ok)
            rowcmd::FinishRemoval(env, removal, anchor, true);
    }
    if (!ok)
        return;
    // A thread container in focus opens at its first reply.
    const std::int64_t f = list.FocusedRow();
    if (!rows.empty() && f >= 0) {
        const auto fr = static_cast<std::size_t>(f);
        if (rows.IsDummy(fr) && !rows.IsArticleGroup(fr) && rows.Descendants(fr) > 0) {
            // Opens the whole thread, rows fr to fr + Descendants, before row fr + 1 gets the
            // focus; the test above ensures that this row exists.
            for (std::size_t k = fr; k <= fr + rows.Descendants(fr); ++k)
                rows.SetExpanded(k, true);
            list.FocusAlone(fr + 1);
        }
    }
    // There is no progress window here: RefreshNavigator accepts the null pointer and skips its
    // texts.
    AfterDelete(env, nullptr, wakeQueue);
    list.Env().Host->SetStatusText(list.CountText());
    list.Env().Viewer->UpdateButtons();
    if (list.FocusedRow() >= 0)
        list.ViewMessage();
    else
        list.Env().Viewer->ClearPreviewPane();
}

}  // namespace cvp
