// The data explorer's routines on both engines, the rows checked
// afterwards, and its grid's reads.
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <tuple>

#include "StorageDb.h"
#include "core/base/DateTime.h"
#include "maintenance/Explore.h"

namespace cvp::test {
namespace {

using ExploreTest = StorageDbTest;

// Each id gets its own tree, so Make(2) writes dir/2/abc/x.cvb and returns dir/2. The temporary
// stream closes at the end of its statement, which puts the file on disk before a routine runs.
struct Folders {
    TempDir dir{"explore"};
    std::filesystem::path Make(int id) {
        const auto f = dir.Path() / std::to_string(id) / "abc";
        std::filesystem::create_directories(f);
        std::ofstream(f / "x.cvb") << "body";
        return dir.Path() / std::to_string(id);
    }
};

// Puts rows into the tables the routines work on, so that a count of zero afterwards means
// something was deleted. The expected numbers below follow from this seeding, and a change here
// has to be carried into them.
class ExploreSeeded : public ExploreTest {
protected:
    void SetUp() override {
        ExploreTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so without this check the
        // seeding would go on with a fixture that is not ready.
        if (HasFatalFailure())
            return;
        AddWorkgroup(2);
        AddWorkgroup(3);
        AddWorkgroup(4, true);
        // The 30, 12 and 5 headers for ids 2, 3 and 0 make the 47 that the tests expect in
        // wgheaders, and the 30 are what they expect in wgparts02. Workgroup 4 gets no headers.
        AddHeaders(2, 30);
        AddHeaders(3, 12);
        AddHeaders(0, 5);  // imported messages
        {
            Query p(*conn);
            // GotPart is 1 here, so the WGBodies case has a row in wgparts00 that must be reset
            // before its count of nonzero GotPart can be 0.
            p.SQL.Add("insert into wgparts00 (HeaderID, MessageID, MessageRef, Part, GotPart) values "
                      "('<0.1@storage.test>', '<i@x>', '<i@x>', 1, 1)");
            p.ExecSQL();
        }
        Exec("insert into servers (ServerName, ServerAddr) values ('s', 'news.example')");
        // Newsgroup 12 is named again by the workgrpdtl row below. WGMessage must leave that row
        // in place, while Servers must take both.
        Exec("insert into newsgroups (ServerID, NewsgroupID, GroupName) values (1, 12, 'alt.test')");
        Exec("insert into workgrpdtl (WorkgroupID, NewsGroupID, MessageLow, MessageHigh, LastHeader) "
             "values (2, 12, '0', '0', '0')");
        Exec("insert into queue (JobType, Description, JobParams) values ('GETARTICLE', 'd', '<j@x>')");
        Exec("insert into queuedata (MessageID, Subject) values ('<q@x>', 'wanted')");
        Exec("insert into filters (FilterName) values ('f')");
        Exec("insert into filtersettings (FilterID, FilterJoin, FilterField, FilterOp, FilterValue) "
             "values (1, 'AND', 'Subject', '=', 'x')");
        Exec("insert into profiles (ProfileName, Identity, NetAddress, Organization, ReplyTo, Signature, "
             "CustomHeaders) values ('p', 'i', 'a@b', '', '', '', '')");
        Exec("insert into outbox (Sender, Identity, Organization, ReplyTo, Newsgroups, Subject, ReferList, Body, "
             "FollowUp) values ('a', 'b', '', '', 'alt.test', 's', '', 'body', '')");
        Exec("insert into schedule (EventType) values ('GETHEADERS')");
    }
};

// Runs one routine per case on fresh rows and compares table counts. Cases list rows that must
// survive as well as rows that must go: Queuedata empties two tables and clears IsQueued, yet all
// 47 headers stay.
TEST_P(ExploreSeeded, EachRoutineLeavesTheRowsItPromises) {
    struct Case {
        const char* item;
        std::vector<std::pair<std::string, std::int64_t>> after;  // statement -> value
        // The value RunExploreRoutine has to return, which is true for the WGBodies, WGMessage and
        // Servers cases.
        bool deleteEvent;
    };
    const std::vector<Case> cases = {
        {"Queuedata", {{"select count(*) from queue", 0}, {"select count(*) from queuedata", 0},
                       {"select count(*) from wgheaders where IsQueued<>0", 0}, {"select count(*) from wgheaders", 47}},
         false},
        {"Filtersettings", {{"select count(*) from filters", 0}, {"select count(*) from filtersettings", 0},
                            {"select count(*) from profiles", 1}}, false},
        {"Purgedata", {{"select count(*) from purgedata", 0}, {"select count(*) from wgheaders where IsDeleted<>0", 0},
                       {"select count(*) from wgheaders", 47}}, false},
        {"WGBodies", {{"select count(*) from wgbodies", 0}, {"select count(*) from wgparts02 where GotPart<>0", 0},
                      {"select count(*) from wgparts00 where GotPart<>0", 0},
                      {"select count(*) from wgheaders where IsSaved<>2", 0}, {"select count(*) from wgparts02", 30}},
         true},
        {"WGMessage", {{"select count(*) from wgheaders", 0}, {"select count(*) from wgmessage", 0},
                       {"select count(*) from wgparts02", 0}, {"select count(*) from wgparts00", 0},
                       {"select count(*) from queuedata", 0}, {"select count(*) from workgrpdtl", 1},
                       {"select count(*) from servers", 1}}, true},
        {"Servers", {{"select count(*) from servers", 0}, {"select count(*) from workgroups", 0},
                     {"select count(*) from workgrpdtl", 0}, {"select count(*) from newsgroups", 0},
                     {"select count(*) from outbox", 0}, {"select count(*) from schedule", 0},
                     {"select count(*) from wgheaders", 0}, {"select count(*) from wgparts03", 0},
                     {"select count(*) from profiles", 1}, {"select count(*) from filters", 1}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // The framework has already called SetUp once and calls TearDown once more after the body.
        // The first pass therefore sets up over a live fixture and the last teardown follows
        // another one, so both functions have to stand being repeated.
        SetUp();
        const ExploreItem* item = FindExploreItem(c.item);
        // The pointer is dereferenced below, so a name missing from the list has to end the test
        // here. The framework's own TearDown still runs.
        ASSERT_NE(item, nullptr);
        std::vector<int> percents;
        MaintSink sink;
        // Collects the reported percentages. The test asks for at least one report and for the
        // last to be 100, but not for any values in between.
        sink.Step = [&](const std::string&, int p) {
            percents.push_back(p);
            return true;
        };
        EXPECT_EQ(RunExploreRoutine(*conn, item->routine, {}, sink), c.deleteEvent);
        EXPECT_FALSE(percents.empty());
        EXPECT_EQ(percents.back(), 100);
        for (const auto& [sql, value] : c.after)
            EXPECT_EQ(Scalar(sql), value) << sql;
        TearDown();
    }
}

// Checks which workgroup folders each routine deletes from disk. WGHeaders takes them only with
// BodiesAsFiles set, Servers takes them even without it, and Queue leaves them alone in either
// table of expectations.
TEST_P(ExploreSeeded, BodyFoldersGoPerRoutine) {
    struct Case {
        const char* item;
        bool bodiesAsFiles;
        // Ids whose folder must be absent afterwards, and ids whose folder must still be there. An
        // id in neither list is not checked, as with 4 in the cases after the first.
        std::vector<int> gone, kept;
    };
    const std::vector<Case> cases = {
        {"WGHeaders", true, {2, 3, 0, -1}, {4}},
        {"WGHeaders", false, {}, {2, 3, 0, -1}},
        {"WGBodies", true, {2, 3, 0, -1}, {}},
        {"Servers", false, {2, 3, 0, -1}, {}},
        {"Queue", true, {}, {2, 3, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + (c.bodiesAsFiles ? " files" : ""));
        SetUp();
        Folders f;
        // Folder 0 goes with the headers seeded under id 0, while -1 has no seeded workgroup, so
        // its removal cannot depend on finding a row for it. Folder 4 is the one WGHeaders has to
        // leave.
        for (int id : {2, 3, 0, -1, 4})
            f.Make(id);
        ExploreOptions o;
        o.BodiesAsFiles = c.bodiesAsFiles;
        o.BodiesPath = f.dir.Path();
        RunExploreRoutine(*conn, FindExploreItem(c.item)->routine, o, {});
        for (int id : c.gone)
            EXPECT_FALSE(std::filesystem::exists(f.dir.Path() / std::to_string(id))) << id;
        for (int id : c.kept)
            EXPECT_TRUE(std::filesystem::exists(f.dir.Path() / std::to_string(id))) << id;
        TearDown();
    }
}

// In a child with a mount namespace of its own whose root is an empty
// tmpfs holding workgroup folders: the routine with the bodies folder "/"
// (as "//" or "/." would name it too). Exit 0 when every folder stayed, 1
// when one went, 77 when no such root can be made here.
int RootBodiesChild(TestDatabase& db, const std::filesystem::path& newRoot) {
    // A connection of the child's own, opened while the database is in reach.
    std::unique_ptr<Connection> conn = db.Open("child");
    {
        Query q(*conn);  // the embedded database's log files are open from here on
        q.SQL.Add("select count(*) from wgheaders");
        q.Open();
        q.Close();
    }
    // The private namespace has to come first, because a tmpfs mounted without it would show up
    // for the rest of the system. The short circuit skips the mount if that step fails.
    if (!EnterPrivateMounts() || ::mount("tmpfs", newRoot.c_str(), "tmpfs", 0, "size=1m") != 0)
        return 77;
    // Written before the chroot, while newRoot still names the tmpfs. Afterwards the same files
    // are reached as /2/abc/x.cvb and so on.
    for (int id : {2, 3, 0, -1}) {
        std::filesystem::create_directories(newRoot / std::to_string(id) / "abc");
        std::ofstream(newRoot / std::to_string(id) / "abc" / "x.cvb") << "body";
    }
    // chroot leaves the working directory where it was, so the chdir is needed to keep relative
    // paths from reaching the old tree.
    if (::chroot(newRoot.c_str()) != 0 || ::chdir("/") != 0)
        return 77;
    // All three spellings resolve to the root but differ as text, so a plain comparison with "/"
    // would catch just the first.
    for (const char* root : {"/", "//", "/."}) {
        ExploreOptions o;
        o.BodiesAsFiles = true;
        o.BodiesPath = root;
        // An exception leaving this function would unwind into the child's copy of the test
        // runner, so it becomes an exit code instead.
        try {
            RunExploreRoutine(*conn, ExploreRoutine::PurgeBodies, o, {});
        } catch (const std::exception&) {
            return 2;
        }
        // Looks for the file and not merely its folder, so a folder that was emptied but kept
        // counts as a loss too. It runs after every spelling, since a later one could fail alone.
        for (int id : {2, 3, 0, -1})
            if (!std::filesystem::exists("/" + std::to_string(id) + "/abc/x.cvb"))
                return 1;
    }
    return 0;
}

// The never-"/" rule of every folder purge holds for the data explorer too.
TEST_P(ExploreSeeded, TheFileSystemRootIsNeverEmptied) {
    TempDir root{"explore-root"};
    // The root change cannot be taken back in the process that makes it, so a child does it and
    // reports through its exit code.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // _exit skips destructors and exit handlers, so the child does not clean up the temporary
    // folder and database that the parent still uses.
    if (pid == 0)
        ::_exit(RootBodiesChild(*db, root.Path()));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child ended by a signal has no exit code to read, so that case fails here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a workgroup folder under / was removed; 2: the routine failed";
}

// With wgmessage gone, one statement of the purge must fail and the error must reach the caller.
TEST_P(ExploreSeeded, AFailingRoutineChangesNothing) {
    Exec("drop table wgmessage");
    EXPECT_THROW(RunExploreRoutine(*conn, ExploreRoutine::PurgeHeaders, {}, {}), std::exception);
    // Only engines with transactions can take back deletes made before the error. On MyISAM the
    // test stops at the exception.
    if (GetParam().innoDB || Sqlite()) {
        EXPECT_EQ(Count("queuedata"), 1);
        EXPECT_EQ(Count("wgbodies"), 47);
        EXPECT_EQ(Count("wgparts02"), 30);
    }
}

TEST_P(ExploreSeeded, TheGridReadsAtMostLimitRows) {
    for (int i = 1; i <= 30; ++i)
        Exec("insert into commlog (ServerID, EventText) values (1, 'line " + std::to_string(i) + "')");
    const auto all = LoadExploreRows(*conn, GetParam().engine, "commlog", 0, 1000);
    ASSERT_EQ(all.rows.size(), 30u);
    // Start 5 with limit 10 gives indexes 5 to 14 of the full list on MySQL, and indexes 0 to 9 on
    // the other engine.
    const auto some = LoadExploreRows(*conn, GetParam().engine, "commlog", 5, 10);
    ASSERT_EQ(some.rows.size(), 10u);
    const std::vector<std::string> first = some.rows.front(), last = some.rows.back();
    if (GetParam().engine == Engine::MySQL) {
        EXPECT_EQ(first, all.rows[5]);   // rows 6 to 15
        EXPECT_EQ(last, all.rows[14]);
    } else {
        EXPECT_EQ(first, all.rows[0]);   // Start is not used
        EXPECT_EQ(last, all.rows[9]);
    }
    // wgbodies is a real table but may not be read through the grid, and a name with a second
    // statement attached is refused the same way.
    EXPECT_THROW(LoadExploreRows(*conn, GetParam().engine, "wgbodies", 0, 10), std::invalid_argument);
    EXPECT_THROW(LoadExploreRows(*conn, GetParam().engine, "commlog; drop table x", 0, 10), std::invalid_argument);
}

// The date-time columns are marked, and their cells read back as the
// moment stored, whichever form the engine gives them in.
TEST_P(ExploreSeeded, TheGridMarksDateColumns) {
    // A leap day with an afternoon hour, so a reader that mixes up day and month or drops to a
    // 12-hour clock gives different parts.
    const DateParts when{2024, 2, 29, 13, 45, 10, 0};
    Query q(*conn);
    q.SQL.Add("insert into commlog (ServerID, EventDate, EventText) values (1, :When, 'line')");
    q.ParamByName("When").SetDateTime(EncodeDateTime(when));
    q.ExecSQL();
    const auto rows = LoadExploreRows(*conn, GetParam().engine, "commlog", 0, 10);
    // dates runs parallel to columns, and the loop below indexes both with the same number.
    ASSERT_EQ(rows.dates.size(), rows.columns.size());
    ASSERT_EQ(rows.rows.size(), 1u);
    for (std::size_t c = 0; c < rows.columns.size(); ++c) {
        const bool date = rows.columns[c] == "EventDate";
        EXPECT_EQ(rows.dates[c], date) << rows.columns[c];
        if (!date)
            continue;
        const std::optional<TDateTime> read = TextToDateTime(rows.rows[0][c]);
        ASSERT_TRUE(read) << rows.rows[0][c];
        const DateParts got = DecodeDateTime(*read);
        // Compared part by part down to the second, so the engines may return different text as
        // long as it reads back as the same moment.
        EXPECT_EQ(std::tie(got.year, got.month, got.day, got.hour, got.minute, got.second),
                  std::tie(when.year, when.month, when.day, when.hour, when.minute, when.second))
            << rows.rows[0][c];
    }
}

// Each test of the suite runs three times: on ADS, on MySQL with InnoDB and on MySQL without it.
INSTANTIATE_TEST_SUITE_P(Engines, ExploreSeeded,
                         ::testing::Values(StorageEngine{Engine::ADS, false}, StorageEngine{Engine::MySQL, true},
                                           StorageEngine{Engine::MySQL, false}),
                         StorageEngineName);

// Pins the exact wording of the dialogs and statements, including the three dots that only the
// Workgrpdtl refusal has.
TEST(ExploreItems, TheListAndItsDialogs) {
    ASSERT_EQ(ExploreItems().size(), 23u);
    EXPECT_STREQ(ExploreItems().front().item, "AttachQueue");
    EXPECT_STREQ(FindExploreItem("Newsgroups")->description, "Newsgroups");
    EXPECT_EQ(ExploreRefusal(*FindExploreItem("Newsgroups")).instruction, "Cannot empty \"Newsgroups\" table");
    EXPECT_EQ(ExploreRefusal(*FindExploreItem("Workgrpdtl")).instruction, "Cannot empty \"Workgrpdtl\" table...");
    EXPECT_EQ(ExploreEmptyQuestion(*FindExploreItem("Queuedata")).content,
              "You have elected to empty the Queue.\r\rAre you sure you want to continue?");
    EXPECT_EQ(ExploreEmptyQuestion(*FindExploreItem("WGBodies")).instruction, "Clear All Bodies in the Database?");
    // The same request, start 5 and limit 10, is phrased per engine. Only the MySQL form carries
    // the start.
    EXPECT_EQ(ExploreLoadStatement(Engine::MySQL, "queue", 5, 10), "select * from queue \nLimit 5,10");
    EXPECT_EQ(ExploreLoadStatement(Engine::MSSQL, "queue", 5, 10), "select TOP 10 * from queue");
    EXPECT_EQ(ExploreLoadStatement(Engine::ADS, "queue", 5, 10), "select * from queue limit 10");
}

}  // namespace
}  // namespace cvp::test
