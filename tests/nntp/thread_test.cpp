// The parser thread: its cycles, counters, switches and WGInProcess.dat.
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ParserDb.h"
#include "core/db/DMADS.h"
#include "core/db/MariaDbConnection.h"
#include "core/db/SqliteConnection.h"
#include "services/DatabaseTrouble.h"
#include "support/StopAtWait.h"

namespace cvp::test {
namespace {

class ParserThreadTest : public ParserDbTest {
protected:
    std::vector<std::string> DataLines(const std::string& name) {
        std::ifstream in(data.Path() / name);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
            out.push_back(l);
        }
        return out;
    }
    bool Contains(const std::string& text) {
        for (const auto& p : panel)
            if (p.find(text) != std::string::npos)
                return true;
        return false;
    }
    template <typename Pred>
    bool WaitUntil(Pred pred, int ms = 15000) {
        for (int i = 0; i < ms / 10; ++i) {
            if (pred())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    SpoolRec Rec(int n) {
        SpoolRec r;
        r.index = std::to_string(n);
        r.id = "<t" + std::to_string(n) + "@x.com>";
        r.subject = "thread " + std::to_string(n);
        return r;
    }
};

TEST_P(ParserThreadTest, NoParseStopsAtOnceAndKeepsPendingWorkgroups) {
    std::ofstream(data.Path() / "WGInProcess.dat") << "12\r\n7\r\nnot a number\r\n";
    WriteSpool("NG12-1-1.hdr", SpoolText({Rec(1)}));
    NewParser(/*disabled=*/true);
    parser->Start();
    parser->Join();
    EXPECT_EQ(control.HeaderParserStatus.Get(), "STOPPED");
    EXPECT_FALSE(control.HeaderParserRunning);
    EXPECT_EQ(parser->Status.Get(), "Idle");
    EXPECT_EQ(DataLines("WGInProcess.dat"), (std::vector<std::string>{"12", "7"}));
    EXPECT_TRUE(SpoolExists("NG12-1-1.hdr"));
    EXPECT_EQ(Count("wgheaders"), 0);
    EXPECT_TRUE(errors.empty());
}

TEST_P(ParserThreadTest, FileCountersRunAcrossTheCycle) {
    for (int i = 1; i <= 3; ++i)
        WriteSpool("NG12-" + std::to_string(i) + "-" + std::to_string(i) + ".hdr", SpoolText({Rec(i)}));
    // A file that arrives during the cycle raises m at the next file.
    onPanel = [this](const std::string& text) {
        if (text == "(2/3) Loading profiles")
            WriteSpool("NG12-9-9.hdr", SpoolText({Rec(9)}));
    };
    ASSERT_TRUE(parser->RunCycle(false));
    EXPECT_TRUE(Contains("(1/3) a.b.t: Loading incomplete headers")) << ::testing::PrintToString(panel);
    EXPECT_TRUE(Contains("(2/3) a.b.t: Storing 2/2 headers"));
    EXPECT_TRUE(Contains("(3/4) a.b.t: Updating subscription"));
    EXPECT_EQ(Count("wgheaders"), 3);
    // The next cycle goes on counting; an idle cycle resets it.
    ASSERT_TRUE(parser->RunCycle(false));
    EXPECT_TRUE(Contains("(4/4) a.b.t: Updating subscription"));
    EXPECT_EQ(parser->Passes().Pending, std::vector<std::string>{"1"});
    ASSERT_TRUE(parser->RunCycle(false));
    EXPECT_EQ(parser->FilesExpected, 0);
    EXPECT_TRUE(parser->Passes().Pending.empty());
    EXPECT_EQ(panel.back(), "0|");
    EXPECT_EQ(control.HeaderParserStatus.Get(), "RUNNING");
}

TEST_P(ParserThreadTest, SwitchingOffFinishesTheCurrentFile) {
    WriteSpool("NG12-1-1.hdr", SpoolText({Rec(1)}));
    WriteSpool("NG12-2-2.hdr", SpoolText({Rec(2)}));
    onPanel = [this](const std::string& text) {
        if (text.find("Storing 1/1") != std::string::npos) {
            parser->Enabled = false;
            parser->IncludePassesWhileDisabled = true;
        }
    };
    ASSERT_TRUE(parser->RunCycle(false));
    EXPECT_FALSE(SpoolExists("NG12-1-1.hdr"));
    EXPECT_TRUE(SpoolExists("NG12-2-2.hdr"));
    EXPECT_EQ(Count("wgheaders"), 1);
    // One more idle cycle runs the workgroup passes, then it is disabled.
    ASSERT_TRUE(parser->RunCycle(false));
    EXPECT_EQ(Header("Reference", "<t1@x.com>"), "<~t1@x.com>");
    EXPECT_FALSE(parser->IncludePassesWhileDisabled);
    ASSERT_TRUE(parser->RunCycle(false));
    EXPECT_EQ(control.HeaderParserStatus.Get(), "DISABLED");
    EXPECT_TRUE(SpoolExists("NG12-2-2.hdr"));
}

TEST_P(ParserThreadTest, TheThreadImportsIdlesAndStops) {
    std::ofstream(data.Path() / "WGInProcess.dat") << "1\r\n";
    WriteSpool("NG12-1-2.hdr", SpoolText({Rec(1), Rec(2)}));
    parser->Start();
    ASSERT_TRUE(WaitUntil([&] {
        return !SpoolExists("NG12-1-2.hdr") && parser->Status.Get() == "Idle" &&
               control.HeaderParserStatus.Get() == "PAUSED";
    }));
    EXPECT_FALSE(std::filesystem::exists(data.Path() / "WGInProcess.dat"));
    // A new file and the event start the next cycle at once.
    WriteSpool("NG12-3-3.hdr", SpoolText({Rec(3)}));
    control.HeaderParserEvent.Set();
    ASSERT_TRUE(WaitUntil([&] { return !SpoolExists("NG12-3-3.hdr"); }));
    control.TerminateThreads = true;
    parser->Terminate();
    parser->Join();
    EXPECT_EQ(control.HeaderParserStatus.Get(), "STOPPED");
    EXPECT_FALSE(control.HeaderParserRunning);
    EXPECT_EQ(Count("wgheaders"), 3);
    EXPECT_TRUE(errors.empty());
}

// A writer that announces itself (the scheduler with a job's result) gets
// the database between two files instead of after the whole batch.
TEST_P(ParserThreadTest, WritersThatAskGetInBetweenFiles) {
    WriteSpool("NG12-1-1.hdr", SpoolText({Rec(1)}));
    WriteSpool("NG12-2-2.hdr", SpoolText({Rec(2)}));
    control.WritersWaiting = 1;
    std::string headersSeen;
    bool wrote = false;
    std::thread writer([&] {
        auto c = db->Open("writer");
        // A spool file goes once its rows are committed.
        if (WaitUntil([&] { return !SpoolExists("NG12-1-1.hdr"); })) {
            c->ExecRaw("update workgrpdtl set LastHeader='7' where NewsgroupID=12");
            Query q(*c);
            q.SQL.Add("select count(*) from wgheaders");
            q.Open();
            headersSeen = q.Fields(0).AsString();
            q.Close();
            wrote = true;
        }
        --control.WritersWaiting;
    });
    const bool cycled = parser->RunCycle(false);
    writer.join();
    ASSERT_TRUE(cycled);
    EXPECT_TRUE(wrote);
    // In before the second file was stored.
    EXPECT_EQ(headersSeen, "1");
    EXPECT_EQ(Count("wgheaders"), 2);
    EXPECT_EQ(One("select LastHeader from workgrpdtl where NewsgroupID=12"), "7");
    EXPECT_TRUE(errors.empty());
}

// A writer that does not announce itself (the GUI marking messages) and
// finds the import's batch holding the write lock gets in after the file the
// import is on, long before the batch would end, and sees exactly the files
// committed before it. The import's own connection does not count its waits.
// The import removes a batch's files right after its commit, which the
// waiting writer may beat: the writer looks at the files once the import has
// gone on to the next file, which it cannot store while the writer holds the
// lock.
TEST_P(ParserThreadTest, WaitingWritersGetInAfterTheCurrentFile) {
    if (GetParam() != Engine::ADS)
        GTEST_SKIP() << "the embedded database's write lock";
    parser.reset();
    parserConn = std::make_unique<SqliteConnection>("parser", db->File(), AdsRoleOptions(Role::Parser));
    parserConn->Connect();
    NewParser();
    constexpr int kFiles = 6;
    auto spoolName = [](int i) { return "NG12-" + std::to_string(i) + "-" + std::to_string(i) + ".hdr"; };
    for (int i = 1; i <= kFiles; ++i)
        WriteSpool(spoolName(i), SpoolText({Rec(i)}));
    SqliteOptions guiOptions = AdsRoleOptions(Role::GUI);
    guiOptions.busyTimeoutMs = 120000;  // generous: the test watches rows and files, not time
    SqliteConnection gui("gui", db->File(), guiOptions);
    gui.Connect();

    std::atomic<bool> go{false}, thirdFile{false};
    std::string headersSeen, failure;
    std::vector<bool> spoolLeft;
    bool wrote = false, wentOn = false;
    std::thread writer([&] {
        if (!WaitUntil([&] { return go.load(); }, 120000))
            return;
        try {
            Transaction t(gui);
            gui.ExecRaw("update workgrpdtl set LastHeader='7' where NewsgroupID=12");
            Query q(gui);
            q.SQL.Add("select count(*) from wgheaders");
            q.Open();
            headersSeen = q.Fields(0).AsString();
            q.Close();
            wentOn = WaitUntil([&] { return thirdFile.load(); }, 120000);
            for (int i = 1; i <= kFiles; ++i)
                spoolLeft.push_back(SpoolExists(spoolName(i)));
            t.Commit();
            wrote = true;
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    // On the second file the batch holds the lock since the first: the
    // writer starts and the import goes on once the writer is waiting.
    bool counted = false;
    onPanel = [&](const std::string& text) {
        if (text.rfind("(3/", 0) == 0)
            thirdFile = true;
        if (go || text.rfind("(2/", 0) != 0 || text.find("Storing") == std::string::npos)
            return;
        go = true;
        counted = WaitUntil([] { return SqliteLockWaiters() > 0; }, 120000);
    };
    const bool cycled = parser->RunCycle(false);
    go = true;
    writer.join();
    ASSERT_TRUE(cycled);
    EXPECT_TRUE(counted);
    ASSERT_TRUE(wrote) << failure;
    EXPECT_EQ(headersSeen, "2");
    EXPECT_TRUE(wentOn);
    EXPECT_EQ(spoolLeft, (std::vector<bool>{false, false, true, true, true, true}));
    EXPECT_EQ(Count("wgheaders"), kFiles);
    EXPECT_EQ(One("select LastHeader from workgrpdtl where NewsgroupID=12"), "7");
    EXPECT_EQ(control.WritersWaiting, 0);
    EXPECT_EQ(SqliteLockWaiters(), 0);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
}

// The message list sets its flag and then writes (its own tables, a row
// surgery): the import that waits for the list lets go of its batch's lock
// first, so the list's writer, which waits no longer than the program's
// window does, gets in while the import waits and sees the files before.
// A file goes only with its passes: one whose combining pass waits for the
// list stays, to be read again should the program end before the pass is
// stored.
TEST_P(ParserThreadTest, TheImportWaitsForTheListWithoutHoldingTheWriteLock) {
    if (GetParam() != Engine::ADS)
        GTEST_SKIP() << "the embedded database's write lock";
    SqliteConnection gui("gui", db->File(), AdsRoleOptions(Role::GUI));
    gui.Connect();
    struct Case {
        const char* wait;     // the status text at which the list begins to load
        int files;            // NG12-n-n.hdr, from the first number on
        const char* subject;  // of every record ("" for the plain ones)
        int headersSeen;      // by the list's writer, of this case's files
        bool firstFileLeft;   // while the list's writer is in
    };
    const Case cases[] = {
        {"(2/3) a.b.t: Loading incomplete headers", 3, "", 1, false},
        {"(1/1) a.b.t: Multi-part combining", 1, "holiday pictures (1/2)", 1, true},
    };
    int first = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        const std::int64_t before = Count("wgheaders");
        const std::string firstFile = "NG12-" + std::to_string(first) + "-" + std::to_string(first) + ".hdr";
        for (int i = first; i < first + c.files; ++i) {
            SpoolRec r = Rec(i);
            if (*c.subject)
                r.subject = c.subject;
            WriteSpool("NG12-" + std::to_string(i) + "-" + std::to_string(i) + ".hdr", SpoolText({r}));
        }
        const std::string last = std::to_string(first + 100);
        first += c.files;
        parser->FilesExpected = parser->FilesDone = 0;
        std::atomic<bool> go{false};
        bool fileLeft = !c.firstFileLeft;
        std::int64_t headersSeen = -1;
        std::string failure;
        std::thread writer([&] {
            if (!WaitUntil([&] { return go.load(); }, 120000))
                return;
            try {
                Transaction t(gui);
                gui.ExecRaw("update workgrpdtl set LastHeader='" + last + "' where NewsgroupID=12");
                fileLeft = SpoolExists(firstFile);
                Query q(gui);
                q.SQL.Add("select count(*) from wgheaders");
                q.Open();
                headersSeen = q.Fields(0).AsInteger() - before;
                q.Close();
                t.Commit();
            } catch (const std::exception& e) {
                failure = e.what();
            }
            control.MessageListSorting = false;
        });
        onPanel = [&](const std::string& text) {
            if (go || text != c.wait)
                return;
            control.MessageListSorting = true;
            go = true;
        };
        const bool cycled = parser->RunCycle(false);
        go = true;
        writer.join();
        onPanel = nullptr;
        ASSERT_TRUE(cycled);
        EXPECT_EQ(failure, "");
        EXPECT_EQ(headersSeen, c.headersSeen);
        EXPECT_EQ(fileLeft, c.firstFileLeft);
        // Stored with their passes, the files go.
        EXPECT_FALSE(SpoolExists(firstFile));
        EXPECT_EQ(Count("wgheaders"), before + c.files);
        EXPECT_EQ(One("select LastHeader from workgrpdtl where NewsgroupID=12"), last);
        EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    }
}

// The parser's own connection hands its checkpoints to the checkpoint
// thread: tuning it must keep that hook (the automatic checkpoint would
// copy the log inside the import's commits); a plain connection gets the
// large automatic checkpoint.
TEST_P(ParserThreadTest, TuningKeepsTheCheckpointsOffTheImportsCommits) {
    if (GetParam() != Engine::ADS)
        GTEST_SKIP() << "the embedded database's log";
    auto pragma = [](Connection& c, const std::string& name) {
        Query q(c);
        q.SQL.Add("PRAGMA " + name);
        q.Open();
        const std::int64_t v = q.Fields(0).AsInteger();
        q.Close();
        return v;
    };
    parser.reset();
    parserConn = db->Open("parser");
    NewParser();
    WriteSpool("NG12-1-1.hdr", SpoolText({Rec(1)}));
    ASSERT_TRUE(parser->RunCycle(false));
    EXPECT_EQ(pragma(*parserConn, "wal_autocheckpoint"), 262144);

    parser.reset();
    parserConn = std::make_unique<SqliteConnection>("parser", db->File(), AdsRoleOptions(Role::Parser));
    parserConn->Connect();
    NewParser();
    WriteSpool("NG12-2-2.hdr", SpoolText({Rec(2)}));
    ASSERT_TRUE(parser->RunCycle(false));
    EXPECT_EQ(pragma(*parserConn, "wal_autocheckpoint"), 0);
    EXPECT_EQ(pragma(*parserConn, "cache_size"), -262144);
    EXPECT_EQ(Count("wgheaders"), 2);
    // The grouping pass sorts with other settings and gives the import's back.
    ASSERT_TRUE(parser->RunCycle(false));
    // (Both posts: one sender, alike subjects, one run.)
    EXPECT_EQ(Header("Reference", "<t2@x.com>"), "<~t1@x.com>");
    EXPECT_EQ(pragma(*parserConn, "cache_size"), -262144);
    EXPECT_EQ(pragma(*parserConn, "temp_store"), 2);
    EXPECT_EQ(pragma(*parserConn, "threads"), 0);
}

// On MariaDB the parser connects again after 3 h. A failed attempt is
// reported and waits for the event or ReconnectWaitMs, whichever comes
// first, and the next cycle tries again; once the server answers the
// parser goes on with the files that arrived meanwhile.
TEST_P(ParserThreadTest, AFailedReconnectionWaitsForTheEventOrTheTimeOut) {
    if (GetParam() != Engine::MySQL)
        GTEST_SKIP() << "the parser reconnects on MariaDB";
    auto* maria = dynamic_cast<MariaDbConnection*>(parserConn.get());
    ASSERT_NE(maria, nullptr);
    const MariaDbParams server = maria->Params();
    // A loopback port bound and not listening: connections are refused, and
    // no other program can take it meanwhile.
    struct Socket {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ~Socket() {
            if (fd >= 0)
                ::close(fd);
        }
    } closedPort;
    ASSERT_GE(closedPort.fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(closedPort.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(closedPort.fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    MariaDbParams unreachable = server;
    unreachable.host = "127.0.0.1";
    unreachable.port = ntohs(a.sin_port);

    std::atomic<int> reports{0};
    long long waitMs = 20000;
    tuneHooks = [&](HeaderParserHooks& h) {
        h.ReconnectWaitMs = waitMs;
        h.LogError = [&, log = h.LogError](const std::string& m, const std::string& s, const std::string& d,
                                           const std::string& t) {
            log(m, s, d, t);
            ++reports;
        };
    };
    NewParser();
    WriteSpool("NG12-1-1.hdr", SpoolText({Rec(1)}));
    maria->SetParams(unreachable);
    // Not yet 3 h: the open session goes on.
    parser->LastConnect = Now() - 2.9 / 24;
    ASSERT_TRUE(parser->RunCycle(true));
    EXPECT_EQ(Count("wgheaders"), 1);
    EXPECT_TRUE(errors.empty());

    // The attempt fails; the event ends the wait long before its time-out.
    WriteSpool("NG12-2-2.hdr", SpoolText({Rec(2)}));
    parser->LastConnect = Now() - 3.1 / 24;
    std::thread waker([&] {
        if (WaitUntil([&] { return reports > 0; }, 60000))
            control.HeaderParserEvent.Set();
    });
    auto start = std::chrono::steady_clock::now();
    const bool cycled = parser->RunCycle(true);
    const auto woken = std::chrono::steady_clock::now() - start;
    waker.join();
    ASSERT_TRUE(cycled);
    EXPECT_LT(woken, std::chrono::milliseconds(waitMs / 2));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Connecting to MySQL server / Unable to establish a connection... / ", 0), 0u)
        << errors[0];
    EXPECT_FALSE(control.PauseAllThreads);
    EXPECT_TRUE(SpoolExists("NG12-2-2.hdr"));

    // Without the event the wait ends at its time-out.
    waitMs = 300;
    NewParser();
    parser->LastConnect = Now() - 3.1 / 24;
    start = std::chrono::steady_clock::now();
    ASSERT_TRUE(parser->RunCycle(true));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(waitMs));
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_TRUE(SpoolExists("NG12-2-2.hdr"));

    // The server answers again: the next attempt connects and the files wait
    // no longer.
    maria->SetParams(server);
    ASSERT_TRUE(parser->RunCycle(true));
    EXPECT_GT(parser->LastConnect, Now() - 1.0 / 24);
    RunUntilIdle();
    EXPECT_FALSE(SpoolExists("NG12-2-2.hdr"));
    EXPECT_EQ(Count("wgheaders"), 2);
    EXPECT_EQ(errors.size(), 2u);
}

TEST_P(ParserThreadTest, AStopIsNeverLostAtAWait) {
    // Idle (its wait made long), paused and switched off, stopped at each of
    // the first waits.
    tuneHooks = [](HeaderParserHooks& h) { h.IdleWaitMs = 600000; };
    enum class State { Idle, Paused, Off };
    for (State state : {State::Idle, State::Paused, State::Off}) {
        control.PauseAllThreads = state == State::Paused;
        for (int nth = 1; nth <= 3; ++nth)
            for (int run = 0; run < 10; ++run)
                ASSERT_TRUE(EndsWhenStoppedAtWait(
                    [&]() -> std::unique_ptr<Thread> {
                        NewParser();
                        parser->Enabled = state != State::Off;
                        return std::move(parser);
                    },
                    control, nth))
                    << static_cast<int>(state) << ", run " << run;
    }
    control.PauseAllThreads = false;
}

// A batch that meets the embedded database locked by another program is
// kept for when the database is free again, and is no failure of the run:
// the run fails only when it gives up on its database, with its own status.
TEST_P(ParserThreadTest, ABatchThatMeetsALockedDatabaseIsKeptAndCountsNoFailure) {
    if (GetParam() != Engine::ADS)
        GTEST_SKIP() << "the embedded database's file lock";
    parser.reset();
    SqliteOptions options = AdsRoleOptions(Role::Parser);
    options.busyTimeoutMs = 50;
    parserConn = std::make_unique<SqliteConnection>("parser", db->File(), options);
    parserConn->Connect();
    NewParser();
    const std::string file = "NG12-1-2.hdr";
    WriteSpool(file, SpoolText({Rec(1), Rec(2)}));

    SqliteConnection other("other", db->File());
    other.Connect();
    other.ExecRaw("begin exclusive");
    ASSERT_TRUE(parser->RunCycle(false));
    EXPECT_EQ(control.RunFailures, 0);
    EXPECT_TRUE(control.DatabaseOutage);
    EXPECT_TRUE(SpoolExists(file));
    other.ExecRaw("rollback");

    EndDatabaseOutage(control);
    RunUntilIdle();
    EXPECT_EQ(Count("wgheaders"), 2);
    EXPECT_FALSE(SpoolExists(file));
    EXPECT_EQ(control.RunFailures, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, ParserThreadTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp::test
