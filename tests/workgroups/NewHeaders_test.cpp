// The navigator's new-headers commands: which subscriptions get a job, the
// rows they write (read back through the scheduler's own reader), the
// refusal on a disabled server and the new marks kept when no job is
// queued.
#include <gtest/gtest.h>

#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "engine/JobParams.h"
#include "servers/ServersDb.h"
#include "workgroups/DeadlockRepeat.h"
#include "workgroups/NewHeaders.h"

namespace cvp {
namespace {

struct JobRow {
    std::string Description, JobParams;
    TDateTime MsgDate = 0;
    int ServerID = 0, WorkgroupID = 0, NewsgroupID = 0, Priority = 0;
};

class NewHeadersTest : public test::ServersDbTest {
protected:
    void SetUp() override {
        ServersDbTest::SetUp();
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        AddServer(1, "Alpha");
        AddServer(2, "Beta", 1);        // disabled
        AddServer(3, "Gamma", std::nullopt);  // NULL counts as enabled
        AddGroup(10, 1, "alt.bin");
        AddGroup(11, 2, "alt.bin");
        AddGroup(12, 3, "alt.bin");
        AddGroup(20, 1, "comp.misc");
        AddGroup(30, 2, "only.beta");
        AddWorkgroup(5, "Films");
        AddWorkgroup(6, "Off");
        Subscribe(5, 10);  // never updated
        Subscribe(5, 11, 45000.5, "700", 45000.25);
        Subscribe(5, 12, 45000.5, "900", 45001.0);
        Subscribe(5, 20, 45000.5, "300");  // no LastNewHeader
        Subscribe(6, 30, 45000.5, "50");
        for (int g : {10, 11, 12, 20})
            AddHeader("<h" + std::to_string(g) + "@x>", 5, g);
        AddHeader("<h30@x>", 6, 30);
        Control().QueueEvent.Reset();
    }
    void TearDown() override { SetPrompter(nullptr); }

    std::vector<JobRow> Jobs() {
        Query q(*conn);
        q.SQL.Add("select Description, JobParams, MsgDate, ServerID, WorkgroupID, NewsgroupID, Priority, JobType");
        q.SQL.Add("from queue order by QueueID");
        std::vector<JobRow> out;
        for (q.Open(); !q.Eof(); q.Next()) {
            EXPECT_EQ(q.Fields(7).AsString(), "GETHEADERS");
            out.push_back({q.Fields(0).AsString(), q.Fields(1).AsString(),
                           q.Fields(2).IsNull() ? 0 : q.Fields(2).AsDateTime(), static_cast<int>(q.Fields(3).AsInteger()),
                           static_cast<int>(q.Fields(4).AsInteger()), static_cast<int>(q.Fields(5).AsInteger()),
                           static_cast<int>(q.Fields(6).AsInteger())});
        }
        q.Close();
        return out;
    }
    std::string IsNewOf(int g) { return One("select IsNew from wgheaders where NewsgroupID=" + std::to_string(g)); }

    std::shared_ptr<ScriptedPrompter> prompter;
    const TDateTime now = 45002.5;
};

TEST_P(NewHeadersTest, WorkgroupNodeQueuesEnabledSubscriptionsWithTheSharedRowForm) {
    TWorkgroupNodeRef wg;
    wg.NodeTag = 5;
    const TNewHeadersResult r = GetNewHeadersSelected(*conn, wg, 1, now);
    EXPECT_EQ(r.Queued, 3);
    EXPECT_FALSE(r.Refused);
    EXPECT_TRUE(Control().QueueEvent.IsSet());
    const std::vector<JobRow> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 3u);
    // By group name; the disabled server's subscription gets none.
    EXPECT_EQ(jobs[0].NewsgroupID, 10);
    EXPECT_EQ(jobs[0].JobParams, "LAST10000");
    EXPECT_EQ(jobs[0].MsgDate, 0);
    EXPECT_EQ(jobs[1].NewsgroupID, 12);
    EXPECT_EQ(jobs[1].JobParams, "900");
    EXPECT_NEAR(jobs[1].MsgDate, 45001.0, 1e-6);
    EXPECT_EQ(jobs[2].NewsgroupID, 20);
    EXPECT_EQ(jobs[2].JobParams, "300");
    EXPECT_EQ(jobs[2].MsgDate, 0);
    for (const JobRow& j : jobs) {
        EXPECT_EQ(j.Priority, 1);
        EXPECT_EQ(j.WorkgroupID, 5);
        EXPECT_EQ(j.Description, std::string("Get new headers in ") + (j.NewsgroupID == 20 ? "comp.misc" : "alt.bin"));
        const THeaderJobRequest req = ParseHeaderJobParams(j.JobParams, j.MsgDate, now);
        if (j.NewsgroupID == 10) {
            EXPECT_EQ(req.HeaderMode, THeaderMode::hmLast);
            EXPECT_EQ(req.LastArticle, 10000u);
        } else {
            EXPECT_EQ(req.HeaderMode, THeaderMode::hmNew);
            EXPECT_EQ(req.FirstArticle, j.NewsgroupID == 12 ? 900u : 300u);
            // No LastNewHeader: the scheduler's one-day limit.
            EXPECT_NEAR(req.MsgDate, j.NewsgroupID == 12 ? 45001.0 : now - 1, 1e-6);
        }
    }
    EXPECT_EQ(jobs[0].ServerID, 1);
    EXPECT_EQ(jobs[1].ServerID, 3);
    // Marks go with each insert; the disabled subscription keeps its own.
    EXPECT_EQ(IsNewOf(10), "0");
    EXPECT_EQ(IsNewOf(12), "0");
    EXPECT_EQ(IsNewOf(11), "1");
    EXPECT_TRUE(prompter->shown.empty());
}

TEST_P(NewHeadersTest, SubscriptionNodesAndRefusals) {
    // An aggregated group over three servers, one disabled: two jobs.
    TWorkgroupNodeRef agg;
    agg.Level = 1;
    agg.ParentTag = 5;
    agg.NodeTag = 10;
    agg.Aggregated = true;
    agg.AggregateIDs = "10,11,12";
    EXPECT_EQ(GetNewHeadersSelected(*conn, agg, 5, now).Queued, 2);
    std::vector<JobRow> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].ServerID + jobs[1].ServerID, 4);
    EXPECT_EQ(jobs[0].Priority, 5);

    // The disabled server's own child: refused, no event, marks kept.
    Control().QueueEvent.Reset();
    TWorkgroupNodeRef child;
    child.Level = 2;
    child.ParentTag = 10;
    child.GrandparentTag = 5;
    child.NodeTag = 11;
    const TNewHeadersResult r = GetNewHeadersSelected(*conn, child, 5, now);
    EXPECT_TRUE(r.Refused);
    EXPECT_EQ(r.Queued, 0);
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "The server is disabled");
    EXPECT_FALSE(Control().QueueEvent.IsSet());
    EXPECT_EQ(IsNewOf(11), "1");

    // A workgroup whose only server is disabled: nothing and no message.
    TWorkgroupNodeRef off;
    off.NodeTag = 6;
    EXPECT_EQ(GetNewHeadersSelected(*conn, off, 5, now).Queued, 0);
    EXPECT_EQ(prompter->shown.size(), 1u);
    // A folder reaches the query and finds nothing: the same refusal.
    TWorkgroupNodeRef folder;
    folder.Level = 1;
    folder.ParentTag = SavedItemsNodeTag;
    folder.NodeTag = 5;
    EXPECT_TRUE(GetNewHeadersSelected(*conn, folder, 5, now).Refused);
    // Root nodes that are no workgroup queue nothing silently.
    TWorkgroupNodeRef trash;
    trash.NodeTag = TrashNodeTag;
    EXPECT_FALSE(GetNewHeadersSelected(*conn, trash, 5, now).Refused);
    EXPECT_EQ(Jobs().size(), 2u);
    EXPECT_EQ(prompter->shown.size(), 2u);
}

TEST_P(NewHeadersTest, PickedWorkgroupsAndNewsgroups) {
    EXPECT_EQ(GetNewHeadersForWorkgroups(*conn, {}, 1, now), 0);
    EXPECT_TRUE(Control().QueueEvent.IsSet());  // set even with nothing picked
    EXPECT_EQ(GetNewHeadersForWorkgroups(*conn, {6, 5}, 1, now), 3);
    EXPECT_EQ(Jobs().size(), 3u);
    Exec("delete from queue");
    Exec("update wgheaders set IsNew=1");

    // The picker's text names the job; a disabled server's pick gets no job
    // and keeps its marks.
    EXPECT_EQ(GetNewHeadersForNewsgroups(*conn, 5, {{11, "alt.bin"}, {20, "comp.misc"}}, 1, now), 1);
    const std::vector<JobRow> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].NewsgroupID, 20);
    EXPECT_EQ(jobs[0].Description, "Get new headers in comp.misc");
    EXPECT_EQ(IsNewOf(11), "1");
    EXPECT_EQ(IsNewOf(20), "0");
    // A newsgroup of another workgroup is not queued under W.
    EXPECT_EQ(GetNewHeadersForNewsgroups(*conn, 5, {{30, "only.beta"}}, 1, now), 0);
}

// A new-headers job of a subscription that an earlier run left (in error:
// its server was down; held for the next run) is the new request: taken up
// as Retry and Start would, not queued a second time beside it, where it
// would stay in error for ever and fetch the same headers again once
// retried. Another kind of job, or one the user held, stays as it is and
// the request gets its own job.
TEST_P(NewHeadersTest, ANewHeadersJobAnEarlierRunLeftIsTakenUpNotQueuedBeside) {
    auto left = [&](int group, int server, const char* params, const char* state) {
        Exec(std::string(
                 "insert into queue (JobType, Description, JobParams, ServerID, WorkgroupID, NewsgroupID, "
                 "InProcess, Retries, Error, OnHold, HoldReason, ErrCondition) values ('GETHEADERS', 'left', '") +
             params + "', " + std::to_string(server) + ", 5, " + std::to_string(group) + ", 0, " + state + ")");
    };
    left(12, 3, "900", "3, 1, 0, NULL, '0-Could not connect'");
    left(10, 1, "LAST10000", "0, 0, 1, 'No greeting from Alpha within 60 s', NULL");
    left(20, 1, "RANGE1-5", "3, 1, 0, NULL, '0-Could not connect'");
    TWorkgroupNodeRef wg;
    wg.NodeTag = 5;
    EXPECT_EQ(GetNewHeadersSelected(*conn, wg, 1, now).Queued, 3);
    EXPECT_EQ(Count("queue", "NewsgroupID=12"), 1);
    EXPECT_EQ(Count("queue", "NewsgroupID=12 and Error=0 and Retries=0 and ErrCondition IS NULL"), 1);
    EXPECT_EQ(Count("queue", "NewsgroupID=10 and OnHold=0 and HoldReason IS NULL"), 1);
    EXPECT_EQ(Count("queue", "NewsgroupID=10"), 1);
    // The range job is no new-headers request: it stays, the request beside it.
    EXPECT_EQ(Count("queue", "NewsgroupID=20 and Error=1"), 1);
    EXPECT_EQ(Count("queue", "NewsgroupID=20 and Error=0 and JobParams='300'"), 1);
    // The request's marks go as with an insert.
    for (int g : {10, 12, 20})
        EXPECT_EQ(IsNewOf(g), "0") << g;

    // The scheduler's task and the picked newsgroups alike.
    Exec("update queue set Error=1 where NewsgroupID=12");
    EXPECT_EQ(GetNewHeadersForWorkgroups(*conn, {5}, 1, now), 3);
    EXPECT_EQ(Count("queue", "NewsgroupID=12 and Error=0"), 1);
    EXPECT_EQ(Count("queue", "NewsgroupID=12"), 1);
    Exec("update queue set Error=1, OnHold=1, HoldReason='Held by user' where NewsgroupID=12");
    EXPECT_EQ(GetNewHeadersForNewsgroups(*conn, 5, {{12, "alt.bin"}}, 1, now), 1);
    EXPECT_EQ(Count("queue", "NewsgroupID=12 and Error=1 and OnHold=1"), 1);
    EXPECT_EQ(Count("queue", "NewsgroupID=12 and Error=0 and OnHold=0"), 1);
}

// A job insert the database refuses (a trigger stands in for a damaged
// table). MariaDB ends the command with the corruption message: jobs queued
// before stay, the failed group keeps its new marks, no QueueEvent. The
// embedded engine passes the error on, its progress window closed.
TEST_P(NewHeadersTest, RefusedJobInsertEndsTheCommand) {
    struct Trigger {
        Connection& c;
        ~Trigger() { c.ExecRaw("DROP TRIGGER IF EXISTS queue_refuse"); }
    } trigger{*conn};
    if (GetParam() == Engine::MySQL)
        Exec("CREATE TRIGGER queue_refuse BEFORE INSERT ON queue FOR EACH ROW "
             "BEGIN IF NEW.NewsgroupID = 20 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF; END");
    else
        Exec("CREATE TRIGGER queue_refuse BEFORE INSERT ON queue WHEN NEW.NewsgroupID = 20 "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    struct Sink : ProgressSink {
        bool open = false;
        void Show(const std::string&, const std::string&, bool) override { open = true; }
        bool Step(const std::string&, const std::string&, int) override { return true; }
        void Close() override { open = false; }
    };
    auto sink = std::make_shared<Sink>();
    SetProgressSink(sink);
    TWorkgroupNodeRef wg;
    wg.NodeTag = 5;
    const auto selected = [&] { return GetNewHeadersSelected(*conn, wg, 1, now); };
    const auto picked = [&] { return GetNewHeadersForWorkgroups(*conn, {5, 6}, 1, now); };
    const auto groups = [&] {
        return GetNewHeadersForNewsgroups(*conn, 5, {{10, "alt.bin"}, {20, "comp.misc"}, {12, "alt.bin"}}, 1, now);
    };
    if (GetParam() == Engine::MySQL) {
        const TNewHeadersResult r = selected();
        EXPECT_TRUE(r.InsertFailed);
        EXPECT_EQ(r.Queued, 2);
        Exec("update wgheaders set IsNew=1");
        Exec("delete from queue");
        EXPECT_EQ(picked(), 2);  // workgroup 6 is never reached
        EXPECT_EQ(Jobs().size(), 2u);
        Exec("update wgheaders set IsNew=1");
        Exec("delete from queue");
        EXPECT_EQ(groups(), 1);  // 12 comes after the failure
        ASSERT_EQ(Jobs().size(), 1u);
        EXPECT_EQ(Jobs()[0].NewsgroupID, 10);
        EXPECT_EQ(IsNewOf(10), "0");
        EXPECT_EQ(IsNewOf(20), "1");
        EXPECT_EQ(IsNewOf(12), "1");
        ASSERT_EQ(prompter->shown.size(), 3u);
        for (const TaskDialog& d : prompter->shown) {
            EXPECT_EQ(d.instruction, "Database corruption detected!");
            EXPECT_EQ(d.content, "Database corruption was detectd while trying to add a job to the Queue. Please "
                                 "repair your database...");
            EXPECT_EQ(d.icon, TaskIcon::Error);
        }
    } else {
        EXPECT_THROW(selected(), DatabaseError);
        EXPECT_THROW(picked(), DatabaseError);
        EXPECT_THROW(groups(), DatabaseError);
        EXPECT_TRUE(prompter->shown.empty());
        EXPECT_EQ(IsNewOf(20), "1");
    }
    EXPECT_FALSE(sink->open);
    EXPECT_FALSE(Control().QueueEvent.IsSet());
    SetProgressSink(nullptr);
}

// Which failures are run again: SQL Server's deadlock victim, known by its
// native number or by its text, and nothing on the other engines; a server
// that keeps choosing this session still ends the repeats.
TEST(DeadlockRepeatTest, RepeatsOnlySqlServerDeadlocksAndStops) {
    const struct {
        Engine engine;
        DbErrorKind kind;
        int code;
        const char* text;
        bool repeats;
    } cases[] = {
        {Engine::MSSQL, DbErrorKind::TransactionRolledBack, 1205,
         "Transaction (Process ID 57) was deadlocked on lock resources with another process and has been chosen as "
         "the deadlock victim. Rerun the transaction.",
         true},
        {Engine::MSSQL, DbErrorKind::Other, 0, "[FreeTDS][SQL Server]DEADLOCK detected", true},
        {Engine::MSSQL, DbErrorKind::TransactionRolledBack, 1205, "", true},
        {Engine::MSSQL, DbErrorKind::Busy, 1222, "Lock request time out period exceeded.", false},
        {Engine::MSSQL, DbErrorKind::Duplicate, 2627, "Violation of PRIMARY KEY constraint 'PK_Queue'.", false},
        {Engine::MySQL, DbErrorKind::TransactionRolledBack, 1213,
         "Deadlock found when trying to get lock; try restarting transaction", false},
        {Engine::ADS, DbErrorKind::Other, 5, "deadlock", false},
    };
    using std::chrono::milliseconds;
    for (const auto& c : cases) {
        int calls = 0;
        const auto failTwice = [&] {
            if (++calls <= 2)
                throw DatabaseError(c.kind, c.code, c.text);
        };
        if (c.repeats) {
            EXPECT_EQ(RepeatOnDeadlock(c.engine, failTwice, kDeadlockRepeats, milliseconds(0)), 2) << c.text;
            EXPECT_EQ(calls, 3);
        } else {
            EXPECT_THROW(RepeatOnDeadlock(c.engine, failTwice, kDeadlockRepeats, milliseconds(0)), DatabaseError)
                << c.text;
            EXPECT_EQ(calls, 1) << c.text;
        }
    }
    int calls = 0;
    const auto always = [&] {
        ++calls;
        throw DatabaseError(DbErrorKind::TransactionRolledBack, 1205, "deadlock victim");
    };
    EXPECT_THROW(RepeatOnDeadlock(Engine::MSSQL, always, kDeadlockRepeats, milliseconds(0)), DatabaseError);
    EXPECT_EQ(calls, 1 + kDeadlockRepeats);
    // Anything but a database error passes at once.
    calls = 0;
    EXPECT_THROW(RepeatOnDeadlock(Engine::MSSQL, [&] { ++calls; throw std::runtime_error("deadlock"); }),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
}

TEST(GetHeadersRefusalTest, ByNodeKind) {
    EXPECT_EQ(GetHeadersRefusal(nullptr).first, "No Workgroup or newsgroup selected");
    TWorkgroupNodeRef n;
    n.NodeTag = SavedItemsNodeTag;
    EXPECT_EQ(GetHeadersRefusal(&n).first, "You cannot retrieve header for a \"Saved Items\" folder");
    n.Level = 1;
    n.ParentTag = SavedItemsNodeTag;
    EXPECT_EQ(GetHeadersRefusal(&n).first, "You cannot retrieve header for a \"Saved Items\" folder");
    n = {};
    n.NodeTag = TrashNodeTag;
    EXPECT_EQ(GetHeadersRefusal(&n).first, "-");
    n.NodeTag = ImportedMessagesNodeTag;
    EXPECT_EQ(GetHeadersRefusal(&n).first, "");
    n.NodeTag = 4;
    EXPECT_EQ(GetHeadersRefusal(&n).first, "");
}

INSTANTIATE_TEST_SUITE_P(Engines, NewHeadersTest, ::testing::Values(Engine::ADS, Engine::MySQL),
                         [](const auto& info) { return info.param == Engine::ADS ? "SQLite" : "MariaDB"; });

}  // namespace
}  // namespace cvp
