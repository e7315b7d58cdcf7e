/*
 * Starts sets of background threads on a shared control block and checks how they run, report
 * their end and are joined. Results from the threads' callbacks are gathered under a mutex and
 * awaited by polling, because the threads run alongside the test. The first test stops its threads
 * from outside; in the second they end by themselves.
 */
#include "services/ShellThreads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace cvp {
namespace {

// Polls every 5 ms, so the default 5000 ms gives 1000 rounds. The check after the last sleep still
// catches a condition that came true during it.
bool WaitUntil(const std::function<bool()>& f, int ms = 5000) {
    for (int i = 0; i < ms / 5; ++i) {
        if (f())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return f();
}

TEST(ShellThreadsTest, PlaceholdersRunUntilTerminatedAndReportTheirEnd) {
    ThreadControl control;
    std::mutex m;
    std::set<ThreadKind> ended, ready;
    ThreadHooks hooks;
    hooks.control = &control;
    hooks.AutoQuitWhenIdle = true;
    hooks.QuitReady = [&](ThreadKind k) {
        std::lock_guard lock(m);
        ready.insert(k);
    };
    {
        ThreadSet set(control);
        for (ThreadKind k : kStartOrder)
            set.Start(k, hooks, [&](const ThreadEnd& end) {
                std::lock_guard lock(m);
                ended.insert(end.Kind);
            });
        EXPECT_TRUE(control.ThreadManagerRunning && control.DBMaintRunning && control.BWUpdateRunning);
        ASSERT_TRUE(WaitUntil([&] { return control.QueueStatus.Get() == kStatusRunning; }));
        ASSERT_TRUE(WaitUntil([&] {
            std::lock_guard lock(m);
            return ready.size() == 2;
        }));
        // A wake event does not end them.
        control.QueueEvent.Set();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(set.AllEnded());
        EXPECT_FALSE(set.JoinEnded());

        // The flag goes up before the events are set, so that a thread woken by them already finds
        // it. With the events first, a thread could wake, see no request and go back to waiting.
        control.TerminateThreads = true;
        control.SetAllEvents();
        set.TerminateAll();
        ASSERT_TRUE(WaitUntil([&] { return set.AllEnded(); }));
        EXPECT_TRUE(set.JoinEnded());
        EXPECT_EQ(set.StillRunning(), "");
        EXPECT_EQ(control.QueueStatus.Get(), kStatusStopped);
    }
    // The thread set has been destroyed by now. The kinds are kept in a std::set, so matching
    // sizes mean that each kind started has reported its end.
    std::lock_guard lock(m);
    EXPECT_EQ(ended.size(), std::size(kStartOrder));
}

TEST(ShellThreadsTest, OfflineManagerEndsAtOnceAndFactoriesPlugIn) {
    ThreadControl control;
    ThreadHooks hooks;
    hooks.control = &control;
    hooks.OfflineMode = true;
    ThreadSet set(control);
    // Returns from Execute at once, leaving its step behind for the end report to carry.
    struct Custom : Thread {
        Custom() : Thread("Custom") {}
        void Execute() override { SetStepTrace("CheckThreads"); }
    };
    bool used = false;
    set.SetFactory(ThreadKind::Queue, [&](const ThreadHooks&) {
        used = true;
        return std::make_unique<Custom>();
    });
    // Each end carries the last step the thread reported.
    std::mutex m;
    std::map<ThreadKind, std::string> steps;
    auto onEnd = [&](const ThreadEnd& end) {
        std::lock_guard lock(m);
        steps[end.Kind] = end.Step;
    };
    set.Start(ThreadKind::ThreadManager, hooks, onEnd);
    set.Start(ThreadKind::Queue, hooks, onEnd);
    EXPECT_TRUE(used);
    EXPECT_EQ(set.Get(ThreadKind::Queue)->Name(), "Custom");
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(m);
        return steps.size() == 2;
    }));
    // Offline, the manager ends without any request to terminate, and its last step is still
    // Startup.
    EXPECT_EQ(steps[ThreadKind::ThreadManager], "Startup");
    EXPECT_EQ(steps[ThreadKind::Queue], "CheckThreads");
    EXPECT_EQ(control.ThreadManagerStatus.Get(), kStatusStopped);
    EXPECT_TRUE(set.JoinEnded());
}

}  // namespace
}  // namespace cvp
