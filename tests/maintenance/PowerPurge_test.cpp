// The bulk purge on the embedded database and on MariaDB: exactly the live
// data remains (read back by Python's sqlite3 or the mariadb client), the
// method per parts table, the progress figures, the log and its failures.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PowerPurgeDb.h"

namespace cvp {
namespace {

// Seeds a small message store, runs a bulk purge over it and compares what is left with what the
// test expects, once for each engine in the suite. A test usually goes from Seed through Options
// to RunPurge, then reads the tables, the body folders, the log lines and the published steps. The
// live and deleted lists of the fixture say which messages should survive. Errors() gathers over
// the whole test, so a second run has to be judged against the count before it. The two tests that
// end a session hook into the purge through its Checkpoint callback, which is given the name of
// the step being reached.
class PowerPurgeTest : public test::PowerPurgeDbTest {
protected:
    // With files true each live message must still have its folder; with files false it must have
    // none. A deleted message may not have a folder in either mode, so the second loop does not
    // look at the flag.
    void ExpectFolders(bool files) {
        for (const test::Msg& m : live)
            EXPECT_EQ(std::filesystem::exists(BodyFolder(bodies, m.Workgroup, m.Key)), files) << m.Key;
        for (const test::Msg& m : deleted)
            EXPECT_FALSE(std::filesystem::exists(BodyFolder(bodies, m.Workgroup, m.Key))) << m.Key;
    }
};

TEST_P(PowerPurgeTest, LeavesExactlyTheLiveData) {
    struct Case {
        bool files, orphanCheck;
    };
    // All four cases run in one test on the same database and body folder, so each starts by
    // emptying the tables and the folder before it seeds again. Otherwise rows of the case before
    // would show up in Dump().
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(std::string(c.files ? "folders" : "rows") + (c.orphanCheck ? " orphan check" : " no check"));
        for (const char* t : {"wgheaders", "wgparts00", "wgparts01", "wgparts02", "wgparts03", "wgmessage", "wgattach",
                              "wgbodies", "purgedata", "ppsets", "ppsetitems", "queue"})
            Exec(std::string("delete from ") + t);
        std::filesystem::remove_all(bodies);
        std::filesystem::create_directories(bodies);
        Seed(c.files);
        // A body folder of a partial download of a purged message, and a
        // link out of the tree inside a purged folder: the link goes, not
        // what it points to.
        const auto outside = dir.Path() / "outside";
        std::filesystem::create_directories(outside);
        std::ofstream(outside / "keep.txt") << "keep";
        // This folder is made in the rows cases too, although Seed is then told not to use
        // folders.
        std::filesystem::create_directories(BodyFolder(bodies, 1, "<dp@x>"));
        std::filesystem::create_directory_symlink(outside, BodyFolder(bodies, 1, "<dp@x>") / "link");

        // The hash of a long subject stays with its header (MyISAM copies
        // the kept headers into a new table).
        const std::string hash(64, 'a');
        // Set after Seed and before the run, so the value has to survive the purge itself. It is
        // compared in full further down, which would also show a hash cut short on the way.
        Exec("update wgheaders set SubjectHash='" + hash + "' where MessageRef='<l1@x>'");

        auto purge = RunPurge(Options(c.files, c.orphanCheck));
        EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
        // Expected takes the same two flags as the run, since what should remain depends on where
        // bodies are kept and on whether orphans are looked for.
        EXPECT_EQ(Dump(), Expected(c.files, c.orphanCheck));
        EXPECT_EQ(ReadIndependently("select SubjectHash from wgheaders where SubjectHash is not null").back(), hash);
        ExpectFolders(c.files);
        EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
        // The entries come in table order, and the same methods are expected in all four cases, so
        // neither flag may change the choice.
        EXPECT_EQ(purge->Methods(), (std::vector<std::string>{"wgparts00 COPY", "wgparts01 COPY", "wgparts02 DIRECT",
                                                              "wgparts03 DIRECT"}));
        // The work table is gone.
        EXPECT_EQ(ReadIndependently("select count(*) from wgheaders where IsDeleted=1").back(), "0");
        // SQLite lists its tables in sqlite_master; MariaDB needs information_schema, limited to
        // the current database so that a purgework table in another catalog is not counted.
        const auto tables = GetParam().engine == Engine::ADS
                                ? test::FirstColumn(*conn, "select count(*) from sqlite_master where name like 'purgework'")
                                : test::FirstColumn(*conn, "select count(*) from information_schema.TABLES where "
                                                           "TABLE_SCHEMA=database() and TABLE_NAME like 'purgework'");
        EXPECT_EQ(tables.at(0), "0");
        std::filesystem::remove_all(outside);
    }
}

// Fills only wgparts01, with a chosen number of rows belonging to a purged header, and reads back
// which method the purge took. It then checks that the result is the same whatever the method: the
// doomed rows are gone, the others are kept and the table still has its indexes.
TEST_P(PowerPurgeTest, MethodFollowsTheShareOfDoomedRows) {
    struct Case {
        int total, doomed;
        const char* method;
    };
    // All rows doomed gives TRUNCATE. 2 of 4 (50%) and 2 of 5 (40%) give COPY, while 2 of 7 (about
    // 29%) and 1 of 4 (25%) give DIRECT. The last two cases close in on the switch from both
    // sides, so a changed limit between COPY and DIRECT shows up here if it leaves the range from
    // 29% to 40%.
    for (const Case c : {Case{4, 4, "TRUNCATE"}, Case{4, 2, "COPY"}, Case{4, 1, "DIRECT"}, Case{5, 2, "COPY"},
                         Case{7, 2, "DIRECT"}}) {
        SCOPED_TRACE(std::to_string(c.total) + "/" + std::to_string(c.doomed));
        for (const char* t : {"wgheaders", "wgparts00", "wgparts01", "wgparts02", "wgparts03"})
            Exec(std::string("delete from ") + t);
        // One purged and one live header are enough: a parts row is doomed or kept only by which
        // of the two its HeaderID names.
        Exec("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, FolderID, "
             "IsDeleted) values ('<gone@x>', 's', 'a', 's', 1, 1, 0, 1), ('<live@x>', 's', 'a', 's', 1, 1, 0, 0)");
        // The first c.doomed rows go to the purged header and the rest to the live one. For 5/2,
        // rows 0 and 1 are doomed and rows 2 to 4 stay, so 3 rows must be left. The running number
        // keeps every MessageRef different.
        for (int i = 0; i < c.total; ++i)
            Exec(std::string("insert into wgparts01 (HeaderID, MessageRef, Part) values ('") +
                 (i < c.doomed ? "<gone@x>" : "<live@x>") + "', '<part" + std::to_string(i) + "@x>', " +
                 std::to_string(i) + ")");
        auto purge = RunPurge(Options(false, true));
        // The other parts tables are empty and must not appear, so the list has exactly one entry.
        EXPECT_EQ(purge->Methods(), std::vector<std::string>{std::string("wgparts01 ") + c.method});
        EXPECT_EQ(Count("wgparts01"), c.total - c.doomed);
        EXPECT_EQ(Count("wgparts01", "HeaderID='<gone@x>'"), 0);
        // The rebuilt table keeps its keys.
        if (GetParam().engine == Engine::ADS) {
            // wgparts02 was empty and had no method of its own, so its index count serves as the
            // measure for the table that may have been rebuilt.
            EXPECT_EQ(test::FirstColumn(*conn, "select count(*) from sqlite_master where type='index' and "
                                               "tbl_name='wgparts01'")
                          .at(0),
                      test::FirstColumn(*conn, "select count(*) from sqlite_master where type='index' and "
                                               "tbl_name='wgparts02'")
                          .at(0));
        } else {
            // STATISTICS has one row for each column of an index, so the names are counted as
            // distinct; an index over two columns would otherwise count twice.
            EXPECT_EQ(test::FirstColumn(*conn, "select count(distinct INDEX_NAME) from information_schema.STATISTICS "
                                               "where TABLE_SCHEMA=database() and TABLE_NAME='wgparts01'")
                          .at(0),
                      "2");
        }
        EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
    }
}

TEST_P(PowerPurgeTest, ProgressAndLogFollowTheSteps) {
    // Three entries: "0", 1 and 2.
    Exec("delete from workgroups where WorkgroupID=3");
    Seed(true);
    std::vector<std::string> panel;
    auto purge = RunPurge(Options(true, true, true));
    std::vector<int> percents;
    // Several steps may be published at the same percentage. Only changes are kept, so the
    // comparison is about the climb of the figure and not about how many texts were shown at each
    // value.
    for (const auto& [p, text] : purge->PublishedSteps())
        if (percents.empty() || percents.back() != p)
            percents.push_back(p);
    // The figures are eighths of 100 with the fraction dropped: 100/8 gives 12, 300/8 gives 37 and
    // 700/8 gives 87. MariaDB publishes a step at 0 before the first eighth; the embedded database
    // starts at 12.
    const std::vector<int> expected = GetParam().engine == Engine::ADS
                                          ? std::vector<int>{12, 25, 37, 50, 62, 75, 87, 100}
                                          : std::vector<int>{0, 12, 25, 37, 50, 62, 75, 87, 100};
    EXPECT_EQ(percents, expected);
    EXPECT_EQ(purge->PublishedSteps().front().second, "Purging wgparts00...");
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());

    const auto lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "PowerPurge started: ");
    EXPECT_EQ(lines.back(), "PowerPurge finished: ");
    const bool ads = GetParam().engine == Engine::ADS;
    // A selection of the log, not all of it: the lines must come in this order, but others may
    // stand between them. The 8 records and 4 to be purged in wgparts00 are a share of one half,
    // which is why COPY is expected there.
    std::vector<std::string> order = {": Initializing new database session...",
                                      ": Gathering Workgroups...",
                                      ": Found 3 Workgroups...",
                                      ": Purging wgparts00...",
                                      ": Counting records in wgparts00...",
                                      ": 8 records found...",
                                      ": Counting records to be purged in wgparts00...",
                                      ": 4 records found...",
                                      ": Purging records for wgparts00 using COPY method...",
                                      ": Purge complete for wgparts00...",
                                      ": Purging wgparts02...",
                                      ": Purging records for wgparts02 using DIRECT method...",
                                      ": Purge complete for wgparts02...",
                                      ": Checking for orphaned records in wgparts02...",
                                      ": Check for orphaned records complete for wgparts02...",
                                      ": Purging wgmessage...",
                                      ": Purge complete for wgmessage...",
                                      ": Checking for orphaned records in wgmessage...",
                                      ": Check for orphaned records completed for wgmessage...",
                                      ": Purging wgattach...",
                                      ": Purge completed for wgattach...",
                                      ": Orphaned record check completed for wgattach...",
                                      ": Deleting bodies from disk...",
                                      ": Deleted " + BodyFolder(bodies, 0, "<d0@x>").string(),
                                      ": Purging wgheaders...",
                                      ": Purge completed for wgheaders..."};
    const std::vector<std::string> sets = {": Checking for invalid post-processing sets...",
                                           ": Invalid record check completed for post-processing sets..."};
    const std::vector<std::string> trash = {": Truncating purgedata...", ": Truncate completed for purgedata..."};
    // The embedded database checks the post-processing sets before it empties purgedata, MariaDB
    // the other way round. The same swap returns in the list of tables to optimize below.
    for (const auto* part : ads ? std::vector{&sets, &trash} : std::vector{&trash, &sets})
        order.insert(order.end(), part->begin(), part->end());
    order.insert(order.end(), {": Optimizing tables started...", ": Optimizing tables finished..."});
    std::size_t at = 0;
    // Each search starts just behind the last hit: after a match at index 4 it goes on from 5. A
    // line that occurs earlier in the log therefore cannot satisfy a later entry, and one log line
    // cannot serve two entries.
    for (const std::string& want : order) {
        const auto found = std::find(lines.begin() + static_cast<long>(at), lines.end(), want);
        ASSERT_NE(found, lines.end()) << "missing or out of order: " << want << "\n"
                                      << ::testing::PrintToString(lines);
        at = static_cast<std::size_t>(found - lines.begin()) + 1;
    }
    // The tables handed to the optimize step.
    std::vector<std::string> list = {"wgparts02", "wgmessage", "wgattach", "wgheaders"};
    const std::vector<std::string> setTables = {"ppscripts", "ppsetitems", "ppsetprofiles", "ppsets"};
    const std::vector<std::string> fixed = {"purgedata", "queue", "queuedata", "attachqueue", "commlog",
                                            "missingheaders", "trackmsgs"};
    for (const auto* part : ads ? std::vector{&setTables, &fixed} : std::vector{&fixed, &setTables})
        list.insert(list.end(), part->begin(), part->end());
    EXPECT_EQ(purge->OptimizeList(), list);
}

TEST_P(PowerPurgeTest, OptimizeStepReportsThroughTheShell) {
    Seed(false);
    std::vector<std::string> sounds;
    ShellSinks sinks;
    // The four parts are joined with " | ", the form the error checks search for, and stored in
    // the fixture's own list, so Errors() keeps working with these sinks. The lock is needed
    // because the call may come from another thread than the test's.
    sinks.LogError = [this](const std::string& m, const std::string& s, const std::string& d, const std::string& t) {
        std::lock_guard l(mutex);
        errors.push_back(m + " | " + s + " | " + d + " | " + t);
    };
    sinks.PlayEVSound = [&](const std::string& w) { sounds.push_back(w); };
    std::vector<std::string> panel;
    sinks.UpdateStatusDelete = [&](const std::string& t) { panel.push_back(t); };
    SetShellSinks(sinks);
    auto o = Options(false, true, true);
    o.OptimizeSound = "done.wav";
    auto purge = RunPurge(o);
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
    EXPECT_EQ(sounds, std::vector<std::string>{"done.wav"});
    EXPECT_EQ(panel, std::vector<std::string>{"Optimizing..."});
    std::vector<std::string> texts;
    for (const auto& step : purge->PublishedSteps())
        texts.push_back(step.second);
    // The embedded database names each table as it goes and ends with the shrink; MariaDB ends on
    // one general text. Bodies are kept as rows in this run, so wgbodies is among the tables,
    // unlike in the list of the run with folders.
    if (GetParam().engine == Engine::ADS) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Optimizing wgbodies..."), texts.end());
        EXPECT_EQ(texts.back(), "Shrinking database...");
    } else {
        EXPECT_EQ(texts.back(), "Optimizing tables...");
    }
    EXPECT_EQ(purge->Percent(), 100);

    // Without room for the copy the shrink is left out and said so.
    if (GetParam().engine == Engine::ADS) {
        // The same options are used for a second run, now with a disk that reports no free space.
        // The first run left no errors, so the single one found afterwards belongs to this run.
        o.FreeBytes = [](const std::string&) -> std::uintmax_t { return 0; };
        RunPurge(o);
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_NE(Errors()[0].find("ThreadPowerPurge | PowerPurge/Optimize | Unable to shrink"), std::string::npos);
    }
}

// Drops one parts table before the run. The two engines are expected to differ: the embedded
// database passes over the gap and finishes, while MariaDB stops with an error and completes the
// work on the next run.
TEST_P(PowerPurgeTest, MissingPartsTable) {
    Seed(false);
    Exec("drop table wgparts02");
    RunPurge(Options(false, true));
    const auto lines = LogLines();
    if (GetParam().engine == Engine::ADS) {
        // Skipped without a word; the rest is purged.
        EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
        EXPECT_EQ(lines.back(), "PowerPurge finished: ");
        const auto at = std::find(lines.begin(), lines.end(), ": Counting records in wgparts02...");
        ASSERT_NE(at, lines.end());
        // The line right after the count must already be about the next table, which shows that no
        // error, method or completion line was written for the missing one.
        EXPECT_EQ(*(at + 1), ": Purging wgparts03...");
        EXPECT_EQ(Count("wgheaders", "IsDeleted=1"), 0);
        EXPECT_EQ(Count("wgmessage", "HeaderID='<d3@x>'"), 0);
        return;
    }
    // MariaDB ends the run; the purged messages are already out of sight,
    // and the next run finishes them once the table is back.
    ASSERT_EQ(Errors().size(), 1u) << ::testing::PrintToString(Errors());
    EXPECT_NE(Errors()[0].find("ThreadPowerPurge | PowerPurge | PowerPurge encountered an error..."),
              std::string::npos);
    EXPECT_NE(lines.back(), "PowerPurge finished: ");
    // The run ended early, yet no header is marked as deleted any more, while the text of <d3@x>
    // is still stored. The next run therefore cannot find its work by IsDeleted and has to rely on
    // what the interrupted run kept.
    EXPECT_EQ(Count("wgheaders", "IsDeleted=1"), 0);
    EXPECT_EQ(Count("wgmessage", "HeaderID='<d3@x>'"), 1);
    CreateParts(2);
    RunPurge(Options(false, true));
    // Still 1, the error of the first run: the second one added none.
    EXPECT_EQ(Errors().size(), 1u);
    const auto again = LogLines();
    EXPECT_NE(std::find(again.begin(), again.end(), ": Finishing an interrupted PowerPurge..."), again.end());
    EXPECT_EQ(again.back(), "PowerPurge finished: ");
    EXPECT_EQ(Count("wgmessage", "HeaderID='<d3@x>'"), 0);
    EXPECT_EQ(Count("wgbodies", "HeaderID='<d1a@x>'"), 0);
}

// A parts table rebuilt from its kept rows (COPY) whose session ends while
// the kept rows are being copied: a trigger on the copy ends its own session
// after the first row (as an administrator's KILL CONNECTION would), which
// MyISAM keeps. Sent again, the copy would meet that row ("Duplicate entry").
// Instead the copy starts again from an empty one on a new session, and the
// purge is whole; a session that ends at every try ends the run as not done
// (counted as failed), its work kept for the next run, which is clean.
TEST_P(PowerPurgeTest, ASessionEndedDuringACopyStartsTheCopyAgain) {
    if (GetParam().engine != Engine::MySQL)
        GTEST_SKIP() << "the embedded database's session never goes, and it copies inside a transaction";
    struct Case {
        const char* name;
        bool everyTry;
    };
    for (const Case c : {Case{"once", false}, Case{"at every try", true}}) {
        SCOPED_TRACE(c.name);
        for (const char* t : {"wgheaders", "wgparts00", "wgparts01", "wgparts02", "wgparts03", "wgmessage", "wgattach",
                              "wgbodies", "purgedata", "ppsets", "ppsetitems", "queue"})
            Exec(std::string("delete from ") + t);
        Seed(false);
        PowerPurgeOptions o = Options(false, true);
        int ended = 0;
        // Called at each named step; only the moment before wgparts01 is filled matters. In the
        // first case the count stops a second trigger, so the repeated copy gets through. In the
        // other case each new copy gets its own trigger.
        o.Checkpoint = [&](const std::string& point) {
            if (point != "copy:wgparts01:fill" || (ended > 0 && !c.everyTry))
                return;
            ++ended;
            // The copy is a new table each time: the trigger goes with it.
            conn->ExecRaw("create trigger tpurge_end after insert on tpurge for each row kill connection_id()");
        };
        int failedCalls = 0;
        o.Failed = [&] { ++failedCalls; };
        // Errors of the case before are still in the list, so only those added by this run are cut
        // out and judged.
        const std::size_t errorsBefore = Errors().size();
        auto purge = RunPurge(o);
        const std::vector<std::string> all = Errors();
        const std::vector<std::string> errors(all.begin() + static_cast<std::ptrdiff_t>(errorsBefore), all.end());
        for (const std::string& e : errors)
            EXPECT_EQ(e.find("Duplicate entry"), std::string::npos) << e;
        const auto lines = LogLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            ": The database session ended during the copy of wgparts01; the copy starts again..."),
                  lines.end());
        if (!c.everyTry) {
            EXPECT_EQ(ended, 1);
            EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
            EXPECT_FALSE(purge->Failed());
            EXPECT_EQ(failedCalls, 0);
            EXPECT_EQ(lines.back(), "PowerPurge finished: ");
            EXPECT_EQ(Dump(), Expected(false, true));
        } else {
            // Three tries at the copy, each ended by its trigger, and then the purge gives up. All
            // of them together may give only one error and one call of Failed.
            EXPECT_EQ(ended, 3);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("PowerPurge encountered an error..."), std::string::npos) << errors[0];
            EXPECT_TRUE(purge->Failed());
            EXPECT_EQ(failedCalls, 1);
            EXPECT_EQ(lines.back(), ": PowerPurge not done; what is left is kept for the next PowerPurge...");
            // The parts table as it was, its purged messages kept for the next run.
            EXPECT_EQ(Count("wgparts01"), 8);
            EXPECT_EQ(Count("purgework"), static_cast<std::int64_t>(deleted.size()));
        }
        // The next run, with nothing in its way, is clean.
        PowerPurgeOptions next = Options(false, true);
        next.Failed = [&] { ++failedCalls; };
        const std::size_t before = Errors().size();
        auto again = RunPurge(next);
        EXPECT_EQ(Errors().size(), before) << ::testing::PrintToString(Errors());
        EXPECT_FALSE(again->Failed());
        EXPECT_EQ(LogLines().back(), "PowerPurge finished: ");
        EXPECT_EQ(Dump(), Expected(false, true));
    }
}

// The session of a parts table's rebuild (COPY) on MyISAM ends while the
// server builds the copy's keys (an administrator's KILL CONNECTION, sent
// from another session once the process list shows the copy's repair):
// MyISAM leaves the copy marked as crashed, so sent again the statement
// would meet "Table ... is marked as crashed". Instead the copy starts
// again from an empty one on a new session, and the purge is whole.
TEST_P(PowerPurgeTest, ASessionEndedWhileTheCopysKeysAreBuiltStartsTheCopyAgain) {
    if (!MyISAM())
        GTEST_SKIP() << "only MyISAM builds a copy's keys after its rows";
    Seed(false);
    // Enough kept rows (and as many purged) that the keys take a while to build.
    constexpr int kRows = 20000;
    const std::string rows = "seq_1_to_" + std::to_string(kRows);
    // seq_1_to_20000 is a virtual table of MariaDB's Sequence engine, so one statement makes all
    // the rows. <l1@x> is a live message and <d1a@x> a purged one.
    Exec("insert into wgparts01 (HeaderID, MessageRef, Part) select '<l1@x>', concat('<kept', seq, '@x>'), seq from " +
         rows);
    Exec("insert into wgparts01 (HeaderID, MessageRef, Part) select '<d1a@x>', concat('<gone', seq, '@x>'), seq from " +
         rows);
    std::atomic<bool> stop{false};
    std::atomic<unsigned long> ended{0};
    std::thread killer;
    PowerPurgeOptions o = Options(false, true);
    o.Checkpoint = [&](const std::string& point) {
        // joinable() is true from the first start until the join below, so the repeated copy does
        // not start a second thread. Assigning to a std::thread that is still joinable would end
        // the program.
        if (point != "copy:wgparts01:fill" || killer.joinable())
            return;
        // The connection parameters and the catalog are copied into the thread, while stop and
        // ended are shared by reference. The thread must therefore be joined before the test
        // leaves this scope.
        killer = std::thread([&, params = db->Params(""), catalog = db->Catalog()] {
            // An exception that left the thread function would end the whole test program, so it
            // is turned into an ordinary test failure.
            try {
                MariaDbConnection admin("admin", params);
                admin.Connect();
                Query q(admin);
                // Matches only the exact statement, in this catalog and in a repair state. Other
                // sessions, and the purge's own session at any other step, are left alone.
                q.SQL.Add("select ID from information_schema.PROCESSLIST where DB=:C and STATE like 'Repair%' and "
                          "INFO='alter table tpurge enable keys'");
                q.ParamByName("C").SetString(catalog);
                // The query is opened anew on each pass, without a pause, because the repair may
                // last only a moment. The loop ends with the first kill or when the test sets
                // stop.
                while (!stop) {
                    q.Open();
                    const unsigned long id = q.Eof() ? 0 : static_cast<unsigned long>(q.Fields(0).AsInteger());
                    q.Close();
                    if (id != 0) {
                        admin.ExecRaw("KILL CONNECTION " + std::to_string(id));
                        ended = id;
                        return;
                    }
                }
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        });
    };
    auto purge = RunPurge(o);
    // Set before the join: if the repair was never seen, the thread would otherwise go on polling
    // and the join would not return.
    stop = true;
    if (killer.joinable())
        killer.join();
    // Without a kill the run would be an ordinary purge and prove nothing about the restart, so
    // the test fails here instead of passing by luck.
    ASSERT_NE(ended.load(), 0u) << "the copy's keys were built before the session could be ended";
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
    EXPECT_FALSE(purge->Failed());
    const auto lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        ": The database session ended during the copy of wgparts01; the copy starts again..."),
              lines.end());
    EXPECT_EQ(lines.back(), "PowerPurge finished: ");
    EXPECT_EQ(Count("wgparts01", "MessageRef like '<kept%'"), kRows);
    EXPECT_EQ(Count("wgparts01", "MessageRef like '<gone%'"), 0);
    // Every table sound (CHECK TABLE by the mariadb client), and the rest of
    // the purge as ever.
    Exec("delete from wgparts01 where MessageRef like '<kept%'");
    EXPECT_EQ(Dump(), Expected(false, true));
}

TEST_P(PowerPurgeTest, UnwritableLogIsReportedAndTheRunGoesOn) {
    if (GetParam().engine != Engine::ADS)
        GTEST_SKIP() << "the log does not depend on the engine";
    Seed(false);
    auto o = Options(false, true);
    // This folder is never created, so the log file cannot be opened in it.
    o.DataFolder = dir.Path() / "missing";
    RunPurge(o);
    const auto errs = Errors();
    ASSERT_GE(errs.size(), 2u);
    // rfind with position 0 can match only at the start, so a result of 0 means that the message
    // begins with this text; the system's own reason may follow it. The first error is about
    // creating the log, the next about writing to it.
    EXPECT_EQ(errs[0].rfind("ThreadPowerPurge | PowerPurge | Unable to create " + (o.DataFolder / "PowerPurge.log").string(), 0),
              0u);
    EXPECT_EQ(errs[1].rfind("ThreadPowerPurge | PowerPurge | Unable to write to ", 0), 0u);
    EXPECT_EQ(Count("wgheaders", "IsDeleted=1"), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, PowerPurgeTest, test::PurgeEngines(), test::PurgeEngineName);

// A unit is left only when the value is above its limit: 1024 is still "1024 Bytes" and 1025
// becomes "1.0 KB", and likewise at 1048576 and 1073741824. The last value is five and a half
// times 1073741824; the LL keeps the product out of int range trouble.
TEST(PowerPurgeFormat, ByteSizes) {
    struct Case {
        std::int64_t value;
        const char* text;
    };
    for (const Case c : {Case{0, "0 Bytes"}, Case{1024, "1024 Bytes"}, Case{1025, "1.0 KB"}, Case{1048576, "1024.0 KB"},
                         Case{1048577, "1.0 MB"}, Case{1073741824, "1024.0 MB"}, Case{1073741825, "1.0 GB"},
                         Case{5LL * 1073741824 + 536870912, "5.5 GB"}})
        EXPECT_EQ(TPowerPurge::FormatByteSize(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace cvp
