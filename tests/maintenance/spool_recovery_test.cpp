// A spool file a worker left behind: the cleanup pass gives it its header
// name and the parser thread imports it like any other.
#include <fcntl.h>
#include <sys/stat.h>

#include "maintenance/Cleanup.h"
#include "nntp/ParserDb.h"

namespace cvp::test {
namespace {

using SpoolRecoveryTest = ParserDbTest;

TEST_P(SpoolRecoveryTest, ALeftOverTmpFileIsImported) {
    std::vector<SpoolRec> recs;
    for (int i = 1; i <= 3; ++i) {
        SpoolRec r;
        r.index = std::to_string(i);
        r.id = "<left" + std::to_string(i) + "@x.com>";
        r.subject = "left over " + std::to_string(i);
        recs.push_back(r);
    }
    WriteSpool("NG12.tmp", SpoolText(recs));
    const TDateTime now = cvp::Now();
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = std::chrono::system_clock::to_time_t(ToTimePointLocal(now - 20.0 / 1440));
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, (spool.Path() / "NG12.tmp").c_str(), ts, 0), 0);

    auto t5 = db->Open("t5");
    CleanupOptions o;
    o.Now = [now] { return now; };
    o.HeaderPath = [this] { return spool.Path().string(); };
    o.HeaderRequestSize = [] { return 10000; };
    TCleanup cleanup(control, *t5, o);
    cleanup.RecoverSpoolFiles();
    ASSERT_TRUE(SpoolExists("NG12-1-10000.hdr"));
    EXPECT_TRUE(control.HeaderParserEvent.IsSet());

    RunUntilIdle();
    EXPECT_EQ(Count("wgheaders", "MessageRef like '<left%'"), 3);
    EXPECT_FALSE(SpoolExists("NG12-1-10000.hdr"));
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
}

INSTANTIATE_TEST_SUITE_P(Engines, SpoolRecoveryTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp::test
