// A worker starts a job only once the scheduler has handed it over (the
// job's row marked in process): the scheduler fills a worker's job while the
// worker may be awake (woken by a resume, by the scheduler's jog of every
// worker, by the hand-over of its last result), and a hand-over that fails
// leaves the job to wait again in the queue. Started before it, the worker
// would fetch a part that the queue still shows waiting, and that the next
// pass gives to another connection as well.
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

// Article jobs that end at once, counted.
struct CountedSteps : TWorkerKindSteps {
    std::atomic<int> runs{0};
    TKindStepEnd RunArticleJob(TWorkerThread&) override {
        ++runs;
        return TKindStepEnd::JobEnd;
    }
};

TEST(WorkerHandOver, AJobFilledInRunsOnlyOnceItIsHandedOver) {
    constexpr auto kLimit = 10s;
    NntpTestServer srv;
    ThreadControl control;
    control.ThreadManagerRunning = true;
    TBWMeters meters;
    TWorkerHost host;
    auto steps = std::make_shared<CountedSteps>();
    TWorkerTimings timings;
    timings.IdleCloseMs = 120000;
    timings.ErrorHandOverMs = 0;
    TWorkerThread w(&host, &meters, &control, steps, timings);
    w.Server.ServerName = "Test";
    w.Server.ServerAddr = "127.0.0.1";
    w.Server.Port = srv.Port();
    auto settings = std::make_shared<TWorkerSettings>();
    settings->CTimeout = 5000;
    settings->RTimeout = 5000;
    w.Settings = settings;

    std::atomic<int> idleWaits{0};
    std::atomic<bool> dataReady{false};
    w.BeforeWait = [&](TWorkerWaitPoint p) {
        if (p == TWorkerWaitPoint::DataHandOver)
            dataReady = true;
        if (p != TWorkerWaitPoint::Idle || ++idleWaits != 1)
            return;
        // The scheduler fills the job in while the worker is awake, just
        // before it looks for one; the hand-over is still to come.
        std::lock_guard lock(w.JobMutex);
        w.Job.QueueID = 1;
        w.Job.Kind = TJobKind::jkArticle;
        w.Job.MessageID = "<a@x>";
    };
    w.Start();
    // Woken again and again, as every worker is when the threads pause: the
    // job waits for its hand-over.
    auto until = std::chrono::steady_clock::now() + kLimit;
    while (idleWaits < 4 && steps->runs == 0 && std::chrono::steady_clock::now() < until) {
        w.WakeEvent.Set();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(steps->runs, 0) << "the worker started a job that was not handed over";
    EXPECT_GE(idleWaits, 4);
    EXPECT_FALSE(dataReady);

    // Handed over: it runs, once.
    w.HandOver();
    until = std::chrono::steady_clock::now() + kLimit;
    while (!dataReady && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(dataReady);
    EXPECT_EQ(steps->runs, 1);
    w.RequestStop();
    w.Join();
}

}  // namespace
}  // namespace cvp
