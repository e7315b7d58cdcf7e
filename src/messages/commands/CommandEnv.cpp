/*
 * Carries out the database work of the message commands as one unit and holds small helpers they
 * share. A command hands its writes as a function to Run, which opens the transaction, calls it,
 * commits, and then removes the body files noted on the way. When the function throws, the
 * transaction has ended before KeptText asks whether the tables could undo the work, and the error
 * text is worded by the answer. The other helpers look up a message's workgroup or row, join
 * sub-folders to a save folder and show simple dialogs.
 */
#include "messages/commands/CommandEnv.h"

#include "core/base/FileUtils.h"
#include "core/base/GuiCommand.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "core/db/DatabaseError.h"
#include "core/db/MySQLTools.h"
#include "core/db/Query.h"
#include "core/text/Regex.h"
#include "queue/SubfolderPattern.h"

namespace cvp {

void CommandEnv::Repaint() {
    // RowsChanged takes the index of the last row; on an empty list size() - 1 would wrap round to
    // a huge number.
    if (!Rows().empty())
        List.Env().View->RowsChanged(0, Rows().size() - 1);
}

namespace {

// What a failed command leaves in place, told in place of "Nothing of it was
// saved"; nullopt when the rollback undid all of it. `done` is the
// command's own count of what it did ("8 of the 200 messages were queued
// before the error"), or empty.
std::optional<std::string> KeptText(Connection& gui, const std::string& done) {
    // Both start as true, so a probe that throws changes `known` alone, and the text then says
    // "may stay" rather than "stays".
    bool known = true, transactional = true;
    try {
        // Every table of the catalog is made alike: the queue's tell.
        transactional = TableIsTransactional(gui, "queue");
    } catch (const std::exception&) {
        known = false;  // the database is out of reach
    }
    if (known && transactional)
        return std::nullopt;
    // With `done` as "8 of the 200 messages were queued before the error" the sentence runs on as
    // "... before the error. That stays: ...".
    const std::string what = done.empty() ? std::string("What the command changed before the error") : done + ". That";
    if (!known)
        return what + " may stay: the database could not be asked whether its tables undo a command.";
    return what + " stays: the database's tables (MyISAM) keep every change as it is made and cannot undo part "
                  "of a command.";
}

}  // namespace

CommandBatch::CommandBatch(CommandEnv& env, bool holdQueueInsert) : env_(env), hold_(holdQueueInsert) {}

CommandBatch::~CommandBatch() = default;

bool CommandBatch::Run(const std::string& source, const std::function<void()>& work) {
    // Held for the span of the writes and released on every path.
    struct InsertFlag {
        bool on;
        bool was;
        // Without a hold the exchange is skipped and the shared flag left untouched. With one,
        // `was` remembers whether an outer span had already set it, and the destructor then leaves
        // the clearing to that span.
        explicit InsertFlag(bool hold) : on(hold), was(hold && Control().QueueInsertInProgress.exchange(true)) {}
        ~InsertFlag() {
            if (on && !was)
                Control().QueueInsertInProgress = false;
        }
    } flag(hold_);
    GuiCommandReport report;
    report.module = "MessageView";
    report.description = "The command was undone";
    report.dialogId = "MessageCommandFailed";
    report.contentPrefix = "Nothing of it was saved. The database reported:\r\r";
    report.closeProgress = false;  // the caller's loop owns its progress window
    report.log = [this](const std::string& module, const std::string& src, const std::string& description,
                        const std::string& error) { env_.Host().LogError(module, src, description, error); };
    const bool ok = RunGuiCommand(
        source,
        [&] {
            // The transaction lives inside the try block, so an exception from the work or the
            // commit destroys it before the handler runs. Work that returns early, as after
            // Cancel, still reaches the commit.
            try {
                Transaction t(env_.Gui);
                work();
                t.Commit();
            } catch (...) {
                // Rolled back by now: told as undone only where it was.
                if (const std::optional<std::string> kept = KeptText(env_.Gui, done_ ? done_() : std::string())) {
                    report.description = "The command stopped part way";
                    report.contentPrefix = *kept + "\r\rThe database reported:\r\r";
                }
                throw;
            }
        },
        [this] { env_.List.RefreshAfterFailure(); }, report);
    if (!ok) {
        // The rows that name these files may still be there, so the paths are dropped and the
        // files stay.
        deletes_.clear();
        return false;
    }
    for (const auto& path : deletes_)
        DeleteStoredBody(env_.Options->BodiesPath, path);
    deletes_.clear();
    return true;
}

std::optional<std::int64_t> MessageWorkgroup(Connection& gui, const std::string& ref) {
    Query q(gui);
    q.SQL.Add("select WorkgroupID from wgheaders where MessageRef=:Ref");
    q.ParamByName("Ref").SetString(ref);
    q.Open();
    std::optional<std::int64_t> wg;
    // A NULL WorkgroupID gives 0, which differs from having no header at all (nullopt).
    if (!q.Eof())
        wg = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    return wg;
}

std::int64_t FindMessageRow(const MessageList& rows, std::string_view ref) { return rows.Find(ref, true); }

void SelectFocusedWhenNone(MessageListController& list) {
    MessageList& rows = list.Rows();
    if (rows.SelectedCount() > 0)
        return;
    const std::int64_t f = list.FocusedRow();
    if (f >= 0 && static_cast<std::size_t>(f) < rows.size())
        rows.SetSelected(static_cast<std::size_t>(f), true);
}

std::optional<Regex> CompileSubfolderPattern(const std::string& pattern, bool caseless) {
    Regex r(pattern, SubfolderRegexOptions(caseless));
    if (!r.Valid())
        return std::nullopt;
    return r;
}

std::optional<std::string> SubfolderSaveDir(const Regex& search, const std::string& format,
                                            const std::string& saveDir, std::string_view subject) {
    auto sub = SubfolderForSubject(search, format, subject);
    if (!sub)
        return std::nullopt;
    // Without a save folder the relative folder stands alone; a slash put before it would make it
    // an absolute path.
    if (saveDir.empty())
        return *sub;
    if (sub->empty())
        return saveDir;
    // The slash is added where it is missing: "/data" and "/data/" with "a/b" both give
    // "/data/a/b".
    std::string out = saveDir;
    if (out.back() != '/')
        out += '/';
    return out + *sub;
}

bool AskYesNo(const std::string& id, const std::string& instruction, const std::string& content) {
    TaskDialog d;
    d.id = id;
    d.instruction = instruction;
    d.content = content;
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonYes | kButtonNo;
    // Closing the dialog in another way than by Yes counts as No.
    return Prompts().Show(d).result == kResultYes;
}

void Inform(const std::string& id, const std::string& instruction, const std::string& content) {
    TaskDialog d;
    d.id = id;
    d.instruction = instruction;
    d.content = content;
    d.icon = TaskIcon::Information;
    d.commonButtons = kButtonOK;
    Prompts().Show(d);
}

}  // namespace cvp
