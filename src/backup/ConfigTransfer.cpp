/*
 * Moves the configuration between the database and its text files, with the user's questions and
 * the error boxes around it. An export asks about existing files first, then writes the targets
 * one by one under a single read snapshot, so a target that cannot be written does not stop the
 * others. An import finds its files, pauses the worker threads and reads each file twice: a check
 * pass with throwaway state, then an apply pass inside a transaction. Work on the disk that a
 * rollback could not undo waits until after the commit. One ImportRun goes from file to file, so a
 * later file sees the ids the earlier ones left there.
 */
#include "backup/ConfigTransfer.h"

#include <atomic>
#include <cmath>

#include "backup/GroupsFile.h"
#include "backup/SettingsFile.h"
#include "core/base/BodyFiles.h"
#include "core/base/DateTime.h"
#include "core/base/FileUtils.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/db/DatabaseError.h"
#include "schema/PartsTables.h"
#include "schema/Schema108.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

// Data has no case of its own and takes the default, so a kind added to the enum needs a case here
// or it would share the Data file's name.
const char* FileName(CvpFileKind kind) {
    switch (kind) {
        case CvpFileKind::Settings: return kSettingsFileName;
        case CvpFileKind::Groups: return kGroupsFileName;
        default: return kDataFileName;
    }
}

// The order of the list is the order of work, for the export as for the import. Data joins only at
// level All and only when the callback of the direction in question is set: with importData alone,
// an export lists Settings and Groups while an import lists all three.
std::vector<CvpFileKind> Files(const TransferEnv& env, ExportLevel level, bool exporting) {
    std::vector<CvpFileKind> files{CvpFileKind::Settings};
    if (level != ExportLevel::Settings)
        files.push_back(CvpFileKind::Groups);
    if (level == ExportLevel::All && (exporting ? bool(env.exportData) : bool(env.importData)))
        files.push_back(CvpFileKind::Data);
    return files;
}

// The answer of the dialog is dropped, so this suits messages that leave nothing to decide.
void Box(TaskIcon icon, const std::string& instruction, const std::string& content) {
    TaskDialog d;
    d.icon = icon;
    d.instruction = instruction;
    d.content = content;
    Prompts().Show(d);
}

// The caller's own function goes first; otherwise the engine decides. MySQL and ADS run their
// statements on env.conn, the remaining case calls the free CreatePartsTable, which is not given
// that connection. A DatabaseError passes to the caller, unlike in DropParts.
void CreateParts(const TransferEnv& env, int id) {
    if (env.createPartsTable) {
        env.createPartsTable(id);
        return;
    }
    Connection& c = *env.conn;
    if (c.EngineKind() == Engine::MySQL) {
        c.ExecRaw(MySqlCreatePartsTable(id, PartsTablesUseInnoDB()));
        return;
    }
    // This engine takes the SQLite statements, and there can be several for one table, so each
    // runs on its own.
    if (c.EngineKind() == Engine::ADS) {
        for (const auto& s : SqliteCreatePartsTable(id))
            c.ExecRaw(s);
        return;
    }
    CreatePartsTable(id, PartsTablesUseInnoDB());
}

// A DatabaseError is swallowed here: a table that cannot be dropped must not stop the import.
// Exceptions of other types still pass through.
void DropParts(const TransferEnv& env, int id) {
    try {
        if (env.dropPartsTable)
            env.dropPartsTable(id);
        else if (env.conn->EngineKind() == Engine::MSSQL)
            DropPartsTable(id);
        else
            env.conn->ExecRaw("drop table if exists " + PartsTableName(id));
    } catch (const DatabaseError&) {
    }
}

// Takes the threads' pause for the import and gives it back.
class ThreadPause {
public:
    // Without a ThreadControl there is nothing to pause, and Ok() then answers true so that the
    // import goes ahead.
    explicit ThreadPause(const TransferEnv& env) : control_(env.control) {
        if (!control_)
            return;
        paused_ = PauseWorkerThreads(*control_, env.waitForPause ? env.waitForPause : std::function<bool()>{});
    }
    // Gives back only a pause that was really taken. It runs on every way out of the import, also
    // after a failure or a cancel, because files stored before that point have already changed the
    // tables. CacheDirty is set before the pause is released, so the flag is already up when the
    // threads go on.
    ~ThreadPause() {
        if (!control_ || !paused_)
            return;
        control_->CacheDirty = true;
        if (control_->GivePause(PauseHold::Maintenance))
            control_->WakeResumed();
    }
    bool Ok() const { return !control_ || paused_; }

private:
    ThreadControl* control_;
    bool paused_ = false;
};

// A count instead of a flag, so that the end of one run does not hide another that is still going
// on.
std::atomic<int> g_running{0};

class Running {
public:
    Running() { ++g_running; }
    ~Running() { --g_running; }
    // A copy would lower the count a second time for one rise: 1 would fall to 0 while the run
    // still goes on, and ConfigTransferRunning() would answer false too early.
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

}  // namespace

bool ConfigTransferRunning() { return g_running.load() > 0; }

// Commit comes last: when an exporter throws, the writer's destructor removes the temporary file
// and the old target stays as it was. Files() lists Data only when exportData is set, so the empty
// branch is not reached from ExportConfigFiles.
void ExportCvpFile(const TransferEnv& env, const fs::path& target, CvpFileKind kind) {
    CvpWriter out(target);
    switch (kind) {
        case CvpFileKind::Settings: ExportSettingsFile(*env.conn, env.dataFolder, out); break;
        case CvpFileKind::Groups: ExportGroupsFile(*env.conn, out); break;
        case CvpFileKind::Data:
            if (env.exportData)
                env.exportData(*env.conn, out);
            break;
    }
    out.Commit();
}

bool ExportConfigFiles(const TransferEnv& env, const fs::path& folder, ExportLevel level,
                       std::vector<fs::path>* written) {
    // Indexed by the number of the level, so the order must follow ExportLevel: All is 2 and gives
    // the third text.
    static const char* headers[] = {"Exporting Settings...", "Exporting Servers and Groups...", "Exporting All Data..."};
    Running running;
    bool ok = true;
    // A folder that is not there is said once, by its name, before any file.
    std::error_code ec;
    // The error_code form makes a folder that cannot be examined count as missing instead of
    // throwing.
    if (!fs::is_directory(folder, ec)) {
        Box(TaskIcon::Error, "Export folder not found",
            folder.empty() ? std::string("No folder was given to export to.")
                           : "The folder " + folder.string() +
                                 " does not exist, so nothing was exported.\r\rChoose an existing folder, or create "
                                 "this one first.");
        return false;
    }
    // The questions come first: no snapshot stays open while a box waits.
    struct Target {
        CvpFileKind kind;
        std::optional<fs::path> existing;
    };
    std::vector<Target> targets;
    for (CvpFileKind kind : Files(env, level, true)) {
        const std::string name = FileName(kind);
        const auto existing = FindFileAnyCase(folder, name);
        if (existing) {
            TaskDialog d;
            d.icon = TaskIcon::Question;
            d.instruction = "Overwrite " + name + "?";
            d.content = "The file " + existing->string() + " already exists.\r\rDo you want to overwrite the existing file?";
            d.commonButtons = kButtonYes | kButtonNo;
            // Any answer but Yes, closing the box included, leaves out this one file; the loop
            // goes on to ask about the next.
            if (Prompts().Show(d).result != kResultYes)
                continue;
        }
        targets.push_back({kind, existing});
    }
    // Declining every file is the user's choice and no error, so it ends as a success before a
    // progress window or a snapshot is opened.
    if (targets.empty())
        return true;
    ShowProgress(headers[static_cast<int>(level)], "Settings...", false);
    std::vector<std::pair<std::string, std::string>> failures;  // target, reason
    try {
        // The snapshot stands outside the loop so that all files show the same state of the
        // database. One snapshot per file would let a change in between appear in Groups but not
        // in Settings.
        ReadSnapshot snapshot(*env.conn);
        bool first = true;
        for (const Target& t : targets) {
            if (!first)
                StepProgress("*", "*", 0);
            first = false;
            const CvpFileKind kind = t.kind;
            const auto& existing = t.existing;
            // Uses the standard spelling even when the file found is spelled otherwise: for an
            // existing "data.cvp" the target is still "Data.cvp".
            const fs::path target = folder / FileName(kind);
            try {
                ExportCvpFile(env, target, kind);
            } catch (const CvpWriteError& e) {
                // A write error costs only this file. Its reason is kept and shown after the loop,
                // when the snapshot has ended, so no box holds the read transaction open.
                ok = false;
                failures.emplace_back(target.string(), e.what());
                continue;
            }
            if (written)
                written->push_back(target);
            // The same name in another letter case would now stand beside it.
            if (existing && existing->filename() != target.filename()) {
                std::error_code ec;
                fs::remove(*existing, ec);
            }
        }
    } catch (const DatabaseError& e) {
        // The snapshot has been destroyed by the time this handler runs, so the box does not hold
        // it. Files already committed by the loop stay in place and stay listed in `written`.
        ok = false;
        CloseProgress();
        Box(TaskIcon::Error, "Export failed", std::string("The database could not be read.\r\r") + e.what());
        return false;
    }
    CloseProgress();
    for (const auto& [target, reason] : failures)
        Box(TaskIcon::Error, "Unable to create export file",
            "Corvane Pro was not able to create the file\r\r" + target + "\r\r" + reason);
    return ok;
}

void ImportCvpFile(const TransferEnv& env, ImportRun& run, const fs::path& file, CvpFileKind kind) {
    const std::string display = file.filename().string();
    // Opens the file anew for each pass, so both start at the first line with fresh line counts
    // for the error messages.
    auto runPass = [&](ImportPass& pass) {
        CvpReader in(file, display);
        switch (kind) {
            case CvpFileKind::Settings: ImportSettingsFile(pass, in); break;
            case CvpFileKind::Groups: ImportGroupsFile(pass, in); break;
            case CvpFileKind::Data:
                if (env.importData)
                    env.importData(pass, in);
                break;
        }
    };
    // The check pass reads the whole file and touches nothing.
    ImportRun scratch;
    ImportPass check;
    check.conn = env.conn;
    check.engine = env.conn->EngineKind();
    check.dataFolder = env.dataFolder;
    // The check pass fills a scratch run: its ids and skipped records would otherwise be mixed
    // with, or counted on top of, those of the apply pass.
    check.run = &scratch;
    check.fileName = display;
    runPass(check);
    // Asked after the check, when the list of programs is complete, and before the transaction
    // starts, so nothing is locked while the user thinks it over.
    if (!check.programs.empty() && env.confirmPrograms && !env.confirmPrograms(check.programs))
        throw ImportDeclined{};

    ImportPass pass;
    pass.conn = env.conn;
    pass.engine = env.conn->EngineKind();
    pass.apply = true;
    pass.dataFolder = env.dataFolder;
    pass.run = &run;
    pass.fileName = display;
    // Rounds the time to whole seconds, as ParseCvpDayNumber does with the dates of a file.
    // Example: 45000.500003 days are 3888043200.2592 seconds, which become 3888043200 and so
    // exactly 45000.5.
    pass.now = std::round(Now() * 86400.0) / 86400.0;
    // Kept for a rollback, which takes back the rows but not the ids and skip counts noted in
    // memory.
    const ImportRun before = run;
    // Tells whether the parts tables can be changed inside the transaction. That holds for the
    // SQLite statements of the ADS case; MySQL, for one, commits implicitly at such a statement,
    // which would end the transaction halfway. A caller's own createPartsTable may work elsewhere,
    // so it too waits until after the commit.
    const bool ddlInTransaction = pass.engine == Engine::ADS && !env.createPartsTable;
    Transaction tx(*env.conn);
    try {
        runPass(pass);
        if (ddlInTransaction) {
            // Drops come before creates, so an id in both sets ends with a new, empty table. An
            // error from CreateParts here still undoes the whole file, while after the commit it
            // can only be reported.
            for (int id : pass.dropParts)
                DropParts(env, id);
            for (int id : pass.createParts)
                CreateParts(env, id);
        }
        tx.Commit();
    } catch (...) {
        // Without this the run would map old ids to rows that no longer exist, and a later file
        // could use them. The staged bodies are removed by hand; the staged files need no such
        // step, since their writers delete the temporary files when `pass` is destroyed.
        run = before;
        for (const auto& staged : pass.stagedBodies)
            DiscardStagedBody(staged.first);
        throw;
    }
    // From here on the rows are stored, so failures are added to the report instead of being
    // thrown. The old bodies must go before the new ones are placed, or a new file in the same
    // folder would be deleted with them.
    if (!pass.replacedBodies.empty()) {
        const BodyFilesRemoved gone = RemoveBodyFiles(pass.replacedBodies);
        if (gone.Failed > 0)
            run.report.details.push_back(
                display + ": " + std::to_string(gone.Failed) +
                " body file(s) of the messages replaced could not be removed: " + gone.FirstError);
    }
    for (const auto& [staged, target] : pass.stagedBodies) {
        std::error_code ec;
        // The error code is not looked at, since PlaceStagedBody decides whether the file arrived
        // and gives the reason when it did not.
        fs::create_directories(target.parent_path(), ec);
        std::string why;
        if (!PlaceStagedBody(staged, target, why)) {
            DiscardStagedBody(staged);
            run.report.details.push_back(display + ": the body file " + target.string() + " could not be written: " + why);
        }
    }
    // The old tables go, the new ones come, once the rows are in.
    if (!ddlInTransaction) {
        for (int id : pass.dropParts)
            DropParts(env, id);
        for (int id : pass.createParts) {
            // Caught inside the loop, so one workgroup whose table fails does not keep the others
            // from getting theirs.
            try {
                CreateParts(env, id);
            } catch (const DatabaseError& e) {
                run.report.details.push_back(display + ": the parts table of workgroup " + std::to_string(id) +
                                             " could not be made: " + e.what());
            }
        }
    }
    // Replaced last, when the database already holds the new state. A writer that fails leaves the
    // file it should have replaced.
    for (auto& [target, writer] : pass.stagedFiles) {
        try {
            writer->Commit();
        } catch (const CvpWriteError& e) {
            run.report.details.push_back(display + ": " + target.string() + " could not be replaced: " + e.what());
        }
    }
}

ImportOutcome ImportConfigFiles(const TransferEnv& env, const fs::path& folder, ExportLevel level) {
    struct Step {
        CvpFileKind kind;
        const char* header;
        const char* title;
        const char* failure;
    };
    std::vector<Step> steps;
    for (CvpFileKind kind : Files(env, level, false)) {
        if (kind == CvpFileKind::Settings)
            steps.push_back({kind, "Importing Settings...", "Open Settings Data", "Unable to load Settings"});
        else if (kind == CvpFileKind::Groups)
            steps.push_back({kind, "Importing Servers and Groups...", "Open Groups Data", "Unable to load Groups"});
        else
            steps.push_back({kind, "Importing Data...", "Open Data", "Unable to load Data"});
    }
    // Every file is found before anything changes.
    std::vector<fs::path> paths;
    for (const Step& s : steps) {
        auto found = FindFileAnyCase(folder, FileName(s.kind));
        fs::path p = found ? *found : fs::path();
        // Asks again until the answer is a regular file. An empty path, or no chooseFile at all,
        // cancels the import while nothing has changed yet. A chosen file may have any name: its
        // kind comes from the step, not from the name.
        while (p.empty() || !fs::is_regular_file(p)) {
            p = env.chooseFile ? env.chooseFile(s.title) : fs::path();
            if (p.empty())
                return ImportOutcome::Cancelled;
        }
        paths.push_back(p);
    }
    // Starts only after the files are chosen, so the timers that watch ConfigTransferRunning() are
    // not held up by an open file window.
    Running running;
    // A copy, because env is const and the default question has to be added to it.
    TransferEnv withQuestion = env;
    if (!withQuestion.confirmPrograms)
        withQuestion.confirmPrograms = [](const std::vector<std::string>& programs) {
            TaskDialog d;
            d.id = "Import.Programs";
            d.icon = TaskIcon::Question;
            d.instruction = "Import these programs?";
            d.content = "The imported settings name programs that Corvane Pro runs after downloads or at shutdown:\r";
            // The box lists at most 20 programs so that it stays readable: of 23, it names 20 and
            // adds "... and 3 more".
            for (std::size_t i = 0; i < programs.size() && i < 20; ++i)
                d.content += "\r" + programs[i];
            if (programs.size() > 20)
                d.content += "\r... and " + std::to_string(programs.size() - 20) + " more";
            d.content += "\r\rImport them only when you trust the file.";
            d.commonButtons = kButtonYes | kButtonNo;
            // No is the default, so a careless Enter does not accept the programs.
            d.defaultButton = kResultNo;
            return Prompts().Show(d).result == kResultYes;
        };
    // Held over all files and their questions until the function returns, so the threads do not
    // work on a half-imported configuration between two files.
    ThreadPause pause(env);
    if (!pause.Ok()) {
        Box(TaskIcon::Information, "Import not started",
            "The background threads could not be paused, so nothing was imported. Please try again when they are idle.");
        return ImportOutcome::Failed;
    }
    // Shared by all steps: ids read from one file serve the next, and the skipped records add up
    // to one report.
    ImportRun run;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        ShowProgress(steps[i].header, "Please wait...", false);
        try {
            ImportCvpFile(withQuestion, run, paths[i], steps[i].kind);
            CloseProgress();
        } catch (const ImportDeclined&) {
            CloseProgress();
            return ImportOutcome::Cancelled;
        } catch (const CvpFormatError& e) {
            CloseProgress();
            if (e.Line() == 0)  // not opened
                Box(TaskIcon::Error, steps[i].failure,
                    "Corvane Pro was not able to load the file \r\r" + paths[i].string() + "\r\r" + e.Reason());
            else
                Box(TaskIcon::Error, steps[i].failure,
                    "Corvane Pro did not import the file " + paths[i].string() + "; nothing of it was stored.\r\rLine " +
                        std::to_string(e.Line()) + (e.Section().empty() ? "" : ", section " + e.Section()) + ": " +
                        e.Reason());
            return ImportOutcome::Failed;
        } catch (const DatabaseError& e) {
            CloseProgress();
            Box(TaskIcon::Error, steps[i].failure,
                "Corvane Pro did not import the file " + paths[i].string() +
                    "; the database refused a value and nothing of this file was stored.\r\r" + e.what());
            return ImportOutcome::Failed;
        }
    }
    // The details also hold the troubles met after a commit, such as a body file that could not be
    // placed, so lines can be logged even when no record was counted as skipped.
    for (const auto& line : run.report.details)
        if (env.logError)
            env.logError("Import", "Record skipped", line);
    std::string content =
        "It is recommended that you restart Corvane Pro at this time to ensure that your session settings are "
        "reloaded from the newly imported information.";
    if (run.report.Total() > 0) {
        content += "\r\rRecords skipped (details in the Error Log):";
        for (const auto& [section, count] : run.report.skipped)
            content += "\r" + section + ": " + std::to_string(count);
    }
    Box(TaskIcon::Information, "Import complete", content);
    return ImportOutcome::Complete;
}

}  // namespace cvp
