// Runs the built program: the unattended run, the hand-over to a running
// instance, and an orderly end on SIGTERM.
#include "ProgramProcess.h"

namespace cvp {
namespace {

TEST_F(ProgramTest, UnattendedRunQuitsWhenIdle) {
    // A file the program did not make survives the emptying of the temporary folder.
    fs::create_directories(data / "Temp");
    WriteFile(data / "Temp" / "user.txt", "mine");
    Process p({"-ini:" + data.string(), "-autoquitwhenidle", "-autostart"}, Env(), dir / "out.log");
    ASSERT_TRUE(p.Started());
    EXPECT_EQ(p.Wait(60), 0) << ReadFile(dir / "out.log");
    EXPECT_FALSE(fs::exists(data / "init.dat"));
    auto events = Files(data, "EventLog");
    ASSERT_EQ(events.size(), 1u);
    std::string log = ReadFile(events[0]);
    EXPECT_NE(log.find("Corvane Pro started"), std::string::npos);
    EXPECT_NE(log.find("Shutting down"), std::string::npos);
    ASSERT_TRUE(fs::exists(data / "ErrorLog.log"));
    EXPECT_EQ(ReadFile(data / "ErrorLog.log"), "");
    // No engine chosen: the unattended run takes the embedded database.
    EXPECT_EQ(IniFile(data / "Database.ini").ReadString("Connect", "Engine", ""), "ADS");
    EXPECT_EQ(Column(DatabaseFile(), "select SettingValue from settings where SettingName='DBVersion'"),
              std::vector<std::string>{"108.0"});
    EXPECT_FALSE(fs::exists(data / "bugreport.txt"));
    EXPECT_EQ(ReadFile(data / "Temp" / "user.txt"), "mine");
    EXPECT_TRUE(Files(data / "Temp", "cvp-").empty());  // its private folder is gone
}

TEST_F(ProgramTest, OfflineUnattendedRunQuitsToo) {
    // The manager ends at once with -offline; a stopped manager counts as idle.
    Process p({"-ini:" + data.string(), "-offline", "-autoquitwhenidle", "-getnewheaders", "-schedulercycle:0"}, Env(),
              dir / "out.log");
    EXPECT_EQ(p.Wait(60), 0) << ReadFile(dir / "out.log");
    auto errors = Files(data, "ErrorLog");
    ASSERT_EQ(errors.size(), 1u);
    std::string log = ReadFile(errors[0]);
    EXPECT_NE(log.find("Module: ThreadManager\nSource: Terminated\nRunning with -offline startup parameter"),
              std::string::npos)
        << log;
}

TEST_F(ProgramTest, SecondInstanceHandsOverAnNzbAndSigtermEndsInOrder) {
    // The first instance waits in its quit-when-idle window for a long time.
    std::vector<std::string> env = Env();
    env.back() = "CVP_TEST_IDLE_POLL_MS=600000";
    Process first({"-ini:" + data.string(), "-autoquitwhenidle"}, env, dir / "first.log");
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(WaitForFile(dir / "run" / "corvane-pro.socket")) << ReadFile(dir / "first.log");
    ASSERT_TRUE(WaitForFile(data / "init.dat"));

    WriteFile(dir / "job.NZB", "<nzb/>");
    Process second({(dir / "job.NZB").string()}, Env(), dir / "second.log");
    EXPECT_EQ(second.Wait(20), 0) << ReadFile(dir / "second.log");
    EXPECT_EQ(first.Wait(1), -1);  // the first one still runs

    // A second instance without a file may not share the embedded database:
    // it ends at once and leaves the first one's crash marker alone.
    Process other({"-ini:" + data.string(), "-autoquitwhenidle"}, Env(), dir / "other.log");
    EXPECT_EQ(other.Wait(60), 1) << ReadFile(dir / "other.log");
    EXPECT_NE(ReadFile(dir / "other.log").find("Corvane Pro is already running on this system"), std::string::npos);
    EXPECT_TRUE(fs::exists(data / "init.dat"));
    EXPECT_TRUE(Files(data, "EventLog").empty());

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(30), 0) << ReadFile(dir / "first.log");
    EXPECT_FALSE(fs::exists(data / "init.dat"));
    auto events = Files(data, "EventLog");
    ASSERT_EQ(events.size(), 1u);
    std::string log = ReadFile(events[0]);
    EXPECT_NE(log.find("Termination signal received"), std::string::npos);
    EXPECT_NE(log.find("Session ending"), std::string::npos);
    EXPECT_NE(log.find("NZB file handed over by another instance\n       " + (dir / "job.NZB").string()),
              std::string::npos)
        << log;
}

TEST_F(ProgramTest, CrashMarkerOfAnEarlierRunIsAnsweredAndReplaced) {
    fs::create_directories(data);
    WriteFile(data / "init.dat", "[Startup]\nLastStart=2026-01-01 10:00:00\n");
    Process p({"-ini:" + data.string(), "-autoquitwhenidle"}, Env(), dir / "out.log");
    EXPECT_EQ(p.Wait(60), 0);
    std::string out = ReadFile(dir / "out.log");
    EXPECT_NE(out.find("Would you like to repair your database now?"), std::string::npos) << out;
    EXPECT_NE(out.find("On 2026-01-01 10:00:00, you last launched"), std::string::npos);
    EXPECT_FALSE(fs::exists(data / "init.dat"));
}

}  // namespace
}  // namespace cvp
