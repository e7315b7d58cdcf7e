// A worker asked to stop at each place where its job cycle resets WakeEvent
// and waits (also run under ThreadSanitizer): the stop arrives from another
// thread just before the reset, and the worker must end all the same. Until
// that reset its result is not published: the scheduler, which takes a
// result by the worker's state, cannot take it while the worker still ends
// its job.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "nntp/WorkerThread.h"
#include "support/NntpTestServer.h"

namespace cvp {
namespace {

using test::NntpTestServer;
using namespace std::chrono_literals;

// Article jobs that end at once, in success or in a final error.
struct QuickSteps : TWorkerKindSteps {
    std::atomic<bool> fail{false};
    TKindStepEnd RunArticleJob(TWorkerThread& w) override {
        if (fail) {
            w.NNTP.LastCmdResult = {430, {"no such article"}};
            w.Fail(TWorkerFailure::Refused, "no such article", TRetry::Never);
        }
        return TKindStepEnd::JobEnd;
    }
};

const char* Name(TWorkerWaitPoint p) {
    switch (p) {
        case TWorkerWaitPoint::ErrorHandOver: return "error hand-over";
        case TWorkerWaitPoint::ErrorHandOverAgain: return "error hand-over after a stale wake";
        case TWorkerWaitPoint::DataHandOver: return "data hand-over";
        case TWorkerWaitPoint::Idle: return "idle";
        case TWorkerWaitPoint::Pause: return "pause";
    }
    return "?";
}

// One worker's life: driven to `point`, stopped there from this thread.
// Empty when the worker ended; else what went wrong.
std::string StopAt(TWorkerWaitPoint point, NntpTestServer& srv) {
    constexpr auto kLimit = 10s;
    ThreadControl control;
    control.ThreadManagerRunning = true;
    control.PauseAllThreads = point == TWorkerWaitPoint::Pause;
    TBWMeters meters;
    TWorkerHost host;
    auto steps = std::make_shared<QuickSteps>();
    steps->fail = point == TWorkerWaitPoint::ErrorHandOver || point == TWorkerWaitPoint::ErrorHandOverAgain;
    // Waits far longer than the test's limit: a stop lost at a wait shows
    // as a worker that does not end.
    TWorkerTimings timings;
    timings.IdleCloseMs = 120000;
    timings.ErrorHandOverMs = 0;
    timings.PausePollMs = 120000;
    TWorkerThread w(&host, &meters, &control, steps, timings);
    w.Server.ServerName = "Test";
    w.Server.ServerAddr = "127.0.0.1";
    w.Server.Port = srv.Port();
    auto settings = std::make_shared<TWorkerSettings>();
    settings->CTimeout = 5000;
    settings->RTimeout = 5000;
    w.Settings = settings;
    if (point != TWorkerWaitPoint::Idle && point != TWorkerWaitPoint::Pause) {
        std::lock_guard lock(w.JobMutex);
        w.Job.QueueID = 1;
        w.Job.Kind = TJobKind::jkArticle;
        w.Job.MessageID = "<a@x>";
        w.HandedOver = true;  // as the scheduler's hand-over leaves it
    }
    Event reached, proceed;
    std::atomic<bool> published{false};
    w.BeforeWait = [&](TWorkerWaitPoint p) {
        if (p != point)
            return;
        const TWorkerState state = w.State;
        published = (p == TWorkerWaitPoint::DataHandOver || p == TWorkerWaitPoint::ErrorHandOver) &&
                    (state == TWorkerState::wsDataReady || state == TWorkerState::wsErrorReady);
        reached.Set();
        proceed.WaitFor(std::chrono::milliseconds(kLimit).count());
    };
    w.Start();
    if (point == TWorkerWaitPoint::ErrorHandOverAgain) {
        // A wake meant for an earlier hand-over reaches the error hand-over.
        if (!control.ThreadManagerEvent.WaitFor(std::chrono::milliseconds(kLimit).count())) {
            w.RequestStop();
            return "no error hand-over";
        }
        w.WakeEvent.Set();
    }
    std::string problem;
    if (!reached.WaitFor(std::chrono::milliseconds(kLimit).count()))
        problem = "never reached";
    else if (published)
        problem = "its result was published before the hand-over";
    w.RequestStop();
    proceed.Set();
    const auto until = std::chrono::steady_clock::now() + kLimit;
    while (!w.Ended() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    if (!w.Ended() && problem.empty())
        problem = "lost the stop";
    // A worker that lost its stop is woken until it ends, so that it can be joined.
    while (!w.Ended()) {
        w.WakeEvent.Set();
        control.ResumeEvent.Set();
        std::this_thread::sleep_for(1ms);
    }
    w.Join();
    return problem;
}

TEST(WorkerStop, AStopIsNeverLostAtAHandOver) {
    NntpTestServer srv;
    constexpr int kRuns = 200;
    for (TWorkerWaitPoint point :
         {TWorkerWaitPoint::Idle, TWorkerWaitPoint::DataHandOver, TWorkerWaitPoint::ErrorHandOver,
          TWorkerWaitPoint::ErrorHandOverAgain, TWorkerWaitPoint::Pause})
        for (int run = 0; run < kRuns; ++run) {
            const std::string problem = StopAt(point, srv);
            if (!problem.empty()) {
                ADD_FAILURE() << Name(point) << ", run " << run << ": " << problem;
                break;
            }
        }
}

}  // namespace
}  // namespace cvp
