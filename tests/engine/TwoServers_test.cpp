// Two NNTP test servers, each missing parts the other has, behind the
// scheduler and its workers as the program runs them: what a refused part
// counts against its server, the queue commands that take a job from a
// connection that is retrying it (Download From, Finalize Job, and, with the
// private INN as the other server, Skip Current Server/Group, Retry and
// Restart Server Cycle), and Hold All and Release All on a part on its way.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ArticleSupport.h"
#include "core/base/Prompter.h"
#include "queue/Finalize.h"
#include "queue/QueueCommands.h"
#include "queue/QueueDetails.h"
#include "queue/QueueViewBuilder.h"
#include "support/InnServer.h"

namespace cvp {
namespace {

using test::ArticleDbTest;
using test::PartSpec;

class TwoServersTest : public ArticleDbTest {
protected:
    void SetUp() override {
        ArticleDbTest::SetUp();
        if (HasFatalFailure())
            return;
        a.AddGroup("alt.bin", 1, 10);
        b.AddGroup("alt.bin", 1, 10);
        // The bodies stay where the test can weigh them.
        cfg->AutoDeleteTextBody = false;
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
    }
    void TearDown() override {
        Stop();
        SetPrompter(nullptr);
        ArticleDbTest::TearDown();
    }
    // Server `id` on `srv` with one connection; newsgroup 11 is alt.bin on server 1.
    void Server(int id, const test::NntpTestServer& srv, int priority) {
        test::ServerRow s;
        s.ServerID = id;
        s.Name = "news" + std::to_string(id);
        s.Port = srv.Port();
        s.Priority = priority;
        s.MaxConnections = 1;
        AddServer(s);
        if (id == 1)
            AddGroup(11, 1, "alt.bin");
    }
    // A server that answers a missing part with 430 and tries it again only
    // after a long countdown: its connection is retrying the job for as long
    // as a test runs.
    void RetriesSlowly(int id) {
        Exec("update servers set RetryLimit=3, RetryTimer=600, ResetOn430=1 where ServerID=" + std::to_string(id));
    }
    // Jobs of the message that travel through the priority groups from group 1.
    std::vector<int> CyclingJobs(const std::string& header, const std::vector<PartSpec>& parts) {
        std::vector<int> ids = AddPartJobs(header, parts);
        for (std::size_t i = 0; i < ids.size(); ++i)
            Exec("update queue set ServerPriority=1, ServerList='[1]', Description='Get part " + std::to_string(i + 1) +
                 " of " + std::to_string(ids.size()) + ": " + header + "' where QueueID=" + std::to_string(ids[i]));
        return ids;
    }
    // A table's next row: the scheduler stopped, no servers, jobs or parts.
    void StartAfresh() {
        Stop();
        ctl.TerminateThreads = false;
        rec.Clear();
        for (const char* table : {"servers", "newsgroups", "queue", "wgheaders", "wgparts01", "commlog"})
            Exec(std::string("delete from ") + table);
    }
    // Whether a worker's connection shows the countdown before its next try.
    bool Retrying() {
        const auto conn = rec.Get(rec.conn);
        return std::any_of(conn.begin(), conn.end(), [](const std::string& s) {
            return s.find("Reconnecting to news server in") != std::string::npos;
        });
    }
    bool Logged(const std::vector<std::string>& lines, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    static bool Asked(const test::NntpTestServer& srv, const std::string& text) {
        const auto commands = srv.Commands();
        return std::any_of(commands.begin(), commands.end(),
                           [&](const std::string& c) { return c.find(text) != std::string::npos; });
    }
    std::int64_t FileSize(const std::string& path) {
        std::error_code ec;
        const auto n = std::filesystem::file_size(path, ec);
        return ec ? -1 : static_cast<std::int64_t>(n);
    }
    QueueCommandContext Context(QueueRowStore& store) {
        QueueCommandContext ctx;
        ctx.Gui = conn.get();
        ctx.Store = &store;
        ctx.Control = &ctl;
        return ctx;
    }

    test::NntpTestServer a, b;
    std::shared_ptr<ScriptedPrompter> prompter;
};

// The first server sends a large article, then refuses the next part on
// the same connection; the part comes from the second server. Each server
// counts the article it sent, the refusal nothing: the allowance and the
// total measure what arrived.
TEST_P(TwoServersTest, ARefusedPartCountsNoBytesAgainstItsServer) {
    std::string big;
    for (int i = 0; big.size() < 40000; ++i)
        big += "line " + std::to_string(i) + " of an article that only the first server keeps\r\n";
    a.AddArticle("alt.bin", test::ServerArticle(1, "<big@x>", big));
    // In pieces, as over a real network: most of it is read as the article.
    a.SetFault("ARTICLE 1", test::NntpTestServer::Fault::Trickle, 4096, 1);
    b.AddArticle("alt.bin", test::ServerArticle(2, "<gone@x>", "a short part\r\n"));
    Server(1, a, 1);
    Server(2, b, 2);
    Exec("update servers set LimitEnabled=1, DLLimit=100");
    AddMessage("<big@x>", {{"<big@x>", 1, 40000}});
    AddMessage("<gone@x>", {{"<gone@x>", 2, 20}});
    CyclingJobs("<big@x>", {{"<big@x>", 1, 40000}});
    CyclingJobs("<gone@x>", {{"<gone@x>", 2, 20}});
    Run();
    ASSERT_TRUE(Eventually([&] { return Count("wgparts01", "GotPart=1") == 2; }, 60)) << Cols("select * from queue");
    Stop();
    ASSERT_TRUE(Asked(a, "<gone@x>") || Asked(a, "ARTICLE 2"));
    const std::int64_t sentByA = FileSize(BodyFile("<big@x>", "<big@x>"));
    const std::int64_t sentByB = FileSize(BodyFile("<gone@x>", "<gone@x>"));
    ASSERT_GT(sentByA, static_cast<std::int64_t>(big.size()));
    ASSERT_GT(sentByB, 0);
    for (const auto& [server, sent] : {std::pair{1, sentByA}, std::pair{2, sentByB}}) {
        for (const char* column : {"BytesPerLimit", "BytesTotal"}) {
            SCOPED_TRACE(std::string(column) + " of server " + std::to_string(server));
            EXPECT_EQ(std::stod(One(std::string("select ") + column +
                                    " from servers where ServerID=" + std::to_string(server))),
                      static_cast<double>(sent));
        }
    }
}

// Two servers over their allowances, each with a part bound to it: while
// over, their connections take no article job; once the allowance of one
// is switched off and that of the other raised above what it used, both
// parts come at the scheduler's next pass.
TEST_P(TwoServersTest, AServerWhoseAllowanceIsSwitchedOffOrRaisedTakesArticleJobsAgain) {
    a.AddArticle("alt.bin", test::ServerArticle(1, "<off@x>", "a part of the first server\r\n"));
    b.AddArticle("alt.bin", test::ServerArticle(2, "<raised@x>", "a part of the second server\r\n"));
    Server(1, a, 0);
    Server(2, b, 0);
    AddGroup(12, 2, "alt.bin");
    Exec("update servers set LimitEnabled=1, DLLimit=10, BytesPerLimit=" + std::to_string(9 * 1048576));
    AddMessage("<off@x>", {{"<off@x>", 1, 30}});
    AddMessage("<raised@x>", {{"<raised@x>", 2, 30}}, 1, 12);
    AddPartJobs("<off@x>", {{"<off@x>", 1, 30}});
    AddPartJobs("<raised@x>", {{"<raised@x>", 2, 30}}, 1, 12);
    Exec("update queue set ServerID=2 where HeaderID='<raised@x>'");
    Run();
    // Both servers have their connection: the pass that made them read the
    // servers over their allowances and marked them so.
    ASSERT_TRUE(Eventually([&] { return Mgr().WorkerCount() == 2; }, 30));
    EXPECT_EQ(Count("wgparts01", "GotPart=1"), 0);
    const struct {
        const char* header;
        const char* change;
    } lifts[] = {
        {"<off@x>", "LimitEnabled=0 where ServerID=1"},
        {"<raised@x>", "DLLimit=100 where ServerID=2"},
    };
    for (const auto& l : lifts)
        Exec(std::string("update servers set ") + l.change);
    ctl.ThreadManagerEvent.Set();
    const bool arrived = Eventually([&] { return Count("wgparts01", "GotPart=1") == 2; }, 30);
    const std::string queue = Cols("select count(*), max(InProcess), max(Error) from queue");
    Stop();
    for (const auto& l : lifts)
        EXPECT_EQ(One("select GotPart from wgparts01 where HeaderID='" + std::string(l.header) + "'"), "1") << l.change;
    EXPECT_TRUE(arrived) << queue;
    EXPECT_TRUE(Asked(a, "<off@x>") || Asked(a, "ARTICLE 1"));
    EXPECT_TRUE(Asked(b, "<raised@x>") || Asked(b, "ARTICLE 2"));
}

// "Download From" on a part that the first server's connection is retrying
// (it does not have it): the connection gives the job up, nothing is marked
// unavailable, and the chosen server sends the part.
TEST_P(TwoServersTest, DownloadFromTakesTheJobFromTheConnectionRetryingIt) {
    b.AddArticle("alt.bin", test::ServerArticle(7, "<p@x>", "the part\r\n"));
    Server(1, a, 1);
    Server(2, b, 0);
    RetriesSlowly(1);
    AddMessage("<m@x>", {{"<p@x>", 7}});
    const int id = CyclingJobs("<m@x>", {{"<p@x>", 7}}).front();
    // The scheduler's passes follow its events alone, as when the program
    // has nothing else to do.
    Run(600000);
    ASSERT_TRUE(Eventually([&] { return Retrying(); }, 30));
    ASSERT_TRUE(Asked(a, "ARTICLE 7"));

    auto store = BuildQueueRows(*conn, QueueViewFilter{}, CurrentQueueRowSettings());
    ASSERT_TRUE(store && store->FindByTag(id));
    QueueCommandContext ctx = Context(*store);
    ApplyWake(DownloadFrom(ctx, {id}, 2, "news2"), ctl);
    EXPECT_EQ(Cols("select ServerID, ServerPriority from queue where QueueID=" + std::to_string(id)), "2,0");

    const bool arrived = Eventually([&] { return One("select GotPart from wgparts01") == "1"; }, 60);
    Stop();
    EXPECT_TRUE(arrived) << Cols("select Error, ErrCondition, InProcess, ServerID from queue");
    EXPECT_TRUE(Asked(b, "<p@x>"));
    EXPECT_EQ(Count("queue", "Error=1"), 0);
    EXPECT_FALSE(Logged(rec.Get(rec.errors), "Download incomplete")) << ::testing::PrintToString(rec.Get(rec.errors));
}

// A part held while its connection waits to try it again, and released at
// once: the first connection hands it back, and a connection of the same
// server takes it again. The hand-back is no failure of the part: the
// connection that has it then fetches the part, and the run counts no
// failure.
TEST_P(TwoServersTest, AJobTakenBackAndGivenToAnotherConnectionIsNoFailure) {
    a.AddArticle("alt.bin", test::ServerArticle(7, "<p@x>", "the part\r\n"));
    a.Override("ARTICLE", "430 no such article\r\n", 1);
    Server(1, a, 1);
    Exec("update servers set MaxConnections=2 where ServerID=1");
    RetriesSlowly(1);
    AddMessage("<m@x>", {{"<p@x>", 7}});
    const int id = CyclingJobs("<m@x>", {{"<p@x>", 7}}).front();
    std::mutex madeMutex;
    std::vector<TWorkerThread*> made;
    opts.WorkerMade = [&](TWorkerThread& w) {
        std::lock_guard lock(madeMutex);
        made.push_back(&w);
    };
    auto takenBack = [&] {
        std::lock_guard lock(madeMutex);
        return std::any_of(made.begin(), made.end(), [&](TWorkerThread* w) { return w->TakenBack == id; });
    };
    Run(600000);
    ASSERT_TRUE(Eventually([&] { return Retrying(); }, 30));

    auto store = BuildQueueRows(*conn, QueueViewFilter{}, CurrentQueueRowSettings());
    ASSERT_TRUE(store && store->FindByTag(id));
    QueueCommandContext hold = Context(*store);
    ApplyWake(HoldSelected(hold, {id}), ctl);
    ctl.ThreadManagerEvent.Set();  // the scheduler's next pass
    // Seen taken back, or (when its connection was quicker than the look)
    // given up already: that one then takes it again.
    const std::string taken = "Job " + std::to_string(id) + " was taken back while it ran";
    const auto givenUp = [&] {
        return Logged(rec.Get(rec.events), "Job " + std::to_string(id) + " was removed or moved while it ran");
    };
    ASSERT_TRUE(Eventually([&] { return takenBack() || givenUp(); }, 30));
    // The connection that takes the job again is slow to get the part.
    a.SetFault("ARTICLE", test::NntpTestServer::Fault::Trickle, 2, 40);
    store = BuildQueueRows(*conn, QueueViewFilter{}, CurrentQueueRowSettings());
    ASSERT_TRUE(store && store->FindByTag(id));
    QueueCommandContext release = Context(*store);
    ApplyWake(ReleaseSelected(release, {id}), ctl);
    // The queue thread, woken, marks the scheduler's cache stale and wakes it.
    ctl.CacheDirty = true;
    ctl.ThreadManagerEvent.Set();

    const bool arrived = Eventually([&] { return One("select GotPart from wgparts01") == "1"; }, 60);
    const bool handedBack = Eventually([&] { return givenUp() || Logged(rec.Get(rec.events), taken); }, 60);
    Stop();
    EXPECT_TRUE(arrived) << Cols("select Error, ErrCondition, InProcess, OnHold from queue");
    EXPECT_TRUE(handedBack) << ::testing::PrintToString(rec.Get(rec.events));
    EXPECT_EQ(ctl.RunFailures.load(), 0);
    EXPECT_FALSE(Logged(rec.Get(rec.errors), "Taken back")) << ::testing::PrintToString(rec.Get(rec.errors));
    EXPECT_FALSE(Logged(rec.Get(rec.errors), "Download incomplete")) << ::testing::PrintToString(rec.Get(rec.errors));
}

// A part on its way when the user pauses the queue (Hold All) and starts it
// again (Release All): the scheduler's passes after the start give it to no
// other connection while the first one still reads it. The part that then
// arrives is stored once and its job ends, held or not; a part whose
// session is cut goes back to waiting (held, when the queue was not
// started again) without counting as a failure, and once handed back it is
// fetched again.
TEST_P(TwoServersTest, APartInFlightThroughPauseAndStartGoesToNoOtherConnection) {
    a.AddArticle("alt.bin", test::ServerArticle(7, "<p@x>", "the part\r\n"));
    std::mutex madeMutex;
    std::vector<TWorkerThread*> made;
    opts.WorkerMade = [&](TWorkerThread& w) {
        std::lock_guard lock(madeMutex);
        made.push_back(&w);
    };
    // The connections that hold the job.
    const auto holders = [&](int id) {
        std::lock_guard lock(madeMutex);
        int n = 0;
        for (TWorkerThread* w : made) {
            std::lock_guard jobLock(w->JobMutex);
            n += w->Job.QueueID == id ? 1 : 0;
        }
        return n;
    };
    const auto takenBack = [&](int id) {
        std::lock_guard lock(madeMutex);
        return std::any_of(made.begin(), made.end(), [&](TWorkerThread* w) { return w->TakenBack == id; });
    };
    const auto fetches = [&] {
        const auto commands = a.Commands();
        return std::count_if(commands.begin(), commands.end(),
                             [](const std::string& c) { return c.rfind("ARTICLE", 0) == 0; });
    };
    const auto reloads = [&] {
        const auto events = rec.Get(rec.events);
        return std::count_if(events.begin(), events.end(),
                             [](const std::string& e) { return e.find("into queue cache") != std::string::npos; });
    };
    // Two passes of the scheduler that reload the cache: the first one's
    // walk has handed out what it would once the second reload is seen.
    const auto twoPasses = [&] {
        for (int i = 0; i < 2; ++i) {
            const auto before = reloads();
            ctl.CacheDirty = true;
            ctl.ThreadManagerEvent.Set();
            if (!Eventually([&] { return reloads() > before; }, 30))
                return false;
        }
        return true;
    };
    const struct { bool started, arrives; } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.started ? "started again" : "still held") + ", " +
                     (c.arrives ? "the part arrives" : "its session is cut"));
        StartAfresh();
        {
            std::lock_guard lock(madeMutex);
            made.clear();
        }
        ctl.RunFailures = 0;
        Server(1, a, 0);
        Exec("update servers set MaxConnections=2, RetryLimit=3, RetryTimer=1 where ServerID=1");
        AddMessage("<m@x>", {{"<p@x>", 7}});
        const int id = AddPartJobs("<m@x>", {{"<p@x>", 7}}).front();
        // The part is on its way until the test lets it go.
        a.SetFault("ARTICLE", test::NntpTestServer::Fault::Delay, 0, 60000);
        const auto asked = fetches();
        Run(600000);
        ASSERT_TRUE(Eventually([&] { return fetches() == asked + 1 && Mgr().WorkerCount() == 2; }, 30))
            << ::testing::PrintToString(a.Commands()) << Mgr().WorkerCount();
        ASSERT_EQ(holders(id), 1);

        auto store = BuildQueueRows(*conn, QueueViewFilter{}, CurrentQueueRowSettings());
        ASSERT_TRUE(store && store->FindByTag(id));
        QueueCommandContext pause = Context(*store);
        ApplyWake(HoldAll(pause), ctl);
        ctl.ThreadManagerEvent.Set();
        ASSERT_TRUE(Eventually([&] { return takenBack(id); }, 30));
        if (c.started) {
            store = BuildQueueRows(*conn, QueueViewFilter{}, CurrentQueueRowSettings());
            ASSERT_TRUE(store && store->FindByTag(id));
            QueueCommandContext start = Context(*store);
            ApplyWake(ReleaseAll(start), ctl);
            EXPECT_EQ(Cols("select OnHold, InProcess from queue"), "0,0");
        }
        ASSERT_TRUE(twoPasses());
        EXPECT_EQ(holders(id), 1);
        EXPECT_EQ(fetches(), asked + 1);

        if (!c.arrives)
            a.DropSessions();
        a.ClearFaults();
        if (c.arrives || c.started) {
            // Arrived, or handed back and asked for again once: stored, and
            // the job ends.
            const bool done = Eventually([&] { return Count("queue") == 0; }, 30);
            Stop();
            EXPECT_TRUE(done) << Cols("select OnHold, InProcess, Error, ErrCondition from queue");
            EXPECT_EQ(One("select GotPart from wgparts01"), "1");
            EXPECT_EQ(fetches(), asked + (c.arrives ? 1 : 2));
        } else {
            ASSERT_TRUE(Eventually([&] { return holders(id) == 0; }, 30));
            ASSERT_TRUE(twoPasses());
            Stop();
            EXPECT_EQ(Cols("select OnHold, InProcess, Error, HoldReason from queue"), "1,0,0,Held by user");
            EXPECT_EQ(One("select GotPart from wgparts01"), "0");
            EXPECT_EQ(fetches(), asked + 1);
        }
        EXPECT_EQ(ctl.RunFailures.load(), 0);
        EXPECT_FALSE(Logged(rec.Get(rec.errors), "Download incomplete"))
            << ::testing::PrintToString(rec.Get(rec.errors));
    }
}

// A server disabled while its connection is still reading a part: the
// connection goes and what it read with it, and the part waits again for
// the other server of its group, whose idle connection takes it in the
// same pass, with nothing else to wake the scheduler.
TEST_P(TwoServersTest, APartOfADisabledServersConnectionGoesToTheOtherServerAtOnce) {
    a.AddArticle("alt.bin", test::ServerArticle(7, "<p@x>", "the part\r\n"));
    b.AddArticle("alt.bin", test::ServerArticle(7, "<p@x>", "the part\r\n"));
    a.SetFault("ARTICLE", test::NntpTestServer::Fault::Delay, 0, 60000);
    Server(1, a, 1);
    Server(2, b, 1);
    AddGroup(12, 2, "alt.bin");
    AddMessage("<m@x>", {{"<p@x>", 7}});
    const int id = CyclingJobs("<m@x>", {{"<p@x>", 7}}).front();
    Exec("update queue set ServerList='[1][2]' where QueueID=" + std::to_string(id));
    Run(600000);
    ASSERT_TRUE(Eventually([&] { return Asked(a, "ARTICLE") && Mgr().WorkerCount() == 2; }, 30));
    ASSERT_FALSE(Asked(b, "ARTICLE"));

    Exec("update servers set Disabled=1 where ServerID=1");
    ctl.ThreadManagerEvent.Set();
    const bool arrived = Eventually([&] { return One("select GotPart from wgparts01") == "1"; }, 20);
    const std::string queue = Cols("select count(*), max(InProcess), max(Error) from queue");
    Stop();
    EXPECT_TRUE(arrived) << queue;
    EXPECT_TRUE(Asked(b, "ARTICLE"));
    EXPECT_EQ(ctl.RunFailures.load(), 0);
}

// Finalize Job on a message whose first part has arrived (its job ended
// and is gone, the queue's row still names it) while the first server's
// connection retries the part it lacks: the message is handed to the
// attachment thread, and the retries stop without a part marked
// unavailable or an incomplete download logged.
TEST_P(TwoServersTest, FinalizeWorksAfterTheFirstPartEndedAndStopsTheRetries) {
    const std::string part1 =
        "=ybegin part=1 total=2 line=128 size=6 name=f.bin\r\n=ypart begin=1 end=3\r\nabc\r\n=yend size=3 part=1\r\n";
    a.AddArticle("alt.bin", test::ServerArticle(1, "<f1@x>", part1));
    b.AddArticle("alt.bin", test::ServerArticle(1, "<f1@x>", part1));
    Server(1, a, 1);
    Server(2, b, 2);
    RetriesSlowly(1);
    const std::vector<PartSpec> parts = {{"<f1@x>", 1}, {"<f2@x>", 2}};
    AddMessage("<f@x>", parts);
    const std::vector<int> ids = CyclingJobs("<f@x>", parts);
    // The view's row of the message, as the queue window holds it.
    auto store = BuildQueueRows(*conn, QueueViewFilter{}, CurrentQueueRowSettings());
    ASSERT_TRUE(store && store->FindByTag(ids[0]));
    ASSERT_TRUE(store->At(*store->FindByTag(ids[0])).IsMessageRow());

    Run();
    ASSERT_TRUE(Eventually([&] { return Count("queue", "QueueID=" + std::to_string(ids[0])) == 0 && Retrying(); }, 30))
        << Cols("select * from queue");
    ASSERT_EQ(One("select GotPart from wgparts01 where MessageRef='<f1@x>'"), "1");

    FinalizeOptions options;
    options.BodiesAsFiles = true;
    options.BodiesPath = cfg->BodiesPath;
    options.DataFolder = dir.Path();
    QueueCommandContext ctx = Context(*store);
    FinalizeJobs(ctx, {ids[0]}, options);
    ASSERT_FALSE(prompter->shown.empty());
    EXPECT_EQ(prompter->shown.back().instruction, "Finalize selected jobs?");
    EXPECT_EQ(Count("attachqueue", "HeaderID='<f@x>'"), 1);
    EXPECT_EQ(Count("wgmessage", "HeaderID='<f@x>'"), 1);
    EXPECT_EQ(Cols("select Retrieved, HasAttachment from wgheaders where MessageRef='<f@x>'"), "1,1");

    // The connection gives the finalized part back instead of trying it again.
    const std::string dropped = "Job " + std::to_string(ids[1]) + " was removed or moved while it ran";
    const bool given = Eventually([&] { return Logged(rec.Get(rec.events), dropped); }, 60);
    Stop();
    EXPECT_TRUE(given) << ::testing::PrintToString(rec.Get(rec.events));
    EXPECT_EQ(One("select GotPart from wgparts01 where MessageRef='<f2@x>'"), "0");
    EXPECT_EQ(Count("queue", "Error=1"), 0);
    EXPECT_FALSE(Logged(rec.Get(rec.errors), "Download incomplete")) << ::testing::PrintToString(rec.Get(rec.errors));
}

// A part of the private INN on a server of a later (Skip) or of the first
// (Retry, Restart Server Cycle) priority group, while the connection of the
// scripted server, which lacks it, waits to try it again: each command
// moves the job to INN's group and takes it from the waiting connection,
// which does not ask for it again; INN's connection fetches it once, and
// the run counts no failure.
TEST_P(TwoServersTest, CycleCommandsTakeAJobFromTheConnectionRetryingIt) {
    test::InnServer inn;
    ASSERT_TRUE(inn.Ok());
    const std::string group = inn.NewGroup("cycle");
    ASSERT_FALSE(group.empty());
    a.AddGroup(group, 1, 10);
    const auto askedFor = [&](const std::string& id) {
        const auto commands = a.Commands();
        return std::count_if(commands.begin(), commands.end(),
                             [&](const std::string& c) { return c.find(id) != std::string::npos; });
    };
    using Command = std::function<void(QueueCommandContext&, int)>;
    const struct {
        const char* name;
        int scriptedGroup, innGroup, startGroup;
        Command command;
    } cases[] = {
        {"Skip Current Server/Group", 1, 2, 1,
         [&](QueueCommandContext& ctx, int id) { ApplyWake(SkipServer(ctx, {id}), ctl); }},
        {"Skip in the job details", 1, 2, 1,
         [&](QueueCommandContext& ctx, int id) { SkipDetailServer(*ctx.Gui, {id}, ctl); }},
        {"Retry", 2, 1, 2, [&](QueueCommandContext& ctx, int id) { ApplyWake(RetryJobs(ctx, {id}), ctl); }},
        {"Restart Server Cycle", 2, 1, 2,
         [&](QueueCommandContext& ctx, int id) {
             prompter->answers.push_back({kResultNo, 0, false});
             ApplyWake(RestartServerCycle(ctx, {id}), ctl);
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh();
        // The part: on INN only.
        const std::string id = "<" + test::InnServer::UniqueTag() + "." + std::to_string(++n) + "@cycle.test>";
        const std::filesystem::path article = dir.Path() / ("cycle" + std::to_string(n) + ".txt");
        std::ofstream(article, std::ios::binary)
            << "From: Poster <poster@cycle.test>\r\nNewsgroups: " << group << "\r\nSubject: cycle " << n
            << "\r\nMessage-ID: " << id << "\r\n\r\nthe part that only INN has\r\n";
        ASSERT_TRUE(inn.Post({article}));
        // Server 1, scripted, has the group but not the part; newsgroup 11
        // is the group on it.
        for (const auto& [server, priority] : {std::pair{1, c.scriptedGroup}, std::pair{2, c.innGroup}}) {
            test::ServerRow s;
            s.ServerID = server;
            s.Name = "news" + std::to_string(server);
            if (server == 1) {
                s.Port = a.Port();
            } else {
                s.Addr = inn.Host();
                s.Port = inn.Port();
            }
            s.Priority = priority;
            s.MaxConnections = 1;
            AddServer(s);
        }
        AddGroup(11, 1, group);
        RetriesSlowly(1);
        Exec("update servers set UseMsgID=1");
        AddMessage("<m@x>", {{id, 7}});
        const int job = AddPartJobs("<m@x>", {{id, 7}}).front();
        const int startServer = c.startGroup == c.scriptedGroup ? 1 : 2;
        Exec("update queue set ServerPriority=" + std::to_string(c.startGroup) + ", ServerList='[" +
             std::to_string(startServer) + "]', NextServerID=" + std::to_string(startServer) +
             ", Description='Get part 1 of 1: <m@x>'");

        // The scheduler's passes follow its events alone.
        Run(600000);
        ASSERT_TRUE(Eventually([&] { return Retrying(); }, 30)) << Cols("select * from queue");
        ASSERT_EQ(askedFor(id), 1);
        auto store = BuildQueueRows(*conn, QueueViewFilter{}, CurrentQueueRowSettings());
        ASSERT_TRUE(store && store->FindByTag(job));
        QueueCommandContext ctx = Context(*store);
        c.command(ctx, job);

        const bool arrived = Eventually([&] { return One("select GotPart from wgparts01") == "1"; }, 60);
        Stop();
        EXPECT_TRUE(arrived) << Cols("select InProcess, ServerPriority, ServerList, Error, ErrCondition from queue");
        EXPECT_EQ(askedFor(id), 1);
        EXPECT_EQ(Count("commlog", "ServerID=2 and EventText like '%Requesting article%'"), 1);
        EXPECT_EQ(std::stod(One("select BytesTotal from servers where ServerID=2")),
                  static_cast<double>(FileSize(BodyFile("<m@x>", id))));
        EXPECT_FALSE(Logged(rec.Get(rec.errors), "Download incomplete"))
            << ::testing::PrintToString(rec.Get(rec.errors));
    }
    EXPECT_EQ(ctl.RunFailures.load(), 0);
}

// Retry, and Restart Server Cycle in the job details, on a part that the
// connection of the first server of the first group waits to try again
// (the server refused it once): the job stays in its group, and the
// connection lets it go at once, with its count of retries; handed out
// again, the part comes from that server now, long before the wait would
// have ended. (The commands' tests show that the other Retry and Restart
// commands ask for the same.)
TEST_P(TwoServersTest, RetryAndRestartEndTheRetryWaitOnTheFirstServer) {
    using Command = std::function<void(QueueCommandContext&, int)>;
    const struct {
        const char* name;
        Command command;
    } cases[] = {
        {"Retry", [&](QueueCommandContext& ctx, int id) { ApplyWake(RetryJobs(ctx, {id}), ctl); }},
        {"Restart in the job details",
         [&](QueueCommandContext& ctx, int id) { RestartDetailCycle(*ctx.Gui, {id}, ctl); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh();
        const std::uint64_t number = static_cast<std::uint64_t>(++n);
        const std::string part = "<p" + std::to_string(number) + "@x>";
        a.AddArticle("alt.bin", test::ServerArticle(number, part, "the part\r\n"));
        a.Override("ARTICLE", "430 no such article\r\n", 1);
        Server(1, a, 1);
        RetriesSlowly(1);
        AddMessage("<m@x>", {{part, number}});
        const int id = CyclingJobs("<m@x>", {{part, number}}).front();

        // The scheduler's passes follow its events alone.
        Run(600000);
        ASSERT_TRUE(Eventually([&] { return Retrying(); }, 30)) << Cols("select * from queue");
        auto store = BuildQueueRows(*conn, QueueViewFilter{}, CurrentQueueRowSettings());
        ASSERT_TRUE(store && store->FindByTag(id));
        QueueCommandContext ctx = Context(*store);
        c.command(ctx, id);

        const bool arrived = Eventually([&] { return One("select GotPart from wgparts01") == "1"; }, 30);
        Stop();
        EXPECT_TRUE(arrived) << Cols("select InProcess, ServerPriority, ServerList, Error, ErrCondition from queue");
        EXPECT_EQ(Count("queue", "Error=1"), 0);
        EXPECT_FALSE(Logged(rec.Get(rec.errors), "Download incomplete"))
            << ::testing::PrintToString(rec.Get(rec.errors));
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, TwoServersTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
