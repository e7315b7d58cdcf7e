// The bandwidth limiter on the wire, against the scripted test server behind
// a relay that times what crosses it (the limit on downloads from INN:
// inn_test.cpp).
#include <gtest/gtest.h>

#include "JobRunner.h"
#include "support/NntpTestServer.h"
#include "support/WireRelay.h"

namespace cvp {
namespace {

using test::JobRunner;
using test::NntpTestServer;

// A post of 1 MB at 4000 kilobits a second (500 KB a second) leaves in
// pieces, each paid for before the next one goes: in no stretch of time does
// more reach the wire than the limit allows in it and a burst of what the
// limiter lets a connection hold (a piece and the budget's catch-up). Without
// the pieces the kernel takes the whole post at once and it leaves at line
// speed, the limiter then waiting for bytes long gone.
TEST(LimiterWire, APostIsPacedFromItsFirstPiece) {
    NntpTestServer srv;
    srv.AddGroup("alt.test", 1, 1);
    test::WireRelay relay("127.0.0.1", srv.Port());
    JobRunner run(relay.Port());
    run.meters.BandwidthLimit = 4000;
    run.meters.LimiterOn = true;
    std::vector<std::string> lines = {"From: a@b", "Newsgroups: alt.test", "Subject: big", "Message-ID: <big@x>", ""};
    std::size_t size = 0;
    for (int i = 0; size < 1000000; ++i) {
        lines.push_back(std::to_string(i) + std::string(120, 'x'));
        size += lines.back().size() + 2;
    }
    lines.push_back(".");
    run.w->ResultLines = lines;
    TJobInfo job;
    job.Kind = TJobKind::jkPost;
    job.Description = "Post";
    const test::JobResult r = run.Run(job, 30000);
    EXPECT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
    ASSERT_EQ(srv.PostedArticles().size(), 1u);
    EXPECT_GT(srv.PostedArticles()[0].size(), size);

    const double perSecond = 4000 * 1000.0 / 8.0;
    const std::int64_t burst = relay.BurstAbove(perSecond, true);
    EXPECT_LT(burst, perSecond * 0.5 + 64 * 1024) << burst << " bytes above the limit";
}

}  // namespace
}  // namespace cvp
