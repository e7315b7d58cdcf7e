// The program with -offline: the scheduler starts no download, and the
// unattended run still ends although jobs wait.
#include "shell/ProgramProcess.h"

namespace cvp {
namespace {

TEST_F(ProgramTest, AnOfflineRunLeavesWaitingJobsAndStillEnds) {
    Process setup({"-ini:" + data.string(), "-autoquitwhenidle"}, Env(), dir / "setup.log");
    ASSERT_EQ(setup.Wait(60), 0) << ReadFile(dir / "setup.log");
    {
        SqliteConnection c("seed", DatabaseFile());
        c.Connect();
        c.ExecRaw("insert into servers (ServerID, ServerName, ServerAddr) values (1, 'news', '127.0.0.1')");
        // A job still marked in process by an earlier run.
        c.ExecRaw("insert into queue (JobType, Description, ServerID, WorkgroupID, NewsgroupID, ArticleIndex, "
                  "Bytes, JobParams, Priority, InProcess, OnHold, Error) values ('GETGROUPS', 'Get all newsgroups', "
                  "1, 0, 0, '0', 0, 'ALL', 5, 1, 0, 0)");
    }
    Process p({"-ini:" + data.string(), "-autoquitwhenidle", "-offline"}, Env(), dir / "out.log");
    EXPECT_EQ(p.Wait(60), 0) << ReadFile(dir / "out.log");
    EXPECT_EQ(Column(DatabaseFile(), "select InProcess||'|'||Error from queue"), std::vector<std::string>{"0|0"});
    const std::string errors = ReadFile(data / "ErrorLog.log");
    EXPECT_EQ(Count(errors, "Running with -offline startup parameter"), 1u) << errors;
    EXPECT_EQ(Count(errors, "Connection failure"), 0u) << errors;
}

}  // namespace
}  // namespace cvp
