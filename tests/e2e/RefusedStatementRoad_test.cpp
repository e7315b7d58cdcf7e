// Statements that the database refuses, by a trigger of the test's own, in
// unattended runs on the embedded database and on MariaDB with the tables the
// program makes (MyISAM: no transaction undoes what ran before the refusal).
//
// The record of a save refused: the run ends in bounded time with the failure
// status, and the run after it finds the file it saved and records it once,
// with no numbered copy beside it; so does the run after one killed before
// any statement of that record, or after a save job whose removal is refused
// on every try. A statement of the scheduler refused on
// every try: its repair is asked for a bounded number of times, each article
// is fetched a bounded number of times, the reason is said once, and the run
// ends with the failure status; the next run takes the jobs up. The embedded
// database's own disk filling during a download holds the work the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedNzbRoad.h"
#include "attachments/DownloadedFiles.h"
#include "core/base/ThreadControl.h"

namespace cvp {
namespace {

using test::FileNames;
using test::NntpTestServer;
using test::SavedAs;

class RefusedStatementRoad : public test::ScriptedNzbRoad {
protected:
    RefusedStatementRoad() : ScriptedNzbRoad("alt.binaries.refused", "refused") {}
    void SetUp() override {
        ScriptedNzbRoad::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (GetParam() == Engine::MySQL)
            Exec("create table refusals (What varchar(20) not null) engine=MyISAM");
    }

    // A trigger `name` that refuses the statement `event` ("before update")
    // on `table` for each row where `when` holds. With `once` (MariaDB only:
    // its count lives in a MyISAM table, which the refusal does not undo) it
    // refuses a single row, else every one until it is dropped.
    void Refuse(const std::string& name, const std::string& event, const std::string& table, const std::string& when,
                bool once = false) {
        if (GetParam() == Engine::ADS) {
            ASSERT_FALSE(once);
            gui->ExecRaw("create trigger " + name + " " + event + " on " + table + " for each row when " + when +
                         " begin select raise(abort, 'refused by the test'); end");
            return;
        }
        std::string test = when;
        if (once) {
            Exec("insert into refusals values ('" + name + "')");
            test += " and exists (select 1 from refusals where What='" + name + "')";
        }
        gui->ExecRaw("create trigger " + name + " " + event + " on " + table + " for each row begin if " + test +
                     " then " + (once ? "delete from refusals where What='" + name + "' limit 1; " : "") +
                     "signal sqlstate '45000' set message_text='refused by the test'; end if; end");
    }
    void Allow(const std::string& name) { gui->ExecRaw("drop trigger " + name); }
    // MariaDB only: a trigger `name` that holds the statement `event` on
    // `table` where `when` holds, a minute at most (then it is refused).
    void Hold(const std::string& name, const std::string& event, const std::string& table, const std::string& when) {
        gui->ExecRaw("create trigger " + name + " " + event + " on " + table + " for each row begin if " + when +
                     " then set @held = sleep(60); signal sqlstate '45000' set message_text='held by the test'; "
                     "end if; end");
    }
    // The unattended run of `args`, killed (SIGKILL) once its statement waits
    // in a Hold trigger, which then ends in the server without a row changed;
    // false when the run never got there.
    bool KillWhenHeld(const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), {"-ini:" + data.string(), "-autostart", "-autoquitwhenidle"});
        args = WithTables(std::move(args));
        Process run(args, Env(), dir / (name + ".log"));
        if (!run.Started())
            return false;
        std::string session = "<none>";
        Within(120, [&] {
            session = One("select ID from information_schema.processlist where STATE='User sleep' and DB=database()");
            return session != "<none>" || run.TryWait() != -1;
        });
        if (session == "<none>")
            return false;
        run.Signal(SIGKILL);
        EXPECT_EQ(run.Wait(20), -1000 - SIGKILL);
        gui->ExecRaw("kill " + session);
        return true;
    }
    // The unattended run of `args`, killed (SIGKILL) where the attachment
    // thread stops at its test hold `point`; false when it never got there.
    bool KillAtHold(const std::string& name, const std::string& point, std::vector<std::string> args) {
        const fs::path held = dir / (name + ".held");
        std::vector<std::string> env = Env();
        env.push_back("CVP_TEST_SAVE_HOLD=" + point);
        env.push_back("CVP_TEST_SAVE_HOLD_SIGNAL=" + held.string());
        args.insert(args.begin(), {"-ini:" + data.string(), "-autostart", "-autoquitwhenidle"});
        args = WithTables(std::move(args));
        Process run(args, env, dir / (name + ".log"));
        if (!run.Started() || !Within(120, [&] { return fs::exists(held) || run.TryWait() != -1; }) ||
            !fs::exists(held))
            return false;
        run.Signal(SIGKILL);
        EXPECT_EQ(run.Wait(20), -1000 - SIGKILL);
        return true;
    }
    // The record of the attachment `name`: its row names `file`, once, the
    // message is saved, its jobs are gone and the file has one description.
    void ExpectRecordedOnce(const std::string& name, const fs::path& file) {
        EXPECT_EQ(Column("select SavePath from wgattach where Filename='" + name + "'"),
                  std::vector<std::string>{file.string()});
        EXPECT_EQ(One("select IsSaved from wgheaders where Subject like '%\"" + name + "\"%'"), "1");
        EXPECT_EQ(One("select count(*) from attachqueue"), "0");
        EXPECT_EQ(One("select count(*) from queue"), "0") << QueueRows();
        const std::string ion = ReadFile(file.parent_path() / "descript.ion");
        EXPECT_EQ(Occurrences(ion, "\n" + file.filename().string() + " ") +
                      (ion.rfind(file.filename().string() + " ", 0) == 0 ? 1 : 0),
                  1u)
            << ion;
    }

    // The most times any one article of the files was fetched.
    std::size_t MostFetchesOf(const std::vector<std::string>& names) const {
        std::size_t most = 0;
        for (const std::string& name : names)
            most = std::max(most, MostFetches(name));
        return most;
    }
};

// The save's mark of the header refused: on every try of the first run, or,
// on MariaDB, once. The file is saved where it belongs and recorded once, by
// the same run or the next; no run leaves a second copy.
TEST_P(RefusedStatementRoad, ASaveWhoseRecordIsRefusedIsRecordedOnceAndTheRunEndsInError) {
    struct Case {
        const char* name;
        bool once;
    };
    std::vector<Case> cases = {{"always", false}};
    if (GetParam() == Engine::MySQL)
        cases.push_back({"once", true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = saves / c.name;
        const std::string file = std::string(c.name) + ".bin";
        std::string bytes;
        const fs::path nzb = PostFile(file, 2, folder, bytes);
        fs::remove(data / "ErrorLog.log");
        Refuse(std::string("refuse") + c.name, "before update", "wgheaders", "new.IsSaved<>old.IsSaved", c.once);
        ASSERT_EQ(RunUnattended(std::string(c.name) + "-refused", {nzb.string()}, 120), kExitRunFailures)
            << Log(std::string(c.name) + "-refused") << ErrorLogNow();
        const std::string log = ErrorLogNow();
        EXPECT_NE(log.find("Unable to record the saved files"), std::string::npos) << log;
        EXPECT_TRUE(SavedAs(folder / file, bytes));
        EXPECT_EQ(FileNames(folder), std::vector<std::string>{file});
        // Refused once, it is written again after the repair, which the run
        // waits for. Refused again after it, the job waits for the next run,
        // held with the reason (a save job of its own where no row of the
        // message was left).
        EXPECT_EQ(One("select count(*) from attachqueue"), c.once ? "0" : "1") << log << EventLogs();
        EXPECT_EQ(One("select IsSaved from wgheaders where Subject like '%\"" + file + "\"%'"), c.once ? "1" : "0");
        EXPECT_EQ(One("select count(*) from queue where OnHold=1 and HoldReason='The saved files could not be "
                      "recorded'"),
                  c.once ? "0" : "1")
            << QueueRows();
        Allow(std::string("refuse") + c.name);

        ASSERT_EQ(RunUnattended(std::string(c.name) + "-next", {}, 120), 0)
            << Log(std::string(c.name) + "-next") << ErrorLogNow();
        EXPECT_TRUE(SavedAs(folder / file, bytes));
        EXPECT_EQ(FileNames(folder), std::vector<std::string>{file});
        EXPECT_EQ(Column("select SavePath from wgattach where Filename='" + file + "'"),
                  std::vector<std::string>{(folder / file).string()});
        EXPECT_EQ(One("select IsSaved from wgheaders where Subject like '%\"" + file + "\"%'"), "1");
        EXPECT_EQ(One("select count(*) from attachqueue"), "0");
        EXPECT_EQ(One("select count(*) from queue"), "0");
    }
}

// The program killed while it writes a save's record, before each statement
// of it in turn, on MariaDB with the tables the program makes (MyISAM: every
// statement that ran before the kill stays). The file took its name before
// the record; the next run finds that file and records it once: no numbered
// copy beside it, its row naming it, the jobs gone. A file numbered past a
// different one of the same name stays numbered once.
TEST_P(RefusedStatementRoad, ASaveKilledBeforeAnyStatementOfItsRecordIsRecordedOnceByTheNextRun) {
    if (GetParam() != Engine::MySQL)
        GTEST_SKIP() << "the embedded database writes a record in one transaction: a kill leaves all of it or "
                        "none of it (KilledSaveRoad)";
    struct Stage {
        const char* name;
        const char* event;
        const char* table;
        const char* when;
    };
    const Stage stages[] = {
        {"mark", "before update", "wgheaders", "new.IsSaved<>old.IsSaved"},
        {"path", "before update", "wgattach", "new.SavePath is not null and new.SaveDate is null"},
        {"jobs", "before delete", "queue", "old.InProcess=3"},
        {"ended", "before delete", "attachqueue", "1=1"},
        {"dated", "before update", "wgattach", "old.SaveDate is null and new.SaveDate is not null"},
    };
    for (const Stage& s : stages) {
        SCOPED_TRACE(s.name);
        const fs::path folder = saves / s.name;
        const std::string file = std::string(s.name) + ".bin";
        std::string bytes;
        const fs::path nzb = PostFile(file, 2, folder, bytes);
        Hold(std::string("hold") + s.name, s.event, s.table, s.when);
        const bool killed = KillWhenHeld(std::string(s.name) + "-killed", {nzb.string()});
        Allow(std::string("hold") + s.name);
        if (!killed) {
            ADD_FAILURE() << "the run never wrote that statement: " << Log(std::string(s.name) + "-killed")
                          << ErrorLogNow() << QueueRows();
            continue;
        }
        EXPECT_TRUE(SavedAs(folder / file, bytes));
        EXPECT_EQ(FileNames(folder), std::vector<std::string>{file});

        ASSERT_EQ(RunUnattended(std::string(s.name) + "-next", {}, 120), 0)
            << Log(std::string(s.name) + "-next") << ErrorLogNow();
        EXPECT_TRUE(SavedAs(folder / file, bytes));
        EXPECT_EQ(FileNames(folder), std::vector<std::string>{file});
        ExpectRecordedOnce(file, folder / file);
        // Killed before its last statement, the record keeps the file's
        // path but not the date it was saved (the job had ended).
        EXPECT_EQ(One("select count(*) from wgattach where Filename='" + file + "' and SaveDate is null"),
                  std::string(s.name) == "dated" ? "1" : "0");
    }

    // A different file of the same name saved into the folder before: the
    // save numbers its own, and killed before its job ended, the next run
    // records that numbered file, not a third one.
    const fs::path folder = saves / "twins";
    std::string first;
    const fs::path one = PostFile("twin.bin", 2, folder, first);
    ASSERT_EQ(RunUnattended("twin-first", {one.string()}, 120), 0) << Log("twin-first") << ErrorLogNow();
    test::FileSpec entry;
    const std::string second = test::PostYencParts(server_, kGroup, "again", "twin.bin", 2, number_, entry);
    const fs::path two = test::WriteNzb(dir, "twin-again.nzb", {entry});
    Hold("holdtwin", "before delete", "attachqueue", "1=1");
    const bool killed = KillWhenHeld("twin-killed", {two.string()});
    Allow("holdtwin");
    ASSERT_TRUE(killed) << Log("twin-killed") << ErrorLogNow();
    ASSERT_EQ(RunUnattended("twin-next", {}, 120), 0) << Log("twin-next") << ErrorLogNow();
    EXPECT_EQ(FileNames(folder), (std::vector<std::string>{"twin-1.bin", "twin.bin"}));
    EXPECT_TRUE(SavedAs(folder / "twin.bin", first));
    EXPECT_TRUE(SavedAs(folder / "twin-1.bin", second));
    EXPECT_EQ(Column("select SavePath from wgattach where Filename='twin.bin' order by SavePath"),
              (std::vector<std::string>{(folder / "twin-1.bin").string(), (folder / "twin.bin").string()}));
    EXPECT_EQ(One("select count(*) from attachqueue"), "0");
    EXPECT_EQ(One("select count(*) from queue"), "0") << QueueRows();
}

// The removal of a save's job refused on every try, after the rest of its
// record (which a table without transactions keeps): each run saves the file
// once, records it once and ends in error while the refusal lasts, and the
// run after it ends the job. Saved again from the downloaded files into the
// same folder and killed after the copy took its name, before its record:
// the next run takes that copy and makes no third file.
TEST_P(RefusedStatementRoad, ASaveWhoseJobCannotBeRemovedIsSavedOnceInEveryRun) {
    const fs::path folder = saves / "kept";
    const std::string file = "kept.bin";
    std::string bytes;
    const fs::path nzb = PostFile(file, 2, folder, bytes);
    Refuse("refuseended", "before delete", "attachqueue", "1=1");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const std::string name = "kept-refused-" + std::to_string(run);
        ASSERT_EQ(RunUnattended(name, run == 0 ? std::vector<std::string>{nzb.string()} : std::vector<std::string>{},
                                120),
                  kExitRunFailures)
            << Log(name) << ErrorLogNow();
        EXPECT_TRUE(SavedAs(folder / file, bytes));
        EXPECT_EQ(FileNames(folder), std::vector<std::string>{file});
        EXPECT_EQ(One("select count(*) from attachqueue"), "1");
    }
    Allow("refuseended");
    ASSERT_EQ(RunUnattended("kept-next", {}, 120), 0) << Log("kept-next") << ErrorLogNow();
    EXPECT_TRUE(SavedAs(folder / file, bytes));
    EXPECT_EQ(FileNames(folder), std::vector<std::string>{file});
    ExpectRecordedOnce(file, folder / file);
    EXPECT_EQ(One("select count(*) from wgattach where Filename='" + file + "' and SaveDate is null"), "0");

    const std::string ref = One("select HeaderID from wgattach where Filename='" + file + "'");
    QueueAttachmentsAgain(*gui, folder.string(), {ref}, 0);
    ASSERT_TRUE(KillAtHold("kept-again", "renamed", {})) << Log("kept-again") << ErrorLogNow();
    const std::vector<std::string> both = {"kept-1.bin", file};
    EXPECT_EQ(FileNames(folder), both);
    ASSERT_EQ(RunUnattended("kept-again-next", {}, 120), 0) << Log("kept-again-next") << ErrorLogNow();
    EXPECT_EQ(FileNames(folder), both);
    EXPECT_TRUE(SavedAs(folder / file, bytes));
    EXPECT_TRUE(SavedAs(folder / "kept-1.bin", bytes));
    ExpectRecordedOnce(file, folder / "kept-1.bin");
}

// Statements of the scheduler refused on every try of a run: the result of
// a fetched article, the mark of a part as stored, the hand-over of a job,
// every change of the queue (the hold of the jobs too), the save job of a
// completed message. Each is repaired twice at most, then the jobs are held
// and the run ends; with the refusal gone, the next run saves the file.
TEST_P(RefusedStatementRoad, AStatementRefusedOnEveryTryEndsTheRunAndTheNextTakesTheJobsUp) {
    struct Case {
        const char* name;
        const char* event;
        const char* table;
        const char* when;
    };
    const Case cases[] = {
        {"removed", "before delete", "queue", "old.JobType<>'SAVEATTACH'"},
        {"gotpart", "before update", "wgparts00", "new.GotPart<>old.GotPart"},
        {"handover", "before update", "queue", "old.InProcess=0 and new.InProcess=1"},
        // The hold of the jobs as well (the queue thread's release is let through).
        {"nohold", "before update", "queue",
         "(old.InProcess=0 and new.InProcess=1) or (old.OnHold=0 and new.OnHold=1)"},
        {"saving", "before insert", "attachqueue", "1=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = saves / c.name;
        const std::string file = std::string(c.name) + ".bin";
        std::string bytes;
        const fs::path nzb = PostFile(file, 2, folder, bytes);
        fs::remove(data / "ErrorLog.log");
        Refuse(std::string("refuse") + c.name, c.event, c.table, c.when);
        ASSERT_EQ(RunUnattended(std::string(c.name) + "-refused", {nzb.string()}, 120), kExitRunFailures)
            << Log(std::string(c.name) + "-refused") << ErrorLogNow() << EventLogs();
        const std::string log = ErrorLogNow();
        EXPECT_LE(MostFetches(file), 3u) << ::testing::PrintToString(server_.Commands());
        EXPECT_LE(Occurrences(log, "Successfully repaired table"), 2u) << log;
        EXPECT_EQ(Occurrences(log, "still fails after 2 repairs"), 1u) << log;
        Allow(std::string("refuse") + c.name);

        ASSERT_EQ(RunUnattended(std::string(c.name) + "-next", {}, 120), 0)
            << Log(std::string(c.name) + "-next") << ErrorLogNow();
        EXPECT_TRUE(SavedAs(folder / file, bytes)) << ErrorLogNow() << EventLogs() << QueueRows();
        EXPECT_EQ(FileNames(folder), std::vector<std::string>{file});
        EXPECT_EQ(One("select count(*) from queue"), "0");
        EXPECT_EQ(One("select count(*) from attachqueue"), "0");
    }
}

// A read of the attachment thread that fails every time (a column its
// statement names is gone: no repair brings it back). Its repair is asked
// for twice at most, the reason said once, and the run ends with the failure
// status, the save kept for the next run, which saves the file once the
// column is back.
TEST_P(RefusedStatementRoad, AReadOfTheSaveThatFailsEveryTimeEndsTheRunAndTheNextSaves) {
    const fs::path folder = saves / "unread";
    std::string bytes;
    const fs::path nzb = PostFile("unread.bin", 2, folder, bytes);
    const bool sqlite = GetParam() == Engine::ADS;
    gui->ExecRaw(sqlite ? "alter table ppsetitems rename column SetID to Gone"
                        : "alter table ppsetitems change SetID Gone int");
    ASSERT_EQ(RunUnattended("unread", {nzb.string()}, 120), kExitRunFailures) << Log("unread") << ErrorLogNow();
    const std::string log = ErrorLogNow();
    EXPECT_EQ(Occurrences(log, "Successfully repaired table PPSETITEMS"), 2u) << log;
    EXPECT_EQ(Occurrences(log,
                          "Unable to read PPSetItems - possible corruption detected: it still fails after 2 repairs"),
              1u)
        << log;
    EXPECT_FALSE(fs::exists(folder / "unread.bin"));
    EXPECT_EQ(One("select count(*) from attachqueue"), "1");

    gui->ExecRaw(sqlite ? "alter table ppsetitems rename column Gone to SetID"
                        : "alter table ppsetitems change Gone SetID int");
    ASSERT_EQ(RunUnattended("unread-next", {}, 120), 0) << Log("unread-next") << ErrorLogNow();
    EXPECT_TRUE(SavedAs(folder / "unread.bin", bytes));
    EXPECT_EQ(FileNames(folder), std::vector<std::string>{"unread.bin"});
    EXPECT_EQ(One("select count(*) from attachqueue"), "0");
    EXPECT_EQ(One("select count(*) from queue"), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, RefusedStatementRoad, ::testing::Values(Engine::ADS, Engine::MySQL),
                         test::EngineName);

// Statements refused once each, for one chosen row at a time, with the
// statement running for other rows between (MyISAM keeps the count of
// refusals the trigger takes down: nothing undoes it).
class RefusedNowAndThenRoad : public RefusedStatementRoad {
protected:
    // A trigger `name` on `event` of `table` that refuses a row where `when`
    // holds and `column` is like one of `patterns`, once for each pattern.
    void RefuseOnceEach(const std::string& name, const std::string& event, const std::string& table,
                        const std::string& when, const std::string& column, const std::vector<std::string>& patterns) {
        Exec("create table " + name + "_rows (Pattern varchar(200) not null) engine=MyISAM");
        for (const std::string& p : patterns)
            Exec("insert into " + name + "_rows values ('" + p + "')");
        const std::string match = "new." + column + " like Pattern";
        gui->ExecRaw("create trigger " + name + " " + event + " on " + table + " for each row begin if " + when +
                     " and exists (select 1 from " + name + "_rows where " + match + ") then delete from " + name +
                     "_rows where " + match +
                     " limit 1; signal sqlstate '45000' set message_text='refused by the "
                     "test'; end if; end");
    }
};

// One statement refused three times over a run, each time for another file,
// with the statement running for the other rows between: each refusal is
// repaired and the job goes on; no repair budget is spent, and the run
// saves every file (it ends with the failure status: a table failed). Once
// for the scheduler's hand-over of a job, once for the save's mark of the
// header.
TEST_P(RefusedNowAndThenRoad, AStatementRefusedNowAndThenIsRepairedEachTimeAndTheRunSavesEveryFile) {
    struct Case {
        const char* name;
        const char* event;
        const char* table;
        const char* when;
        const char* column;
        const char* pattern;  // "@" stands for the file's name
    };
    const Case cases[] = {
        {"handover", "before update", "queue", "old.InProcess=0 and new.InProcess=1", "Description",
         "Get part 2 of 3: %\"@\"%"},
        {"record", "before update", "wgheaders", "new.IsSaved<>old.IsSaved", "Subject", "%\"@\"%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = saves / c.name;
        std::vector<test::FileSpec> entries;
        std::vector<std::string> files, patterns;
        std::vector<std::string> bytes;
        IniFile(data / "cvp.ini").WriteString("NZBImport", "SaveDir", folder.string());
        for (int k = 1; k <= 3; ++k) {
            files.push_back(std::string(c.name) + std::to_string(k) + ".bin");
            test::FileSpec entry;
            bytes.push_back(test::PostYencParts(server_, group_, tag_, files.back(), 3, number_, entry));
            entries.push_back(entry);
            std::string pattern = c.pattern;
            pattern.replace(pattern.find('@'), 1, files.back());
            patterns.push_back(pattern);
        }
        const fs::path nzb = test::WriteNzb(dir, std::string(c.name) + ".nzb", entries);
        fs::remove(data / "ErrorLog.log");
        RefuseOnceEach(std::string("refuse") + c.name, c.event, c.table, c.when, c.column, patterns);
        EXPECT_EQ(RunUnattended(c.name, {nzb.string()}, 240), kExitRunFailures)
            << Log(c.name) << ErrorLogNow() << EventLogs();
        const std::string log = ErrorLogNow();
        EXPECT_EQ(Count("from refuse" + std::string(c.name) + "_rows"), "0") << log;
        EXPECT_EQ(Occurrences(log, "still fails after"), 0u) << log;
        EXPECT_EQ(Occurrences(log, "Successfully repaired table"), 3u) << log;
        for (std::size_t k = 0; k < files.size(); ++k)
            EXPECT_TRUE(SavedAs(folder / files[k], bytes[k])) << files[k] << "\n" << log << QueueRows();
        EXPECT_EQ(FileNames(folder), files);
        EXPECT_EQ(One("select count(*) from queue"), "0") << QueueRows();
        EXPECT_EQ(One("select count(*) from attachqueue"), "0");
        EXPECT_LE(MostFetchesOf(files), 2u) << ::testing::PrintToString(server_.Commands());
        Allow(std::string("refuse") + c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RefusedNowAndThenRoad, ::testing::Values(Engine::MySQL), test::EngineName);
// InnoDB's tables, where a refused statement is undone by the server.
INSTANTIATE_TEST_SUITE_P(InnoDb, RefusedNowAndThenRoad, ::testing::Values(Engine::MySQL), test::EngineName);

class EmbeddedDatabaseDiskFullRoad : public RefusedStatementRoad {
protected:
    // `name` posted in `parts` parts (its bytes in `bytes`) and its NZB run
    // with the data folder on a small disk of its own (the bodies and header
    // folders elsewhere), with room for the run's start above a free-space
    // limit of 1 MB. The articles of the parts `delayed` wait; once `asked`
    // articles of the file were asked for, the disk is filled to its last
    // byte, and then they come. The run's exit status (its output in
    // `name`.log).
    int RunAsTheDiskFills(const std::string& name, int parts, const std::vector<int>& delayed, std::size_t asked,
                          std::string& bytes) {
        IniFile ini(data / "cvp.ini");
        ini.WriteString("Folders", "BodiesPath", (dir / "bodies").string());
        ini.WriteString("Folders", "HeaderPath", (dir / "headers").string());
        SetLowDisk(1);
        const fs::path nzb = PostFile(name, parts, saves, bytes);
        std::string upper = name;
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        for (const int p : delayed)
            server_.SetFault("ARTICLE <" + upper + ".P" + std::to_string(p) + "@", NntpTestServer::Fault::Delay, 0,
                             60000);
        gui.reset();  // the run works on a copy of the database
        std::uintmax_t used = 0;
        for (const auto& e : fs::recursive_directory_iterator(data))
            if (e.is_regular_file())
                used += e.file_size();
        // Room for the run's start, above the free-space limit.
        const std::string size = std::to_string(used / 1024 + 3 * 1024) + "k";
        const fs::path fill = dir / (name + ".fill-now");
        int status = -2;
        std::string listing;
        std::thread run([&] {
            status = RunOnSmallDisk(name, size, listing, data, {"-autostart", "-autoquitwhenidle", nzb.string()}, true,
                                    fill);
        });
        const bool far = Within(60, [&] {
            const auto c = server_.Commands();
            return static_cast<std::size_t>(std::count_if(c.begin(), c.end(), [&](const std::string& l) {
                       return l.rfind("ARTICLE <" + name + ".p", 0) == 0;
                   })) >= asked;
        });
        std::ofstream(fill).put('x');
        // The delayed parts are let through only once the disk is full.
        const bool full = Within(60, [&] { return fs::exists(fs::path(fill.string() + ".full")); });
        server_.ClearFaults();
        run.join();
        EXPECT_TRUE(far) << Log(name);
        EXPECT_TRUE(full) << Log(name);
        return far && full ? status : -3;
    }
};

// The embedded database's disk fills while a file's parts are being fetched
// (its bodies are files elsewhere): the work is held for the next run, the
// reason said once, and the run ends with the failure status. The next run with room saves the file.
TEST_P(EmbeddedDatabaseDiskFullRoad, ADatabaseDiskFilledDuringADownloadEndsTheRunAndTheNextSaves) {
    ASSERT_TRUE(PrivateMountsWork());
    std::string bytes;
    // The last parts come once the disk is full.
    EXPECT_EQ(RunAsTheDiskFills("full.bin", 3, {2, 3}, 1, bytes), kExitRunFailures) << Log("full.bin");
    // In the Error Log once (written to stderr, or to its file where the
    // database's checkpoint left room for it), and in a box.
    const std::string err = Log("full.bin") + ErrorLogNow();
    EXPECT_EQ(Occurrences(err, "Source: Thread Manager\nThe database's disk is full ("), 1u) << err;
    EXPECT_EQ(Occurrences(err, "The jobs are held for the next run"), 2u) << err;
    EXPECT_LE(MostFetches("full.bin"), 2u) << ::testing::PrintToString(server_.Commands());

    ASSERT_EQ(RunUnattended("room", {}, 120), 0) << Log("room") << ErrorLogNow();
    EXPECT_TRUE(SavedAs(saves / "full.bin", bytes));
    EXPECT_EQ(FileNames(saves), std::vector<std::string>{"full.bin"});
}

// The embedded database's disk fills while the scheduler waits between two
// passes (another program takes the room): the next pass's hold of the
// waiting jobs is refused for want of room. The give-up is finished in that
// pass, before anything waits on its pause: the reason said once, and the
// run ends by itself with the failure status. The next run with room saves
// the file.
TEST_P(EmbeddedDatabaseDiskFullRoad, ADiskFilledBetweenTwoPassesEndsTheRunByItself) {
    if (const std::string why = WhyNoPrivateMounts(); !why.empty())
        GTEST_SKIP() << why;
    std::string bytes;
    // Both connections wait for their parts while the disk fills; two more
    // parts wait in the queue.
    EXPECT_EQ(RunAsTheDiskFills("between.bin", 4, {1, 2}, 2, bytes), kExitRunFailures) << Log("between.bin");
    const std::string err = Log("between.bin") + ErrorLogNow();
    EXPECT_EQ(Occurrences(err, "Source: Thread Manager\nThe database's disk is full ("), 1u) << err;

    ASSERT_EQ(RunUnattended("between-room", {}, 120), 0) << Log("between-room") << ErrorLogNow();
    EXPECT_TRUE(SavedAs(saves / "between.bin", bytes));
    EXPECT_EQ(FileNames(saves), std::vector<std::string>{"between.bin"});
}

INSTANTIATE_TEST_SUITE_P(Engines, EmbeddedDatabaseDiskFullRoad, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
