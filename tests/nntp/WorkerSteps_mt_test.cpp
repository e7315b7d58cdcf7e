// The steps a worker runs its jobs with when it is given none: the real ones,
// and a job of a kind that no step carries out ends in error (also run under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "JobRunner.h"
#include "nntp/WorkerThread.h"
#include "support/NntpTestServer.h"

namespace cvp::test {
namespace {

TEST(WorkerSteps, TheDefaultStepsFetchArticlesAndAMissingStepIsAnError) {
    NntpTestServer srv;
    srv.AddGroup("alt.test", 0, 0);
    NntpTestArticle a;
    a.Number = 7;
    a.MessageID = "<fetched@example.com>";
    a.Body = "the body line\r\n";
    srv.AddArticle("alt.test", a);
    // The worker's own steps; the scheduler's hook after a fetched article
    // counts its runs.
    auto steps = std::make_shared<TWorkerKindSteps>();
    std::atomic<int> afterArticle{0};
    steps->AfterArticle = [&](TWorkerThread&) { ++afterArticle; };
    JobRunner runner(srv.Port(), "127.0.0.1", {}, steps);

    TJobInfo job;
    job.Kind = TJobKind::jkArticle;
    job.WorkgroupID = 1;
    job.GroupName = "alt.test";
    job.MessageID = a.MessageID;
    const JobResult article = runner.Run(job);
    EXPECT_EQ(article.State, TWorkerState::wsDataReady) << article.ErrorText;
    EXPECT_NE(article.ArticleText.find("the body line"), std::string::npos) << article.ArticleText;
    EXPECT_EQ(afterArticle, 1);

    // A kind no step carries out is not handed over as done.
    job.Kind = static_cast<TJobKind>(99);
    const JobResult unknown = runner.Run(job);
    EXPECT_EQ(unknown.State, TWorkerState::wsErrorReady);
    EXPECT_EQ(unknown.ErrorText, kJobKindNotAvailable);
    EXPECT_EQ(afterArticle, 1);
}

}  // namespace
}  // namespace cvp::test
