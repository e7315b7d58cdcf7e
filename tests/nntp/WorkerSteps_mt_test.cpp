// The steps a worker runs its jobs with when it is given none: the real ones,
// and a job of a kind that no step carries out ends in error (also run under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "nntp/WorkerThread.h"
#include "support/NntpTestServer.h"

namespace cvp {
namespace {

using test::NntpTestArticle;
using test::NntpTestServer;
using namespace std::chrono_literals;

// What the worker handed over for its job.
struct HandOver {
    bool reached = false;
    bool error = false;
    std::string errorText;
    bool noRetry = false;
    std::string article;
    int afterArticle = 0;  // runs of the steps' AfterArticle
};

// Runs one job of `kind` on a worker with the default steps (an AfterArticle
// hook added) up to its hand-over, then stops the worker.
HandOver RunOneJob(NntpTestServer& srv, TJobKind kind, const std::string& messageID) {
    constexpr auto kLimit = 10s;
    ThreadControl control;
    control.ThreadManagerRunning = true;
    TBWMeters meters;
    TWorkerHost host;
    auto steps = std::make_shared<TWorkerKindSteps>();
    std::atomic<int> afterArticle{0};
    steps->AfterArticle = [&](TWorkerThread&) { ++afterArticle; };
    TWorkerTimings timings;
    timings.ErrorHandOverMs = 0;
    TWorkerThread w(&host, &meters, &control, steps, timings);
    w.Server.ServerName = "Test";
    w.Server.ServerAddr = "127.0.0.1";
    w.Server.Port = srv.Port();
    auto settings = std::make_shared<TWorkerSettings>();
    settings->CTimeout = 5000;
    settings->RTimeout = 5000;
    w.Settings = settings;
    {
        std::lock_guard lock(w.JobMutex);
        w.Job.QueueID = 1;
        w.Job.Kind = kind;
        w.Job.WorkgroupID = 1;
        w.Job.GroupName = "alt.test";
        w.Job.MessageID = messageID;
    }
    HandOver got;
    Event reached, proceed;
    w.BeforeWait = [&](TWorkerWaitPoint p) {
        if (p != TWorkerWaitPoint::DataHandOver && p != TWorkerWaitPoint::ErrorHandOver)
            return;
        // On the worker's own thread, before it hands the job over.
        got.reached = true;
        got.error = w.State == TWorkerState::wsError;
        got.errorText = w.ErrorText;
        got.noRetry = w.NoRetry;
        got.article = w.ArticleText;
        reached.Set();
        proceed.WaitFor(std::chrono::milliseconds(kLimit).count());
    };
    w.Start();
    const bool handedOver = reached.WaitFor(std::chrono::milliseconds(kLimit).count());
    w.RequestStop();
    proceed.Set();
    w.Join();
    if (!handedOver)
        got = HandOver{};
    got.afterArticle = afterArticle;
    return got;
}

TEST(WorkerSteps, TheDefaultStepsFetchArticlesAndAMissingStepIsAnError) {
    NntpTestServer srv;
    srv.AddGroup("alt.test", 0, 0);
    NntpTestArticle a;
    a.Number = 7;
    a.MessageID = "<fetched@example.com>";
    a.Body = "the body line\r\n";
    srv.AddArticle("alt.test", a);

    const HandOver article = RunOneJob(srv, TJobKind::jkArticle, a.MessageID);
    ASSERT_TRUE(article.reached);
    EXPECT_FALSE(article.error) << article.errorText;
    EXPECT_NE(article.article.find("the body line"), std::string::npos) << article.article;
    EXPECT_EQ(article.afterArticle, 1);

    // A kind no step carries out is not handed over as done.
    const HandOver unknown = RunOneJob(srv, static_cast<TJobKind>(99), a.MessageID);
    ASSERT_TRUE(unknown.reached);
    EXPECT_TRUE(unknown.error);
    EXPECT_EQ(unknown.errorText, kJobKindNotAvailable);
    EXPECT_TRUE(unknown.noRetry);
    EXPECT_EQ(unknown.afterArticle, 0);
}

}  // namespace
}  // namespace cvp
