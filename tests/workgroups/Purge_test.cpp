// The Trash commands: approvals per option (rows already approved never
// count), Cancel Purge, and Delete All per node kind.
#include <gtest/gtest.h>

#include <map>

#include "core/base/Progress.h"
#include "services/StartupServices.h"
#include "workgroups/NavDb.h"
#include "workgroups/Purge.h"

namespace cvp {
namespace {

using test::HeaderRow;

// Adds one helper to the navigator database fixture. Its tests share one process-wide Control()
// state, so a test that checks a flag or event first sets it to the opposite value.
class PurgeTest : public test::NavDbTest {
protected:
    // Puts n header jobs in the Trash, named <t0@x> upwards, with the first `approved` of them
    // already at PurgeOK=1. Trash(2000, 300) leaves rows 0 to 299 approved and 1700 waiting. All
    // the inserts share one transaction, so 2000 rows don't cost 2000 commits.
    void Trash(int n, int approved) {
        Transaction t(*conn);
        Query q(*conn);
        q.SQL.Add("insert into purgedata (JobType, JobParams, PurgeOK) values ('PURGEHEADER', :P, :OK)");
        for (int i = 0; i < n; ++i) {
            q.ParamByName("P").SetString("<t" + std::to_string(i) + "@x>");
            q.ParamByName("OK").SetInt(i < approved ? 1 : 0);
            q.ExecSQL();
        }
        t.Commit();
    }
};

TEST_P(PurgeTest, ApprovalsCountOnlyRowsStillWaiting) {
    struct Case {
        int option;
        std::int64_t approvedAfter;
    };
    // 2000 rows in the Trash, 300 of them approved already.
    for (const Case c : {Case{1, 1300}, Case{2, 2000}, Case{0, 2000}}) {
        SCOPED_TRACE(c.option);
        Exec("delete from purgedata");
        Trash(2000, 300);
        // The abort flag is raised and the event cleared beforehand, so the two checks at the end
        // of the loop pass only if ApprovePurge itself lowers the flag and signals.
        Control().PurgeAbortRequested = true;
        Control().DeleteEvent.Reset();
        ApprovePurge(*conn, c.option);
        EXPECT_EQ(Count("purgedata", "PurgeOK=1"), c.approvedAfter);
        EXPECT_FALSE(Control().PurgeAbortRequested);
        // A wait of 0 only polls the event, so a missing signal fails the test at once instead of
        // hanging it.
        EXPECT_TRUE(Control().DeleteEvent.WaitFor(0));
    }
    // An empty Trash changes nothing but still wakes the thread.
    Exec("delete from purgedata");
    Control().DeleteEvent.Reset();
    EXPECT_EQ(ApprovePurge(*conn, 1), 0);
    EXPECT_TRUE(Control().DeleteEvent.WaitFor(0));
}

TEST_P(PurgeTest, CancelPurgeResetsEveryRowAndAsksTheThreadToDrop) {
    // 20 of the 50 rows are approved. Cancelling must take back those approvals without removing a
    // row, so the approved count drops to 0 while the total stays at 50.
    Trash(50, 20);
    Control().PurgeAbortRequested = false;
    Control().DeleteEvent.Reset();
    CancelPurge(*conn);
    EXPECT_EQ(Count("purgedata", "PurgeOK=1"), 0);
    EXPECT_EQ(Count("purgedata"), 50);
    EXPECT_TRUE(Control().PurgeAbortRequested);
    EXPECT_TRUE(Control().DeleteEvent.WaitFor(0));
    // The next purge clears the request before it approves.
    ApprovePurge(*conn, 0);
    EXPECT_FALSE(Control().PurgeAbortRequested);
}

TEST_P(PurgeTest, DeleteAllTakesTheNodesMessagesOnly) {
    Fixture();
    // The values are positional: reference, workgroup, newsgroup, folder, one that stays 0 here,
    // then the deleted, retrieved and kept marks. Trailing ones may be left out. These four rows
    // add to those of Fixture(), which supplies the <m..@x> messages.
    Header({"<k@x>", 1, 20, 0, 0, 0, 0, 1});    // kept
    Header({"<d@x>", 1, 20, 0, 0, 1});          // in the Trash already
    Header({"<a@x>", 1, 12, 0, 0, 0, 1});       // retrieved
    Header({"<f@x>", -1, -1, 4});               // filed, its subscription gone
    struct Case {
        const char* what;
        int level, tag, parentTag, grandparentTag;
        bool aggregated;
        const char* ids;
        int refreshID;
        std::vector<std::string> trashed;
    };
    // The cases build on each other, so their order matters. <a@x> is in workgroup 1 and newsgroup
    // 12, so the second and last cases would cover it too, but the first has already marked it
    // deleted and a deleted header isn't taken again. Moving or adding a case changes the expected
    // lists of those after it.
    const Case cases[] = {
        {"a server's subscription", 2, 12, 10, 1, false, "", 1, {"<a@x>"}},
        {"an aggregated group", 1, 10, 1, 0, true, "10,11,12", 1, {"<m1@x>", "<m7@x>"}},
        {"a folder, whatever the workgroup", 1, 4, SavedItemsNodeTag, 0, false, "", 4, {"<f@x>", "<m6@x>"}},
        {"Imported Messages", 0, ImportedMessagesNodeTag, 0, 0, false, "", 0, {"<m5@x>"}},
        {"a workgroup: not its filed or kept messages", 0, 1, 0, 0, false, "", 1, {"<m2@x>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TWorkgroupNodeRef node;
        node.Level = c.level;
        node.NodeTag = c.tag;
        node.ParentTag = c.parentTag;
        node.GrandparentTag = c.grandparentTag;
        node.Aggregated = c.aggregated;
        node.AggregateIDs = c.ids;
        // The scope is optional because some nodes offer nothing to delete, hence the ASSERT
        // before it is dereferenced. RefreshID is the workgroup for nodes inside one: the
        // grandparent tag 1 at level 2, the parent tag 1 for the aggregated group. A folder or a
        // workgroup gives its own tag, and Imported Messages gives 0.
        auto scope = DeleteAllScope(node);
        ASSERT_TRUE(scope);
        EXPECT_EQ(scope->RefreshID, c.refreshID);
        // Only the Trash rows are cleared between cases. The IsDeleted marks in wgheaders stay,
        // which is what makes later cases skip earlier messages.
        Exec("delete from purgedata where JobParams<>'<d@x>'");
        const TDeleteAllResult r = DeleteAllMessages(*conn, *scope);
        EXPECT_FALSE(r.Cancelled);
        EXPECT_EQ(r.Trashed, static_cast<std::int64_t>(c.trashed.size()));
        std::vector<std::string> got = Column("select JobParams from purgedata where JobParams<>'<d@x>' order by JobParams");
        std::vector<std::string> want = c.trashed;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        for (const std::string& ref : c.trashed) {
            EXPECT_EQ(One("select IsDeleted from wgheaders where MessageRef='" + ref + "'"), "1");
            // The job type depends on whether the message was retrieved: <a@x> is the only
            // retrieved one here, so it alone needs an article purge. New rows start with PurgeOK
            // at 0 and wait for ApprovePurge.
            EXPECT_EQ(One("select JobType from purgedata where JobParams='" + ref + "'"),
                      ref == "<a@x>" ? "PURGEARTICLE" : "PURGEHEADER");
            EXPECT_EQ(One("select PurgeOK from purgedata where JobParams='" + ref + "'"), "0");
        }
    }
    // <k@x> belongs to workgroup 1, so the last case would have taken it if the kept mark were
    // ignored.
    EXPECT_EQ(One("select IsDeleted from wgheaders where MessageRef='<k@x>'"), "0");
    // Saved Items and the Trash take nothing.
    TWorkgroupNodeRef saved;
    saved.NodeTag = SavedItemsNodeTag;
    EXPECT_FALSE(DeleteAllScope(saved));
}

// Delete All takes a queued message like any other, on every engine, and
// its download jobs (with their set items and attachment requests) go in
// the same transaction; SQL Server marks the headers in one statement and
// drops the jobs by the same selection (its statements run here on the
// embedded engine through ODBC).
class DeleteAllJobsTest : public PurgeTest {};

TEST_P(DeleteAllJobsTest, QueuedMessagesGoWithTheirJobs) {
    Fixture();
    Header({"<q@x>", 1, 20});
    Exec("update wgheaders set IsQueued=1 where MessageRef='<q@x>'");
    Exec("insert into queue (JobType, Description, JobParams, HeaderID, WorkgroupID, InProcess, OnHold, Error) "
         "values ('GETBODY', 'd', 'p', '<q@x>', 1, 0, 0, 0)");
    Exec("insert into queue (JobType, Description, JobParams, HeaderID, WorkgroupID, InProcess, OnHold, Error) "
         "values ('GETBODY', 'd', 'p', '<m3@x>', 2, 0, 0, 0)");  // another workgroup's
    // The database assigns QueueID, so it is read back to link the set item to this job.
    const std::string job = One("select QueueID from queue where HeaderID='<q@x>'");
    // Set 7 holds nothing but this job, so once its item goes the set is empty and must go as
    // well.
    Exec("insert into ppsets (SetID) values (7)");
    Exec("insert into ppsetitems (SetID, QueueID) values (7, " + job + ")");
    // QueueID is 0 here, so only HeaderID ties this request to the message. A cleanup that matched
    // by job number would leave it behind.
    Exec("insert into attachqueue (HeaderID, QueueID, SaveDir, Priority) values ('<q@x>', 0, '/s', 0)");
    TWorkgroupNodeRef node;
    node.Level = 0;
    node.NodeTag = 1;
    const TDeleteAllResult r = DeleteAllMessages(*conn, *DeleteAllScope(node));
    EXPECT_FALSE(r.Cancelled);
    // The mark differs by engine: the SQL Server path writes 2, the others 1. Code that looks for
    // deleted headers by testing for exactly 1 would miss the former.
    EXPECT_EQ(One("select IsDeleted from wgheaders where MessageRef='<q@x>'"),
              conn->EngineKind() == Engine::MSSQL ? "2" : "1");
    EXPECT_EQ(Column("select HeaderID from queue"), std::vector<std::string>{"<m3@x>"});
    // Counts can't be negative, so a sum of 0 proves that each of the three tables is empty.
    EXPECT_EQ(Count("ppsetitems") + Count("ppsets") + Count("attachqueue"), 0);
}

// Tests are instantiated per suite name, so deriving from PurgeTest brings in its fixture but
// doesn't run its tests again. That lets this suite add SQL Server while PurgeTest stays on two
// engines.
INSTANTIATE_TEST_SUITE_P(Engines, DeleteAllJobsTest, ::testing::Values(Engine::ADS, Engine::MySQL, Engine::MSSQL),
                         test::EngineName);

TEST_P(PurgeTest, CancellingDeleteAllKeepsWhatWasSentAlready) {
    for (int i = 0; i < 2500; ++i)
        Header({"<c" + std::to_string(i) + "@x>", 7, 70});
    // Plays a user who presses Cancel: Step returns true for the first `limit` calls and false
    // from then on. It also records the headings, skipping "*", which is passed in place of a new
    // heading.
    struct CancelAt : ProgressSink {
        int steps = 0, limit = 0;
        std::vector<std::string> headers;
        void Show(const std::string& h, const std::string&, bool) override { headers.push_back(h); }
        bool Step(const std::string& h, const std::string&, int percent) override {
            if (h != "*")
                headers.push_back(h);
            EXPECT_GE(percent, 0);
            EXPECT_LE(percent, 100);
            return ++steps <= limit;
        }
        void Close() override {}
    };
    TWorkgroupNodeRef wg;
    wg.NodeTag = 7;
    // Cancelled while scanning: nothing is deleted.
    auto sink = std::make_shared<CancelAt>();
    // With 2500 messages to scan, the 101st step falls well inside the scan, before any message
    // has been sent to the Trash.
    sink->limit = 100;
    SetProgressSink(sink);
    TDeleteAllResult r = DeleteAllMessages(*conn, *DeleteAllScope(wg));
    EXPECT_TRUE(r.Cancelled);
    EXPECT_EQ(r.Trashed, 0);
    EXPECT_EQ(Count("purgedata"), 0);
    // Cancelled while deleting: the messages sent stay in the Trash.
    sink = std::make_shared<CancelAt>();
    // This lets 3701 steps through: 2500 for the scan, one more, then 1200 deletions. Step 3702 is
    // refused, so exactly 1200 messages are in the Trash.
    sink->limit = 2500 + 1 + 1200;
    SetProgressSink(sink);
    r = DeleteAllMessages(*conn, *DeleteAllScope(wg));
    // The sink is shared state, so it is removed before the checks and can't leak into another
    // test.
    SetProgressSink(nullptr);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_EQ(r.Trashed, 1200);
    EXPECT_EQ(Count("purgedata"), 1200);
    // The header marks must match the Trash rows in number, or a cancelled run would leave
    // messages hidden but never purged, or the reverse.
    EXPECT_EQ(Count("wgheaders", "IsDeleted=1"), 1200);
    EXPECT_EQ(sink->headers, (std::vector<std::string>{"Scanning selected messages...", "Deleting selected messages..."}));
}

TEST(PurgeProgressTest, NeverDividesByZeroOrPassesAHundred) {
    EXPECT_EQ(ProgressPercent(5, 0), 100);
    EXPECT_EQ(ProgressPercent(0, 0), 100);
    // A count above the total is capped at 100 and a negative one raised to 0. In between the
    // result is cut, not rounded: 1 of 3 gives 33.
    EXPECT_EQ(ProgressPercent(12, 10), 100);
    EXPECT_EQ(ProgressPercent(1, 3), 33);
    EXPECT_EQ(ProgressPercent(-1, 3), 0);
}

TEST(PurgeChoiceTest, TheOptionsDialogKeysAndSqlServer) {
    // Keeps the settings in a map under "section/key" and returns the caller's default for a
    // missing key, so the first two checks below see the defaults for an empty file.
    struct Ini : IniStore {
        std::map<std::string, std::string> v;
        std::string Read(const std::string& s, const std::string& k, const std::string& d) override {
            auto it = v.find(s + "/" + k);
            return it == v.end() ? d : it->second;
        }
        void Write(const std::string& s, const std::string& k, const std::string& x) override { v[s + "/" + k] = x; }
    } ini;
    EXPECT_EQ(ReadPurgeChoice(ini).Option, 0);
    EXPECT_FALSE(ReadPurgeChoice(ini).AutoOptimize);
    WritePurgeChoice(ini, {2, true}, Engine::ADS);
    EXPECT_EQ(ini.v["Purge/Option"], "2");
    EXPECT_EQ(ini.v["Purge/AutoOptimize"], "1");
    EXPECT_TRUE(Control().PurgeAutoOptimize);
    EXPECT_EQ(ReadPurgeChoice(ini).Option, 2);
    // SQL Server forces auto-optimize off although true is passed in, both in the stored value and
    // in the live Control() flag. The option itself is still saved.
    WritePurgeChoice(ini, {1, true}, Engine::MSSQL);
    EXPECT_EQ(ini.v["Purge/AutoOptimize"], "0");
    EXPECT_FALSE(Control().PurgeAutoOptimize);
    // A stored option outside the known range is read as 0, the same as when the key is missing.
    ini.v["Purge/Option"] = "7";
    EXPECT_EQ(ReadPurgeChoice(ini).Option, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, PurgeTest, ::testing::Values(Engine::ADS, Engine::MySQL),
                         [](const auto& info) { return info.param == Engine::ADS ? "SQLite" : "MariaDB"; });

}  // namespace
}  // namespace cvp
