// Group-list and header jobs run by the real scheduler, its workers and its
// result steps against the private INN, on both engines: the stored group
// list follows INN's, and a subscription's counters and missing articles
// follow its header jobs.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "EngineDb.h"
#include "core/base/Ascii.h"
#include "core/base/ThreadControl.h"
#include "core/db/DMADS.h"
#include "core/db/SqliteConnection.h"
#include "services/WorkgroupViews.h"
#include "support/InnServer.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::EngineDbTest;
using test::InnServer;
using test::JobRow;

class InnJobsTest : public EngineDbTest {
protected:
    void SetUp() override {
        EngineDbTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(inn.Ok());
        test::ServerRow s;
        s.MaxConnections = 2;
        s.Addr = inn.Host();
        s.Port = inn.Port();
        AddServer(s);
        Exec("update servers set RetryLimit=2, RetryTimer=0");
        cfg->HeaderPath = spool.Path().string();
        cfg->MissingHeaders = true;
        cfg->CTimeout = 5000;
        cfg->RTimeout = 20000;
        frozenClock = false;
        now = Now();
    }
    void TearDown() override {
        if (sched) {
            ctl.TerminateThreads = true;
            ctl.ThreadManagerEvent.Set();
            sched->Terminate();
            sched->Join();
            sched.reset();
        }
        EngineDbTest::TearDown();
    }
    // The scheduler with the real result steps and running workers.
    void Start() {
        TThreadManagerOptions o = opts;
        o.Conn = t1.get();
        o.Control = &ctl;
        o.Ops = std::make_shared<TResultOps>();
        o.Host = &host;
        o.Meters = &meters;
        o.Counters = &counters;
        o.StartWorkers = true;
        o.Timings.PassWaitMs = 50;
        o.Timings.Worker.ErrorHandOverMs = 10;
        o.SettingsSource = [this] { return std::shared_ptr<const Settings>(cfg); };
        o.HasFreeSpace = [](const std::string&) { return true; };
        sched = std::make_unique<TThreadManager>(std::move(o));
        ctl.CacheDirty = true;
        sched->Start();
    }
    // Queues a job and waits until the scheduler has dealt with it.
    void RunJob(const JobRow& j) {
        AddJob(j);
        if (!sched)
            Start();
        ctl.CacheDirty = true;
        ctl.QueueEvent.Set();
        ctl.ThreadManagerEvent.Set();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Count("queue") > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(Count("queue"), 0) << One("select ErrCondition from queue");
    }
    static JobRow GroupsJob(const std::string& params) {
        JobRow j;
        j.JobType = "GETGROUPS", j.JobParams = params, j.WorkgroupID = 0, j.NewsgroupID = 0, j.ArticleIndex = "0";
        j.HeaderID = "", j.Description = "Get newsgroup list";
        return j;
    }
    static JobRow HeadersJob(int ng, const std::string& params) {
        JobRow j;
        j.JobType = "GETHEADERS", j.JobParams = params, j.WorkgroupID = 7, j.NewsgroupID = ng, j.ArticleIndex = "0";
        j.HeaderID = "", j.Description = "Get headers", j.MsgDate = 0;
        return j;
    }
    // LIST ACTIVE of the independent reader, "name span" of the names `keep` accepts.
    std::set<std::string> Listed(const std::function<bool(const std::string&)>& keep) {
        std::vector<std::string> lines;
        EXPECT_TRUE(inn.ListActive("", lines));
        std::set<std::string> out;
        for (const auto& l : lines) {
            std::istringstream in(l);
            std::string name, high, low;
            in >> name >> high >> low;
            if (!keep(name)) continue;
            const long long span = std::stoll(high) - std::stoll(low);
            out.insert(name + " " + std::to_string(span < 0 || span > 2147483647 ? 0 : span));
        }
        return out;
    }
    std::set<std::string> Stored(const std::function<bool(const std::string&)>& keep, const std::string& where) {
        std::set<std::string> out;
        Query q(*conn);
        q.SQL.Add("select GroupName, MsgCount from newsgroups where ServerID=1 " + where);
        for (q.Open(); !q.Eof(); q.Next()) {
            const std::string name = Trim(q.Fields(0).AsString());
            if (keep(name)) out.insert(name + " " + q.Fields(1).AsString());
        }
        return out;
    }

    InnServer inn;
    test::TempDir spool{"cvp-innspool"};
    std::unique_ptr<TThreadManager> sched;
};

TEST_P(InnJobsTest, TheStoredGroupListFollowsInn) {
    const std::string kept = inn.NewGroup("kept");
    const std::string dropped = inn.NewGroup("dropped");
    ASSERT_FALSE(kept.empty());
    ASSERT_FALSE(dropped.empty());
    ASSERT_TRUE(inn.Feed(kept, 5, 0));
    // Other tests make and remove groups meanwhile: compare the test
    // server's own groups and this test's.
    const auto start = inn.StartGroups();
    auto ours = [&](const std::string& n) {
        return n == kept || n == dropped || std::find(start.begin(), start.end(), n) != start.end();
    };
    RunJob(GroupsJob("ALL"));
    EXPECT_EQ(Stored(ours, ""), Listed(ours));
    EXPECT_EQ(Stored(ours, "and Available=1 and IsNew=1").size(), start.size() + 2);
    EXPECT_GT(Count("newsgroups"), static_cast<std::int64_t>(start.size()));
    EXPECT_GT(std::stod(One("select count(*) from servers where LastGroupCheck is not null")), 0);

    // Both go from INN; only the subscribed one stays, unavailable.
    const std::string keptId = One("select NewsgroupID from newsgroups where GroupName='" + kept + "'");
    Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID) values (7, " + keptId + ")");
    ASSERT_TRUE(inn.RemoveGroup(kept));
    ASSERT_TRUE(inn.RemoveGroup(dropped));
    RunJob(GroupsJob("ALL"));
    EXPECT_EQ(Stored(ours, "and Available=0"), (std::set<std::string>{kept + " 4"}));
    EXPECT_EQ(Stored([&](const std::string& n) { return n == dropped; }, ""), std::set<std::string>{});
    EXPECT_EQ(Stored(ours, "and Available=1"), Listed(ours));

    // NEWGROUPS finds a group made since.
    Exec("update newsgroups set IsNew=0");
    const std::string fresh = inn.NewGroup("fresh");
    ASSERT_FALSE(fresh.empty());
    RunJob(GroupsJob(NewGroupsJobParams(Now())));
    EXPECT_EQ(Stored([&](const std::string& n) { return n == fresh; }, "and IsNew=1 and Available=1"),
              (std::set<std::string>{fresh + " 0"}));
    EXPECT_EQ(Count("newsgroups", "Available=0"), 1);  // a partial list marks nothing unavailable
    EXPECT_TRUE(rec.Get(rec.errors).empty());
}

TEST_P(InnJobsTest, ASubscriptionFollowsItsHeaderJobs) {
    const std::string g = inn.NewGroup("sub");
    ASSERT_FALSE(g.empty());
    ASSERT_TRUE(inn.Feed(g, 40, 3));
    AddGroup(70, 1, g);
    Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID, MessageLow, MessageHigh, LastHeader, Expiry) "
         "values (7, 70, '0', '0', '0', 0)");
    std::string reply;
    std::vector<std::string> overview;
    ASSERT_TRUE(inn.ReadOverview(g, "", reply, overview));
    std::istringstream r(reply);
    std::string code, count, low, high;
    r >> code >> count >> low >> high;

    RunJob(HeadersJob(70, AllHeadersJobParams(0)));
    EXPECT_EQ(Trim(One("select MessageLow from workgrpdtl")), low);
    EXPECT_EQ(Trim(One("select MessageHigh from workgrpdtl")), high);
    EXPECT_EQ(One("select MessageCount from workgrpdtl"), count);
    EXPECT_EQ(Trim(One("select LastHeader from workgrpdtl")), high);
    // The oldest header is about three days old: the estimate follows it.
    const double expiry = std::stod(One("select Expiry from workgrpdtl"));
    EXPECT_GT(expiry, 1.5);
    EXPECT_LT(expiry, 3.5);
    EXPECT_NE(One("select LastNewHeader from workgrpdtl"), "~");
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(spool.Path())) files += e.path().extension() == ".hdr";
    EXPECT_EQ(files, 1u);

    // More recent posts with two cancelled among them: the next update
    // records the gaps.
    std::vector<std::string> ids;
    ASSERT_TRUE(inn.Feed(g, 10, 0, &ids));
    ASSERT_TRUE(inn.Cancel(ids[3]));
    ASSERT_TRUE(inn.Cancel(ids[6]));
    RunJob(HeadersJob(70, Trim(One("select LastHeader from workgrpdtl"))));
    const std::uint64_t h = std::stoull(high);
    EXPECT_EQ(Column("select ArticleIndex from missingheaders where NewsgroupID=70 order by ArticleIndex"),
              (std::vector<std::string>{std::to_string(h + 4), std::to_string(h + 7)}));
    EXPECT_EQ(Trim(One("select LastHeader from workgrpdtl")), std::to_string(h + 10));
    EXPECT_TRUE(rec.Get(rec.errors).empty());
}

// The workgroup view refreshes a subscription's row when the scheduler
// tells it the group's statistics were stored. On the embedded database a
// pass writes them in one transaction with its other hand-overs: the view
// is told once they are committed, or it reads the row as it was (no date,
// no count) and keeps showing that.
TEST_P(InnJobsTest, TheWorkgroupViewIsToldOnceTheStatisticsAreStored) {
    const std::string g = inn.NewGroup("view");
    ASSERT_FALSE(g.empty());
    ASSERT_TRUE(inn.Feed(g, 12, 1));
    AddGroup(71, 1, g);
    Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID, MessageLow, MessageHigh, LastHeader, Expiry) "
         "values (7, 71, '0', '0', '0', 0)");
    std::unique_ptr<Connection> viewer = db->Open("viewer");
    std::mutex m;
    std::vector<std::string> seen;
    SetWorkgroupViewSinks({[&](int wg, int ng) {
                               if (ng != 71)
                                   return;
                               Query q(*viewer);
                               q.SQL.Add("select MessageCount from workgrpdtl where NewsgroupID=71");
                               q.Open();
                               std::lock_guard lock(m);
                               seen.push_back(q.Eof() || q.Fields(0).IsNull() ? "<none>" : q.Fields(0).AsString());
                           },
                           {}});
    RunJob(HeadersJob(71, AllHeadersJobParams(0)));
    // The result step's refresh comes from the scheduler's thread.
    const auto told = [&] {
        std::lock_guard lock(m);
        return !seen.empty();
    };
    for (int i = 0; i < 500 && !told(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(told());
    SetWorkgroupViewSinks({});
    std::lock_guard lock(m);
    EXPECT_EQ(seen, std::vector<std::string>{"12"});
}

// The auto-queue holds the navigator's tree while it writes its requests on
// the window's connection: a header job that ends meanwhile waits for the
// tree without the write lock of the scheduler's walk, so the holder's
// writes get in within the window's short wait, and the job ends after.
TEST_P(InnJobsTest, TheTreesHolderWritesWhileAHeaderJobWaitsForTheTree) {
    if (GetParam() != Engine::ADS)
        GTEST_SKIP() << "the embedded database's write lock (the walk's transaction)";
    const std::string g = inn.NewGroup("tree");
    ASSERT_FALSE(g.empty());
    ASSERT_TRUE(inn.Feed(g, 20, 1));
    AddGroup(70, 1, g);
    Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID, MessageLow, MessageHigh, LastHeader, Expiry) "
         "values (7, 70, '0', '0', '0', 0)");
    auto gui = std::make_unique<SqliteConnection>("gui", db->File(), AdsRoleOptions(Role::GUI));
    gui->Connect();
    {
        SharedHold::Scope tree(ctl.WorkgroupTreeBusy);
        AddJob(HeadersJob(70, AllHeadersJobParams(0)));
        Start();
        ctl.QueueEvent.Set();
        ctl.ThreadManagerEvent.Set();
        // The job's result: its statistics wait for the tree.
        const std::string stats = "->PostGroupStats()";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto atStats = [&] {
            const std::string step = sched->LastStep();
            return step.size() >= stats.size() && step.compare(step.size() - stats.size(), stats.size(), stats) == 0;
        };
        while (!atStats() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(atStats()) << sched->LastStep();
        try {
            Transaction t(*gui);
            gui->ExecRaw("update workgrpdtl set HideShow='h' where NewsgroupID=70");
            t.Commit();
        } catch (const DatabaseError& e) {
            ADD_FAILURE() << e.what();
        }
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Count("queue") > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Count("queue"), 0);
    EXPECT_EQ(One("select MessageCount from workgrpdtl"), "20");
    EXPECT_EQ(Trim(One("select HideShow from workgrpdtl")), "h");
    EXPECT_TRUE(rec.Get(rec.errors).empty()) << ::testing::PrintToString(rec.Get(rec.errors));
}

INSTANTIATE_TEST_SUITE_P(Engines, InnJobsTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
