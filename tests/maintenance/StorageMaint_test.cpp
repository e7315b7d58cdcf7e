// The maintenance windows' table loops on real databases: the embedded
// database's check, rebuild and compaction (an index page damaged on disk,
// a kill during the compaction) and MariaDB's statements on MyISAM and
// InnoDB tables; then the clean-up after them.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "StorageDb.h"
#include "core/base/Ascii.h"
#include "maintenance/StorageMaint.h"

namespace cvp::test {
namespace {

// Runs the maintenance loops against real databases and checks both what they report and what they
// leave on disk. Recorder stands in for the window: its sink stores each step and question, can
// cancel at a chosen step, and replies from a prepared list or with the default answer. A typical
// test seeds rows through the fixture, may damage a file or kill a helper process, runs the loop,
// and then compares the result with the recorded steps and the data. The suites share one fixture
// and differ in the engines they are instantiated for.
struct Recorder {
    std::vector<std::pair<std::string, int>> steps;
    std::vector<TaskDialog> asked;
    std::vector<TaskAnswer> answers;
    int cancelAtStep = 0;  // the n-th step (from 1) answers Cancel
    // The callbacks point back to this recorder, so it must stay in place and outlive the run.
    // Steps and questions pile up when one recorder serves several runs.
    MaintSink Sink() {
        MaintSink s;
        s.Step = [this](const std::string& m, int p) {
            steps.emplace_back(m, p);
            // The step is stored before the comparison, so the count includes the current one:
            // with cancelAtStep 10 the tenth step is recorded and then refused.
            return cancelAtStep == 0 || static_cast<int>(steps.size()) != cancelAtStep;
        };
        s.Ask = [this](const TaskDialog& d) {
            asked.push_back(d);
            // Prepared answers are used up in order, one per question; after the last one the
            // dialog's default applies.
            if (answers.empty())
                return DefaultAnswer(d);
            TaskAnswer a = answers.front();
            answers.erase(answers.begin());
            return a;
        };
        return s;
    }
};

// Reads the file through Python's own SQLite connection, apart from the one under test. A sound
// file with 3000 headers gives "ok\n3000". A damaged one gives the first fault found or a Python
// error text, as RunPython captures stderr too.
std::string SqliteCheck(const std::filesystem::path& file) {
    return RunPython("import sqlite3\nc = sqlite3.connect('" + file.string() +
                     "')\nprint(c.execute('pragma integrity_check').fetchall()[0][0])\n"
                     "print(c.execute('select count(*) from wgheaders').fetchone()[0])\n");
}

// ---- the embedded database ----------------------------------------------------

using EmbeddedMaintTest = StorageDbTest;

TEST_P(EmbeddedMaintTest, TablesInOrderWithTheirPercentsAndFourWorkgroupsGiveQuarters) {
    for (int id : {3, 4, 6, 8})
        AddWorkgroup(id);
    // A folder workgroup gets no parts table, so 5 must be absent from the handled tables and from
    // the percents.
    AddWorkgroup(5, true);
    AddHeaders(3, 50);
    Recorder rec;
    EmbeddedMaintOptions o;
    // Reports 2 to the power of 40 bytes free, one tebibyte, so the result does not hang on the
    // space of the machine that runs the test.
    o.FreeBytes = [](const std::string&) { return std::uintmax_t(1) << 40; };
    const MaintRunResult r = RunEmbeddedMaint(*conn, o, rec.Sink());
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(rec.asked.empty());
    const std::vector<int> expected = {2,  8,  10, 12, 16, 20, 24, 28, 32, 36, 44, 48, 52, 56, 60, 64, 68,
                                       72, 76, 80, 84, 92, 96, 100, 25, 50, 75, 100};
    // The first 24 values belong to the fixed tables and end at 100; the four workgroups then
    // start over with 25, 50, 75 and 100.
    EXPECT_EQ(r.percents, expected);
    // "messages" is not a table of this database: skipped, its 24 still shown.
    EXPECT_EQ(std::count(r.handled.begin(), r.handled.end(), "messages"), 0);
    EXPECT_EQ(r.handled.front(), "commlog");
    // The workgroups' parts tables come in ascending order with wgparts00 after them, though no
    // folder or workgroup 0 was added.
    const std::vector<std::string> parts(r.handled.end() - 5, r.handled.end());
    EXPECT_EQ(parts, (std::vector<std::string>{"wgparts03", "wgparts04", "wgparts06", "wgparts08", "wgparts00"}));
    ASSERT_GE(rec.steps.size(), 4u);
    // The step just before the compaction is wgparts08, so wgparts00 is handled without a step of
    // its own.
    EXPECT_EQ(rec.steps[rec.steps.size() - 2].first, "wgparts08");
    EXPECT_EQ(rec.steps.back().first, "Compacting the database...");
}

TEST_P(EmbeddedMaintTest, ADamagedIndexPageIsRebuiltAndEveryRowKept) {
    AddWorkgroup(3);
    // The index needs at least three leaf pages, otherwise DamageMiddleLeaf returns false and the
    // test stops.
    constexpr int kRows = 3000;
    AddHeaders(3, kRows);
    // SQLite keeps no SQL text for the indexes it makes for constraints, so this picks one created
    // by a statement; the ordering makes the choice repeatable.
    const std::string index =
        FirstColumn(*conn, "select name from sqlite_master where type='index' and tbl_name='wgheaders' "
                           "and sql is not null order by name limit 1")
            .at(0);
    // Only index keys are zeroed. The table's rows stay whole, and the index can be built again
    // from them. The call also closes conn, so the run below opens its own connection.
    ASSERT_TRUE(DamageMiddleLeaf(*conn, db->File(), index, true));
    // Proves that the damage shows before the repair; without this the final check could pass with
    // nothing repaired.
    ASSERT_NE(SqliteCheck(db->File()).rfind("ok\n", 0), 0u) << "the page was not damaged";

    auto maint = db->Open("optimize");
    Recorder rec;
    EmbeddedMaintOptions o;
    o.FreeBytes = [](const std::string&) { return std::uintmax_t(1) << 40; };
    const MaintRunResult r = RunEmbeddedMaint(*maint, o, rec.Sink());
    // A failed run need not have asked anything, so the message tests for an empty list before it
    // reads the first dialog.
    EXPECT_FALSE(r.failed) << (rec.asked.empty() ? "" : rec.asked[0].content);
    maint->Disconnect();
    EXPECT_EQ(SqliteCheck(db->File()), "ok\n" + std::to_string(kRows));
}

TEST_P(EmbeddedMaintTest, ADamagedTablePageEndsTheTableWorkWithItsDialog) {
    AddWorkgroup(3);
    AddHeaders(3, 3000);
    // A table leaf's header and cell pointers: its rows cannot be read.
    ASSERT_TRUE(DamageMiddleLeaf(*conn, db->File(), "wgheaders", false));
    auto maint = db->Open("optimize");
    Recorder rec;
    const MaintRunResult r = RunEmbeddedMaint(*maint, EmbeddedMaintOptions{}, rec.Sink());
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.failedTable, "wgheaders");
    // The single dialog is answered by default, and the loop still ends: a table whose rows cannot
    // be read is not passed over.
    ASSERT_EQ(rec.asked.size(), 1u);
    EXPECT_EQ(rec.asked[0].instruction, "Corvane Pro encountered an unexpected error...");
    EXPECT_EQ(rec.asked[0].content.rfind("While optimizing/repairing the table wgheaders, the following error "
                                         "occurred:\r\r", 0),
              0u)
        << rec.asked[0].content;
    // Later tables are not handled, and nothing is compacted.
    EXPECT_EQ(std::count(r.handled.begin(), r.handled.end(), "wgmessage"), 0);
    // 80 is the percent at which the work stops, so the 84, 92, 96 and 100 that follow in a full
    // run must not appear.
    EXPECT_EQ(r.percents.back(), 80);
    for (const auto& s : rec.steps)
        EXPECT_NE(s.first, "Compacting the database...");
}

TEST_P(EmbeddedMaintTest, TheStartupRepairChecksQuicklyAndDoesNotCompact) {
    AddWorkgroup(3);
    AddHeaders(3, 500);
    // Deletes 400 of the 500 headers so that their pages go to the free list, which gives a
    // compaction something to return.
    Exec("delete from wgheaders where ArticleIndex > 100");
    const auto freeBefore = Scalar("PRAGMA freelist_count");
    // With no free pages at the start, the comparisons below would hold whether or not a
    // compaction ran.
    ASSERT_GT(freeBefore, 0);
    Recorder rec;
    EmbeddedMaintOptions o;
    o.StartupRepair = true;
    const MaintRunResult r = RunEmbeddedMaint(*conn, o, rec.Sink());
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.percents.back(), 100);
    EXPECT_GE(Scalar("PRAGMA freelist_count"), freeBefore - 2);  // statistics may take a page
    for (const auto& s : rec.steps)
        EXPECT_NE(s.first, "Compacting the database...");

    // Without the start-up mode the free pages are given back.
    const MaintRunResult full = RunEmbeddedMaint(*conn, EmbeddedMaintOptions{}, rec.Sink());
    EXPECT_FALSE(full.failed);
    // Compaction rewrites the database without its unused pages, so the count must be exactly 0
    // and not merely smaller.
    EXPECT_EQ(Scalar("PRAGMA freelist_count"), 0);
}

TEST_P(EmbeddedMaintTest, AKillDuringTheCompactionLeavesASoundFileWithEveryRow) {
    AddWorkgroup(3);
    // The compaction must last long enough for at least two of the five delays to end inside it;
    // fewer rows could let the helper finish first.
    constexpr int kRows = 40000;
    AddHeaders(3, kRows);
    // An SQLite connection must not be carried across a fork, and an open one here could also get
    // in the way of the helper's compaction.
    conn->Disconnect();
    int killed = 0;
    // The delay counts from the helper's compaction step, not from its start. Each round works on
    // the file the previous round left, so a helper also has to cope with what a kill left behind.
    for (int killMs : {0, 20, 60, 150, 400}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child's standard output is dropped, while its error output stays visible in the
            // test log.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execl(CVP_STORAGE_CRASH_HELPER, CVP_STORAGE_CRASH_HELPER, db->File().c_str(),
                    std::to_string(killMs).c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Two endings are accepted: killed by SIGKILL, or finished with status 0 before the delay
        // ran out. A helper that cannot be started exits with 127 and fails the check.
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            ++killed;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << killMs;
        // Opening the file lets SQLite recover from an interrupted write first, so this tests what
        // the next start of a program would find.
        EXPECT_EQ(SqliteCheck(db->File()), "ok\n" + std::to_string(kRows)) << "killed after " << killMs << " ms";
    }
    // If nearly every helper finished in time, the loop would have shown little about interrupted
    // compactions.
    EXPECT_GE(killed, 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, EmbeddedMaintTest, ::testing::Values(StorageEngine{Engine::ADS, false}),
                         StorageEngineName);

// ---- MariaDB ----------------------------------------------------------------

using MySqlMaintTest = StorageDbTest;

TEST_P(MySqlMaintTest, TheDefaultRepairIsExtendedPerTableByItsEngine) {
    // The three workgroups add three parts tables to the loop; the folder 9 adds none.
    for (int id : {4, 2, 7})
        AddWorkgroup(id);
    AddWorkgroup(9, true);
    Recorder rec;
    const MaintRunResult r = RunMySqlMaint(*conn, MySqlMaintOp::RepairExtended, rec.Sink());
    EXPECT_FALSE(r.failed);
    EXPECT_FALSE(r.cancelled);
    // Of the 33 statements, 30 are for fixed tables and 3 for parts tables. The first percent, 3,
    // fits one table of 33, and the last table brings 100.
    ASSERT_EQ(r.statements.size(), 33u);
    EXPECT_EQ(r.percents.front(), 3);
    EXPECT_EQ(r.percents.back(), 100);
    EXPECT_EQ(rec.steps.front().first, "Repairing \"attachqueue\"...");
    const bool innoDB = GetParam().innoDB;
    // The table name is cut out between "TABLE " and the last space: "REPAIR TABLE attachqueue
    // EXTENDED" gives "attachqueue".
    for (const auto& s : r.statements) {
        // The tables made at start-up of a MyISAM catalog that predate the
        // switch may be MyISAM too; each follows its own engine.
        const std::string table = s.substr(s.find("TABLE ") + 6, s.rfind(' ') - s.find("TABLE ") - 6);
        // The engine is asked from the server for each table, so the expected statement does not
        // rely on the test's parameter.
        const std::string engine = FirstColumn(*conn, "select engine from information_schema.tables where "
                                                      "table_schema=database() and table_name='" + table + "'")
                                       .at(0);
        const std::string expected =
            (SameTextAscii(engine, "MyISAM") ? "REPAIR TABLE " : "CHECK TABLE ") + table + " EXTENDED";
        EXPECT_EQ(s, expected);
    }
    // InnoDB has no REPAIR TABLE, so all 33 statements must be checks there.
    if (!innoDB)
        EXPECT_EQ(r.statements[0], "REPAIR TABLE attachqueue EXTENDED");
    else
        EXPECT_EQ(std::count_if(r.statements.begin(), r.statements.end(),
                                [](const std::string& s) { return s.rfind("CHECK TABLE ", 0) == 0; }),
                  33);
    // The parts tables come after the 11 fixed tables, before "schedule".
    for (int i = 11; i < 14; ++i)
        EXPECT_NE(r.statements[static_cast<std::size_t>(i)].find("wgparts0"), std::string::npos);
    // Eleven fixed tables take indexes 0 to 10 and the three parts tables 11 to 13, which puts
    // "schedule" at 14.
    EXPECT_NE(r.statements[14].find("schedule"), std::string::npos);
}

TEST_P(MySqlMaintTest, CancelAtTheTenthTableStopsTheLoop) {
    Recorder rec;
    rec.cancelAtStep = 10;
    const MaintRunResult r = RunMySqlMaint(*conn, MySqlMaintOp::Optimize, rec.Sink());
    EXPECT_TRUE(r.cancelled);
    // The step is announced before its statement runs, so refusing the tenth leaves nine
    // statements.
    EXPECT_EQ(r.statements.size(), 9u);
    EXPECT_EQ(r.statements[0], "OPTIMIZE TABLE attachqueue");
}

INSTANTIATE_TEST_SUITE_P(Engines, MySqlMaintTest,
                         ::testing::Values(StorageEngine{Engine::MySQL, false}, StorageEngine{Engine::MySQL, true}),
                         StorageEngineName);

using MySqlDamageTest = StorageDbTest;

TEST_P(MySqlDamageTest, OptimizeShowsTheServersTextAndRepairFixesIt) {
    AddWorkgroup(2);
    AddHeaders(2, 3000);
    // The damage below goes into the .MYI file, which only a MyISAM table has.
    ASSERT_EQ(FirstColumn(*conn, "select engine from information_schema.tables where table_schema=database() "
                                 "and table_name='wgheaders'")
                  .at(0),
              "MyISAM");
    // The test writes into the server's data directory, so the server must run on this machine and
    // its files must be writable for the test's user.
    const std::string datadir = FirstColumn(*conn, "select @@datadir").at(0);
    // Makes the server write out and close its tables, so that the index file is complete on disk
    // before it is changed.
    Exec("FLUSH TABLES");
    const std::filesystem::path myi = std::filesystem::path(datadir) / db->Catalog() / "wgheaders.MYI";
    {
        const auto size = static_cast<long>(std::filesystem::file_size(myi));
        std::fstream f(myi, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(size / 2);
        // The junk starts in the middle and never makes the file longer: a file of 3000 bytes gets
        // 1500 bytes from offset 1500, a large one gets 4096.
        std::string junk(static_cast<std::size_t>(std::min<long>(4096, size - size / 2)), '\xA5');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    // Closes the tables once more so that the next statement opens the changed index file instead
    // of using cached blocks.
    Exec("FLUSH TABLES");

    Recorder optimize;
    const MaintRunResult o = RunMySqlMaint(*conn, MySqlMaintOp::Optimize, optimize.Sink());
    ASSERT_EQ(optimize.asked.size(), 1u) << ::testing::PrintToString(o.handled);
    EXPECT_EQ(optimize.asked[0].instruction, "Optimize of \"wgheaders\" failed...");
    EXPECT_NE(optimize.asked[0].content.find("Corvane Pro was not able to optimize the table \"wgheaders\". "
                                             "The following error was encountered:\r\r"),
              std::string::npos);
    EXPECT_NE(optimize.asked[0].content.find("error: "), std::string::npos) << optimize.asked[0].content;
    // 30 fixed tables and one parts table make 31, so the damaged table's statement is counted as
    // well.
    EXPECT_EQ(o.statements.size(), 31u);  // OK went on

    Recorder repair;
    const MaintRunResult r = RunMySqlMaint(*conn, MySqlMaintOp::RepairExtended, repair.Sink());
    // GoogleTest evaluates the streamed text only when the check fails, and then the list has a
    // first entry.
    EXPECT_TRUE(repair.asked.empty()) << repair.asked[0].content;
    std::string last;
    Query q(*conn);
    q.SQL.Add("CHECK TABLE wgheaders");
    // CHECK TABLE returns rows of table, operation, message type and message text. Field 3 is the
    // text, and the last row carries the final verdict.
    for (q.Open(); !q.Eof(); q.Next())
        last = q.Fields(3).AsString();
    q.Close();
    EXPECT_EQ(last, "OK");
    // A repaired index alone is not enough: the repair must not have dropped any of the 3000 rows.
    EXPECT_EQ(Count("wgheaders"), 3000);
}

INSTANTIATE_TEST_SUITE_P(Engines, MySqlDamageTest, ::testing::Values(StorageEngine{Engine::MySQL, false}),
                         StorageEngineName);

// ---- after a maintenance -----------------------------------------------------

using FinishMaintTest = StorageDbTest;

TEST_P(FinishMaintTest, MarkedSubscriptionsAreFinishedAndRequestsKept) {
    AddWorkgroup(2);
    AddWorkgroup(3);
    AddHeaders(2, 20);
    // Newsgroup 13 is passed explicitly because the helper's default is 12, the newsgroup of the
    // subscription marked as deleted.
    AddHeaders(3, 10, 1, 13);
    Exec("insert into workgrpdtl (WorkgroupID, NewsGroupID, MessageLow, MessageHigh, LastHeader, Deleted) "
         "values (2, 12, '0', '0', '0', 1)");
    Exec("insert into workgrpdtl (WorkgroupID, NewsGroupID, MessageLow, MessageHigh, LastHeader, Deleted) "
         "values (3, 13, '0', '0', '0', 0)");
    Exec("insert into queuedata (MessageID, Subject) values ('<q@x>', 'wanted')");
    Exec("insert into ppsets (SetID) values (1)");
    Exec("insert into ppsetitems (SetID, QueueID) values (1, 5)");
    // One waiting job is enough to keep the par sets during the first run.
    Exec("insert into queue (JobType, Description, JobParams) values ('GETARTICLE', 'd', '<j@x>')");

    FinishMaintenance(*conn, false, {});
    EXPECT_EQ(Count("ppsets"), 1);  // a job is left
    EXPECT_EQ(Count("queuedata"), 1);
    // Only the row with Deleted 1 goes, and with it the headers and parts of workgroup 2; the ten
    // headers of workgroup 3 stay.
    EXPECT_EQ(Scalar("select count(*) from workgrpdtl"), 1);
    EXPECT_EQ(Scalar("select count(*) from wgheaders where WorkgroupID=2"), 0);
    EXPECT_EQ(Scalar("select count(*) from wgheaders where WorkgroupID=3"), 10);
    EXPECT_EQ(Count(PartsTableName(2)), 0);

    // With the queue empty, the second run removes the sets and their items, while the wanted
    // request in queuedata outlasts both runs.
    Exec("delete from queue");
    FinishMaintenance(*conn, false, {});
    EXPECT_EQ(Count("ppsets"), 0);
    EXPECT_EQ(Count("ppsetitems"), 0);
    EXPECT_EQ(Count("queuedata"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, FinishMaintTest,
                         ::testing::Values(StorageEngine{Engine::ADS, false}, StorageEngine{Engine::MySQL, true}),
                         StorageEngineName);

}  // namespace
}  // namespace cvp::test
