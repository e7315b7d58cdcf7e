// Header jobs that fail in unattended runs against the scripted server of
// the tests: every one is named in the Error Log and counted in the exit
// status.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "RoadHarness.h"
#include "core/base/ThreadControl.h"
#include "support/NntpTestServer.h"

namespace cvp {
namespace {

using test::NntpTestServer;
using test::RoadHarness;

class HeaderFailuresRoad : public RoadHarness {
protected:
    // The server with `group` of `count` articles, the program's data
    // folder with the server's row, its group list and a workgroup
    // subscribed to the group.
    void Subscribe(NntpTestServer& server, const std::string& group, int count, bool innoDB = true) {
        Fill(server, group, count);
        ASSERT_NO_FATAL_FAILURE(PrepareDataFolder(innoDB));
        ASSERT_GT(AddScriptedServer(server.Port()), 0);
        ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups");
        ASSERT_GT(AddWorkgroup("Headers", {group}, "Scripted"), 0);
    }

    // `group` of `count` articles on the server.
    static void Fill(NntpTestServer& server, const std::string& group, int count) {
        server.AddGroup(group, 0, 0);
        AddArticles(server, group, 1, count);
    }
    // Articles `first` to `last` of `group`; their Message-IDs name the group.
    static void AddArticles(NntpTestServer& server, const std::string& group, int first, int last,
                            const std::string& tag = "headers.test", const std::string& date = {}) {
        for (int i = first; i <= last; ++i) {
            test::NntpTestArticle a;
            if (!date.empty())
                a.Date = date;
            a.Number = static_cast<std::uint64_t>(i);
            a.MessageID = "<h" + std::to_string(i) + "@" + tag + ">";
            a.Subject = "header road " + std::to_string(i) + " with a subject long enough to take some room";
            server.AddArticle(group, a);
        }
    }

    // What a run said of a request it could not make: the Error Log and
    // stderr name it.
    void Said(const std::string& run, const std::string& text) {
        EXPECT_NE(ErrorLog().find(text), std::string::npos) << ErrorLog();
        EXPECT_NE(Log(run).find(text), std::string::npos) << Log(run);
    }

    // A header fetch ended by SIGTERM (the server holds back its overview),
    // then the README's `-getnewheaders -autoquitwhenidle`: the interrupted
    // job, held by the exit, gives way to the new request, and the headers
    // come. With `innoDB` on MariaDB the tables and the runs are InnoDB's,
    // else as the program makes them.
    void NewHeadersAfterAnInterruptedFetch(bool innoDB) {
        NntpTestServer server;
        ASSERT_NO_FATAL_FAILURE(Subscribe(server, "alt.binaries.cut", 5, innoDB));
        std::vector<std::string> switches = {"-getnewheaders", "-autoquitwhenidle"};
        if (innoDB)
            switches.push_back("-innodb");

        server.SetFault("XOVER", NntpTestServer::Fault::Stall);
        std::vector<std::string> args = {"-ini:" + data.string()};
        args.insert(args.end(), switches.begin(), switches.end());
        {
            Process cut(args, Env(), dir / "cut.log");
            ASSERT_TRUE(cut.Started());
            ASSERT_TRUE(Within(60, [&] {
                const auto c = server.Commands();
                return std::any_of(c.begin(), c.end(), [](const std::string& l) { return l.rfind("XOVER", 0) == 0; });
            })) << ReadFile(dir / "cut.log");
            cut.Signal(SIGTERM);
            EXPECT_EQ(cut.Wait(60), 0) << ReadFile(dir / "cut.log");
        }
        EXPECT_EQ(Count("from wgheaders"), "0");
        ASSERT_EQ(Column("select HoldReason from queue where JobType='GETHEADERS'"),
                  std::vector<std::string>{"Application Shutdown"});

        server.ClearFaults();
        EXPECT_EQ(Run("again", switches, 60), 0) << Log("again") << ErrorLog();
        EXPECT_EQ(Count("from wgheaders"), "5") << EventLogs();
        EXPECT_EQ(Count("from queue"), "0") << ::testing::PrintToString(Column("select HoldReason from queue"));
        EXPECT_NE(EventLogs().find("New headers requested\n       1 subscription(s)"), std::string::npos)
            << EventLogs();
    }
};

// A header job that ends in error gets one Error Log block: the job, its
// server and the reason as the server or the system gave it (made safe for
// a log: the server's control bytes replaced, its Latin-1 read as such),
// with a path as it is. The queue row keeps its reduced text.
TEST_P(HeaderFailuresRoad, AHeaderJobEndedInErrorIsNamedInTheErrorLog) {
    ASSERT_TRUE(PrivateMountsWork());
    NntpTestServer server;
    ASSERT_NO_FATAL_FAILURE(Subscribe(server, "alt.binaries.gone", 3));
    const std::string block = "Module: ThreadManager\nSource: Job ended in error\n"
                              "Get new headers in alt.binaries.gone (server Scripted)\n\n Error:";

    server.Override("GROUP ALT.BINARIES.GONE", "411 no such group \x1b[2J(gel\xF6scht)\r\n");
    ASSERT_EQ(Run("gone", {"-getnewheaders", "-autoquitwhenidle"}, 60), kExitRunFailures) << Log("gone");
    std::string log = ErrorLog();
    EXPECT_EQ(Occurrences(log, "Source: Job ended in error"), 1u) << log;
    EXPECT_NE(log.find(block + "411-no such group \xEF\xBF\xBD[2J(gel\xC3\xB6scht)\n"), std::string::npos) << log;
    EXPECT_EQ(One("select ErrCondition from queue where Error=1"), "411-no such group 2Jgelscht");

    // The header folder has less room than a spool file may need.
    Exec("delete from queue");
    SetLowDisk(1);
    server.Override("GROUP ALT.BINARIES.GONE", "211 3 1 3 alt.binaries.gone\r\n");
    const fs::path headers = data / "Headers";
    std::string listing;
    ASSERT_EQ(RunOnSmallDisk("full", "8m", listing, headers, {"-getnewheaders", "-autoquitwhenidle"}), kExitRunFailures)
        << Log("full");
    EXPECT_EQ(listing, "");
    log = ErrorLog();
    EXPECT_EQ(Occurrences(log, "Source: Job ended in error"), 1u) << log;
    EXPECT_NE(log.find(block + "12-Not enough free disk space for header files in " + headers.string() + " ("),
              std::string::npos)
        << log;
    EXPECT_EQ(One("select count(*) from queue where Error=1"), "1");
}

// The reduced text of a failed job keeps what tells where it failed: an
// address with its port, a group's name, a host's name; the rest of the
// punctuation still goes.
TEST_P(HeaderFailuresRoad, AFailedJobsRowReadsTheAddressAndGroupAsTheyAre) {
    auto server = std::make_unique<NntpTestServer>();
    ASSERT_NO_FATAL_FAILURE(Subscribe(*server, "alt.binaries.gone", 3));
    const struct Case {
        const char* name;
        const char* reply;     // the server's answer to GROUP; none: no server listens
        std::string expected;  // "<port>" stands for the server's port
    } cases[] = {
        {"group refused", "411 no such group: alt.binaries.gone (news.example.org)\r\n",
         "411-no such group: alt.binaries.gone news.example.org"},
        {"quotes, brackets and a semicolon", "411 no 'such' \"group\" [x]; <a@b.c>\r\n", "411-no such group x ab.c"},
        {"refused connection", nullptr, "0-Could not connect to 127.0.0.1:<port>: Connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server of its own for each case, where the row points.
        server = std::make_unique<NntpTestServer>();
        server->AddGroup("alt.binaries.gone", 0, 0);
        const std::string port = std::to_string(server->Port());
        Exec("update servers set Port='" + port + "'");
        Exec("delete from queue");
        if (c.reply)
            server->Override("GROUP ALT.BINARIES.GONE", c.reply);
        else
            server.reset();  // nothing listens on the port any more
        const std::string run = "failed" + std::to_string(&c - cases);
        ASSERT_EQ(Run(run, {"-getnewheaders", "-autoquitwhenidle"}, 60), kExitRunFailures) << Log(run);
        std::string expected = c.expected;
        if (const std::size_t p = expected.find("<port>"); p != std::string::npos)
            expected.replace(p, 6, port);
        EXPECT_EQ(One("select ErrCondition from queue where Error=1"), expected) << ErrorLog();
    }
}

// A header run that met its news server down ends in error (3), its job in
// error. The next -getnewheaders, with the server back, is that job's: put
// back as Retry puts it, the headers fetched, status 0. A header job the user
// held keeps its workgroup from the request: the run names it and ends 3.
TEST_P(HeaderFailuresRoad, TheNextHeaderRunTakesUpTheJobThatMetItsServerDown) {
    auto server = std::make_unique<NntpTestServer>();
    ASSERT_NO_FATAL_FAILURE(Subscribe(*server, "alt.binaries.back", 4, test::kMyIsamTables));
    const std::vector<std::string> run = {"-getnewheaders", "-autoquitwhenidle"};
    server.reset();  // nothing listens on its port any more
    ASSERT_EQ(Run("down", run, 60), kExitRunFailures) << Log("down");
    ASSERT_EQ(Column("select Description from queue where Error=1"),
              std::vector<std::string>{"Get new headers in alt.binaries.back"});

    server = std::make_unique<NntpTestServer>();
    Fill(*server, "alt.binaries.back", 4);
    Exec("update servers set Port='" + std::to_string(server->Port()) + "'");
    fs::remove(data / "ErrorLog.log");
    EXPECT_EQ(Run("back", run, 60), 0) << Log("back") << ErrorLog();
    EXPECT_EQ(Count("from wgheaders"), "4");
    EXPECT_EQ(Count("from queue"), "0");
    EXPECT_NE(EventLogs().find("New headers requested\n       1 subscription(s)"), std::string::npos) << EventLogs();

    // Held by the user: not this request's, and not fetched.
    THeaderJob job;
    job.Description = "Get new headers in alt.binaries.back";
    job.JobParams = "4";
    job.ServerID = std::stoi(One("select ServerID from servers"));
    job.WorkgroupID = std::stoi(One("select WorkgroupID from workgroups where Description='Headers'"));
    job.NewsgroupID = std::stoi(One("select NewsgroupID from newsgroups where GroupName='alt.binaries.back'"));
    InsertHeaderJob(*gui, job);
    Exec("update queue set OnHold=1, HoldReason='Held by user'");
    EXPECT_EQ(Run("held", run, 60), kExitRunFailures) << Log("held") << ErrorLog();
    Said("held", "No new headers were requested for a workgroup: its header job is held or in error");
    Said("held", "Get new headers in alt.binaries.back (held: Held by user)");
    EXPECT_EQ(Count("from queue where OnHold=1"), "1");
}

// A header run whose second server refused the login holds that server's
// job for the next run (status 3) and fetches the first server's headers.
// With the login mended, the next -getnewheaders alone, no -autostart, is
// that job's run: released, and the first server's subscription in the same
// workgroup asked all the same; both fetch, status 0.
TEST_P(HeaderFailuresRoad, TheNextHeaderRunTakesUpAJobHeldForItAndAsksTheWorkgroupsOtherSubscriptions) {
    NntpTestServer one, two;
    one.AddGroup("alt.binaries.one", 0, 0);
    AddArticles(one, "alt.binaries.one", 1, 3, "one.test");
    two.AddGroup("alt.binaries.two", 0, 0);
    AddArticles(two, "alt.binaries.two", 1, 3, "two.test");
    two.RequireAuth("reader", "secret", NntpTestServer::AuthMode::Always);
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder(test::kMyIsamTables));
    ASSERT_GT(AddScriptedServer(one.Port()), 0);
    TServerRecord second;
    second.ServerName = "Second";
    second.ServerAddr = "127.0.0.1";
    second.Port = std::to_string(two.Port());
    second.MaxConnections = 2;
    second.RetryLimit = 1;
    second.RetryTimer = 1;
    second.Authenticate = true;
    second.UserID = "reader";
    second.Password = "secret";
    const int secondID = AddServer(second);
    ASSERT_EQ(Run("groups", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("groups") << ErrorLog();
    TWorkgroupSettings w;
    w.Description = "Both";
    w.SaveFolder = saves.string();
    const std::optional<int> wg = SaveWorkgroup(*gui, w, std::nullopt);
    ASSERT_TRUE(wg.has_value());
    std::vector<std::string> entries;
    AddSubscriptionEntry(entries, SubscriptionEntryText({"alt.binaries.one", "Scripted"}));
    AddSubscriptionEntry(entries, SubscriptionEntryText({"alt.binaries.two", "Second"}));
    ASSERT_TRUE(ApplySubscriptions(*gui, *wg, false, entries, false, data / "Bodies").Completed);

    second.ServerID = secondID;
    second.Password = "wrong";
    UpdateServer(*gui, second);
    const std::vector<std::string> run = {"-getnewheaders", "-autoquitwhenidle"};
    ASSERT_EQ(Run("refused", run, 60), kExitRunFailures) << Log("refused") << ErrorLog();
    EXPECT_EQ(Count("from wgheaders"), "3");
    ASSERT_EQ(Column("select Description from queue where OnHold=1"),
              std::vector<std::string>{"Get new headers in alt.binaries.two"});

    second.Password = "secret";
    UpdateServer(*gui, second);
    // Two more on the first server, posted a minute ago.
    char posted[64];
    const std::time_t minuteAgo = std::time(nullptr) - 60;
    std::tm utc{};
    gmtime_r(&minuteAgo, &utc);
    std::strftime(posted, sizeof posted, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    AddArticles(one, "alt.binaries.one", 4, 5, "one.test", posted);
    fs::remove(data / "ErrorLog.log");
    EXPECT_EQ(Run("mended", run, 60), 0) << Log("mended") << ErrorLog();
    EXPECT_EQ(Count("from wgheaders"), "8") << EventLogs();
    EXPECT_EQ(Count("from queue"), "0");
    EXPECT_NE(EventLogs().find("New headers requested\n       2 subscription(s)"), std::string::npos) << EventLogs();
}

// -getnewheaders with no news server switched on, or none at all: nothing
// can fetch, and the run says why and ends 3, as a download run does.
TEST_P(HeaderFailuresRoad, AHeaderRunWithoutANewsServerSwitchedOnSaysWhy) {
    NntpTestServer server;
    ASSERT_NO_FATAL_FAILURE(Subscribe(server, "alt.binaries.none", 2, test::kMyIsamTables));
    const std::vector<std::string> run = {"-getnewheaders", "-autoquitwhenidle"};
    ASSERT_TRUE(ToggleServerDisabled(*gui, std::stoi(One("select ServerID from servers"))));
    EXPECT_EQ(Run("off", run, 60), kExitRunFailures) << Log("off") << ErrorLog();
    Said("off", "Every news server is disabled: no new headers can be fetched");
    Exec("delete from servers");
    fs::remove(data / "ErrorLog.log");
    EXPECT_EQ(Run("none", run, 60), kExitRunFailures) << Log("none") << ErrorLog();
    Said("none", "There is no news server: no new headers can be fetched");
    EXPECT_EQ(Count("from wgheaders"), "0");
    EXPECT_EQ(Count("from queue"), "0");
}

TEST_P(HeaderFailuresRoad, NewHeadersAreFetchedAfterAFetchEndedBySigterm) { NewHeadersAfterAnInterruptedFetch(false); }

// The store of the headers refused on every try (no repair mends it): the
// unattended run still ends (the parser is idle while each repair holds the
// threads, and no job is left), with the failure status and the reason, the
// spool files kept; the next run stores them.
TEST_P(HeaderFailuresRoad, AHeaderStoreRefusedOnEveryTryEndsTheRunAndTheNextStores) {
    NntpTestServer server;
    ASSERT_NO_FATAL_FAILURE(Subscribe(server, "alt.binaries.refusedhdr", 5, false));
    if (GetParam() == Engine::ADS)
        gui->ExecRaw("create trigger refusehdr before insert on wgheaders for each row begin "
                     "select raise(abort, 'refused by the test'); end");
    else
        gui->ExecRaw("create trigger refusehdr before insert on wgheaders for each row "
                     "signal sqlstate '45000' set message_text='refused by the test'");
    ASSERT_EQ(Run("refused", {"-getnewheaders", "-autoquitwhenidle"}, 120), kExitRunFailures)
        << Log("refused") << ErrorLog();
    const std::string log = ErrorLog();
    EXPECT_NE(log.find("Module: Parser\nSource: Storing headers: "), std::string::npos) << log;
    EXPECT_NE(log.find("Unable to insert into WGHEADERS - possible corruption detected\n\n Error:refused by the test"),
              std::string::npos)
        << log;
    EXPECT_EQ(Count("from wgheaders"), "0");

    gui->ExecRaw("drop trigger refusehdr");
    ASSERT_EQ(Run("stored", {"-autoquitwhenidle"}, 120), 0) << Log("stored") << ErrorLog();
    EXPECT_EQ(Count("from wgheaders"), "5") << EventLogs();
}

INSTANTIATE_TEST_SUITE_P(Engines, HeaderFailuresRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

// MariaDB's InnoDB tables, and the runs' -innodb.
class InnoDbHeaderFailuresRoad : public HeaderFailuresRoad {};

TEST_P(InnoDbHeaderFailuresRoad, NewHeadersAreFetchedAfterAFetchEndedBySigterm) {
    NewHeadersAfterAnInterruptedFetch(true);
}

INSTANTIATE_TEST_SUITE_P(Engines, InnoDbHeaderFailuresRoad, ::testing::Values(Engine::MySQL), test::EngineName);

// The embedded database's files are in the data folder (MariaDB keeps them
// in its server's own).
class EmbeddedDatabaseFullRoad : public HeaderFailuresRoad {};

// The embedded database's folder fills during a header import: the batch
// that cannot be stored ends the run with the failure status, and the
// reason reaches stderr since no log can be written there either. Its spool
// files are kept: the next run with room stores every header.
TEST_P(EmbeddedDatabaseFullRoad, ADatabaseFolderFullDuringTheImportEndsTheRunInError) {
    ASSERT_TRUE(PrivateMountsWork());
    NntpTestServer server;
    ASSERT_NO_FATAL_FAILURE(Subscribe(server, "alt.binaries.many", 9000));
    SetLowDisk(1);
    // The spool files stay outside the full disk.
    const fs::path spool = dir / "headers";
    IniFile(data / "cvp.ini").WriteString("Folders", "HeaderPath", spool.string());
    gui.reset();  // the run works on a copy of the database
    // The 9000 headers take about 6 MB stored: a disk of half that fills
    // during the import wherever SQLite's checkpoints happen to fall.
    std::string listing;
    ASSERT_EQ(RunOnSmallDisk("full", "3m", listing, data, {"-getnewheaders", "-autoquitwhenidle"}, true),
              kExitRunFailures)
        << Log("full");
    const std::string err = Log("full");
    EXPECT_NE(err.find("the Error Log cannot be written to " + (data / "ErrorLog.log").string()), std::string::npos)
        << err;
    // A full disk is said as such: no table is damaged.
    EXPECT_NE(err.find("Module: Parser\nSource: Storing headers\nUnable to insert into WGHEADERS: the database's disk "
                       "is full\n\n Error:database or disk is full\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("possible corruption"), std::string::npos) << err;
    std::size_t kept = 0;
    for (const auto& e : fs::directory_iterator(spool))
        kept += e.path().extension() == ".hdr" ? 1 : 0;
    EXPECT_GT(kept, 0u);

    ASSERT_EQ(Run("room", {"-autoquitwhenidle"}, 120), 0) << Log("room") << ErrorLog();
    gui = std::make_unique<SqliteConnection>("road", data / "Data" / "Corvane.add");
    gui->Connect();
    EXPECT_EQ(One("select count(*) from wgheaders"), "9000");
    EXPECT_TRUE(fs::is_empty(spool));
}

INSTANTIATE_TEST_SUITE_P(Engines, EmbeddedDatabaseFullRoad, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
