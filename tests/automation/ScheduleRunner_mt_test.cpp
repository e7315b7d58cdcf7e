// The scheduler under threads: two instances claiming the same due tasks
// on one catalog, and the thread that asks for passes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstdlib>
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

// Qt ends the process with exit() when the display goes away, with the
// program's threads still waiting on their events: the exit must not wait on
// them. Each case runs in a fresh copy of this program (none of this one's
// databases or sockets), watched from here so that a hang shows as a failure.
Event& ExitCaseEvent(const std::string& name) {
    if (name == "scheduler wake")
        return SchedulerWake();
    if (name == "thread manager event")
        return Control().ThreadManagerEvent;
    return Control().QueueEvent;
}

// The copy's part: a thread waits on the named event and the process exits.
TEST(SchedulerThread, DISABLED_ExitWhileAThreadWaits) {
    const char* name = std::getenv("CVP_EXIT_CASE");
    if (!name)
        GTEST_SKIP();
    Event& e = ExitCaseEvent(name);
    std::atomic<bool> waiting{false};
    std::thread([&] {
        waiting = true;
        e.WaitFor(-1, std::stop_token{});
    }).detach();
    while (!waiting)
        std::this_thread::yield();
    std::this_thread::sleep_for(50ms);  // into its wait
    std::exit(0);
}

TEST(SchedulerThread, AnExitWithoutJoiningEndsWhileThreadsWaitOnTheSharedEvents) {
    for (const std::string name : {"scheduler wake", "thread manager event", "queue event"}) {
        SCOPED_TRACE(name);
        const std::string env = "CVP_EXIT_CASE=" + name;
        std::string filter = "--gtest_filter=SchedulerThread.DISABLED_ExitWhileAThreadWaits";
        std::string disabled = "--gtest_also_run_disabled_tests";
        std::string self = "/proc/self/exe";
        char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
        char* envp[] = {const_cast<char*>(env.c_str()), nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        const int spawned = posix_spawn(&child, self.c_str(), &quiet, nullptr, argv, envp);
        posix_spawn_file_actions_destroy(&quiet);
        ASSERT_EQ(spawned, 0);
        int status = 0;
        pid_t done = 0;
        for (int i = 0; i < 2000 && done == 0; ++i) {
            done = waitpid(child, &status, WNOHANG);
            if (done == 0)
                std::this_thread::sleep_for(10ms);
        }
        if (done == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the process did not end after exit()";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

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
