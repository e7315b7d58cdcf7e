#include "shell/CrashHandler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace cvp {
namespace {

using test::ReadFile;
using test::TempDir;

TEST(CrashHandlerTest, CrashWritesABacktraceAndStillEndsByTheSignal) {
    TempDir dir;
    for (int sig : {SIGSEGV, SIGABRT}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            InstallCrashHandler(dir / "bugreport.txt");
            raise(sig);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << sig;
        EXPECT_EQ(WTERMSIG(status), sig);
    }
    std::string report = ReadFile(dir / "bugreport.txt");
    EXPECT_NE(report.find("Signal: 11 (SIGSEGV)"), std::string::npos) << report;
    EXPECT_NE(report.find("Signal: 6 (SIGABRT)"), std::string::npos);
    EXPECT_NE(report.find("Backtrace:\n"), std::string::npos);
    EXPECT_NE(report.find("shell_tests"), std::string::npos);  // frames name the program
}

TEST(CrashHandlerTest, TerminationSignalsArriveThroughThePipe) {
    int fd = InstallTerminationPipe();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(InstallTerminationPipe(), fd);
    raise(SIGTERM);
    // Waits before the main window exists end on it.
    EXPECT_TRUE(TerminationSignalled());
    raise(SIGHUP);
    raise(SIGINT);  // Ctrl+C in a terminal: an orderly end too
    unsigned char got[4] = {};
    ASSERT_EQ(read(fd, got, sizeof got), 3);
    EXPECT_EQ(got[0], SIGTERM);
    EXPECT_EQ(got[1], SIGHUP);
    EXPECT_EQ(got[2], SIGINT);
}

}  // namespace
}  // namespace cvp
