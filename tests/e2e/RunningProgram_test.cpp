// The built program run as a user or a scheduler leaves it running, with
// every setting at its default: a scheduled "Exit Program" ends it in order
// without asking; an NZB handed over by a later start while it runs is
// imported (unattended) or reaches its import window; an unattended import
// takes the window's remembered post-processing profile; a logout ends it
// in order during a download, on a display of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "RoadHarness.h"
#include "automation/ScheduleTiming.h"
#include "automation/ScheduledTask.h"
#include "services/Folders.h"
#include "support/NntpTestServer.h"

#define CVP_MAKE_NZB_SCRIPT CVP_TEST_SOURCE_DIR "/../queue/make_nzb.py"
#include "../queue/NzbFixture.h"

namespace cvp {
namespace {

using test::NntpTestArticle;
using test::NntpTestServer;
using test::RoadHarness;

// An X display of the test's own (Xvfb, on a number it picks itself), which
// the test can take away as a logout does.
class PrivateDisplay {
public:
    PrivateDisplay() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Xvfb writes its display number to descriptor 3.
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        char* noEnv[] = {nullptr};
        if (posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), noEnv) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        std::string number;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pid_ > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c[16];
            const ssize_t n = read(fds[0], c, sizeof c);
            if (n <= 0)
                break;
            number.append(c, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') != std::string::npos)
            display_ = ":" + number.substr(0, number.find('\n'));
    }
    ~PrivateDisplay() { Close(); }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    // ":n"; empty when the server did not start.
    const std::string& Name() const { return display_; }
    // Ends the server, as a logout does, and waits until it is gone.
    void Close() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

class RunningProgram : public RoadHarness {
protected:
    // A task of the Scheduler, due a minute ago.
    void AddDueTask(const char* type) {
        ScheduledTask t;
        t.EventType = type;
        t.Days.fill(true);
        t.StartTime = 3;
        t.NextRun = InstantToWall(SystemClockNow() - std::chrono::minutes(1));
        ScheduleStore(*gui).Insert(t);
    }
    // Two files of one part each, by Message-ID.
    fs::path WriteNzb(const std::string& name) {
        const std::vector<test::FileSpec> files = {
            {"p <p@x>", "\"one.bin\" (1/1)", "1700000000", {"alt.test"}, {{"1", "10", name + "one@x"}}},
            {"p <p@x>", "\"two.bin\" (1/1)", "1700000000", {"alt.test"}, {{"1", "10", name + "two@x"}}}};
        return test::WriteNzb(dir, name + ".nzb", files);
    }
    std::vector<std::string> RunEnv(int idlePollMs) const {
        std::vector<std::string> env = Env();
        env.back() = "CVP_TEST_IDLE_POLL_MS=" + std::to_string(idlePollMs);
        return env;
    }
};

// A due "Exit Program" with the default ConfirmOnExit (1) and a job waiting
// in the queue: the running program asks nothing and ends in order, its
// waiting jobs held as every exit holds them.
TEST_P(RunningProgram, AScheduledExitEndsTheProgramWithoutAsking) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddWaitingJob();  // its server (switched off) spares the first-run server dialog
    ASSERT_EQ(IniFile(data / "cvp.ini").ReadString("Shutdown", "ConfirmOnExit", "1"), "1");
    AddDueTask(kTaskExitProgram);
    Process p({"-ini:" + data.string()}, Env(), dir / "exit.log");
    ASSERT_TRUE(p.Started());
    EXPECT_EQ(p.Wait(90), 0) << ReadFile(dir / "exit.log") << ErrorLog();
    EXPECT_FALSE(fs::exists(data / "init.dat"));
    const std::string events = EventLogs();
    EXPECT_NE(events.find("Scheduled task: Exit Program"), std::string::npos) << events;
    EXPECT_NE(events.find("Shutting down"), std::string::npos) << events;
    // The exit held what still waited.
    EXPECT_EQ(One("select count(*) from queue where OnHold=0 and Error=0"), "0");
    EXPECT_EQ(ErrorLog(), "");
}

// An NZB handed over by a later start while an unattended run waits: the
// running program imports it with the window's remembered choices (here:
// queue, held) and ends in order afterwards.
TEST_P(RunningProgram, AnNzbHandedOverToAnUnattendedRunIsImported) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    const int serverID = AddInnServer(1);
    IniFile(data / "cvp.ini").WriteString("NZBImport", "Hold", "1");
    Process first({"-ini:" + data.string(), "-autoquitwhenidle"}, RunEnv(600000), dir / "first.log");
    ASSERT_TRUE(first.Started());
    // Well past its start-up: its threads run and its quit-when-idle window waits.
    ASSERT_TRUE(Within(60, [&] {
        return fs::exists(dir / "run" / "corvane-pro.socket") && fs::exists(data / "init.dat");
    })) << ReadFile(dir / "first.log");
    std::this_thread::sleep_for(std::chrono::seconds(3));

    const fs::path nzb = WriteNzb("late");
    Process second({nzb.string()}, Env(), dir / "second.log");
    EXPECT_EQ(second.Wait(20), 0) << ReadFile(dir / "second.log");
    const std::string imported =
        "select count(*) from wgheaders where WorkgroupID=0 and NewsgroupID=" + std::to_string(serverID);
    EXPECT_TRUE(Within(20, [&] { return One(imported) == "2"; })) << ErrorLog() << ReadFile(dir / "first.log");
    EXPECT_EQ(first.Wait(1), -1);  // still running

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(30), 0) << ReadFile(dir / "first.log");
    const std::string events = EventLogs();
    EXPECT_NE(events.find("NZB file handed over by another instance\n       " + nzb.string()), std::string::npos)
        << events;
    EXPECT_NE(events.find("NZB file imported"), std::string::npos) << events;
    // Queued and held, as the window's defaults say.
    EXPECT_EQ(std::stoi(One("select count(*) from queuedata")) + std::stoi(One("select count(*) from queue")), 2);
    EXPECT_EQ(One("select count(*) from queuedata where OnHold=0") + "/" +
                  One("select count(*) from queue where OnHold=0"),
              "0/0");
    EXPECT_EQ(ErrorLog(), "");
}

// The same to a program a user runs: it takes the file to its import window
// (the window tests look into it) and, nobody answering here, goes on
// running until it is ended in order. The end drops the window unanswered:
// the file the later start was told this run took is named, and the run
// ends with 3.
TEST_P(RunningProgram, AnNzbHandedOverToARunningProgramKeepsItRunning) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddWaitingJob();
    Process first({"-ini:" + data.string()}, Env(), dir / "first.log");
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(Within(60, [&] {
        return fs::exists(dir / "run" / "corvane-pro.socket") && fs::exists(data / "init.dat");
    })) << ReadFile(dir / "first.log");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const fs::path nzb = WriteNzb("shown");
    Process second({nzb.string()}, Env(), dir / "second.log");
    EXPECT_EQ(second.Wait(20), 0) << ReadFile(dir / "second.log");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(first.Wait(1), -1);
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(30), 3) << ReadFile(dir / "first.log");
    const std::string events = EventLogs();
    EXPECT_NE(events.find("NZB file handed over by another instance\n       " + nzb.string()), std::string::npos)
        << events;
    EXPECT_EQ(One("select count(*) from wgheaders"), "0");  // nobody pressed OK
    const std::string errors = ErrorLog();
    EXPECT_NE(errors.find("The NZB file handed over was not imported: the program is ending"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find(nzb.string()), std::string::npos) << errors;
}

// `-autoquitwhenidle file.nzb` with the window's "Remember" ticked for a
// profile: the queued files run a post-processing set copied from it; a
// remembered profile that is gone since gives none.
TEST_P(RunningProgram, AnUnattendedImportTakesTheRememberedProfile) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddWaitingJob();
    // Held, as the imported files are: a waiting job would keep the run from
    // ever being idle.
    gui->ExecRaw("update queue set OnHold=1");
    gui->ExecRaw("insert into ppsetprofiles (Description, Script1, File1, Overwrite) values ('Unpack', 3, 'x.rar', 1)");
    const std::string profile = One("select ProfileID from ppsetprofiles");
    IniFile ini(data / "cvp.ini");
    ini.WriteString("NZBImport", "Hold", "1");  // held: the run ends without downloading
    ini.WriteString("NZBImport", "PPRemember", "1");
    ini.WriteString("NZBImport", "PPLastUsed", profile);
    ASSERT_EQ(Run("remembered", {"-autoquitwhenidle", WriteNzb("pp").string()}, 60), 0)
        << Log("remembered") << ErrorLog();
    ASSERT_EQ(One("select count(*) from ppsets"), "1");
    const std::string set = One("select SetID from ppsets");
    EXPECT_EQ(One("select Script1 from ppsets") + "/" + One("select File1 from ppsets"), "3/x.rar");
    // Every queued file runs that set, whether still a request or a job.
    const std::string requests = One("select count(*) from queuedata where PPSetID=" + set);
    const std::string jobs = One("select count(*) from ppsetitems where SetID=" + set);
    EXPECT_EQ(std::stoi(requests) + std::stoi(jobs), 2) << requests << " requests, " << jobs << " jobs";

    // The profile deleted since: the next import runs none.
    gui->ExecRaw("delete from ppsetprofiles");
    ASSERT_EQ(Run("gone", {"-autoquitwhenidle", WriteNzb("nopp").string()}, 60), 0) << Log("gone") << ErrorLog();
    EXPECT_EQ(One("select count(*) from ppsets"), "1");
    EXPECT_EQ(ErrorLog(), "");
}

// A logout during a download brings three ends at once: SIGTERM, the
// display gone and the news server closing its connections, one of which
// is in the middle of an article. The run ends in order all the same: its
// workers are stopped and joined before anything they use goes (no crash
// report), the end is written (the log files, no crash marker), the parts
// stored before it are kept and the part cut short waits for the next run.
TEST_P(RunningProgram, ALogoutDuringADownloadEndsItInOrder) {
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start (scripts/deps.sh installs it)";
    NntpTestServer server;
    server.AddGroup("alt.binaries.end", 0, 0);
    constexpr int kParts = 4;
    std::vector<test::SegSpec> segments;
    for (int i = 1; i <= kParts; ++i) {
        NntpTestArticle a;
        a.Number = static_cast<std::uint64_t>(i);
        a.MessageID = "<part" + std::to_string(i) + "@end.test>";
        a.Subject = "\"end.bin\" yEnc (" + std::to_string(i) + "/" + std::to_string(kParts) + ")";
        a.Body.clear();
        for (int line = 0; line < 100; ++line)
            a.Body += std::string(78, static_cast<char>('a' + i)) + "\r\n";
        segments.push_back(
            {std::to_string(i), std::to_string(a.Body.size()), a.MessageID.substr(1, a.MessageID.size() - 2)});
        server.AddArticle("alt.binaries.end", a);
    }
    // The last part comes slowly: a connection is in its middle at the end.
    server.SetFault("ARTICLE <PART4@", NntpTestServer::Fault::Trickle, 64, 200);

    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    const fs::path nzb =
        test::WriteNzb(dir, "end.nzb",
                       {{"p <p@x>", "\"end.bin\" yEnc (1/4)", "1700000000", {"alt.binaries.end"}, segments}});
    std::vector<std::string> env = Env();
    for (std::string& e : env)
        if (e.rfind("QT_QPA_PLATFORM=", 0) == 0)
            e = "QT_QPA_PLATFORM=xcb";
    env.push_back("DISPLAY=" + display.Name());
    // The Event Log files of the earlier runs go: this run's end writes its own.
    for (const auto& e : fs::directory_iterator(data))
        if (e.path().filename().string().rfind("EventLog", 0) == 0)
            fs::remove(e.path());
    Process run({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle", nzb.string()}, env, dir / "end.log");
    ASSERT_TRUE(run.Started());
    const std::string stored = "select count(*) from wgparts00 where GotPart=1";
    const auto fetchingLast = [&] {
        const auto c = server.Commands();
        return std::find(c.begin(), c.end(), "ARTICLE <part4@end.test>") != c.end();
    };
    ASSERT_TRUE(Within(120, [&] { return One(stored) == "3" && fetchingLast(); }))
        << ReadFile(dir / "end.log") << ErrorLog() << ::testing::PrintToString(server.Commands());

    display.Close();
    run.Signal(SIGTERM);
    server.DropSessions();
    const int rc = run.Wait(120);
    // The platform's own status for a lost display, or the signal's orderly 0.
    EXPECT_TRUE(rc == 0 || rc == 1) << rc << "\n" << ReadFile(dir / "end.log");
    EXPECT_FALSE(fs::exists(data / "bugreport.txt")) << ReadFile(data / "bugreport.txt");
    EXPECT_FALSE(ReadCrashMarker(data).has_value()) << ReadFile(dir / "end.log");
    EXPECT_NE(EventLogs().find("Shutting down"), std::string::npos) << EventLogs();
    EXPECT_EQ(ErrorLog().find("Threads still running"), std::string::npos) << ErrorLog();
    // The stored parts and their body files are kept; the cut one waits.
    EXPECT_EQ(One(stored), "3");
    std::size_t bodies = 0;
    for (const auto& [name, path] : test::FilesByName(data / "Bodies"))
        bodies += path.extension() == ".cvb";
    EXPECT_EQ(bodies, 3u) << ::testing::PrintToString(test::FilesByName(data / "Bodies"));
    EXPECT_EQ(Column("select JobParams from queue where Error=0"), std::vector<std::string>{"<part4@end.test>"})
        << ::testing::PrintToString(Column("select JobParams, ErrCondition from queue"));
}

INSTANTIATE_TEST_SUITE_P(Engines, RunningProgram, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
