/*
 * Supplies the guarded run and the walk over the selection that message commands share, and uses
 * both to delete saved attachments and to purge message bodies. The two deletions pass a callback
 * to WalkSelection inside RunGuarded; the walk decides which rows are visited, the callback
 * whether a row qualifies. They change the database first and the list's status flags afterwards,
 * then repaint once at the end.
 */
#include "messages/commands/SavedFiles.h"

#include "core/base/GuiCommand.h"

#include <algorithm>
#include <sys/stat.h>
#include <system_error>

#include "attachments/QueueFolders.h"
#include "core/base/Ascii.h"
#include "core/base/DateTime.h"
#include "core/base/Progress.h"
#include "core/db/EngineSql.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "messages/MessageCommands.h"
#include "services/JobServices.h"

namespace fs = std::filesystem;

namespace cvp {

// Wraps the work with the settings message commands have in common: failures are logged through
// the host under the given source name, and the list is refreshed. Callers that must not go on
// after a failure test the result, as SaveAttachmentsCommand does when it creates its set.
bool RunGuarded(CommandEnv& env, const std::string& source, const std::function<void()>& work) {
    GuiCommandReport report;
    report.module = "MessageView";
    report.description = "The command was stopped";
    report.dialogId = "MessageCommandFailed";
    report.contentPrefix = "The database reported:\r\r";
    report.log = [&env](const std::string& module, const std::string& src, const std::string& description,
                        const std::string& error) { env.Host().LogError(module, src, description, error); };
    return RunGuiCommand(source, work,
                         [&env] { env.List.RefreshAfterFailure(); },
                         report);
}

// Calls handle with true for a selected row and with false for the replies hidden under a
// collapsed one. Replies of an expanded row are visited only if they are selected themselves. The
// callback must not add or remove rows, since the walk goes by index.
void WalkSelection(CommandEnv& env, const std::string& header,
                   const std::function<void(std::size_t, bool)>& handle) {
    MessageList& rows = env.Rows();
    const std::size_t selected = rows.SelectedCount();
    const bool progress = selected > 1;
    if (progress)
        ShowProgress(header, "", true);
    // Numbers the selected row being looked for, starting at 1 so that it never divides into an
    // empty step: with 4 selected, the steps read 25, 50, 75, 100. Once it passes the total, the
    // rest of the list need not be scanned.
    std::size_t h = 1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (progress && (!StepProgress("*", "*", static_cast<int>(h * 100 / selected)) || h > selected))
            break;
        if (!env.List.MessageSelectable(i))
            continue;
        ++h;
        handle(i, true);
        const std::size_t below = rows.Descendants(i);
        if (below > 0 && !rows.Expanded(i)) {
            for (std::size_t j = i + 1; j <= i + below && j < rows.size(); ++j)
                handle(j, false);
            // Steps over the replies just handled. A collapsed row 5 with 3 descendants handles 5,
            // 6, 7 and 8, and the loop goes on at 9.
            i += below;
        }
    }
    if (progress)
        CloseProgress();
}

// Deletes the files of each qualifying message, clears their stored paths and resets the saved
// mark. Paths that were refused or not found are collected during the walk and shown together in
// one dialog.
void DeleteSavedAttachments(CommandEnv& env, MergeSaveDialogs& dialogs, const fs::path& dataFolder) {
    MessageList& rows = env.Rows();
    if (env.List.FocusedRow() < 0)
        return;
    if (!AskYesNo("DeleteSavedAttachments", "Delete saved attachment(s)?",
                  "Are you sure you want to delete any saved attachments in the curently selected message(s)?"))
        return;
    Connection& gui = env.Gui;
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    std::vector<std::string> lost, refused;
    // Keeps the list sorted by lower-cased path, which the binary search depends on. Paths that
    // differ only in ASCII case count as one, and the first spelling met is kept.
    auto addUnique = [](std::vector<std::string>& list, const std::string& path) {
        const std::string key = LowerCaseAscii(path);
        auto at = std::lower_bound(list.begin(), list.end(), key, [](const std::string& a, const std::string& k) {
            return LowerCaseAscii(a) < k;
        });
        if (at == list.end() || LowerCaseAscii(*at) != key)
            list.insert(at, path);
    };
    RunGuarded(env, msgcmd::DeleteSavedAttachments, [&] {
        const std::vector<fs::path> roots = SaveRoots(gui, *env.Options, dataFolder);
        // A selected message that does not qualify keeps its collapsed
        // replies out as well.
        std::int64_t skipUntil = -1;
        // A newly selected row ends the skipped range of the one before it.
        WalkSelection(env, "Deleting saved attachments...", [&](std::size_t row, bool selected) {
            if (selected)
                skipUntil = -1;
            else if (static_cast<std::int64_t>(row) <= skipUntil)
                return;
            const bool dummy = rows.IsDummy(row);
            const StatusFlags& f = rows.Flags(row);
            const bool qualifies = !dummy && f[sfAttachment] != '0' && f[sfSaved] != '0';
            if (!qualifies) {
                // If selected row 5 does not qualify and has 3 descendants, rows 6 to 8 are passed
                // over. A placeholder row sets no such range, so its collapsed replies are judged
                // one by one.
                if (selected && !dummy)
                    skipUntil = static_cast<std::int64_t>(row + rows.Descendants(row));
                return;
            }
            const std::string ref(rows.MessageRef(row));
            struct Saved {
                std::string file, path;
            };
            std::vector<Saved> saved;
            Query q(gui);
            q.SQL.Add("select FileName, SavePath from wgattach where HeaderID=:Ref order by FileName");
            q.ParamByName("Ref").SetString(ref);
            for (q.Open(); !q.Eof(); q.Next())
                saved.push_back({q.Fields(0).AsString(), q.Fields(1).IsNull() ? std::string() : q.Fields(1).AsString()});
            q.Close();
            bool kept = false;
            // One transaction per message, so stopping the walk leaves the messages already
            // finished committed. It covers the database rows, not the files on disk.
            Transaction t(gui);
            for (const Saved& s : saved) {
                const SavedFileFate fate = DeleteSavedFile(s.path, roots);
                // A refused file keeps its stored path, and through `kept` the whole message stays
                // marked as saved.
                if (fate == SavedFileFate::Refused) {
                    addUnique(refused, s.path);
                    kept = true;
                    continue;
                }
                // A missing file is reported, but its path is still cleared below because nothing
                // is left for it to point to.
                if (fate == SavedFileFate::Missing)
                    addUnique(lost, s.path);
                Query clear(gui);
                clear.SQL.Add("update wgattach set SavePath='' where HeaderID=:Ref and " +
                              SameBytes(gui.EngineKind(), "FileName", "Name"));
                clear.ParamByName("Ref").SetString(ref);
                clear.ParamByName("Name").SetString(s.file);
                clear.ExecSQL();
            }
            // With 3 files and 1 refused, 2 paths are cleared and IsSaved stays as it was.
            if (!kept) {
                Query h(gui);
                h.SQL.Add("update wgheaders set IsSaved=0 where MessageRef=:Ref");
                h.ParamByName("Ref").SetString(ref);
                h.ExecSQL();
            }
            t.Commit();
            // The list follows only after the commit, so it does not show a change the database
            // has not taken.
            if (!kept) {
                StatusFlags flags = f;
                flags[sfSaved] = '0';
                rows.SetFlags(row, flags);
            }
        });
    });
    env.Repaint();
    if (!lost.empty() || !refused.empty())
        dialogs.LostAttachments(lost, refused);
}

// The callback ignores whether a row was selected, so replies hidden under a collapsed row are
// purged along with it.
void DeleteSelectedBodies(CommandEnv& env) {
    MessageList& rows = env.Rows();
    if (env.List.FocusedRow() < 0)
        return;
    if (!AskYesNo("DeleteBodies", "Delete selected message bodies?",
                  "You can delete message bodies to save space and still retain the original message header and "
                  "text portions of the message. If you delete a body for a message with an unsaved attachment, you "
                  "will have to download the message again to save the attachment."))
        return;
    Connection& gui = env.Gui;
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    RunGuarded(env, "mDeleteBodies1Click", [&] {
        WalkSelection(env, "Purging message bodies...", [&](std::size_t row, bool) {
            // Only downloaded messages have a body to purge.
            if (rows.IsDummy(row) || rows.Flags(row)[sfRetrieved] != '1')
                return;
            PurgeBody(gui, std::string(rows.MessageRef(row)), env.Options->BodiesAsFiles, env.Options->BodiesPath);
            StatusFlags flags = rows.Flags(row);
            // '2' marks the body as gone; SaveMessagesCommand refuses attachment messages that
            // carry it.
            flags[sfSaved] = '2';
            rows.SetFlags(row, flags);
        });
    });
    env.Repaint();
}

}  // namespace cvp
