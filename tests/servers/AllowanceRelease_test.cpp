// The jobs that the scheduler's allowance pass held ("Server limit
// reached") go back to the queue with the server change that ends the
// used-up allowance, on both engines: the pass itself holds them, the
// server dialog's and the counter dialogs' own routines change the server.
#include <functional>

#include "../engine/EngineDb.h"
#include "core/base/ThreadControl.h"
#include "servers/ServerRecord.h"
#include "servers/ServerStatus.h"

namespace cvp {
namespace {

using test::EngineDbTest;
using test::JobRow;
using test::ServerRow;

class AllowanceReleaseTest : public EngineDbTest {};

TEST_P(AllowanceReleaseTest, HeldJobsGoBackWithTheChangeThatEndsTheUsedUpAllowance) {
    constexpr std::int64_t MB = 1048576;
    struct Case {
        const char* name;
        std::function<void(Connection&)> change;
        bool released;
    };
    auto edit = [](std::function<void(TServerRecord&)> f) {
        return [f](Connection& gui) {
            TServerRecord s = ReadServer(gui, 3).value();
            f(s);
            UpdateServer(gui, s);
        };
    };
    const std::vector<Case> cases = {
        {"allowance switched off", edit([](TServerRecord& s) { s.LimitEnabled = false; }), true},
        {"allowance raised", edit([](TServerRecord& s) { s.DLLimit = 100; }), true},
        {"raised but still used up", edit([](TServerRecord& s) { s.DLLimit = 11; }), false},
        {"another column changed", edit([](TServerRecord& s) { s.RetryTimer = 90; }), false},
        {"limit counter reset", [](Connection& gui) { ResetCounters(gui, 3, kResetLimitCounter, 45000); }, true},
        {"total counter reset", [](Connection& gui) { ResetCounters(gui, 3, kResetTotalCounter, 45000); }, false},
        {"counters set lower", [](Connection& gui) { SetCounters(gui, 3, 1 * MB, 50 * MB); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from servers");
        Exec("delete from queue");
        ServerRow limited;
        limited.ServerID = 3, limited.Name = "news3", limited.Priority = 2, limited.MaxConnections = 0;
        limited.LimitEnabled = 1, limited.DLLimit = 10, limited.BytesPerLimit = 9 * MB;
        AddServer(limited);
        JobRow j;
        j.ServerPriority = 2, j.ServerList = "[3]";
        const int waiting = AddJob(j);
        // Held by the user, and held for another server's allowance: both stay.
        j.JobParams = "<user@x>", j.OnHold = 1;
        const int byUser = AddJob(j);
        Exec("update queue set HoldReason='Held by user' where QueueID=" + std::to_string(byUser));
        j.JobParams = "<other@x>", j.ServerList = "[13]";
        const int other = AddJob(j);
        Exec("update queue set HoldReason='Server limit reached' where QueueID=" + std::to_string(other));
        tm.reset();
        Manager().CreateThreads();
        Manager().ServerLimitPass();
        ASSERT_EQ(Col(waiting, "HoldReason"), "Server limit reached");
        ThreadControl& program = Control();
        program.QueueEvent.Reset();
        program.ThreadManagerEvent.Reset();
        program.CacheDirty = false;

        c.change(*conn);
        EXPECT_EQ(Col(waiting, "OnHold"), c.released ? "0" : "1");
        EXPECT_EQ(Col(waiting, "HoldReason"), c.released ? "~" : "Server limit reached");
        EXPECT_EQ(Col(byUser, "OnHold"), "1");
        EXPECT_EQ(Col(other, "OnHold"), "1");
        // The scheduler reloads its jobs, the queue window shows them.
        EXPECT_EQ(program.CacheDirty.load(), c.released);
        EXPECT_EQ(program.ThreadManagerEvent.WaitFor(0), c.released);
        EXPECT_EQ(program.QueueEvent.WaitFor(0), c.released);
        // The next pass leaves a released job alone.
        Manager().CreateThreads();
        Manager().ServerLimitPass();
        EXPECT_EQ(Col(waiting, "OnHold"), c.released ? "0" : "1");
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, AllowanceReleaseTest, ::testing::Values(Engine::ADS, Engine::MySQL),
                         test::EngineName);

}  // namespace
}  // namespace cvp
