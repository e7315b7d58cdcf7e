// The scheduler with running workers against the NNTP test server (a SQLite
// file; also run under ThreadSanitizer): a retry on the same worker, three
// failed connects, a failed newsgroup list told in a box, the idle close, a pause during a stalled command, the
// watchdog, and a disabled server's workers ending and being joined. Then
// the real article steps: workers writing the body files they fetched.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ArticleSupport.h"
#include "EngineDb.h"
#include "core/base/Prompter.h"
#include "support/NntpTestServer.h"
#include "support/SilentServer.h"

namespace cvp {
namespace {

using test::EngineDbTest;
using test::JobRow;
using test::NntpTestArticle;
using test::NntpTestServer;

// An article step as the real one will do it: ARTICLE by Message-ID, the
// article into ResultLines, the reply code of a failure.
struct ArticleStep : TWorkerKindSteps {
    std::mutex m;
    std::vector<std::uint64_t> runs;  // the worker of each run
    TKindStepEnd RunArticleJob(TWorkerThread& w) override {
        {
            std::lock_guard lock(m);
            runs.push_back(w.ThreadId);
        }
        try {
            std::string text;
            if (!w.NNTP.GetArticleByMessageID(w.Job.MessageID, text, w.Job.Bytes)) {
                w.Fail(TWorkerFailure::Refused, w.NNTP.LastCmdResult.FirstLine(), TRetry::ByPolicy);
            } else {
                w.Job.BytesRead = static_cast<std::int64_t>(text.size());
                w.ResultLines = SplitLines(text);
            }
        } catch (const std::exception& e) {
            w.Fail(e, TRetry::ByPolicy);
        }
        return TKindStepEnd::JobEnd;
    }
    std::vector<std::uint64_t> Runs() {
        std::lock_guard lock(m);
        return runs;
    }
};

class WorkersTest : public EngineDbTest {
protected:
    void SetUp() override {
        EngineDbTest::SetUp();
        if (HasFatalFailure())
            return;
        srv.AddGroup("alt.binaries.one", 1, 10);
        NntpTestArticle a;
        a.Number = 5;
        a.MessageID = "<p1@x>";
        srv.AddArticle("alt.binaries.one", a);
        AddGroup(11, 1, "alt.binaries.one");
        opts.StartWorkers = true;
        opts.Steps = steps;
        opts.Timings.PassWaitMs = 50;
        opts.Timings.Worker.IdleCloseMs = 60000;
        opts.Timings.Worker.ErrorHandOverMs = 10;
        opts.Timings.Worker.PausePollMs = 20;
        frozenClock = false;
        cfg->CTimeout = 2000;
        cfg->RTimeout = 20000;
        now = Now();
    }
    void TearDown() override {
        Stop();
        EngineDbTest::TearDown();
    }
    void AddNewsServer(int connections, int port, int retryTimer = 1) {
        test::ServerRow s;
        s.MaxConnections = connections;
        s.Port = port;
        AddServer(s);
        Exec("update servers set RetryLimit=0, RetryTimer=" + std::to_string(retryTimer));
    }
    void Run() {
        TThreadManager& tm = Manager();
        ctl.CacheDirty = true;
        tm.Start();
    }
    void Stop() {
        if (!tm)
            return;
        ctl.TerminateThreads = true;
        ctl.ThreadManagerEvent.Set();
        tm->Terminate();
        tm->Join();
    }
    // Waits up to `seconds` for the condition (checked on a fresh connection).
    bool Eventually(const std::function<bool()>& cond, int seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return cond();
    }
    std::int64_t Jobs(const std::string& where = "") { return Count("queue", where); }
    // A job whose article stalls; the threads are paused while it runs
    // (`whilePaused` then runs) and resumed (then `resumed`): the job runs
    // again and ends.
    void StallPauseResume(const std::function<void(int id)>& whilePaused, const std::function<void()>& resumed = {}) {
        srv.SetFault("ARTICLE", NntpTestServer::Fault::Stall);
        AddNewsServer(1, srv.Port());
        JobRow j;
        const int id = AddJob(j);
        Run();
        ASSERT_TRUE(Eventually([&] { return steps->Runs().size() == 1; }));
        ctl.PauseAllThreads = true;
        ctl.ThreadManagerEvent.Set();
        ASSERT_TRUE(Eventually([&] { return ctl.ThreadManagerStatus.Get() == "PAUSED"; }, 10));
        whilePaused(id);
        srv.ClearFaults();
        ctl.PauseAllThreads = false;
        ctl.ResumeEvent.Set();
        if (resumed)
            resumed();
        ASSERT_TRUE(Eventually([&] { return Jobs() == 0; })) << Col(id, "ErrCondition");
        EXPECT_EQ(steps->Runs().size(), 2u);
    }

    NntpTestServer srv;
    std::shared_ptr<ArticleStep> steps = std::make_shared<ArticleStep>();
};

TEST_P(WorkersTest, ARetryRunsTheSameJobOnTheSameWorker) {
    AddNewsServer(3, srv.Port());
    JobRow j;
    const int id = AddJob(j);
    ops->save = false;
    ops->markFailures = 1;  // the first marking fails: "RETRY"
    Run();
    ASSERT_TRUE(Eventually([&] { return Jobs() == 0; }));
    const auto runs = steps->Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(ops->Calls(), (std::vector<std::string>{"SaveArticle", "MarkUnavailable", "SaveArticle",
                                                      "MarkUnavailable", "ArticleJobFinished"}));
    // The worker's comm log reached the table under its id.
    EXPECT_TRUE(Eventually([&] {
        return Count("commlog", "EventText like '" + std::to_string(runs[0]) + "-%Current task completed'") == 2;
    }));
    (void)id;
}

// A server's reply goes into the communications log as a line that
// steers nothing: control bytes and escape sequences made U+FFFD, Latin-1
// read as such; a long reply is cut whole characters at a time.
TEST_P(WorkersTest, AServersRepliesReachTheCommLogCleaned) {
    const std::string tail(300, '\xF6');
    srv.Override("MODE READER", "200 news\x1b[2J\x07 ready\x7fnow \xF6 " + tail + "\r\n");
    AddNewsServer(1, srv.Port());
    JobRow j;
    AddJob(j);
    Run();
    ASSERT_TRUE(Eventually([&] { return Jobs() == 0; }));
    std::vector<std::string> reply;
    ASSERT_TRUE(Eventually([&] {
        reply = Column("select EventText from commlog where EventText like '%Server: 200-news%'");
        return !reply.empty();
    })) << ::testing::PrintToString(Column("select EventText from commlog"));
    const std::string line = reply.front();
    const std::string r = "\xEF\xBF\xBD", o = "\xC3\xB6";
    const std::string start = "200-news" + r + "[2J" + r + " ready" + r + "now " + o + " " + o;
    ASSERT_NE(line.find(start), std::string::npos) << line;
    EXPECT_LE(line.size(), 255u);
    EXPECT_GE(line.size(), 250u);
    // Whole characters: the text after the start is "ö" again and again.
    const std::string rest = line.substr(line.find(start) + start.size());
    EXPECT_EQ(rest.size() % o.size(), 0u) << rest.size();
    EXPECT_EQ(rest.find_first_not_of(o), std::string::npos);
}

// The Error Log blocks of failed connects (the workers' reports).
std::vector<std::string> ConnectFailures(const std::vector<std::string>& reports) {
    std::vector<std::string> out;
    for (const auto& l : reports)
        if (l.find("|Connection failure") != std::string::npos)
            out.push_back(l);
    return out;
}

// A port nobody listens on: bound but not listening (refused), and kept
// bound so that no other test's server takes it meanwhile.
class RefusedPort {
public:
    RefusedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~RefusedPort() { ::close(fd_); }
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    int Port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

TEST_P(WorkersTest, ThreeFailedConnectsEndTheJobInError) {
    RefusedPort refused;
    const int port = refused.Port();
    // Two connections, three jobs: nine refused connects, one outage.
    AddNewsServer(2, port);
    std::vector<int> ids;
    for (int i = 1; i <= 3; ++i) {
        JobRow j;
        j.HeaderID = "<m" + std::to_string(i) + "@x>";
        ids.push_back(AddJob(j));
    }
    Run();
    for (const int id : ids) {
        ASSERT_TRUE(Eventually([&] { return Col(id, "Error") == "1"; }));
        EXPECT_EQ(Col(id, "ErrCondition").rfind("0-", 0), 0u) << Col(id, "ErrCondition");
    }
    EXPECT_TRUE(steps->Runs().empty());
    EXPECT_TRUE(Eventually([&] { return Count("commlog", "EventText like '%Corvane: Connecting to%'") == 9; }));
    // Said once, with the server's name, where it was looked for and what
    // to check; no return code, as no server replied.
    const auto logged = ConnectFailures(rec.Get(rec.workerErrors));
    ASSERT_EQ(logged.size(), 1u) << ::testing::PrintToString(rec.Get(rec.workerErrors));
    const std::string& block = logged[0];
    EXPECT_NE(block.find("|Connection failure: news1: Could not connect to 127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << block;
    for (const char* check : {"address and port", "SSL setting", "firewall"})
        EXPECT_NE(block.find(check), std::string::npos) << check << ": " << block;
    EXPECT_EQ(block.find("return code"), std::string::npos) << block;
}

// The dialogs the GUI would show, whatever thread posts them.
class RecordingPrompter final : public Prompter {
public:
    TaskAnswer Show(const TaskDialog& d) override {
        std::lock_guard lock(m_);
        shown_.push_back(d);
        return TaskAnswer{kResultOK};
    }
    std::vector<TaskDialog> Shown() {
        std::lock_guard lock(m_);
        return shown_;
    }

private:
    std::mutex m_;
    std::vector<TaskDialog> shown_;
};

// A newsgroup list that a server cannot give ends in one box that names the
// server, what went wrong and what to check: a server nothing listens for,
// and one that refuses readers. An article job that fails the same way shows
// none (its failure is in the queue and the Error Log).
TEST_P(WorkersTest, AFailedNewsgroupListIsToldInOneBox) {
    RefusedPort refused;
    srv.SetGreeting("400 too busy");
    const struct {
        int id;
        const char* name;
        int port;
        std::vector<std::string> said;
    } servers[] = {
        {1,
         "unreached",
         refused.Port(),
         {"Could not connect to 127.0.0.1:" + std::to_string(refused.Port()), "address and port", "SSL setting",
          "firewall"}},
        {2, "busy", srv.Port(), {"400", "too busy", "login", "Edit Server"}},
    };
    auto prompter = std::make_shared<RecordingPrompter>();
    SetPrompter(prompter);
    std::vector<int> ids;
    for (const auto& s : servers) {
        test::ServerRow row;
        row.ServerID = s.id;
        row.Name = s.name;
        row.MaxConnections = 1;
        row.Port = s.port;
        AddServer(row);
        JobRow list;
        list.JobType = "GETGROUPS", list.JobParams = "ALL", list.WorkgroupID = 0, list.NewsgroupID = 0;
        list.ServerID = s.id, list.HeaderID = "", list.Description = std::string("Get all newsgroups for ") + s.name;
        ids.push_back(AddJob(list));
    }
    Exec("update servers set RetryLimit=0, RetryTimer=1");
    ids.push_back(AddJob(JobRow{}));
    Run();
    for (const int id : ids)
        EXPECT_TRUE(Eventually([&] { return Col(id, "Error") == "1"; })) << id;
    ASSERT_TRUE(Eventually([&] { return prompter->Shown().size() >= 2; }));
    Stop();
    const std::vector<TaskDialog> shown = prompter->Shown();
    SetPrompter(nullptr);
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& s : servers) {
        SCOPED_TRACE(s.name);
        const auto box = std::find_if(shown.begin(), shown.end(), [&](const TaskDialog& d) {
            return d.instruction == std::string("Unable to get the newsgroup list from \"") + s.name + "\"";
        });
        ASSERT_NE(box, shown.end());
        EXPECT_EQ(box->icon, TaskIcon::Error);
        for (const std::string& text : s.said)
            EXPECT_NE(box->content.find(text), std::string::npos) << text << " in: " << box->content;
    }
}

// A connect that works ends the server's outage: the next one is reported
// again, once. The server replies here (it refuses the reader in its
// greeting): its code is named.
TEST_P(WorkersTest, EachOutageOfAServerIsReportedOnce) {
    srv.SetGreeting("400 too busy");
    AddNewsServer(2, srv.Port());
    int next = 0;
    auto jobs = [&](int count) {
        std::vector<int> ids;
        for (int i = 0; i < count; ++i) {
            JobRow j;
            j.HeaderID = "<m" + std::to_string(++next) + "@x>";
            ids.push_back(AddJob(j));
        }
        ctl.CacheDirty = true;
        ctl.ThreadManagerEvent.Set();
        return ids;
    };
    auto failed = [&](const std::vector<int>& ids) {
        for (const int id : ids)
            if (!Eventually([&] { return Col(id, "Error") == "1"; }))
                return false;
        return true;
    };
    Run();
    ASSERT_TRUE(failed(jobs(3)));
    auto logged = ConnectFailures(rec.Get(rec.workerErrors));
    ASSERT_EQ(logged.size(), 1u) << ::testing::PrintToString(logged);
    EXPECT_NE(logged[0].find("|Connection failure: news1 (127.0.0.1:" + std::to_string(srv.Port()) + "): "),
              std::string::npos)
        << logged[0];
    EXPECT_NE(logged[0].find("|Server return code: 400"), std::string::npos) << logged[0];

    srv.SetGreeting("200 ready");
    jobs(1);
    ASSERT_TRUE(Eventually([&] { return Jobs("Error=0") == 0; }));
    EXPECT_EQ(ConnectFailures(rec.Get(rec.workerErrors)).size(), 1u);

    srv.SetGreeting("400 too busy");
    srv.DropSessions();
    ASSERT_TRUE(failed(jobs(2)));
    logged = ConnectFailures(rec.Get(rec.workerErrors));
    EXPECT_EQ(logged.size(), 2u) << ::testing::PrintToString(logged);
}

TEST_P(WorkersTest, AnIdleConnectionIsClosedAfterItsWaitTime) {
    opts.Timings.Worker.IdleCloseMs = 300;
    AddNewsServer(1, srv.Port());
    JobRow j;
    AddJob(j);
    Run();
    ASSERT_TRUE(Eventually([&] { return Jobs() == 0; }));
    ASSERT_TRUE(Eventually([&] {
        for (const auto& c : srv.Commands())
            if (c == "QUIT" || c == "Quit")
                return true;
        return false;
    }));
}

TEST_P(WorkersTest, APauseDropsTheJobAndTheResumeRunsItAgain) {
    StallPauseResume([&](int id) { EXPECT_EQ(Col(id, "InProcess"), "1"); });
}

// The pause cuts the running command, but the worker comes to the end of
// its job only after the pause is over: the job it was made to drop is no
// failure, and runs again.
TEST_P(WorkersTest, AJobCutByAPauseThatEndedMeanwhileRunsAgain) {
    struct HoldingStep : ArticleStep {
        Event cut, release;
        TKindStepEnd RunArticleJob(TWorkerThread& w) override {
            const TKindStepEnd end = ArticleStep::RunArticleJob(w);
            if (w.State == TWorkerState::wsError && !cut.IsSet()) {
                cut.Set();
                release.WaitFor(30000);
            }
            return end;
        }
    };
    auto holding = std::make_shared<HoldingStep>();
    steps = holding;
    opts.Steps = holding;
    StallPauseResume([&](int) { ASSERT_TRUE(holding->cut.WaitFor(10000)); },
                     [&] {
                         ASSERT_TRUE(Eventually([&] { return ctl.ThreadManagerStatus.Get() == "RUNNING"; }, 10));
                         holding->release.Set();
                     });
}

// The database goes while a connection starts its job (a restart): the
// threads pause for the outage, and the scheduler, paused, takes no log
// line. The connection writes its request to the log, its command is cut
// and it drops the job; that line reaches the communication log once the
// database is back, with the job run again.
TEST_P(WorkersTest, LogLinesOfAJobThatAnOutageDropsAreKept) {
    struct OutageStep : ArticleStep {
        ThreadControl* ctl = nullptr;
        TKindStepEnd RunArticleJob(TWorkerThread& w) override {
            if (Runs().empty()) {
                ctl->BeginOutage("The database is back");
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (ctl->ThreadManagerStatus.Get() != "PAUSED" && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                w.AddCommLog("GA-10 Corvane: Requesting article by Message-ID: " + w.Job.MessageID);
            }
            return ArticleStep::RunArticleJob(w);
        }
    };
    auto outage = std::make_shared<OutageStep>();
    outage->ctl = &ctl;
    steps = outage;
    opts.Steps = outage;
    Event paused;
    opts.WorkerMade = [&](TWorkerThread& w) {
        w.BeforeWait = [&](TWorkerWaitPoint p) {
            if (p == TWorkerWaitPoint::Pause)
                paused.Set();
        };
    };
    AddNewsServer(1, srv.Port());
    JobRow j;
    AddJob(j);
    Run();
    ASSERT_TRUE(paused.WaitFor(60000)) << "the connection never paused";
    ASSERT_TRUE(ctl.EndOutage().Resumed);
    ctl.WakeResumed();
    ASSERT_TRUE(Eventually([&] { return Jobs() == 0; }));
    EXPECT_EQ(steps->Runs().size(), 2u);
    EXPECT_TRUE(Eventually([&] {
        return Count("commlog", "EventText like '%Requesting article by Message-ID: <p1@x>'") == 1;
    })) << ::testing::PrintToString(Column("select EventText from commlog"));
}

TEST_P(WorkersTest, TheWatchdogCutsAStalledCommand) {
    opts.Timings.ConnectWatchdogMs = 400;
    opts.Timings.ArticleWatchdogMs = 400;
    srv.SetFault("ARTICLE", NntpTestServer::Fault::Stall);
    AddNewsServer(1, srv.Port());
    JobRow j;
    const int id = AddJob(j);
    const auto start = std::chrono::steady_clock::now();
    Run();
    ASSERT_TRUE(Eventually([&] { return Col(id, "Error") == "1"; }, 15));
    // Cut by the watchdog, long before the read time-out of 20 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
}

TEST_P(WorkersTest, ADisabledServersWorkersEndAndAreJoined) {
    AddNewsServer(3, srv.Port());
    JobRow j;
    AddJob(j);
    Run();
    ASSERT_TRUE(Eventually([&] { return Jobs() == 0; }));
    ASSERT_EQ(Manager().WorkerCount(), 3u);
    Exec("update servers set Disabled=1");
    ctl.ThreadManagerEvent.Set();
    ASSERT_TRUE(Eventually([&] { return Manager().WorkerCount() == 0 && Manager().RemovedWorkers() == 0; }));
}

// The scheduler stopped while its worker is about to wait at a hand-over:
// its stop reaches the worker just before the worker resets WakeEvent, and
// the scheduler's join (the program's exit) must still end.
TEST_P(WorkersTest, TheSchedulerStopsWhileItsWorkerIsAtEachHandOver) {
    constexpr auto kLimit = std::chrono::seconds(10);
    opts.Timings.Worker.IdleCloseMs = 120000;  // far beyond the limit: a lost stop shows
    AddNewsServer(1, srv.Port());
    JobRow j;
    AddJob(j);
    // The job stays queued (the scheduler never takes its result): every run
    // starts it again; held, it leaves the worker idle.
    for (TWorkerWaitPoint point : {TWorkerWaitPoint::Idle, TWorkerWaitPoint::DataHandOver}) {
        for (int run = 0; run < 20; ++run) {
            SCOPED_TRACE(std::string(point == TWorkerWaitPoint::Idle ? "idle" : "data hand-over") + ", run " +
                         std::to_string(run));
            if (point == TWorkerWaitPoint::Idle)
                Exec("update queue set OnHold=1");
            std::atomic<TWorkerThread*> worker{nullptr};
            std::atomic<bool> fired{false};
            Event reached;
            opts.WorkerMade = [&](TWorkerThread& w) {
                worker = &w;
                w.BeforeWait = [&, wp = &w](TWorkerWaitPoint p) {
                    if (p != point || fired.exchange(true))
                        return;
                    reached.Set();
                    // Holds the worker until the scheduler's stop has reached it.
                    const auto until = std::chrono::steady_clock::now() + kLimit;
                    while (!(!wp->Enabled && wp->WakeEvent.IsSet()) && std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                };
            };
            Run();
            ASSERT_TRUE(reached.WaitFor(std::chrono::milliseconds(kLimit).count()));
            Event stopped;
            std::thread stopper([&] {
                Stop();
                stopped.Set();
            });
            const bool ended = stopped.WaitFor(std::chrono::milliseconds(kLimit).count());
            // A worker that lost its stop is woken until the join ends.
            while (!stopped.IsSet()) {
                if (TWorkerThread* w = worker.load())
                    w->WakeEvent.Set();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            stopper.join();
            tm.reset();
            ctl.TerminateThreads = false;
            ctl.ThreadManagerEvent.Reset();
            Exec("update queue set OnHold=0");
            if (!ended) {
                ADD_FAILURE() << "the scheduler's join did not end: the worker lost its stop";
                break;
            }
        }
    }
}

// A wrong password: each connection is refused once, then the server's
// connections wait (10 s, doubling up to the retry timer, on the
// scheduler's clock, which the test moves on) and one of them tries again
// when the wait is over. Its jobs wait, none fails; the refusal is in the
// Error Log once and in the connections pane; a new login in the server
// row is tried at once.
TEST_P(WorkersTest, ARefusedLoginHoldsTheServerAndKeepsItsJobsWaiting) {
    std::atomic<TDateTime> clock{Now()};
    opts.Clock = [&clock] { return clock.load(); };
    // The watchdogs read the same clock: moved on by minutes, it must not
    // make them cut the connections.
    opts.Timings.ConnectWatchdogMs = opts.Timings.ArticleWatchdogMs = 24LL * 3600 * 1000;
    srv.RequireAuth("user", "right", NntpTestServer::AuthMode::Always);
    for (int i = 2; i <= 4; ++i) {
        NntpTestArticle a;
        a.Number = static_cast<std::uint64_t>(i + 4);
        a.MessageID = "<p" + std::to_string(i) + "@x>";
        srv.AddArticle("alt.binaries.one", a);
    }
    AddNewsServer(2, srv.Port(), 60);
    Exec("update servers set Authenticate=1, UserID='user', Password='wrong'");
    for (int i = 1; i <= 4; ++i) {
        JobRow j;
        j.JobParams = "<p" + std::to_string(i) + "@x>";
        j.HeaderID = "<m" + std::to_string(i) + "@x>";
        AddJob(j);
    }
    auto logins = [&] {
        const auto c = srv.Commands();
        return std::count_if(c.begin(), c.end(), [](const std::string& l) { return l.rfind("AUTHINFO PASS", 0) == 0; });
    };
    // The Error Log: the scheduler's reports and the workers' (through the pane's host).
    auto refusalsLogged = [&] {
        auto e = rec.Get(rec.errors);
        for (auto& w : rec.Get(rec.workerErrors))
            e.push_back(w);
        return std::count_if(e.begin(), e.end(), [](const std::string& l) {
            return l.find("Server return code: 481") != std::string::npos;
        });
    };
    Run();
    TThreadManager& tm = Manager();
    // Both connections had their jobs when the first refusal came: one
    // login each, none repeated, and nothing more while the clock stands.
    ASSERT_TRUE(Eventually([&] { return logins() > 0 && Jobs("InProcess=1") == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::int64_t seen = logins();
    EXPECT_GE(seen, 1);
    EXPECT_LE(seen, 2);
    EXPECT_EQ(Jobs("Error=0 and OnHold=0 and InProcess=0"), 4);
    EXPECT_EQ(tm.LoginHolds().HoldSeconds(1), 10);
    // Each wait that runs out lets one connection try once more.
    for (const int next : {20, 40, 60, 60}) {
        SCOPED_TRACE(next);
        clock = clock.load() + (tm.LoginHolds().HoldSeconds(1) + 1) / 86400.0;
        ctl.ThreadManagerEvent.Set();
        ASSERT_TRUE(Eventually([&] { return logins() == seen + 1 && Jobs("InProcess=1") == 0; }));
        ASSERT_TRUE(Eventually([&] { return tm.LoginHolds().HoldSeconds(1) == next; }));
        ++seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(logins(), seen);
    }
    EXPECT_EQ(Jobs("Error=1"), 0);
    EXPECT_EQ(Jobs(), 4);
    EXPECT_EQ(refusalsLogged(), 1) << ::testing::PrintToString(rec.Get(rec.workerErrors));
    const std::string row = std::to_string(TThreadManager::LoginHoldRowId(1));
    const auto pane = rec.Get(rec.conn);
    EXPECT_NE(std::find(pane.begin(), pane.end(), "show|" + row + "|news1|Login refused"), pane.end());
    EXPECT_NE(std::find(pane.begin(), pane.end(),
                        "status|" + row + "|999|Login refused (481): no connection logs in for 60 s"),
              pane.end());

    // The user mends the password: no wait for the hold to run out.
    Exec("update servers set Password='right'");
    ctl.ThreadManagerEvent.Set();
    ASSERT_TRUE(Eventually([&] { return Jobs() == 0; }));
    EXPECT_FALSE(tm.LoginHolds().Held(1));
    const auto after = rec.Get(rec.conn);
    EXPECT_NE(std::find(after.begin(), after.end(), "remove|" + row), after.end());
    EXPECT_EQ(refusalsLogged(), 1);
}

// The first try after a refused login comes when the server's wait runs
// out, not at the scheduler's next regular pass (which may be much later):
// here nothing but the hold's end can start that pass.
TEST_P(WorkersTest, TheLoginIsTriedAgainWhenTheHoldRunsOut) {
    std::atomic<double> ahead{0};
    opts.Clock = [&ahead] { return Now() + ahead.load(); };
    opts.Timings.PassWaitMs = 10LL * 60 * 1000;
    opts.Timings.ConnectWatchdogMs = opts.Timings.ArticleWatchdogMs = 24LL * 3600 * 1000;
    srv.RequireAuth("user", "right", NntpTestServer::AuthMode::Always);
    AddNewsServer(1, srv.Port(), 60);
    Exec("update servers set Authenticate=1, UserID='user', Password='wrong'");
    JobRow j;
    AddJob(j);
    auto logins = [&] {
        const auto c = srv.Commands();
        return std::count_if(c.begin(), c.end(), [](const std::string& l) { return l.rfind("AUTHINFO PASS", 0) == 0; });
    };
    Run();
    TThreadManager& tm = Manager();
    ASSERT_TRUE(Eventually([&] { return tm.LoginHolds().HoldSeconds(1) == 10 && Jobs("InProcess=1") == 0; }));
    const auto seen = logins();
    ASSERT_EQ(seen, 1);
    // Most of the wait passes at once; one pass looks at it while a little
    // is left, and nothing wakes the scheduler after that.
    ahead = 9.0 / 86400.0;
    ctl.ThreadManagerEvent.Set();
    ASSERT_TRUE(Eventually([&] { return logins() == seen + 1; }, 30));
    ASSERT_TRUE(Eventually([&] { return tm.LoginHolds().HoldSeconds(1) == 20; }));
}

// In an unattended run nobody can mend the login: the refused server's
// jobs are held (not failed) for the next run, so that the run can end,
// and it counts as a run that left work undone. Jobs bound to the server
// and jobs of its priority group (no other server in it) alike.
TEST_P(WorkersTest, AnUnattendedRunHoldsTheJobsOfAServerThatRefusedTheLogin) {
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "a priority group" : "bound to the server");
        ctl.RunFailures = 0;
        Exec("delete from queue");
        Exec("delete from servers");
        opts.AutoQuitWhenIdle = true;
        NntpTestServer refusing;
        refusing.AddGroup("alt.binaries.one", 1, 10);
        refusing.RequireAuth("user", "right", NntpTestServer::AuthMode::Always);
        AddNewsServer(2, refusing.Port(), 60);
        Exec("update servers set Authenticate=1, UserID='user', Password='wrong', Priority=" +
             std::string(grouped ? "1" : "0"));
        for (int i = 1; i <= 3; ++i) {
            JobRow j;
            j.HeaderID = "<m" + std::to_string(i) + "@x>";
            if (grouped) {
                j.ServerList = "[1]";
                j.ServerPriority = 1;
            }
            AddJob(j);
        }
        Run();
        ASSERT_TRUE(Eventually([&] { return Jobs("OnHold=1") == 3; }, 30)) << Jobs("OnHold=1") << " held of " << Jobs();
        EXPECT_EQ(Jobs("Error=1"), 0);
        EXPECT_EQ(One("select min(HoldReason) from queue"), "Login refused by news1: authentication failed");
        EXPECT_GE(ctl.RunFailures.load(), 1);
        const auto c = refusing.Commands();
        EXPECT_LE(std::count_if(c.begin(), c.end(),
                                [](const std::string& l) { return l.rfind("AUTHINFO PASS", 0) == 0; }),
                  2);
        // The scheduler and its workers end before their server does.
        Stop();
        tm.reset();
        ctl.TerminateThreads = false;
    }
}

// A server that takes the connection but never greets: each job would wait
// out the connect time-out on every try. The server is held as after a
// refused login, its jobs wait (not failed), it is named once, and each
// wait that runs out lets one connection try again, twice as long each time.
// Unattended, its jobs are held for the next run.
TEST_P(WorkersTest, AServerThatSendsNoGreetingIsHeldLikeARefusedLogin) {
    std::atomic<TDateTime> clock{Now()};
    opts.Clock = [&clock] { return clock.load(); };
    opts.Timings.ConnectWatchdogMs = opts.Timings.ArticleWatchdogMs = 24LL * 3600 * 1000;
    cfg->CTimeout = 200;
    test::SilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    AddNewsServer(2, silent.Port(), 60);
    for (int i = 1; i <= 4; ++i) {
        JobRow j;
        j.HeaderID = "<m" + std::to_string(i) + "@x>";
        AddJob(j);
    }
    auto reports = [&] {
        auto e = rec.Get(rec.errors);
        for (auto& w : rec.Get(rec.workerErrors))
            e.push_back(w);
        return e;
    };
    Run();
    TThreadManager& manager = Manager();
    ASSERT_TRUE(Eventually([&] { return manager.LoginHolds().HoldSeconds(1) == 10 && Jobs("InProcess=1") == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int seen = silent.Connections();
    EXPECT_GE(seen, 1);
    EXPECT_LE(seen, 2);
    EXPECT_EQ(Jobs("Error=0 and OnHold=0 and InProcess=0"), 4);
    for (const int next : {20, 40}) {
        SCOPED_TRACE(next);
        clock = clock.load() + (manager.LoginHolds().HoldSeconds(1) + 1) / 86400.0;
        ctl.ThreadManagerEvent.Set();
        ASSERT_TRUE(Eventually([&] { return manager.LoginHolds().HoldSeconds(1) == next; }));
        ASSERT_TRUE(Eventually([&] { return Jobs("InProcess=1") == 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(silent.Connections(), seen + 1);
        seen = silent.Connections();
    }
    EXPECT_EQ(Jobs("Error=1"), 0);
    const auto logged = reports();
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const std::string& l) {
                                return l.find("No greeting from news1 within 200 ms") != std::string::npos;
                            }),
              1)
        << ::testing::PrintToString(logged);
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const std::string& l) { return l.find("Connection failure") != std::string::npos; }),
              0)
        << ::testing::PrintToString(logged);
    Stop();
    this->tm.reset();
    ctl.TerminateThreads = false;

    // Unattended: held with the reason, for the next run.
    ctl.RunFailures = 0;
    opts.AutoQuitWhenIdle = true;
    Run();
    ASSERT_TRUE(Eventually([&] { return Jobs("OnHold=1") == 4; }, 30)) << Jobs("OnHold=1") << " held of " << Jobs();
    EXPECT_EQ(One("select min(HoldReason) from queue"), "No greeting from news1 within 200 ms");
    EXPECT_EQ(Jobs("Error=1"), 0);
    EXPECT_GE(ctl.RunFailures.load(), 1);
}

// The greeting waits no longer than any reply (the read time-out, when it
// is the shorter), and the report names the wait it had, not the connect
// time-out.
TEST_P(WorkersTest, ASilentServerIsReportedWithTheWaitItHad) {
    cfg->CTimeout = 5000;
    cfg->RTimeout = 300;
    test::SilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    AddNewsServer(1, silent.Port(), 60);
    JobRow j;
    AddJob(j);
    Run();
    auto reports = [&] {
        auto e = rec.Get(rec.errors);
        for (auto& w : rec.Get(rec.workerErrors))
            e.push_back(w);
        return e;
    };
    const auto named = [&](const std::string& text) {
        const auto logged = reports();
        return std::any_of(logged.begin(), logged.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    ASSERT_TRUE(Eventually([&] { return named("No greeting from news1 within"); }, 30));
    EXPECT_TRUE(named("No greeting from news1 within 300 ms")) << ::testing::PrintToString(reports());
}

INSTANTIATE_TEST_SUITE_P(Engines, WorkersTest, ::testing::Values(Engine::ADS), test::EngineName);

// The real article steps on running workers: each worker stages the body
// file of the part it fetched, the scheduler moves it to its name and marks
// the part, and the message combines once its last part is in.
class ArticleWorkersTest : public test::ArticleDbTest {};

TEST_P(ArticleWorkersTest, WorkersWriteTheBodyFilesAndTheSchedulerNamesAndCombinesThem) {
    NntpTestServer srv;
    srv.AddGroup("alt.bin", 1, 20);
    std::vector<test::PartSpec> parts;
    std::vector<std::string> bodies;
    for (int i = 1; i <= 12; ++i) {
        const auto a = test::ServerArticle(
            static_cast<std::uint64_t>(i), "<p" + std::to_string(i) + "@x>",
            "=ybegin part=" + std::to_string(i) + " total=12 line=128 size=40000 name=big.rar\r\n" +
                std::string(3000 + static_cast<std::size_t>(i), static_cast<char>('a' + i)) + "\r\n.dot\r\n=yend\r\n");
        bodies.push_back(a.Body);
        parts.push_back({a.MessageID, a.Number, static_cast<std::int64_t>(a.Body.size()) + 200});
        srv.AddArticle("alt.bin", a);
    }
    AddServerAndGroup(srv.Port(), "alt.bin", 3);
    AddMessage("<m@x>", parts);
    AddPartJobs("<m@x>", parts);
    Run();
    ASSERT_TRUE(Eventually([&] { return Count("wgmessage") == 1; }, 60));
    Stop();
    EXPECT_EQ(Count("wgparts01", "GotPart=1"), 12);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string text = test::ReadFile(BodyFile("<m@x>", parts[i].MessageID));
        ASSERT_GE(text.size(), bodies[i].size()) << parts[i].MessageID;
        EXPECT_EQ(text.substr(text.size() - bodies[i].size()), bodies[i]) << parts[i].MessageID;
    }
    EXPECT_EQ(One("select Filename from wgattach"), "big.rar");
    // Only the workgroup's folder is at the top of the bodies folder: no
    // staged file is left.
    std::vector<std::string> top;
    for (const auto& e : std::filesystem::directory_iterator(cfg->BodiesPath))
        top.push_back(e.path().filename().string());
    EXPECT_EQ(top, (std::vector<std::string>{"1"}));
    EXPECT_TRUE(rec.Get(rec.errors).empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, ArticleWorkersTest, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
