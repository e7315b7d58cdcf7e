/*
 * Moves the selected messages to a folder by updating FolderID in their wgheaders rows, then takes
 * their rows out of the list. The target comes from a dialog, the group's default folder or a
 * folder item. Those three entry points clear the preview, pass the target to one shared routine
 * and then refresh the buttons and message view. The shared routine runs its updates in a batch,
 * and the closing steps for list, navigator and counts follow only when that batch reports
 * success.
 */
#include "messages/commands/MoveMessages.h"

#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "messages/MessageCommands.h"
#include "messages/RowSurgery.h"
#include "messages/commands/DeleteMessages.h"

namespace cvp {

namespace {

using rowcmd::Progress;

// Holds one update statement for a whole command: the target is bound once here, and Run binds
// only the Message-ID before executing it again.
class FolderUpdate {
public:
    FolderUpdate(Connection& gui, int target) : q_(gui) {
        q_.SQL.Add("update wgheaders set FolderID=:Target where MessageRef=:Ref");
        // Headers of a removed workgroup have no newsgroup to go back to.
        if (target == 0)
            q_.SQL.Add("and WorkgroupID >= 0");
        q_.ParamByName("Target").SetInt(target);
    }
    // A dummy row is a container without a header of its own, so there is nothing to update for
    // it.
    void Run(const MessageList& rows, std::size_t i) {
        if (rows.IsDummy(i))
            return;
        q_.ParamByName("Ref").SetString(std::string(rows.MessageRef(i)));
        q_.ExecSQL();
    }

private:
    Query q_;
};

// By now the move is over, so a failure to show the next message is swallowed and does not look
// like a failed move.
void Finish(CommandEnv& env) {
    env.List.Env().Viewer->UpdateButtons();
    try {
        env.List.ViewMessage();
    } catch (const std::exception&) {
    }
}

}  // namespace

void MoveSelectedMessages(CommandEnv& env, int target, MoveSource source) {
    MessageListController& list = env.List;
    MessageList& rows = env.Rows();
    if (rows.SelectedCount() == 0)
        return;
    const bool fv = list.FilteredVisibility();
    // With every row selected the list can be cleared in one go, with no row-by-row removal or
    // scroll anchor.
    const bool all = rows.SelectedCount() == rows.size();
    Progress progress(true, "Moving messages...", true);
    bool ok;
    {
        rowcmd::ListUpdating updating;
        CommandBatch batch(env, false);
        if (all) {
            ok = batch.Run(msgcmd::MoveTo, [&] {
                FolderUpdate update(env.Gui, target);
                const std::size_t n = rows.size();
                for (std::size_t i = 0; i < n; ++i) {
                    if (!progress.Step(i, n))
                        break;
                    // Rows hidden by the filter keep their folder, although the whole list is
                    // cleared afterwards.
                    if (RowInView(rows, i, fv))
                        update.Run(rows, i);
                }
            });
            if (ok) {
                // Every row leaves, moved or not; the next load shows the rest.
                rows.Clear();
                list.SetFocusedRow(-1);
                list.UpdateCounts();
                list.Env().View->RowsReset();
            }
        } else {
            // The top visible row must be noted before any row is removed, as FinishRemoval needs
            // it afterwards.
            const std::string anchor = GetTopVisibleItem(rows, fv, false);
            std::vector<std::size_t> collected;
            // Collects from the last row to the first, so replies stand before their parent. The
            // test comes before the decrement, so the unsigned index ends cleanly at 0 and an
            // empty list gives no pass.
            for (std::size_t i = rows.size(); i-- > 0;)
                if (list.MessageSelectable(i))
                    collected.push_back(i);
            RowRemoval removal(rows);
            ok = batch.Run(msgcmd::MoveTo, [&] {
                FolderUpdate update(env.Gui, target);
                rowcmd::WalkCollected(progress, collected, removal, [&](std::size_t i) {
                    const bool dummy = rows.IsDummy(i);
                    if (!removal.HasChildren(i)) {
                        update.Run(rows, i);
                        removal.Remove(i);
                    } else if (rows.Expanded(i)) {
                        // An expanded container that still has children stays in place, as those
                        // children are still listed below it.
                        if (dummy)
                            return;
                        update.Run(rows, i);
                        // A thread's top row turns into a container so that its remaining replies
                        // keep a parent; a row deeper down is simply removed.
                        if (rows.Level(i) == 0)
                            removal.MakeContainer(i);
                        else
                            removal.Remove(i);
                    } else {
                        // A collapsed row takes its hidden replies along. They are the rows right
                        // after it: with i = 4 and 3 descendants, rows 5 to 7. Replies already
                        // removed or filtered out get no update, yet the whole subtree leaves the
                        // list.
                        for (std::size_t d = i + 1; d <= i + rows.Descendants(i); ++d)
                            if (!removal.Removed(d) && RowInView(rows, d, fv))
                                update.Run(rows, d);
                        update.Run(rows, i);
                        removal.RemoveSubtree(i);
                    }
                });
            });
            if (ok)
                rowcmd::FinishRemoval(env, removal, anchor);
        }
    }
    if (!ok)
        return;
    if (rows.empty())
        rowcmd::RefreshNavigator(env, &progress);
    // A dialog answer of 0 or less refreshes no folder node, a folder item refreshes any target
    // but 0, and the default folder refreshes its target whatever it is.
    const bool refreshTarget = source == MoveSource::DefaultFolder || (source == MoveSource::Dialog && target > 0) ||
                               (source == MoveSource::FolderItem && target != 0);
    if (refreshTarget)
        list.Env().Navigator->UpdateWorkgroup(target);
    if (list.GroupToggle)
        list.SetGroupCounts();
    list.Env().Host->SetStatusText(list.CountText());
}

void MoveToDialog(CommandEnv& env, const std::function<std::optional<int>()>& chooseFolder) {
    MessageListController& list = env.List;
    if (env.Rows().SelectedCount() == 0)
        return;
    // The connection is refreshed and the preview cleared before the dialog opens; the default
    // folder is read again even after Cancel, because the dialog may already have changed it.
    MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());
    list.Env().Viewer->ClearPreviewPane();
    const std::optional<int> folder = chooseFolder();
    // The dialog can make and remove folders and change the defaults.
    list.DefaultMoveFolderID = list.Env().Host->GetDefaultSubFolder(list.CurrentWorkgroupID);
    if (!folder) {
        Finish(env);
        return;
    }
    if (*folder == list.CurrentWorkgroupID)
        return;
    MoveSelectedMessages(env, *folder, MoveSource::Dialog);
    Finish(env);
}

void MoveToDefaultFolder(CommandEnv& env) {
    MessageListController& list = env.List;
    // Tested before the preview is cleared, so a command with nothing to do leaves the shown
    // message alone.
    if (list.DefaultMoveFolderID == list.CurrentWorkgroupID || env.Rows().SelectedCount() == 0)
        return;
    MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());
    list.Env().Viewer->ClearPreviewPane();
    MoveSelectedMessages(env, list.DefaultMoveFolderID, MoveSource::DefaultFolder);
    Finish(env);
}

void MoveToFolder(CommandEnv& env, int folderTag) {
    if (env.Rows().SelectedCount() == 0)
        return;
    MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());
    env.List.Env().Viewer->ClearPreviewPane();
    MoveSelectedMessages(env, folderTag, MoveSource::FolderItem);
    Finish(env);
}

}  // namespace cvp
