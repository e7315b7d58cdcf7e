/*
 * Queues attachment saves for the selected messages, hands attachments to the launcher, and opens
 * the folder of an earlier save. The save command gathers row numbers first and then turns them
 * into jobs; rows whose subject fails the pattern go on to ReprocessSaveAutoGen with the same
 * folder, priority and set id. The files themselves are not written here: once a round of queuing
 * ends, two events are set to wake the workers. Queries run inside RunGuarded, so code after such
 * a block cannot assume that the block reached its end.
 */
#include "messages/commands/SaveAttachments.h"

#include "attachments/SaveJobs.h"
#include "core/base/Ascii.h"
#include "core/base/DateTime.h"
#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "core/text/Regex.h"
#include "messages/MessageCommands.h"
#include "messages/commands/QueueMessages.h"
#include "messages/commands/SavedFiles.h"
#include "queue/SubfolderPattern.h"

namespace cvp {

namespace {

// Whole percent, rounded down: 1 of 3 gives 33 and 3 of 3 gives 100. The count must not be zero;
// the callers use it inside a loop over the same list, which an empty list does not enter.
int Percent(std::size_t done, std::size_t count) { return static_cast<int>(done * 100 / count); }

// A null file name stays in the list as an empty string, so the size equals the number of stored
// rows. LaunchCommand uses that size to tell none, one and several apart.
std::vector<std::string> AttachmentNames(Connection& gui, const std::string& ref) {
    std::vector<std::string> names;
    Query q(gui);
    q.SQL.Add("select FileName from wgattach where HeaderID=:Ref order by FileName");
    q.ParamByName("Ref").SetString(ref);
    for (q.Open(); !q.Eof(); q.Next())
        names.push_back(q.Fields(0).IsNull() ? std::string() : q.Fields(0).AsString());
    q.Close();
    return names;
}

void NoAttachments() {
    Inform("LaunchNoAttachments", "Unable to launch attachment", "The selected message does not contain any attachments.");
}

// Queues the save of one row; false when it already waits for one.
bool QueueRow(CommandEnv& env, std::size_t row, const std::string& folder, int priority, std::int64_t ppSetID) {
    MessageList& rows = env.Rows();
    return QueueSaveAttachJob(env.Gui, std::string(rows.MessageRef(row)), std::string(rows.Subject(row)), folder,
                              priority, ppSetID);
}

}  // namespace

// Works in three stages: settle the folder, pattern and set id; queue the picked rows; report what
// was left out. The early returns all come before ShowProgress, so they leave no progress window
// open and no job queued.
void SaveAttachmentsCommand(CommandEnv& env, MergeSaveDialogs& dialogs) {
    MessageList& rows = env.Rows();
    if (env.List.FocusedRow() < 0)
        return;
    // With SkipSaveDialog set these defaults stand: priority 0, set id 0 and no pattern, so the
    // jobs all get the same folder.
    std::string saveDir;
    int priority = 0;
    std::int64_t ppSetID = 0;
    std::optional<Regex> search;
    std::string format;
    if (!env.List.SkipSaveDialog) {
        const auto d = dialogs.SaveFileDirectory();
        if (!d)
            return;
        saveDir = Trim(d->SaveDir);
        priority = d->Priority ? 1 : 0;
        if (d->AutoGenSubfolder) {
            search = CompileSubfolderPattern(d->SearchPattern, env.Options->PCRECaselessMatch);
            if (!search) {
                Inform("InvalidSearchPattern", "Invalid regular expression search pattern",
                       "The regular expression \"" + d->SearchPattern +
                           "\" could not be compiled by the PCRE regular expression engine.");
                return;
            }
            format = d->FormatPattern;
        }
        // Comes after the pattern check, so a pattern that does not compile leaves no new set
        // behind. If the set cannot be created the command stops, because the jobs below carry its
        // id.
        if (!RunGuarded(env, msgcmd::SaveAttachments, [&] { ppSetID = CreatePPSet(env.Gui, d->ProfileID); }))
            return;
    }
    // Covers both a skipped dialog and a folder left blank in it; a folder the user did enter
    // takes precedence.
    if (saveDir.empty() && env.List.FolderViewActive)
        saveDir = Trim(env.List.SaveFolder);

    ShowProgress("Queuing attachments to save...", "", true);
    MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());
    // Gathered before the loop so that the total is known for the percentage.
    std::vector<std::size_t> picked;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (env.List.MessageSelectable(i))
            picked.push_back(i);
    std::vector<std::size_t> unmatched;
    std::string lastFormatted;
    bool passedOver = false;
    RunGuarded(env, msgcmd::SaveAttachments, [&] {
        for (std::size_t k = 0; k < picked.size(); ++k) {
            // A false result ends the loop but not the command: the closing steps below still run
            // for the rows already handled.
            if (!StepProgress("*", "*", Percent(k + 1, picked.size())))
                break;
            const std::size_t row = picked[k];
            // The index was taken before the loop, so it is checked again against the list as it
            // now stands. Placeholder rows (IsDummy) have no message to queue.
            if (row >= rows.size() || !env.List.MessageSelectable(row) || rows.IsDummy(row))
                continue;
            std::string folder = saveDir;
            if (search) {
                const auto sub = SubfolderForSubject(*search, format, rows.Subject(row));
                if (!sub) {
                    // Clearing means the preset passed on reflects the last row tried: a match
                    // followed by a miss passes an empty text, a miss followed by a match passes
                    // the matched row's subfolder.
                    lastFormatted.clear();
                    unmatched.push_back(row);
                    continue;
                }
                lastFormatted = *sub;
                // Dereferenced without a test because the same pattern, format and subject have
                // just matched above.
                folder = *SubfolderSaveDir(*search, format, saveDir, rows.Subject(row));
            }
            // A message that already waits does not stop the others; it is only remembered, so one
            // notice after the loop covers them all.
            if (!QueueRow(env, row, folder, priority, ppSetID))
                passedOver = true;
        }
    });
    CloseProgress();
    // Set once after the loop, and also after an early stop, so that jobs queued before the stop
    // are noticed.
    Control().QueueEvent.Set();
    Control().AutoSaveEvent.Set();
    // Must follow CloseProgress, since each round of reprocessing opens a progress window of its
    // own.
    if (!unmatched.empty())
        ReprocessSaveAutoGen(env, std::move(unmatched), saveDir, lastFormatted, priority, ppSetID);
    if (passedOver)
        Inform("AttachmentsNotProcessed", "Some attachments were not processed",
               "One or more messages are already in the attachment processing queue and were not added again.");
}

// Each round asks, compiles a new pattern, queues the rows that match and keeps the rest for the
// next round. It ends when no row is left over, or when the user declines, closes the dialog or
// gives a pattern that does not compile.
void ReprocessSaveAutoGen(CommandEnv& env, std::vector<std::size_t> pending, const std::string& saveDir,
                          const std::string& formatText, int priority, std::int64_t ppSetID) {
    MessageList& rows = env.Rows();
    std::string preset = formatText;
    while (!pending.empty()) {
        if (!AskYesNo("Reprocess", "Reprocess non-matching messages using another search pattern?",
                      std::to_string(pending.size()) +
                          " messages did not match the search pattern specified in the \"Auto Subfolder Regex\" "
                          "dialog.\r\rDo you want to reprocess these messages using another search pattern?"))
            return;
        // The first pending subject serves as the sample for the dialog; it is empty if that row
        // number no longer exists in the list.
        const std::string sample = pending.front() < rows.size() ? std::string(rows.Subject(pending.front())) : "";
        const auto patterns = env.Dialogs.SubfolderAutoGen(sample, preset);
        if (!patterns)
            return;
        const auto search = CompileSubfolderPattern(patterns->Search, env.Options->PCRECaselessMatch);
        if (!search)
            return;
        ShowProgress("Queuing attachments to save...", "", true);
        MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());
        std::vector<std::size_t> next;
        RunGuarded(env, "ReprocessSaveAutoGen", [&] {
            for (std::size_t k = 0; k < pending.size(); ++k) {
                if (!StepProgress("*", "*", Percent(k + 1, pending.size())))
                    break;
                const std::size_t row = pending[k];
                // Rows skipped here, including those not downloaded, are not put into the next
                // list, so the user is not asked about them again.
                if (row >= rows.size() || !env.List.MessageSelectable(row) || rows.IsDummy(row) ||
                    rows.Flags(row)[sfRetrieved] == '0')
                    continue;
                const auto folder = SubfolderSaveDir(*search, patterns->Format, saveDir, rows.Subject(row));
                if (!folder) {
                    next.push_back(row);
                    continue;
                }
                QueueRow(env, row, *folder, priority, ppSetID);
            }
        });
        CloseProgress();
        Control().QueueEvent.Set();
        Control().AutoSaveEvent.Set();
        // The first round offers the text handed in by the caller; later rounds offer the format
        // the user last entered.
        preset = patterns->Format;
        // Only rows that were tried and missed carry over. With 5 pending, 3 matched and 2 missed,
        // the next question speaks of 2 messages.
        pending = std::move(next);
    }
}

// With at most one row selected the focused row is used and the user may choose among its files;
// with more, one confirmation covers every file of the selected messages and no list is offered.
void LaunchCommand(CommandEnv& env, MergeSaveDialogs& dialogs) {
    MessageList& rows = env.Rows();
    const std::int64_t focused = env.List.FocusedRow();
    if (focused < 0 || static_cast<std::size_t>(focused) >= rows.size())
        return;
    Connection& gui = env.Gui;
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    if (rows.SelectedCount() <= 1) {
        const std::string ref(rows.MessageRef(static_cast<std::size_t>(focused)));
        std::vector<std::string> names;
        std::int64_t wg = 0;
        RunGuarded(env, msgcmd::Launch, [&] {
            names = AttachmentNames(gui, ref);
            // The workgroup is looked up only when there is something to launch; 0 stands in when
            // none is found.
            if (!names.empty())
                wg = MessageWorkgroup(gui, ref).value_or(0);
        });
        if (names.empty()) {
            NoAttachments();
            return;
        }
        if (names.size() == 1) {
            dialogs.Launch(names.front(), ref, wg, false);
            return;
        }
        // Closing the list without a choice launches nothing.
        if (const auto chosen = dialogs.ChooseAttachment(names))
            dialogs.Launch(*chosen, ref, wg, false);
        return;
    }
    if (!AskYesNo("LaunchMultiple", "Launch multiple attachments?",
                  "You have selected multiple messages. Are you sure you want to launch all attachments in the "
                  "selected messages at once?"))
        return;
    ShowProgress("Launching attachments...", "", true);
    std::vector<std::size_t> picked;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (env.List.MessageSelectable(i))
            picked.push_back(i);
    RunGuarded(env, msgcmd::Launch, [&] {
        for (std::size_t k = 0; k < picked.size(); ++k) {
            if (!StepProgress("*", "*", Percent(k + 1, picked.size())))
                break;
            const std::size_t row = picked[k];
            // The flags held in the list rule out rows without a downloaded attachment before any
            // query is spent on them.
            if (row >= rows.size() || !env.List.MessageSelectable(row) || rows.IsDummy(row) ||
                rows.Flags(row)[sfRetrieved] == '0' || rows.Flags(row)[sfAttachment] == '0')
                continue;
            const std::string ref(rows.MessageRef(row));
            const std::vector<std::string> names = AttachmentNames(gui, ref);
            if (names.empty())
                continue;
            const std::int64_t wg = MessageWorkgroup(gui, ref).value_or(0);
            for (const std::string& name : names)
                dialogs.Launch(name, ref, wg, true);
        }
    });
    CloseProgress();
}

// Cuts at the last slash: "/a/b/c.bin" and "/a/b/" both give "/a/b", while "c.bin", with no slash,
// gives an empty string that ExploreCommand takes as nothing to open.
std::string SavedFolderOf(const std::string& savePath) {
    std::string folder = savePath;
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    return Trim(folder);
}

// The checks run from the general to the particular, so the user gets the first reason that
// applies: a container row, a message not downloaded, an attachment not saved.
void ExploreCommand(CommandEnv& env, MergeSaveDialogs& dialogs) {
    MessageList& rows = env.Rows();
    const std::int64_t focused = env.List.FocusedRow();
    if (focused < 0 || static_cast<std::size_t>(focused) >= rows.size())
        return;
    const auto row = static_cast<std::size_t>(focused);
    const char* const noAttachment = "Message does not contain an attachment";
    if (rows.IsDummy(row)) {
        Inform("ExploreContainer", noAttachment,
               "Thread containers and article group headers do not contain attachments. You must expand the message "
               "and select a message containing an attachment from within the expanded list.");
        return;
    }
    if (rows.Flags(row)[sfRetrieved] == '0') {
        Inform("ExploreNotDownloaded", noAttachment, "The selected message has not been downloaded.");
        return;
    }
    // Only '0' stops here. A message whose body was purged carries '2' and goes on to its stored
    // path.
    if (rows.Flags(row)[sfSaved] == '0') {
        Inform("ExploreNotSaved", "Attachment(s) have not yet been saved",
               "The attachment(s) in the selected message has not yet been saved.");
        return;
    }
    // Keeps two cases apart: no value means that no row was read and leads to the notice below,
    // while an empty string means a row without a path, for which no folder is opened.
    std::optional<std::string> savePath;
    RunGuarded(env, "mnuExploreAttachFolderClick", [&] {
        Query q(env.Gui);
        q.SQL.Add("select SavePath from wgattach where HeaderID=:Ref order by FileName");
        q.ParamByName("Ref").SetString(rows.MessageRef(row));
        q.Open();
        // One row is enough, so the first file by name decides which folder is opened.
        if (!q.Eof())
            savePath = q.Fields(0).IsNull() ? std::string() : q.Fields(0).AsString();
        q.Close();
    });
    if (!savePath) {
        Inform("ExploreNoLocation", "Unable to determine attachment save location",
               "Corvane Pro was not able to retrieve the last attachment save location for the currently selected "
               "message.");
        return;
    }
    const std::string folder = SavedFolderOf(*savePath);
    if (!folder.empty())
        dialogs.Explore(folder);
}

}  // namespace cvp
