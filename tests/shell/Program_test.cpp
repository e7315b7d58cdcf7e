// Runs the built program: the unattended run, the hand-over to a running
// instance, and an orderly end on SIGTERM.
#include "ProgramProcess.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>
#include <thread>

#include "core/base/ThreadControl.h"
#include "shell/SingleInstance.h"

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
    // The data folder has no news server: the header request could not be
    // made, which the run says and its status tells.
    Process p({"-ini:" + data.string(), "-offline", "-autoquitwhenidle", "-getnewheaders", "-schedulercycle:0"}, Env(),
              dir / "out.log");
    EXPECT_EQ(p.Wait(60), 3) << ReadFile(dir / "out.log");
    auto errors = Files(data, "ErrorLog");
    ASSERT_EQ(errors.size(), 1u);
    std::string log = ReadFile(errors[0]);
    EXPECT_NE(log.find("Module: ThreadManager\nSource: Terminated\nRunning with -offline startup parameter"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("There is no news server: no new headers can be fetched"), std::string::npos) << log;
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
    // The file it took holds no <file>: not imported, which its status says.
    EXPECT_EQ(first.Wait(30), kExitRunFailures) << ReadFile(dir / "first.log");
    EXPECT_FALSE(fs::exists(data / "init.dat"));
    auto events = Files(data, "EventLog");
    ASSERT_EQ(events.size(), 1u);
    std::string log = ReadFile(events[0]);
    EXPECT_NE(log.find("Termination signal received"), std::string::npos);
    EXPECT_NE(log.find("Session ending"), std::string::npos);
    EXPECT_NE(log.find("NZB file handed over by another instance\n       " + (dir / "job.NZB").string()),
              std::string::npos)
        << log;
    const std::string errors = ReadFile(data / "ErrorLog.log");
    EXPECT_NE(errors.find("Unable to import the NZB file"), std::string::npos) << errors;
    EXPECT_NE(errors.find("the NZB holds no <file> element"), std::string::npos) << errors;
}

// A start that names its data folder hands its NZB only to an instance of
// that folder: an instance of another folder would queue it with its own
// servers into its own folders. The later start says so and fails; the
// same folder, however written, takes it.
TEST_F(ProgramTest, AnNzbGoesOnlyToAnInstanceOfTheSameDataFolder) {
    std::vector<std::string> env = Env();
    env.back() = "CVP_TEST_IDLE_POLL_MS=600000";
    Process first({"-ini:" + data.string(), "-autoquitwhenidle"}, env, dir / "first.log");
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(WaitForFile(dir / "run" / "corvane-pro.socket")) << ReadFile(dir / "first.log");
    ASSERT_TRUE(WaitForFile(data / "init.dat"));

    WriteFile(dir / "other.nzb", "<nzb/>");
    const fs::path other = dir / "other-data";
    Process refused({"-ini:" + other.string(), "-autoquitwhenidle", (dir / "other.nzb").string()}, Env(),
                    dir / "refused.log");
    EXPECT_EQ(refused.Wait(30), 1) << ReadFile(dir / "refused.log");
    const std::string out = ReadFile(dir / "refused.log");
    EXPECT_NE(out.find("The NZB file was not handed over"), std::string::npos) << out;
    EXPECT_NE(out.find("it runs on another data folder"), std::string::npos) << out;
    EXPECT_NE(out.find((dir / "other.nzb").string()), std::string::npos) << out;

    WriteFile(dir / "same.nzb", "<nzb/>");
    Process same({"-ini:" + (dir / "." / data.filename() / "").string(), (dir / "same.nzb").string()}, Env(),
                 dir / "same.log");
    EXPECT_EQ(same.Wait(30), 0) << ReadFile(dir / "same.log");

    first.Signal(SIGTERM);
    // It took same.nzb, which holds no <file>: not imported.
    EXPECT_EQ(first.Wait(30), kExitRunFailures) << ReadFile(dir / "first.log");
    auto events = Files(data, "EventLog");
    ASSERT_EQ(events.size(), 1u);
    const std::string log = ReadFile(events[0]);
    EXPECT_NE(log.find("NZB file handed over by another instance\n       " + (dir / "same.nzb").string()),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("other.nzb"), std::string::npos) << log;
}

TEST_F(ProgramTest, CrashMarkerOfAnEarlierRunIsNotedAndReplaced) {
    fs::create_directories(data);
    WriteFile(data / "init.dat", "[Startup]\nLastStart=2026-01-01 10:00:00\n");
    Process p({"-ini:" + data.string(), "-autoquitwhenidle"}, Env(), dir / "out.log");
    EXPECT_EQ(p.Wait(60), 0);
    auto events = Files(data, "EventLog");
    ASSERT_EQ(events.size(), 1u);
    const std::string log = ReadFile(events[0]);
    EXPECT_NE(log.find("The last run was terminated abnormally\n       It was started on 2026-01-01 10:00:00"),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(data / "init.dat"));
}

TEST_F(ProgramTest, SigintEndsInOrderLikeSigterm) {
    std::vector<std::string> env = Env();
    env.back() = "CVP_TEST_IDLE_POLL_MS=600000";
    Process p({"-ini:" + data.string(), "-autoquitwhenidle"}, env, dir / "out.log");
    ASSERT_TRUE(WaitForFile(data / "init.dat", 60)) << ReadFile(dir / "out.log");
    ASSERT_TRUE(WaitForFile(dir / "run" / "corvane-pro.socket"));
    p.Signal(SIGINT);
    EXPECT_EQ(p.Wait(30), 0) << ReadFile(dir / "out.log");
    EXPECT_FALSE(fs::exists(data / "init.dat"));
    auto events = Files(data, "EventLog");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(ReadFile(events[0]).find("Termination signal received"), std::string::npos);
}

TEST_F(ProgramTest, SystemPriorityIsApplied) {
    // The program starts at the nice value of the runner (which may itself
    // run under nice): the level set is one whose nice value differs from
    // that one, so that seeing it shows the program's own change. Raising a
    // nice value is always allowed; lowering it only with the right to.
    errno = 0;
    const int inherited = getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    const auto allowed = [](int value) {
        bool ok = false;
        // On a thread of its own: the test's threads keep their nice value.
        std::thread([&] { ok = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), value) == 0; }).join();
        return ok;
    };
    struct Level {
        const char* setting;
        int nice;
    };
    std::optional<Level> chosen;
    for (Level l : {Level{"1", 10}, Level{"0", 19}, Level{"2", 0}})  // below normal, idle, normal
        if (l.nice != inherited && allowed(l.nice)) {
            chosen = l;
            break;
        }
    if (!chosen)
        GTEST_SKIP() << "no priority level other than nice " << inherited << " may be set here";
    fs::create_directories(data);
    IniFile(data / "cvp.ini").WriteString("System", "Priority", chosen->setting);
    std::vector<std::string> env = Env();
    env.back() = "CVP_TEST_IDLE_POLL_MS=600000";
    Process p({"-ini:" + data.string(), "-autoquitwhenidle"}, env, dir / "out.log");
    ASSERT_TRUE(p.Started());
    // The nice value of the process's main thread (field 19 of its stat line).
    auto nice = [&]() -> int {
        std::string stat = ReadFile("/proc/" + std::to_string(p.Pid()) + "/stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos)
            return -100;
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 19 && rest >> field; ++i) {
        }
        return std::atoi(field.c_str());
    };
    bool seen = false;
    for (int i = 0; i < 600 && !seen; ++i) {
        seen = nice() == chosen->nice;
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(seen) << "nice " << nice() << ", started at " << inherited << ", level " << chosen->setting << "\n"
                      << ReadFile(dir / "out.log");
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(30), 0);
}

TEST_F(ProgramTest, AMissingNzbFileIsToldNotDropped) {
    // The first instance: told; an unattended run that was asked to
    // download an NZB it cannot read ends with a failure.
    Process p({"-ini:" + data.string(), "-autoquitwhenidle", (dir / "gone.nzb").string()}, Env(), dir / "out.log");
    EXPECT_EQ(p.Wait(60), 1) << ReadFile(dir / "out.log");
    const std::string out = ReadFile(dir / "out.log");
    EXPECT_NE(out.find("NZB file not found"), std::string::npos) << out;
    EXPECT_NE(out.find((dir / "gone.nzb").string()), std::string::npos);

    // A later instance: told there instead of handing over a path the
    // running one would drop.
    std::vector<std::string> env = Env();
    env.back() = "CVP_TEST_IDLE_POLL_MS=600000";
    Process first({"-ini:" + data.string(), "-autoquitwhenidle"}, env, dir / "first.log");
    ASSERT_TRUE(WaitForFile(dir / "run" / "corvane-pro.socket")) << ReadFile(dir / "first.log");
    Process second({"-autoquitwhenidle", (dir / "gone.NZB").string()}, Env(), dir / "second.log");
    EXPECT_EQ(second.Wait(20), 1) << ReadFile(dir / "second.log");
    EXPECT_NE(ReadFile(dir / "second.log").find("NZB file not found"), std::string::npos);
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(30), 0);
}

// A cvp.ini far larger than any the program writes (read key by key, it
// once took minutes to start and quit): refused with its name and size,
// left as it is, and the start ends with the start-up failure status.
TEST_F(ProgramTest, AnOversizedIniFileIsRefusedAtStart) {
    fs::create_directories(data);
    const std::string big = "[Folders]\nTempFolder=/mine\n;" + std::string(IniFile::kMaxFileSize + 1000, 'x') + "\n";
    WriteFile(data / "cvp.ini", big);
    Process p({"-ini:" + data.string(), "-autoquitwhenidle"}, Env(), dir / "out.log");
    EXPECT_EQ(p.Wait(60), 1) << ReadFile(dir / "out.log");
    const std::string out = ReadFile(dir / "out.log");
    EXPECT_NE(out.find("A settings file is too large"), std::string::npos) << out;
    EXPECT_NE(out.find((data / "cvp.ini").string() + " is 9 MiB; an INI file of more than 8 MiB is not read"),
              std::string::npos)
        << out;
    EXPECT_EQ(fs::file_size(data / "cvp.ini"), big.size());
    EXPECT_FALSE(fs::exists(data / "Data"));  // nothing was started
}

// One file the NZB import takes into Imported Messages.
constexpr const char* kOneFileNzb =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n"
    " <file poster=\"p &lt;p@x&gt;\" date=\"1700000000\" subject=\"&quot;one.bin&quot; (1/1)\">\n"
    "  <groups><group>alt.test</group></groups>\n"
    "  <segments><segment bytes=\"10\" number=\"1\">one@x</segment></segments>\n"
    " </file>\n"
    "</nzb>\n";

// The lock is held and nobody takes the file: the later start says so and
// fails instead of ending as if it had been handed over.
TEST_F(ProgramTest, AnNzbNobodyTakesIsToldAndTheStartFails) {
    InstanceLock running;
    ASSERT_TRUE(running.Acquire(LockFilePath(dir / "run")));
    WriteFile(dir / "job.nzb", kOneFileNzb);
    std::vector<std::string> env = Env();
    env.push_back("CVP_TEST_HANDOVER_WAIT_MS=300");
    Process second({"-autoquitwhenidle", (dir / "job.nzb").string()}, env, dir / "second.log");
    EXPECT_EQ(second.Wait(30), 1) << ReadFile(dir / "second.log");
    const std::string out = ReadFile(dir / "second.log");
    EXPECT_NE(out.find("The NZB file was not handed over"), std::string::npos) << out;
    EXPECT_NE(out.find("it does not listen for files handed over"), std::string::npos) << out;
    EXPECT_NE(out.find((dir / "job.nzb").string()), std::string::npos) << out;
}

// The running instance is ending (it answers so on its socket): the later
// start asks again until it has gone, then starts in its place and imports
// the NZB itself.
TEST_F(ProgramTest, AnNzbForAnEndingInstanceIsImportedByTheNextStart) {
    auto running = std::make_unique<InstanceLock>();
    ASSERT_TRUE(running->Acquire(LockFilePath(dir / "run")));
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string socketPath = HandOverSocketPath(dir / "run").string();
    const SocketAddressPath address(socketPath);
    ASSERT_LT(address.Path().size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, address.Path().c_str(), address.Path().size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    const timeval patience{60, 0};  // a start that never comes fails the test, not hangs it
    setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);

    fs::create_directories(data);
    IniFile(data / "cvp.ini").WriteString("NZBImport", "Queue", "0");
    WriteFile(dir / "job.nzb", kOneFileNzb);
    Process second({"-ini:" + data.string(), "-autoquitwhenidle", (dir / "job.nzb").string()}, Env(),
                   dir / "second.log");
    // Its first try: "ending".
    const int fd = accept(listener, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    std::string got;
    char c = 0;
    while (HandOverMessageLength(got) == 0 && recv(fd, &c, 1, 0) == 1)
        got += c;
    ASSERT_FALSE(got.empty());
    got.pop_back();  // the last zero byte
    EXPECT_EQ(AcceptHandOver(got), (dir / "job.nzb").string());
    // Named with its data folder, which only an instance of that folder takes.
    EXPECT_TRUE(SameDataFolder(HandOverDataFolder(got), data)) << got;
    const char endingReply = static_cast<char>(HandOverReply::Ending);
    send(fd, &endingReply, 1, MSG_NOSIGNAL);
    close(fd);
    // Then it has ended.
    close(listener);
    fs::remove(socketPath);
    running.reset();

    EXPECT_EQ(second.Wait(60), 0) << ReadFile(dir / "second.log");
    auto events = Files(data, "EventLog");
    ASSERT_EQ(events.size(), 1u) << ReadFile(dir / "second.log");
    const std::string log = ReadFile(events[0]);
    EXPECT_NE(log.find("NZB file imported"), std::string::npos) << log;
    EXPECT_EQ(Column(DatabaseFile(), "select count(*) from wgheaders"), std::vector<std::string>{"1"});
}

TEST_F(ProgramTest, NoRuntimeFolderIsReportedInTheErrorLog) {
    WriteFile(dir / "notadir", "x");
    std::vector<std::string> env = Env();
    env[1] = "XDG_RUNTIME_DIR=" + (dir / "missing").string();
    env.push_back("TMPDIR=" + (dir / "notadir").string());
    Process p({"-ini:" + data.string(), "-autoquitwhenidle"}, env, dir / "out.log");
    EXPECT_EQ(p.Wait(60), 0) << ReadFile(dir / "out.log");
    const std::string log = ReadFile(data / "ErrorLog.log");
    EXPECT_NE(log.find("Source: Single instance\nNo private runtime folder"), std::string::npos) << log;
}

}  // namespace
}  // namespace cvp
