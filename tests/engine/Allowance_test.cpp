// Priority groups and allowances on both engines: moving a job through
// the groups, the periodic pass over disabled and over-allowance servers,
// and the byte counters.
#include "EngineDb.h"

namespace cvp {
namespace {

using test::EngineDbTest;
using test::JobRow;
using test::ServerRow;

// Fixture for tests that seed server and queue rows, drive the manager by hand, and then read the
// rows back. It is parameterized by engine, so the expectations have to hold on both.
class AllowanceTest : public EngineDbTest {
protected:
    // The name is built from the id, so server 5 becomes "news5", which the last event of the
    // first test relies on.
    void Server(int id, int priority, int disabled = 0) {
        ServerRow s;
        s.ServerID = id, s.Name = "news" + std::to_string(id), s.Priority = priority, s.Disabled = disabled;
        s.MaxConnections = 0;
        AddServer(s);
    }
    // The worker of server `id` holding job `queueId` as the walk leaves it.
    TPoolWorker& Holding(int id, int priority, int queueId) {
        // The worker comes back by reference with its job set directly, so a test can call
        // GetNextServer on it without running a walk first. The HeaderID set here is the one the
        // SERVER event must carry.
        TPoolWorker& w = Worker(id, priority);
        w.Worker->Job.QueueID = queueId;
        w.Worker->Job.Kind = TJobKind::jkArticle;
        w.Worker->Job.HeaderID = "<m1@x>";
        return w;
    }
};

TEST_P(AllowanceTest, AJobTravelsThroughTheEnabledGroupsInOrder) {
    Server(1, 1);
    Server(5, 5, 1);  // group 5 is disabled
    Server(9, 9);
    Server(10, 9);
    JobRow j;
    // Server ids are stored in brackets, so that [3] cannot be found inside [13] or [30].
    j.ServerPriority = 1, j.ServerList = "[1]";
    const int id = AddJob(j);
    ctl.CacheDirty = true;
    Manager().RefreshCacheIfDue();
    // Drops earlier verbs, so that front() below is the one caused by this move.
    rec.Clear();
    TPoolWorker& w1 = Holding(1, 1, id);
    // Server 1 is the only entry in its list, so the job leaves group 1. Group 5 is disabled, so 9
    // is next and both of its servers are listed. With two candidates NextServerID stays 0.
    ASSERT_TRUE(Manager().GetNextServer(w1));
    EXPECT_EQ(Col(id, "ServerPriority"), "9");
    EXPECT_EQ(Col(id, "ServerList"), "[9][10]");
    EXPECT_EQ(Col(id, "NextServerID"), "0");
    EXPECT_EQ(Manager().Cache().Find(id)->ServerList, "[9][10]");
    EXPECT_EQ(rec.Get(rec.verbs).front(), "SERVER|" + std::to_string(id) + "|<m1@x>|Priority Group 9|");
    // Within the group first.
    TPoolWorker& w9 = Holding(9, 9, id);
    ASSERT_TRUE(Manager().GetNextServer(w9));
    EXPECT_EQ(Col(id, "ServerList"), "[10]");
    EXPECT_EQ(Col(id, "ServerPriority"), "9");
    // The last one: nothing above 9, nothing written.
    TPoolWorker& w10 = Holding(10, 9, id);
    EXPECT_FALSE(Manager().GetNextServer(w10));
    EXPECT_EQ(Col(id, "ServerList"), "[10]");
    // A group of one server names it and points at it.
    Exec("update servers set Disabled=0 where ServerID=5");
    // Puts the job back at its start by SQL, behind the cache's back, hence the reload that
    // follows. Worker w1 still holds the same job and can be used again.
    Exec("update queue set ServerPriority=1, ServerList='[1]'");
    ctl.CacheDirty = true;
    Manager().RefreshCacheIfDue();
    rec.Clear();
    ASSERT_TRUE(Manager().GetNextServer(w1));
    EXPECT_EQ(Col(id, "ServerList"), "[5]");
    EXPECT_EQ(Col(id, "NextServerID"), "5");
    EXPECT_EQ(rec.Get(rec.verbs).front(), "SERVER|" + std::to_string(id) + "|<m1@x>|news5|");
}

TEST_P(AllowanceTest, AGroupListKeepsWholeEntriesWithinItsColumn) {
    for (int id = 100; id < 112; ++id)
        Server(id, 4);  // 12 entries of 5 characters: 60
    Server(1, 1);
    JobRow j;
    j.ServerPriority = 1, j.ServerList = "[1]";
    const int id = AddJob(j);
    TPoolWorker& w = Holding(1, 1, id);
    ASSERT_TRUE(Manager().GetNextServer(w));
    // Ten entries take 50 characters and [110] would make 55, so the list ends at a closing
    // bracket and no id is cut in half.
    EXPECT_EQ(Col(id, "ServerList"), "[100][101][102][103][104][105][106][107][108][109]");
    const auto events = rec.Get(rec.events);
    EXPECT_NE(std::find(events.begin(), events.end(),
                        "Processing Queue Job|Priority Group 4: servers [110][111] do not fit the job's server list "
                        "and are left out"),
              events.end());
}

TEST_P(AllowanceTest, ThePassMovesTheJobsOfDisabledServersAndHoldsWhatIsLeft) {
    Server(2, 2, 1);
    Server(3, 2);
    Server(13, 2);
    Server(30, 5, 1);
    JobRow j;
    j.ServerPriority = 2;
    auto job = [&](const std::string& list, int priority = 2) {
        JobRow k = j;
        k.ServerList = list, k.ServerPriority = priority;
        // Gives the jobs differing JobParams, for example "<[2][3]2@x>" for the first.
        k.JobParams = "<" + list + std::to_string(priority) + "@x>";
        return AddJob(k);
    };
    const int shared = job("[2][3]");
    const int alone = job("[2]");
    // Contains the digit 3 twice, but only [30] names a disabled server, so only that entry may
    // go.
    const int lookalike = job("[13][30]");
    const int waitingElsewhere = job("[30]", 5);
    JobRow held = j;
    // Same list as the job above, but already on hold: the pass must leave it without a reason.
    held.ServerList = "[2]", held.OnHold = 1, held.JobParams = "<held@x>";
    const int heldId = AddJob(held);
    TThreadManager& tm = Manager();
    tm.CreateThreads();
    ASSERT_EQ(tm.DisabledServers, (std::vector<std::string>{"[2]", "[30]"}));
    // Cleared just before the pass, so the signal checked at the end cannot be left over from
    // setup. WaitFor(0) only polls.
    ctl.QueueEvent.Reset();
    tm.ServerLimitPass();
    EXPECT_EQ(Col(shared, "ServerList"), "[3]");
    // Alone in [2]: no enabled group above 2 (5 is disabled): held.
    EXPECT_EQ(Col(alone, "OnHold"), "1");
    EXPECT_EQ(Col(alone, "HoldReason"), "Servers Disabled");
    // [3] never matches [13], [2] never [12] or [20].
    EXPECT_EQ(Col(lookalike, "ServerList"), "[13]");
    EXPECT_EQ(Col(lookalike, "OnHold"), "0");
    EXPECT_EQ(Col(waitingElsewhere, "OnHold"), "1");
    EXPECT_EQ(Col(heldId, "HoldReason"), "~");
    EXPECT_TRUE(ctl.QueueEvent.WaitFor(0));
}

TEST_P(AllowanceTest, OverTheAllowanceJobsAreHeldOrMovedOn) {
    ServerRow limited;
    limited.ServerID = 3, limited.Name = "news3", limited.Priority = 2, limited.MaxConnections = 0;
    // 9 * 1048576 is 9437184 bytes. With DLLimit 10 that is already enough for server 3 to appear
    // in LimitedServers below.
    limited.LimitEnabled = 1, limited.DLLimit = 10, limited.BytesPerLimit = 9 * 1048576;
    AddServer(limited);
    Server(7, 7);
    JobRow j;
    j.ServerPriority = 2, j.ServerList = "[3]";
    const int a = AddJob(j);
    j.JobParams = "<b@x>", j.ServerList = "[13]";
    const int b = AddJob(j);
    TThreadManager& tm = Manager();
    tm.CreateThreads();
    ASSERT_EQ(tm.LimitedServers, std::vector<std::string>{"[3]"});
    // Server 7 is enabled in a higher group, yet the job is held instead of moving there. Job b
    // with [13] stays untouched.
    tm.ServerLimitPass();  // SkipOnLimit off: held
    EXPECT_EQ(Col(a, "OnHold"), "1");
    EXPECT_EQ(Col(a, "HoldReason"), "Server limit reached");
    EXPECT_EQ(Col(b, "OnHold"), "0");
    // Lifts the hold first, since the pass skips jobs that are on hold.
    Exec("update queue set OnHold=0, HoldReason=NULL");
    cfg->SkipOnLimit = true;
    tm.ServerLimitPass();  // on: the next group
    EXPECT_EQ(Col(a, "OnHold"), "0");
    EXPECT_EQ(Col(a, "ServerList"), "[7]");
    EXPECT_EQ(Col(a, "ServerPriority"), "7");
}

TEST_P(AllowanceTest, BytesCountTowardTheAllowance) {
    Server(1, 0);
    TThreadManager& tm = Manager();
    // Larger than 2147483647, so a signed 32-bit counter could not hold it. The second call shows
    // that amounts are added, not replaced.
    tm.PostBytesRetrieved(1, 3000000000LL);  // 64-bit
    tm.PostBytesRetrieved(1, 5);
    // Compared as numbers, so the engines may format the value differently. A double holds
    // 3000000005 exactly.
    EXPECT_EQ(std::stod(One("select BytesPerLimit from servers")), 3000000005.0);
    EXPECT_EQ(std::stod(One("select BytesTotal from servers")), 3000000005.0);
}

INSTANTIATE_TEST_SUITE_P(Engines, AllowanceTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
