#pragma once
// Stops a long-running thread at one of its waits the way a lost stop meets
// it: as the thread is about to wait, the shell's stop arrives
// (TerminateThreads, every event set, Terminate, from this thread), and
// then the event is reset again, as a thread's own reset after the request
// would. The thread must still end, with nobody setting the event again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/base/Event.h"
#include "core/base/Thread.h"
#include "core/base/ThreadControl.h"

namespace cvp::test {

// Starts the thread that `make` returns, lets it pass `nth - 1` waits (each
// one's event set, as a wake would) and stops it at its nth wait. Success
// when it then ends within `limit`. A thread that does not end is woken
// until it does (so that it can be joined) and the result says so.
inline ::testing::AssertionResult EndsWhenStoppedAtWait(const std::function<std::unique_ptr<Thread>()>& make,
                                                        ThreadControl& control, int nth,
                                                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_ptr<Thread> t = make();
    Event reached, proceed;
    std::atomic<int> waits{0};
    t->BeforeWait = [&](Event& e) {
        const int n = ++waits;
        if (n < nth) {
            e.Set();
        } else if (n == nth) {
            reached.Set();
            proceed.WaitFor(limit.count());
            e.Reset();
        }
    };
    t->Start();
    auto endOf = [&] {
        control.TerminateThreads = false;
        control.ShuttingDown = false;
        for (Event* e :
             {&control.ThreadManagerEvent, &control.QueueEvent, &control.HeaderParserEvent, &control.AutoSaveEvent,
              &control.DeleteEvent, &control.CleanupEvent, &control.DBMaintEvent, &control.ResumeEvent})
            e->Reset();
    };
    // Waits for the thread's end or for its nth wait.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (t->Running() && !reached.IsSet() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!reached.IsSet()) {
        const bool running = t->Running();
        control.TerminateThreads = true;
        t->Terminate();
        proceed.Set();
        while (t->Running()) {
            control.SetAllEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        t->Join();
        endOf();
        return ::testing::AssertionFailure() << t->Name() << (running ? " never reached" : " ended before") << " wait "
                                             << nth << " (it made " << waits.load() << ")";
    }
    control.TerminateThreads = true;
    control.SetAllEvents();
    t->Terminate();
    proceed.Set();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (t->Running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool lost = t->Running();
    while (t->Running()) {
        control.SetAllEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    t->Join();
    endOf();
    if (lost)
        return ::testing::AssertionFailure()
               << t->Name() << " lost the stop at wait " << nth << " (step " << t->StepTrace() << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace cvp::test
