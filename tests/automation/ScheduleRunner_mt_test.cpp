// The scheduler under threads: two instances claiming the same due tasks
// on one catalog, and the thread that asks for passes.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "ScheduleDb.h"
#include "core/base/ThreadControl.h"

namespace cvp {
namespace {

using test::Local;
using namespace std::chrono_literals;

class ScheduleClaimTest : public test::ScheduleDbTest {};

TEST_P(ScheduleClaimTest, TwoInstancesOnOneCatalogRunEachTaskOnce) {
    constexpr int kTasks = 25;
    for (int i = 0; i < kTasks; ++i)
        Daily(kTaskStartQueue, 6, Local(2026, 12, 14, 6, i));
    auto other = db->Open("second instance");
    std::barrier start(2);
    std::atomic<int> ran{0};
    auto instance = [&](Connection& c) {
        ScheduleRunner r = Runner(c);
        start.arrive_and_wait();
        ran += r.RunDue();
    };
    std::thread a([&] { instance(*conn); });
    std::thread b([&] { instance(*other); });
    a.join();
    b.join();
    EXPECT_EQ(ran.load(), kTasks);
    EXPECT_EQ(calls.size(), static_cast<std::size_t>(kTasks));
    // Every one moved on to tomorrow.
    const std::string seven = GetParam() == Engine::MySQL ? "'2026-12-14 07:00:00'" : "46370.3";
    EXPECT_EQ(Count("schedule", "NextRun <= " + seven), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, ScheduleClaimTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

TEST(SchedulerThread, PassesWhenWokenNotWhilePausedAndEndsWhenAsked) {
    ThreadControl control;
    std::atomic<int> ticks{0};
    TScheduler thread(control, false, [&] { ++ticks; });
    auto waitFor = [&](int n) {
        for (int i = 0; i < 500 && ticks.load() < n; ++i)
            std::this_thread::sleep_for(10ms);
        return ticks.load();
    };
    thread.Start();
    EXPECT_EQ(waitFor(1), 1);  // a pass at start
    SchedulerWake().Set();
    EXPECT_EQ(waitFor(2), 2);  // and when the list changes
    control.PauseAllThreads = true;
    SchedulerWake().Set();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ticks.load(), 2);
    control.PauseAllThreads = false;
    SchedulerWake().Set();
    EXPECT_EQ(waitFor(3), 3);
    thread.Terminate();
    thread.Join();

    std::atomic<int> offlineTicks{0};
    TScheduler offline(control, true, [&] { ++offlineTicks; });
    offline.Start();
    SchedulerWake().Set();
    std::this_thread::sleep_for(100ms);
    offline.Terminate();
    offline.Join();
    EXPECT_EQ(offlineTicks.load(), 0);
}

}  // namespace
}  // namespace cvp
