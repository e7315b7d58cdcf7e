/*
 * Tests waiting and stopping with real threads: Events that are set, waited on and reset, Thread
 * subclasses that loop or throw in Execute, and a status text shared by a writer and a reader. The
 * main concern is a wake-up or stop that falls between a check, a reset and a wait. Results that
 * threads leave in plain variables are read only after a join, so they need no lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/base/Event.h"
#include "core/base/Thread.h"
#include "core/base/ThreadControl.h"
#include "support/StopAtWait.h"

using namespace cvp;

TEST(Event, ManualResetStaysSetUntilReset) {
    // Without an argument the event is manual-reset, so a wait that succeeds leaves it set for the
    // next one.
    Event e;
    EXPECT_FALSE(e.WaitFor(0));
    e.Set();
    EXPECT_TRUE(e.WaitFor(0));
    EXPECT_TRUE(e.WaitFor(0));
    e.Reset();
    EXPECT_FALSE(e.WaitFor(10));
}

TEST(Event, AutoResetWakesOneWaiterPerSet) {
    Event e(false);
    e.Set();
    EXPECT_TRUE(e.WaitFor(0));
    EXPECT_FALSE(e.WaitFor(0));
}

TEST(Event, ProducersAndConsumersNeverLoseAWakeUp) {
    // Each producer sets the event after publishing; consumers count what
    // they see. Every published item must be consumed.
    Event e(false);
    std::atomic<int> produced{0}, consumed{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < 2; ++c)
        threads.emplace_back([&] {
            // After done is set a consumer still goes on until consumed has caught up. The 5 ms
            // limit below makes it look again even if the other consumer took the last signal.
            while (!done.load() || consumed.load() < produced.load()) {
                if (e.WaitFor(5)) {
                    int p = produced.load();
                    int seen = consumed.load();
                    // Raises consumed to p but never lowers it: a failed exchange reloads seen,
                    // and the loop ends once another consumer has stored p or more. With p = 5 and
                    // seen reloaded as 7, nothing is written.
                    while (seen < p && !consumed.compare_exchange_weak(seen, p)) {
                    }
                }
            }
        });
    for (int p = 0; p < 2; ++p)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // Counted before the Set, so that the consumer woken by it finds the new item.
                produced.fetch_add(1);
                e.Set();
            }
        });
    // The consumers were started first, so indexes 2 and 3 are the producers. They must end before
    // done is set, or the consumers could leave while items are still being added.
    threads[2].join();
    threads[3].join();
    done = true;
    e.Set();
    threads[0].join();
    threads[1].join();
    EXPECT_EQ(consumed.load(), produced.load());
}

namespace {
class CountingThread : public Thread {
public:
    CountingThread() : Thread("counting") {}
    std::atomic<int> loops{0};
    Event wake;

protected:
    void Execute() override {
        while (!Terminated()) {
            wake.WaitFor(1000);
            // The event is manual-reset: without this, later waits would return at once and the
            // loop would spin.
            wake.Reset();
            ++loops;
        }
    }
    void OnTerminateRequested() override { wake.Set(); }
};
}  // namespace

TEST(Thread, TerminateWakesTheWaitAndRunsTheHandlerOnce) {
    CountingThread t;
    std::atomic<int> handled{0};
    // Set before Start, so the handler is in place however soon the thread ends.
    t.OnTerminate = [&](Thread& th, const std::string& error) {
        EXPECT_EQ(&th, &t);
        EXPECT_TRUE(error.empty());
        ++handled;
    };
    t.Start();
    t.wake.Set();
    t.Terminate();
    t.Join();
    EXPECT_FALSE(t.Running());
    EXPECT_EQ(handled.load(), 1);
}

TEST(Thread, AnExceptionInExecuteReachesTheHandler) {
    struct Failing : Thread {
        Failing() : Thread("failing") {}
        void Execute() override { throw std::runtime_error("boom"); }
    } t;
    std::string seen;
    t.OnTerminate = [&](Thread&, const std::string& error) { seen = error; };
    t.Start();
    t.Join();
    EXPECT_EQ(seen, "boom");
}

TEST(Thread, TheHandlerReadsTheLastStepTheThreadReported) {
    struct Stepping : Thread {
        Stepping() : Thread("stepping") {}
        void Execute() override {
            SetStepTrace("Startup");
            SetStepTrace("CheckThreads");
            throw std::runtime_error("lost");
        }
    } t;
    std::string step, error;
    t.OnTerminate = [&](Thread& th, const std::string& e) {
        step = th.StepTrace();
        error = e;
    };
    EXPECT_EQ(t.StepTrace(), "");
    t.Start();
    t.Join();
    EXPECT_EQ(step, "CheckThreads");
    EXPECT_EQ(error, "lost");
}

TEST(Event, AWaitWithAStopEndsOnTheStopEvenAfterAReset) {
    // A stop ends the wait long before its time-out (which stands for
    // "without limit" here: a lost stop fails the test instead of hanging it).
    constexpr long long kLong = 20000;
    struct Case {
        const char* name;
        bool manual, set, stopBefore;
        long long ms;
        bool result;
    };
    const Case cases[] = {
        {"set", true, true, false, kLong, true},
        {"set, auto-reset", false, true, false, kLong, true},
        {"stopped, then reset", true, false, true, kLong, false},
        {"stopped and set", true, true, true, kLong, true},
        {"time-out", true, false, false, 10, false},
    };
    // Tells whether the wait took less than half of kLong, 10 seconds, which separates an early
    // end from a wait that ran to its time-out.
    auto quick = [](auto&& wait) {
        const auto t0 = std::chrono::steady_clock::now();
        wait();
        return std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(kLong / 2);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Event e(c.manual);
        std::stop_source stop;
        if (c.stopBefore) {
            e.Set();  // the stop's wake...
            stop.request_stop();
            e.Reset();  // ...undone by the waiter's reset
        }
        if (c.set)
            e.Set();
        // Starts as the opposite of the expected result, so only the value returned by WaitFor can
        // satisfy the check.
        bool result = !c.result;
        EXPECT_TRUE(quick([&] { result = e.WaitFor(c.ms, stop.get_token()); }));
        EXPECT_EQ(result, c.result);
        // An auto-reset event is taken by the wait that saw it.
        if (c.set && !c.manual) {
            EXPECT_FALSE(e.IsSet());
        }
    }
    // A stop from another thread ends a wait that is under way.
    for (int i = 0; i < 200; ++i) {
        Event e;
        std::stop_source stop;
        bool ended = false, woken = true;
        // The stop below may come before, during or just ahead of the wait, and the 200 runs vary
        // that timing. woken starts as true, so the false expected later must come from WaitFor.
        std::thread waiter([&] { ended = quick([&] { woken = e.WaitFor(kLong, stop.get_token()); }); });
        stop.request_stop();
        waiter.join();
        ASSERT_TRUE(ended) << "run " << i;
        EXPECT_FALSE(woken);
    }
}

namespace {
// Looks for its stop, then resets its event and waits on it without limit:
// the shape in which a stop that came between the look and the reset was
// lost.
class ResettingThread : public Thread {
public:
    explicit ResettingThread(ThreadControl& c) : Thread("resetting"), c_(c) {}

protected:
    void Execute() override {
        while (!Terminated() && !c_.TerminateThreads) {
            c_.QueueEvent.Reset();
            // The reset above may have wiped out the Set made by OnTerminateRequested, and -1
            // gives no time-out, so the stop request itself has to end this wait.
            WaitOn(c_.QueueEvent, -1);
        }
    }
    void OnTerminateRequested() override { c_.QueueEvent.Set(); }

private:
    ThreadControl& c_;
};
}  // namespace

TEST(Thread, AStopIsNeverLostAtAWait) {
    // One control serves all 900 runs (3 values of nth times 300), while the lambda builds a new
    // thread at each call.
    ThreadControl control;
    for (int nth = 1; nth <= 3; ++nth)
        for (int run = 0; run < 300; ++run)
            ASSERT_TRUE(
                test::EndsWhenStoppedAtWait([&] { return std::make_unique<ResettingThread>(control); }, control, nth))
                << "run " << run;
}

TEST(ThreadControl, StatusTextsAreSafeAcrossThreads) {
    ThreadControl& c = Control();
    std::thread writer([&] {
        for (int i = 0; i < 1000; ++i)
            c.QueueStatus.Set(i % 2 ? kStatusRunning : kStatusPaused);
    });
    for (int i = 0; i < 1000; ++i) {
        auto s = c.QueueStatus.Get();
        // Empty is accepted because the reader may get here before the writer's first Set. Any
        // other text would be a mix of two writes.
        EXPECT_TRUE(s.empty() || s == kStatusRunning || s == kStatusPaused);
    }
    writer.join();
}
