// The embedded database locked by another program while an unattended run
// asks for new headers. A busy database is waited for, not a reason to end
// a thread or to drop the command line's requests: the run waits, named
// once in the Error Log, and goes on when the lock is gone (the headers are
// fetched, exit 0). Locked for longer than cvp.ini lets it wait, the run
// gives up with the status of a lost database, and no thread ended.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "../attachments/YencTestUtil.h"
#include "RoadHarness.h"
#include "core/base/ThreadControl.h"
#include "support/NntpTestServer.h"

#define CVP_MAKE_NZB_SCRIPT CVP_TEST_SOURCE_DIR "/../queue/make_nzb.py"
#include "../queue/NzbFixture.h"

namespace cvp {
namespace {

using test::NntpTestServer;
using test::RoadHarness;

constexpr const char* kGroup = "alt.test.busy";

class BusyDatabaseRoad : public RoadHarness {
protected:
    // Another program's write transaction on the database file.
    std::unique_ptr<SqliteConnection> Lock() {
        auto c = std::make_unique<SqliteConnection>("lock", data / "Data" / "Corvane.add");
        c->Connect();
        c->ExecRaw("BEGIN EXCLUSIVE");
        return c;
    }
    // The program's lock waits shortened, as a test may.
    static std::vector<std::string> BusyEnv() { return {"CVP_TEST_DB_BUSY_MS=300"}; }
    // `name` as one yEnc article of 5000 bytes (number `number`) on
    // `server`; its bytes.
    static std::string PostFile(NntpTestServer& server, const std::string& name, std::uint64_t number,
                                std::uint32_t seed) {
        const std::string bytes = test::RandomBytes(5000, seed);
        test::NntpTestArticle a;
        a.Number = number;
        a.MessageID = "<" + name + "@busy.test>";
        a.Subject = "busy - \"" + name + "\" yEnc (1/1)";
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08lx",
                      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
        a.Body = "=ybegin line=128 size=5000 name=" + name + "\r\n" + test::YencEncode(bytes) +
                 "=yend size=5000 crc32=" + crc + "\r\n";
        server.AddArticle(kGroup, a);
        return bytes;
    }
    // That file's NZB.
    fs::path FileNzb(const std::string& name) {
        return test::WriteNzb(dir, name + ".nzb",
                              {{"p <p@busy.test>",
                                "busy - \"" + name + "\" yEnc (1/1)",
                                "1700000000",
                                {kGroup},
                                {{"1", "5000", name + "@busy.test"}}}});
    }
    // The data folder with the scripted server's row and its groups; NZB
    // files are saved into `saves`, and the database is asked again every
    // second.
    void PrepareForNzbs(NntpTestServer& server) {
        ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
        ASSERT_GT(AddScriptedServer(server.Port()), 0);
        ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
        IniFile ini(data / "cvp.ini");
        ini.WriteString("NZBImport", "SaveDir", saves.string());
        ini.WriteString("Database", "RetrySeconds", "1");
        ini.WriteString("Database", "RetryMaxSeconds", "1");
    }
    // Whether the thread `tid` of `pid` sleeps (as a lock wait's steps do).
    static bool Asleep(pid_t pid, pid_t tid) {
        return ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/wchan") ==
               "hrtimer_nanosleep";
    }
    // Whether this system tells where a thread waits: one of this process's
    // own, asleep.
    static bool SleepsAreSeen() {
        std::atomic<pid_t> tid{0};
        std::atomic<bool> done{false};
        std::thread sleeper([&] {
            tid = static_cast<pid_t>(syscall(SYS_gettid));
            while (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        bool seen = false;
        for (int i = 0; i < 200 && !seen; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            seen = tid != 0 && Asleep(getpid(), tid);
        }
        done = true;
        sleeper.join();
        return seen;
    }
    void ExpectNoThreadEnded(const std::string& log) const {
        EXPECT_EQ(log.find("Abnormal"), std::string::npos) << log;
        EXPECT_EQ(log.find("possible corruption detected"), std::string::npos) << log;
        EXPECT_EQ(EventLogs().find("Repair"), std::string::npos) << EventLogs();
    }
};

TEST_P(BusyDatabaseRoad, ALockedDatabaseIsWaitedForAndTheRequestsAreKept) {
    NntpTestServer server;
    server.AddGroup(kGroup, 1, 3);
    for (std::uint64_t n = 1; n <= 3; ++n) {
        test::NntpTestArticle a;
        a.Number = n;
        a.MessageID = "<busy" + std::to_string(n) + "@busy.test>";
        a.Subject = "busy " + std::to_string(n);
        server.AddArticle(kGroup, a);
    }
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    ASSERT_GT(AddScriptedServer(server.Port()), 0);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
    ASSERT_GT(AddWorkgroup("Busy", {kGroup}, "Scripted"), 0);
    IniFile ini(data / "cvp.ini");
    ini.WriteString("Database", "RetrySeconds", "1");
    ini.WriteString("Database", "RetryMaxSeconds", "1");
    const auto xovers = [&] {
        const auto c = server.Commands();
        return std::count_if(c.begin(), c.end(), [](const std::string& l) { return l.rfind("XOVER", 0) == 0; });
    };

    // Locked for the whole run: it waits 3 s, then gives up. No thread ended.
    ini.WriteString("Database", "GiveUpSeconds", "3");
    {
        auto lock = Lock();
        ASSERT_EQ(Run("locked", {"-getnewheaders", "-autostart", "-autoquitwhenidle"}, 120, BusyEnv()),
                  kExitDatabaseLost)
            << Log("locked") << ErrorLog();
        lock->ExecRaw("ROLLBACK");
    }
    const std::string log = ErrorLog();
    EXPECT_EQ(Occurrences(log, "The database is locked by another program; waiting until it is free"), 1u) << log;
    EXPECT_NE(log.find("The database did not come back within 3 s"), std::string::npos) << log;
    ExpectNoThreadEnded(log);
    EXPECT_EQ(xovers(), 0);

    // Locked while the run starts, free a while later: the run waits and
    // then does what it was asked. (The checks hold however much of its
    // start the lock outlasts: the part above shows the wait itself.)
    fs::remove(data / "ErrorLog.log");
    ini.WriteString("Database", "GiveUpSeconds", "120");
    {
        auto lock = Lock();
        std::vector<std::string> env = Env();
        env.push_back(BusyEnv().front());
        Process run({"-ini:" + data.string(), "-getnewheaders", "-autostart", "-autoquitwhenidle"}, env,
                    dir / "freed.log");
        ASSERT_TRUE(run.Started());
        // Past its start-up, its threads at work on the locked database.
        ASSERT_TRUE(Within(60, [&] { return fs::exists(data / "init.dat"); })) << ReadFile(dir / "freed.log");
        std::this_thread::sleep_for(std::chrono::seconds(3));
        lock->ExecRaw("ROLLBACK");
        EXPECT_EQ(run.Wait(120), 0) << ReadFile(dir / "freed.log") << ErrorLog();
    }
    ExpectNoThreadEnded(ErrorLog());
    EXPECT_LE(Occurrences(ErrorLog(), "The database is locked by another program"), 1u) << ErrorLog();
    EXPECT_GE(xovers(), 1);
    EXPECT_EQ(One("select count(*) from wgheaders where Subject like 'busy %'"), "3");
    EXPECT_EQ(One("select count(*) from queue"), "0");
}

// The NZB named on the command line waits for a locked database as the
// other requests of the command line do: it is imported once the lock is
// gone, and its file saved (exit 0); locked for longer than the run may
// wait, the run says that the file was not imported, and fails (exit 1).
TEST_P(BusyDatabaseRoad, TheCommandLinesNzbWaitsForALockedDatabase) {
    NntpTestServer server;
    server.AddGroup(kGroup, 1, 1);
    const std::string bytes = PostFile(server, "busy.bin", 1, 7);
    ASSERT_NO_FATAL_FAILURE(PrepareForNzbs(server));
    IniFile ini(data / "cvp.ini");
    const fs::path nzb = FileNzb("busy.bin");

    // Locked for the whole run: the file waits 3 s, then the run says that
    // it was not imported.
    fs::remove(data / "ErrorLog.log");
    ini.WriteString("Database", "GiveUpSeconds", "3");
    {
        auto lock = Lock();
        EXPECT_EQ(Run("locked", {"-autostart", "-autoquitwhenidle", nzb.string()}, 120, BusyEnv()), 1)
            << Log("locked") << ErrorLog();
        lock->ExecRaw("ROLLBACK");
    }
    std::string log = ErrorLog();
    EXPECT_EQ(log.find("Unable to import the NZB file"), std::string::npos) << log;
    EXPECT_TRUE(log.find("The database did not come back in time") != std::string::npos ||
                log.find("The NZB file was not imported: the database did not come back") != std::string::npos)
        << log;
    EXPECT_NE(EventLogs().find("The database is out of reach; the request waits for it"), std::string::npos)
        << EventLogs();
    ExpectNoThreadEnded(log);
    EXPECT_EQ(One("select count(*) from queue"), "0");
    EXPECT_FALSE(fs::exists(saves / "busy.bin"));

    // Locked while the run starts, free a while later: imported and saved.
    fs::remove(data / "ErrorLog.log");
    ini.WriteString("Database", "GiveUpSeconds", "120");
    {
        auto lock = Lock();
        std::vector<std::string> env = Env();
        env.push_back(BusyEnv().front());
        Process run({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle", nzb.string()}, env, dir / "freed.log");
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(Within(60, [&] { return fs::exists(data / "init.dat"); })) << ReadFile(dir / "freed.log");
        std::this_thread::sleep_for(std::chrono::seconds(3));
        lock->ExecRaw("ROLLBACK");
        EXPECT_EQ(run.Wait(120), 0) << ReadFile(dir / "freed.log") << ErrorLog();
    }
    log = ErrorLog();
    EXPECT_EQ(log.find("Unable to import the NZB file"), std::string::npos) << log;
    ExpectNoThreadEnded(log);
    EXPECT_EQ(ReadFile(saves / "busy.bin"), bytes);
    EXPECT_EQ(One("select count(*) from queue"), "0");
}

// A run ended while its threads wait for the lock another program holds:
// by a scheduler's SIGTERM, or Ctrl-C in the terminal of a user's run. Each
// thread's wait would last its whole time-out (the program's own, half a
// minute): the run ends within a few seconds instead, the unattended one
// with the status of a lost database, and the next run, the lock gone, does
// the work.
TEST_P(BusyDatabaseRoad, ARunEndedWhileItWaitsForALockedDatabaseEndsAtOnce) {
    NntpTestServer server;
    server.AddGroup(kGroup, 1, 1);
    const std::string bytes = PostFile(server, "busy.bin", 1, 7);
    ASSERT_NO_FATAL_FAILURE(PrepareForNzbs(server));
    IniFile(data / "cvp.ini").WriteString("Database", "GiveUpSeconds", "600");
    const fs::path nzb = FileNzb("busy.bin");
    // Its job waits, held by a run ended while the article was on its way.
    server.SetFault("ARTICLE <BUSY.BIN@", NntpTestServer::Fault::Stall);
    {
        Process cut({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle", nzb.string()}, Env(), dir / "cut.log");
        ASSERT_TRUE(cut.Started());
        const auto asked = [&] {
            const auto c = server.Commands();
            return std::count(c.begin(), c.end(), "ARTICLE <busy.bin@busy.test>");
        };
        ASSERT_TRUE(Within(60, [&] { return asked() > 0; })) << ReadFile(dir / "cut.log");
        cut.Signal(SIGTERM);
        ASSERT_EQ(cut.Wait(60), 0) << ReadFile(dir / "cut.log");
    }
    ASSERT_EQ(One("select HoldReason from queue"), "Application Shutdown");
    server.ClearFaults();
    // The moment of the signal: while the start's own request waits for the
    // lock (before any thread runs; the main thread asleep in the wait), or
    // once the threads wait for it.
    enum class When { StartWaits, ThreadsWait };
    struct Row {
        const char* Name;
        std::vector<std::string> Args;
        When At;
        int Signal;
        int Status;
    };
    const Row rows[] = {
        {"unattended, its start waiting",
         {"-autostart", "-autoquitwhenidle"},
         When::StartWaits,
         SIGTERM,
         kExitDatabaseLost},
        {"unattended, its threads waiting",
         {"-autostart", "-autoquitwhenidle"},
         When::ThreadsWait,
         SIGTERM,
         kExitDatabaseLost},
        {"with a user", {"-autostart"}, When::ThreadsWait, SIGINT, 0},
    };
    const bool waitsSeen = SleepsAreSeen();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        if (r.At == When::StartWaits && !waitsSeen)
            continue;  // this system does not say where a thread waits
        fs::remove(data / "init.dat");
        auto lock = Lock();
        std::vector<std::string> args{"-ini:" + data.string()};
        args.insert(args.end(), r.Args.begin(), r.Args.end());
        Process run(args, Env(), dir / "ended.log");
        ASSERT_TRUE(run.Started());
        if (r.At == When::StartWaits) {
            ASSERT_TRUE(Within(60, [&] { return fs::exists(data / "init.dat") && Asleep(run.Pid(), run.Pid()); }))
                << ReadFile(dir / "ended.log");
            ASSERT_FALSE(test::ThreadRuns(run.Pid(), "TThreadManager"));
        } else {
            // Past its start, its threads' first statements waiting.
            ASSERT_TRUE(Within(60, [&] { return test::ThreadRuns(run.Pid(), "TThreadManager"); }))
                << ReadFile(dir / "ended.log");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        run.Signal(r.Signal);
        const int status = run.Wait(15);
        EXPECT_EQ(status, r.Status) << ReadFile(dir / "ended.log") << ErrorLog();
        if (status == -1)
            run.Wait(60);  // the faulty end: a statement's whole time-out
        lock->ExecRaw("ROLLBACK");
        ExpectNoThreadEnded(ErrorLog());
        EXPECT_FALSE(fs::exists(data / "init.dat"));
        EXPECT_EQ(One("select HoldReason from queue"), "Application Shutdown");
    }
    fs::remove(data / "ErrorLog.log");
    EXPECT_EQ(Run("after", {"-autostart", "-autoquitwhenidle"}, 120), 0) << Log("after") << ErrorLog();
    EXPECT_EQ(ReadFile(saves / "busy.bin"), bytes);
    EXPECT_EQ(One("select count(*) from queue"), "0");
}

// An NZB handed over by a later start while the run downloads its own (its
// article held back by the server), and the database locked by another
// program just then: the import waits for the lock as the command line's
// does, and both files are saved before the run ends (exit 0).
TEST_P(BusyDatabaseRoad, AnNzbHandedOverWaitsForALockedDatabase) {
    NntpTestServer server;
    server.AddGroup(kGroup, 1, 2);
    const std::string own = PostFile(server, "own.bin", 1, 11), handed = PostFile(server, "handed.bin", 2, 12);
    ASSERT_NO_FATAL_FAILURE(PrepareForNzbs(server));
    server.SetFault("ARTICLE <OWN.BIN@", NntpTestServer::Fault::Delay, 0, 120000);
    std::vector<std::string> env = Env();
    env.push_back(BusyEnv().front());
    Process first({"-ini:" + data.string(), "-autostart", "-autoquitwhenidle", FileNzb("own.bin").string()}, env,
                  dir / "first.log");
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(Within(60, [&] {
        const auto c = server.Commands();
        return std::find(c.begin(), c.end(), "ARTICLE <own.bin@busy.test>") != c.end();
    })) << ReadFile(dir / "first.log");
    {
        auto lock = Lock();
        Process second({"-ini:" + data.string(), FileNzb("handed.bin").string()}, Env(), dir / "second.log");
        EXPECT_EQ(second.Wait(60), 0) << ReadFile(dir / "second.log");
        lock->ExecRaw("ROLLBACK");
    }
    server.ClearFaults();
    EXPECT_EQ(first.Wait(120), 0) << ReadFile(dir / "first.log") << ErrorLog() << EventLogs();
    const std::string log = ErrorLog();
    EXPECT_EQ(log.find("Unable to import the NZB file"), std::string::npos) << log;
    EXPECT_NE(EventLogs().find("The database is out of reach; the request waits for it"), std::string::npos)
        << EventLogs();
    ExpectNoThreadEnded(log);
    EXPECT_EQ(ReadFile(saves / "own.bin"), own);
    EXPECT_EQ(ReadFile(saves / "handed.bin"), handed);
    EXPECT_EQ(One("select count(*) from queue"), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, BusyDatabaseRoad, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
