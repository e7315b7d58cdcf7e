// A news server that takes connections but never greets, given to an
// unattended run on the embedded database and on MariaDB: the run does not
// spend the connect time-out on every job. The first connections that wait
// in vain hold the server, the Error Log names it once ("No greeting from
// ... within ..."), its jobs are held (not failed) for the next run, and the
// run ends with the failure status.
#include <gtest/gtest.h>

#include "RoadHarness.h"
#include "core/base/ThreadControl.h"
#include "support/SilentServer.h"

#define CVP_MAKE_NZB_SCRIPT CVP_TEST_SOURCE_DIR "/../queue/make_nzb.py"
#include "../queue/NzbFixture.h"

namespace cvp {
namespace {

using test::RoadHarness;

class SilentServerRoad : public RoadHarness {};

TEST_P(SilentServerRoad, AServerThatNeverGreetsIsHeldOnceWithItsJobs) {
    test::SilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    {
        // A connect time-out of 2 s, as the settings dialog stores it.
        Query q(*gui);
        q.SQL.Add("update settings set SettingValue='2000' where SettingName='CTimeout'");
        q.ExecSQL();
        ASSERT_EQ(q.RowsAffected(), 1);
    }
    TServerRecord s = InnServerRow("Silent", silent.Port());
    s.ServerAddr = "127.0.0.1";
    const int serverID = AddServer(s);
    ASSERT_GT(serverID, 0);
    // Four files of one part each: four download jobs, and the group list job.
    std::vector<test::FileSpec> files;
    for (int i = 1; i <= 4; ++i)
        files.push_back({"p <p@silent.test>",
                         "\"f" + std::to_string(i) + ".bin\" yEnc (1/1)",
                         "1700000000",
                         {"alt.binaries.silent"},
                         {{"1", "1000", "f" + std::to_string(i) + "@silent.test"}}});
    const fs::path nzb = test::WriteNzb(dir, "silent.nzb", files);

    ASSERT_EQ(Run("silent", {"-autostart", "-autoquitwhenidle", nzb.string()}, 120), kExitRunFailures)
        << Log("silent") << ErrorLog();
    // One try on each connection, none per job.
    EXPECT_GE(silent.Connections(), 1);
    EXPECT_LE(silent.Connections(), 2);
    const std::string log = ErrorLog();
    const std::string named = "No greeting from Silent within 2 s";
    const auto at = log.find(named);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.rfind(named), at) << log;
    EXPECT_EQ(log.find("Connection failure"), std::string::npos) << log;
    EXPECT_EQ(One("select count(*) from queue"), "5");
    EXPECT_EQ(One("select count(*) from queue where OnHold=1 and Error=0 and HoldReason='" + named + "'"), "5");
}

INSTANTIATE_TEST_SUITE_P(Engines, SilentServerRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
