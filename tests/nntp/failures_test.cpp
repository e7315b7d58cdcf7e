// Every way a worker's job fails, made the way the job steps make it: what
// the scheduler stores of it (the code before the dash of ErrCondition, the
// text, the outbox's reply), whether the worker's retry policies run it
// again, and what a policy that gives up leaves behind. The stored codes and
// texts are read back by queues of earlier runs: a row that changes here
// changes what users and scripts see.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "nntp/ArticleJob.h"
#include "nntp/WorkerThread.h"
#include "support/NntpTestServer.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::NntpTestArticle;
using test::NntpTestServer;
using test::TempDir;

// What the scheduler stores of the worker's failure.
struct Stored {
    int Code = 0;
    std::string Text;
    std::string OutboxReply;  // what a failed post keeps in the outbox
};

Stored StoredOf(const TWorkerThread& w) { return {w.Error.StoredCode(), w.Error.Text, w.Error.OutboxReply()}; }

// A worker on the test server, not started: the steps run on the caller's
// thread, the countdowns do not wait.
struct Rig {
    NntpTestServer srv;
    TempDir dir{"cvp-failures"};
    ThreadControl control;
    TBWMeters meters;
    TWorkerHost host;
    TWorkerThread w{&host, &meters, &control};

    Rig() {
        srv.AddGroup("alt.test", 1, 3);
        for (std::uint64_t n = 1; n <= 3; ++n) {
            NntpTestArticle a;
            a.Number = n;
            a.MessageID = "<" + std::to_string(n) + "@x>";
            srv.AddArticle("alt.test", a);
        }
        w.SleepMs = [](int) {};
        w.Server.ServerID = 1;
        w.Server.ServerName = "Test";
        w.Server.ServerAddr = "127.0.0.1";
        w.Server.Port = srv.Port();
        w.Server.RetryTimer = 0;
        Settings([](TWorkerSettings&) {});
    }
    void Settings(const std::function<void(TWorkerSettings&)>& change) {
        auto s = std::make_shared<TWorkerSettings>(*w.Settings);
        s->CTimeout = 3000;
        s->RTimeout = 3000;
        s->HeaderPath = (dir.Path() / "headers").string();
        change(*s);
        w.Settings = s;
    }
    void Connect() { ASSERT_TRUE(w.ConnectToServer()); }
    // The reply the last command met, as the client parsed it.
    void Reply(int code, const std::string& line) {
        w.NNTP.LastCmdResult = {};
        w.NNTP.LastCmdResult.NumericCode = code;
        w.NNTP.LastCmdResult.Text.push_back(line);
    }
    void RefusedCommand(int code, const std::string& line) {
        Reply(code, line);
        w.SetCommandError(EIdProtocolReplyError(code, std::to_string(code) + " " + line));
    }
    // workgroupId 0: an article outside every workgroup (of an NZB), looked
    // for by Message-ID alone.
    void ArticleJob(const std::string& messageId, const std::string& group = "alt.test", int workgroupId = 1) {
        TJobInfo& j = w.Job;
        j.Kind = TJobKind::jkArticle;
        j.QueueID = 5;
        j.WorkgroupID = workgroupId;
        j.ServerID = 1;
        j.GroupName = group;
        j.MessageID = messageId;
        Connect();
        RunArticleJob(w);
    }
    void HeaderJob() {
        TJobInfo& j = w.Job;
        j.Kind = TJobKind::jkHeaders;
        j.QueueID = 6;
        j.WorkgroupID = 1;
        j.NewsgroupID = 10;
        j.GroupName = "alt.test";
        j.HeaderMode = THeaderMode::hmAll;
        Connect();
        w.RunHeaderJob();
    }
    void PostJob(const std::string& reply) {
        srv.SetPostReply(reply);
        w.Job.Kind = TJobKind::jkPost;
        w.Job.QueueID = 7;
        w.ResultLines = {"From: a@b", "Newsgroups: alt.test", "Subject: s", "Message-ID: <p@x>", "", "body", "."};
        Connect();
        RunPostJob(w);
    }
};

struct Case {
    const char* name;
    std::function<void(Rig&)> make;
    int code;
    std::string text;  // the stored text (a prefix when it ends in "...")
    bool final;        // the step ends the job without the retry policies
    // The article policy with attempts left (a retry limit of 3, none used,
    // the article asked for by number): whether the job runs again, and
    // whether the connection is closed first.
    bool articleAgain, articleReset;
    // The article policy with no retries allowed: what it leaves (its code
    // and text).
    int givenUpCode;
    std::string givenUpText;
    // The header policy with attempts left.
    bool headerAgain;
    std::string outboxReply = {};  // empty: the text
};

bool TextMatches(const std::string& got, const std::string& want) {
    if (want.size() >= 3 && want.compare(want.size() - 3, 3, "...") == 0)
        return got.rfind(want.substr(0, want.size() - 3), 0) == 0;
    return got == want;
}

const Case kCases[] = {
    // A job handed over in error before anything was recorded (its connect
    // given up before the first attempt).
    {"nothing recorded", [](Rig&) {}, 0, "", false, true, true, 0, "", true},
    {"a read time-out", [](Rig& r) { r.w.SetCommandError(NetError(NetError::Kind::Timeout, "timed out")); }, 281,
     "Read Timeout", false, true, true, 0, "Read Timeout", true},
    {"a connection closed by the server",
     [](Rig& r) { r.w.SetCommandError(NetError(NetError::Kind::Closed, "Connection closed by the server")); }, 0,
     "Connection closed by the server", false, true, true, 0, "Connection closed by the server", true},
    {"a job over its budget",
     [](Rig& r) {
         r.w.SetCommandError(NetError(NetError::Kind::OverBudget, "The header job went over its time limit of 1 s"));
     },
     0, "The header job went over its time limit of 1 s", false, true, true, 0,
     "The header job went over its time limit of 1 s", true},
    {"a step that raised", [](Rig& r) { r.w.SetCommandError(std::runtime_error("bad data")); }, 0, "bad data", false,
     true, true, 0, "bad data", true},
    {"an invalid reply", [](Rig& r) { r.RefusedCommand(0, "garbage"); }, 0, "garbage", false, true, true, 0, "garbage",
     true},
    {"no such article (430)", [](Rig& r) { r.RefusedCommand(430, "no such article"); }, 430, "no such article", false,
     true, false, 430, "no such article", false},
    {"no article with that number (423)", [](Rig& r) { r.RefusedCommand(423, "no such article number"); }, 423,
     "no such article number", false, true, false, 423, "no such article number", false},
    {"no such group (411)", [](Rig& r) { r.RefusedCommand(411, "no such group"); }, 411, "no such group", false, false,
     false, 411, "no such group", false},
    {"no group selected (412)", [](Rig& r) { r.RefusedCommand(412, "no newsgroup selected"); }, 412,
     "no newsgroup selected", false, false, false, 412, "no newsgroup selected", false},
    {"a login asked for (480)", [](Rig& r) { r.RefusedCommand(480, "authentication required"); }, 480,
     "authentication required", false, false, false, 480, "authentication required", false},
    {"permission denied (502)", [](Rig& r) { r.RefusedCommand(502, "permission denied"); }, 502, "permission denied",
     false, false, false, 502, "permission denied", false},
    {"a command not known (500)", [](Rig& r) { r.RefusedCommand(500, "what?"); }, 500, "what?", false, false, false,
     500, "what?", false},
    {"a feature not supported (503)", [](Rig& r) { r.RefusedCommand(503, "not supported"); }, 503, "not supported",
     false, false, false, 503, "not supported", false},
    {"a reply above 503", [](Rig& r) { r.RefusedCommand(504, "base64 error"); }, 504, "base64 error", false, true, true,
     504, "base64 error", true},
    {"a success code met out of turn", [](Rig& r) { r.RefusedCommand(224, "overview follows"); }, 224,
     "overview follows", false, true, true, 224, "overview follows", true},
    {"an article the server does not have", [](Rig& r) { r.ArticleJob("<missing@x>"); }, 430, "no such article", false,
     true, false, 430, "no such article", false},
    {"the wrong article",
     [](Rig& r) {
         r.srv.SetArticleAlias("<asked@x>", "<2@x>");
         r.ArticleJob("<asked@x>");
     },
     20, "Server sent wrong article", false, true, true, 20, "Server sent wrong article", false},
    // A connection that closes while the article is asked for or read, on
    // every try: said as such, with the server and the part.
    {"an article cut off by the server",
     [](Rig& r) {
         r.srv.SetFault("ARTICLE", NntpTestServer::Fault::Drop, 40);
         r.ArticleJob("<2@x>");
     },
     0, "Connection to Test closed during the article <2@x> (Connection closed...", false, true, true, 0,
     "Connection to Test closed during the article <2@x> (Connection closed...", true},
    {"an article of an NZB cut off before its reply",
     [](Rig& r) {
         r.srv.SetFault("ARTICLE", NntpTestServer::Fault::Drop, 0);
         r.w.Job.GroupList = "alt.test";
         r.ArticleJob("<2@x>", "", 0);
     },
     0, "Connection to Test closed during the article <2@x> (Connection closed...", false, true, true, 0,
     "Connection to Test closed during the article <2@x> (Connection closed...", true},
    {"an article of an NZB cut off in its text",
     [](Rig& r) {
         r.srv.SetFault("ARTICLE", NntpTestServer::Fault::Drop, 40);
         r.ArticleJob("<2@x>", "", 0);
     },
     0, "Connection to Test closed during the article <2@x> (Connection closed...", false, true, true, 0,
     "Connection to Test closed during the article <2@x> (Connection closed...", true},
    // Larger than a stored part may be: every try would fetch it whole and
    // refuse it again, so the job ends at once.
    {"an article over the cap",
     [](Rig& r) {
         NntpTestArticle big;
         big.Number = 4;
         big.MessageID = "<big@x>";
         big.Body = std::string(2000, 'b') + "\r\n";
         r.srv.AddArticle("alt.test", big);
         r.w.NNTP.MaxArticleBytes = 1024;
         r.ArticleJob("<big@x>");
         // Read whole: the session goes on.
         EXPECT_EQ(r.w.NNTP.SendCmd("NOOP"), 500);
     },
     21, "article larger than 1 KiB", true, false, false, 21, "article larger than 1 KiB", false},
    {"an article of an NZB over the cap",
     [](Rig& r) {
         r.w.NNTP.MaxArticleBytes = std::size_t(1) << 10;
         r.srv.SetEndless("ARTICLE", "220 0 <2@x> article\r\nSubject: x\r\n\r\n", std::string(126, 'y') + "\r\n",
                          std::size_t(4) << 20, ".\r\n");
         r.w.Job.GroupList = "alt.test";
         r.ArticleJob("<2@x>", "", 0);
         // Not asked for again in the article's groups.
         const auto c = r.srv.Commands();
         EXPECT_EQ(std::count_if(c.begin(), c.end(), [](const std::string& l) { return l.rfind("ARTICLE", 0) == 0; }),
                   1);
     },
     21, "article larger than 1 KiB", true, false, false, 21, "article larger than 1 KiB", false},
    {"a group the article's server does not carry", [](Rig& r) { r.ArticleJob("<1@x>", "alt.gone"); }, 411,
     "no such group", true, false, false, 411, "no such group", false},
    {"a header folder that cannot be made",
     [](Rig& r) {
         const auto blocker = r.dir.Path() / "file";
         std::ofstream(blocker) << "x";
         r.Settings([&](TWorkerSettings& s) { s.HeaderPath = (blocker / "headers").string(); });
         r.HeaderJob();
     },
     11, "Cannot create ...", true, false, false, 11, "Cannot create ...", false},
    {"a header folder without room for the first file",
     [](Rig& r) {
         r.w.SpoolFreeBytes = [](const std::filesystem::path&) -> std::uint64_t { return 0; };
         r.HeaderJob();
     },
     12, "Not enough free disk space for header files in ...", true, false, false, 12,
     "Not enough free disk space for header files in ...", false},
    {"a header folder not above LowDisk",
     [](Rig& r) {
         r.Settings([](TWorkerSettings& s) { s.LowDisk = 500; });
         r.w.SpoolFreeBytes = [](const std::filesystem::path&) -> std::uint64_t { return 400ull << 20; };
         r.HeaderJob();
     },
     12, "Not enough free disk space for header files in ...", true, false, false, 12,
     "Not enough free disk space for header files in ...", false},
    {"a header folder that fills while headers are written",
     [](Rig& r) {
         r.Settings([](TWorkerSettings& s) { s.HeaderBatchSize = 1; });
         auto asked = std::make_shared<int>(0);
         r.w.SpoolFreeBytes = [asked](const std::filesystem::path&) -> std::uint64_t {
             return ++*asked > 1 ? 0 : 1ull << 40;
         };
         r.HeaderJob();
     },
     13, "Not enough free disk space for header files in ...", true, false, false, 13,
     "Not enough free disk space for header files in ...", false},
    {"a header folder that fills while single headers are written",
     [](Rig& r) {
         r.srv.SetOverviewFormat(false);  // no overview: header by header
         r.Settings([](TWorkerSettings& s) { s.HeaderBatchSize = 1; });
         auto asked = std::make_shared<int>(0);
         r.w.SpoolFreeBytes = [asked](const std::filesystem::path&) -> std::uint64_t {
             return ++*asked > 1 ? 0 : 1ull << 40;
         };
         r.HeaderJob();
         bool single = false;
         for (const auto& l : r.w.TakeCommLogLines())
             single |= l.find("GH-10 Corvane: Requesting single header: ") != std::string::npos;
         EXPECT_TRUE(single);
     },
     13, "Not enough free disk space for header files in ...", true, false, false, 13,
     "Not enough free disk space for header files in ...", false},
    {"a job kind without steps", [](Rig& r) { TWorkerKindSteps::NotAvailable(r.w); }, 0, "Job kind not available", true,
     true, true, 0, "Job kind not available", true},
    {"posting not allowed (440)", [](Rig& r) { r.PostJob("440 posting not permitted"); }, 440, "Posting not allowed!",
     true, false, false, 440, "Posting not allowed!", false, "440 posting not permitted"},
    {"a post refused (441)", [](Rig& r) { r.PostJob("441 posting failed"); }, 441, "posting failed", true, false, false,
     441, "posting failed", false, "441 posting failed"},
    {"a server that will not greet (400)",
     [](Rig& r) {
         r.srv.SetGreeting("400 too busy");
         EXPECT_FALSE(r.w.ConnectToServer());
     },
     400, "too busy", false, false, false, 400, "too busy", false},
    {"a refused login (481)",
     [](Rig& r) {
         r.srv.RequireAuth("user", "pw", NntpTestServer::AuthMode::Always);
         r.w.Server.Authenticate = true;
         r.w.Server.UserID = "user";
         r.w.Server.Password = "wrong";
         EXPECT_FALSE(r.w.ConnectToServer());
     },
     481, "authentication failed", false, false, false, 481, "authentication failed", false},
    {"a server that cannot be reached",
     [](Rig& r) {
         std::uint16_t dead;
         {
             NntpTestServer gone;
             dead = gone.Port();
         }
         r.w.Server.Port = dead;
         EXPECT_FALSE(r.w.ConnectToServer());
     },
     0, "Could not connect to 127.0.0.1...", false, true, true, 0, "Could not connect to 127.0.0.1...", true},
    {"a job stopped while its policy ran",
     [](Rig& r) {
         r.RefusedCommand(430, "no such article");
         r.control.TerminateThreads = true;
         EXPECT_FALSE(r.w.ArticleRetry());
         r.control.TerminateThreads = false;
     },
     1, "Aborted", false, false, false, 1, "Aborted", false},
};

TEST(WorkerFailures, EachFailureKeepsItsStoredCodeTextAndRetryDecision) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        {
            Rig r;
            c.make(r);
            const Stored s = StoredOf(r.w);
            EXPECT_EQ(s.Code, c.code);
            EXPECT_TRUE(TextMatches(s.Text, c.text)) << s.Text;
            EXPECT_EQ(s.OutboxReply, c.outboxReply.empty() ? s.Text : c.outboxReply);
            EXPECT_EQ(r.w.NoRetry, c.final);
        }
        {
            Rig r;
            c.make(r);
            r.w.Server.RetryLimit = 3;
            r.w.Job.Retries = 0;
            r.w.Job.ArticleIndex = 77;
            r.w.TakeCommLogLines();
            EXPECT_EQ(r.w.ArticleRetry(), c.articleAgain) << "article policy";
            bool reset = false;
            for (const auto& l : r.w.TakeCommLogLines())
                reset |= l.find("Closing server connection...") != std::string::npos;
            EXPECT_EQ(reset, c.articleReset) << "article policy";
        }
        {
            Rig r;
            c.make(r);
            r.w.Server.RetryLimit = 0;
            EXPECT_FALSE(r.w.ArticleRetry());
            const Stored s = StoredOf(r.w);
            EXPECT_EQ(s.Code, c.givenUpCode) << "article policy without retries";
            EXPECT_TRUE(TextMatches(s.Text, c.givenUpText)) << s.Text;
        }
        {
            Rig r;
            c.make(r);
            r.w.Server.RetryLimit = 3;
            r.w.Job.Retries = 0;
            r.w.Job.HeaderMode = THeaderMode::hmNew;
            EXPECT_EQ(r.w.HeaderErrorBackoff(), c.headerAgain) << "header policy";
        }
    }
}

// What an unattended run takes up of the jobs an earlier run left in error:
// the failures given up on for want of the server (no connection, none in
// time, one lost, a server that said it cannot serve now, a reply broken
// off, a stop while the policy ran), as the scheduler stores them, code,
// dash and text. Every other failure is left for the user.
TEST(WorkerFailures, TheNextUnattendedRunTakesUpOnlyWhatTheServerWasWantingFor) {
    const std::vector<std::string> wanting = {"nothing recorded",
                                              "a read time-out",
                                              "a connection closed by the server",
                                              "a job over its budget",
                                              "a step that raised",
                                              "an invalid reply",
                                              "a reply above 503",
                                              "a success code met out of turn",
                                              "an article cut off by the server",
                                              "an article of an NZB cut off before its reply",
                                              "an article of an NZB cut off in its text",
                                              "a job kind without steps",
                                              "a server that will not greet (400)",
                                              "a server that cannot be reached",
                                              "a job stopped while its policy ran"};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string text =
            c.givenUpText.ends_with("...") ? c.givenUpText.substr(0, c.givenUpText.size() - 3) : c.givenUpText;
        const bool expected = std::find(wanting.begin(), wanting.end(), c.name) != wanting.end();
        EXPECT_EQ(FailedForWantOfServer(std::to_string(c.givenUpCode) + "-" + text), expected);
    }
    // The scheduler's own reasons, and texts without a stored code.
    for (const char* stored : {"30-MessagePart is not available", "40-No server available",
                               "21-Article of 9 bytes is larger than the MySQL server takes in one statement",
                               "Invalid Message-ID", "Newsgroup not found in database.", "", "0", "-1", "0 refused"})
        EXPECT_FALSE(FailedForWantOfServer(stored)) << stored;
}

// An article asked for by number is asked for again up to the retry limit,
// then by Message-ID up to the limit once more; a time-out on the last try is
// stored as the connection failure it has become.
TEST(WorkerFailures, ATimeOutOnTheLastRetryIsStoredAsAConnectionFailure) {
    Rig r;
    r.w.Server.RetryLimit = 2;
    r.w.Job.ArticleIndex = 9;
    int runs = 1;
    for (;;) {
        r.w.SetCommandError(NetError(NetError::Kind::Timeout, "timed out"));
        if (!r.w.ArticleRetry())
            break;
        ++runs;
    }
    EXPECT_EQ(runs, 5);  // two by number, three by Message-ID
    EXPECT_EQ(StoredOf(r.w).Code, 0);
    EXPECT_EQ(StoredOf(r.w).Text, "Read Timeout");
}

}  // namespace
}  // namespace cvp
