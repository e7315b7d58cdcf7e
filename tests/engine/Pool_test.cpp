// The worker pool against the `servers` table, on both engines: one worker
// per allowed connection, the roles, disabling and lowering, the allowance,
// and the connection cells of the server list.
#include "EngineDb.h"

namespace cvp {
namespace {

using test::EngineDbTest;
using test::ServerRow;

class PoolTest : public EngineDbTest {
protected:
    std::vector<TPoolWorker*> Of(int serverId) {
        std::vector<TPoolWorker*> out;
        for (auto& w : Manager().Workers())
            if (w->Server.ServerID == serverId)
                out.push_back(w.get());
        return out;
    }
    std::string Roles(int serverId) {
        std::string r;
        for (TPoolWorker* w : Of(serverId))
            r += w->Server.SmallOnly ? 'S' : (w->Server.HeaderConn ? 'H' : '-');
        return r;
    }
};

TEST_P(PoolTest, OneWorkerPerConnectionWithItsRole) {
    struct Case {
        int max, small, headers;
        std::string roles;
    } cases[] = {
        {8, 2, 3, "SSHHH---"},
        {3, 5, 1, "SSS"},      // more reserved than connections: all small
        {4, 1, 0, "SHHH"},     // HeaderLimit 0: every other one fetches headers
        {0, 0, 0, ""},         // MaxConnections 0: no worker
    };
    int id = 0;
    for (const Case& c : cases) {
        ServerRow s;
        s.ServerID = ++id, s.Name = "news" + std::to_string(id), s.MaxConnections = c.max, s.SmallMsgs = c.small,
        s.HeaderLimit = c.headers;
        AddServer(s);
    }
    Manager().CreateThreads();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Roles(i + 1), cases[i].roles) << i;
    // The server's row is copied into each worker.
    TPoolWorker* w = Of(1).front();
    EXPECT_EQ(w->Server.ServerName, "news1");
    EXPECT_EQ(w->Server.ServerAddr, "127.0.0.1");
    EXPECT_EQ(w->Server.Port, 119);
    EXPECT_EQ(w->Worker->Server.ServerName, "news1");
    // A second pass changes nothing.
    Manager().CreateThreads();
    EXPECT_EQ(Manager().Workers().size(), 15u);
    // Roles follow the table.
    Exec("update servers set SmallMsgs=0, HeaderLimit=1 where ServerID=1");
    Manager().CreateThreads();
    EXPECT_EQ(Roles(1), "H-------");
    // The limiter's meters count them, and no more once the manager ends.
    EXPECT_EQ(meters.Workers.load(), 15);
    tm.reset();
    EXPECT_EQ(meters.Workers.load(), 0);
}

// The bandwidth limiter's meters count the workers as they are made and
// removed, before their threads run: the connections that share the limit
// from the start of a download.
TEST_P(PoolTest, DisablingRemovesEveryWorkerAndLoweringMakesTheNewNumberNextPass) {
    ServerRow a;
    a.MaxConnections = 4, a.Priority = 3;
    AddServer(a);
    TThreadManager& tm = Manager();
    tm.CreateThreads();
    ASSERT_EQ(Of(1).size(), 4u);
    EXPECT_EQ(meters.Workers.load(), 4);
    Exec("update servers set MaxConnections=2");
    tm.CreateThreads();
    EXPECT_EQ(Of(1).size(), 0u);
    EXPECT_EQ(meters.Workers.load(), 0);
    EXPECT_EQ(tm.RemovedWorkers(), 4u);
    tm.ReapWorkers();  // never started: joined at once
    EXPECT_EQ(tm.RemovedWorkers(), 0u);
    tm.CreateThreads();
    EXPECT_EQ(Of(1).size(), 2u);
    EXPECT_EQ(meters.Workers.load(), 2);
    Exec("update servers set Disabled=1");
    tm.CreateThreads();
    EXPECT_EQ(Of(1).size(), 0u);
    EXPECT_EQ(meters.Workers.load(), 0);
    EXPECT_EQ(tm.DisabledServers, std::vector<std::string>{"[1]"});
    // A server of no group is never listed.
    Exec("update servers set Priority=0");
    tm.CreateThreads();
    EXPECT_TRUE(tm.DisabledServers.empty());
}

TEST_P(PoolTest, ARemovedWorkersJobWaitsAgain) {
    ServerRow a;
    a.MaxConnections = 1;
    AddServer(a);
    AddGroup(11, 1, "alt.binaries.one");
    test::JobRow j;
    const int id = AddJob(j);
    TThreadManager& tm = Manager();
    ctl.CacheDirty = true;
    tm.RefreshCacheIfDue();
    tm.CreateThreads();
    tm.CheckThreads();
    ASSERT_EQ(Col(id, "InProcess"), "1");
    Exec("update servers set Disabled=1");
    tm.CreateThreads();
    EXPECT_EQ(Col(id, "InProcess"), "0");
    EXPECT_EQ(tm.Cache().Find(id)->InProcess, 0);
}

TEST_P(PoolTest, TheAllowanceIsReachedTwoMegabytesEarly) {
    struct Case {
        int dlLimit;
        std::int64_t bytes;
        bool reached;
    } cases[] = {
        {100, 99LL * 1048576, true},      // 99 >= 100 - 2
        {100, 98LL * 1048576 - 1, false},
        {2, 0, true},                     // 2 or less: at once
        {1, 0, true},
    };
    int id = 0;
    for (const Case& c : cases) {
        ServerRow s;
        s.ServerID = ++id, s.Name = "n" + std::to_string(id), s.MaxConnections = 1, s.Priority = 2;
        s.LimitEnabled = 1, s.DLLimit = c.dlLimit, s.BytesPerLimit = c.bytes;
        AddServer(s);
    }
    ServerRow off;
    off.ServerID = 9, off.Name = "off", off.MaxConnections = 1, off.Priority = 2, off.DLLimit = 1;
    AddServer(off);  // LimitEnabled 0: never reached
    TThreadManager& tm = Manager();
    tm.CreateThreads();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Of(i + 1).front()->Server.LimitReached, cases[i].reached) << i;
    EXPECT_FALSE(Of(9).front()->Server.LimitReached);
    EXPECT_EQ(tm.LimitedServers, (std::vector<std::string>{"[1]", "[3]", "[4]"}));
    // Reset by the server dialog: the next pass clears the mark.
    Exec("update servers set BytesPerLimit=0 where ServerID=1");
    tm.CreateThreads();
    EXPECT_FALSE(Of(1).front()->Server.LimitReached);
}

TEST_P(PoolTest, TheServerListShowsPriorityWorkersAndActiveConnections) {
    ServerRow a;
    a.MaxConnections = 4, a.Priority = 3;
    AddServer(a);
    ServerRow b;
    b.ServerID = 2, b.Name = "b", b.MaxConnections = 1, b.Priority = 12;
    AddServer(b);
    ServerRow c;
    c.ServerID = 3, c.Name = "c", c.MaxConnections = 0;
    AddServer(c);
    ServerRow d;
    d.ServerID = 4, d.Name = "d", d.Disabled = 1;
    AddServer(d);
    TThreadManager& tm = Manager();
    tm.CreateThreads();
    Of(1)[0]->Worker->Connected = true;
    Of(1)[2]->Worker->Connected = true;
    Of(2)[0]->Worker->Connected = true;
    rec.Clear();
    tm.UpdateServerConnections();
    EXPECT_EQ(rec.Get(rec.cells), (std::vector<std::string>{"1|P03, (4), 2 Active", "2|P12, (1), 1 Active",
                                                           "3|P00, (0), 0 Active", "4|Disabled"}));
}

TEST_P(PoolTest, TheServersCountersGoToTheServerList) {
    ServerRow a;
    a.BytesPerLimit = 3 * 1048576;
    AddServer(a);
    std::vector<std::string> stats;
    ServerViewSinks sv;
    sv.ServerStatsUpdate = [&](int id, bool stamp, double dl, double total) {
        stats.push_back(std::to_string(id) + (stamp ? " stamp " : " ") + std::to_string(dl) + " " +
                        std::to_string(total));
    };
    SetServerViewSinks(sv);
    Manager().CreateThreads();
    EXPECT_EQ(stats, std::vector<std::string>{"1 3.000000 0.000000"});
}

TEST_P(PoolTest, AFailedServersReadPausesWithTheTableReport) {
    Exec(GetParam() == Engine::MySQL ? "rename table servers to servers_gone"
                                     : "alter table servers rename to servers_gone");
    Manager().CreateThreads();
    Exec(GetParam() == Engine::MySQL ? "rename table servers_gone to servers"
                                     : "alter table servers_gone rename to servers");
    EXPECT_TRUE(ctl.PauseAllThreads);
    ASSERT_FALSE(rec.Get(rec.errors).empty());
    EXPECT_EQ(rec.Get(rec.errors).back().rfind(
                  "ThreadManager|Updating threads|Unable to read SERVERS - possible corruption detected|", 0),
              0u);
    EXPECT_EQ(ctl.DBMaintRequests.Get(1), "RSERVERS");
}

INSTANTIATE_TEST_SUITE_P(Engines, PoolTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
