// The NNTP client layer against the scripted test server on loopback.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>

#include "nntp/IdNNTP.h"
#include "support/NntpTestServer.h"

namespace cvp {
namespace {

using test::NntpTestArticle;
using test::NntpTestServer;

void Fill(NntpTestServer& srv) {
    srv.AddGroup("alt.test", 0, 0);
    for (std::uint64_t n : {5000000001ULL, 5000000002ULL, 5000000003ULL}) {
        NntpTestArticle a;
        a.Number = n;
        a.MessageID = "<" + std::to_string(n) + "@test>";
        a.Subject = "part " + std::to_string(n);
        a.Body = "first\r\n.dot line\r\n..two dots\r\n.\r\nlast\r\n";
        srv.AddArticle("alt.test", a);
    }
}

struct Client {
    TIdNNTP nntp;
    explicit Client(NntpTestServer& srv, int readTimeout = 5000) {
        nntp.Host = "127.0.0.1";
        nntp.Port = srv.Port();
        nntp.SetReadTimeout(readTimeout);
    }
};

TEST(NntpClient, GreetingVariants) {
    struct Case {
        const char* greeting;
        int code;  // 0: connects
    } cases[] = {{"200 welcome", 0}, {"201 no posting", 0}, {"400 go away", 400}, {"502 not for you", 502}};
    for (const auto& c : cases) {
        NntpTestServer srv;
        srv.SetGreeting(c.greeting);
        Client cl(srv);
        if (c.code == 0) {
            ASSERT_NO_THROW(cl.nntp.Connect(2000)) << c.greeting;
            EXPECT_EQ(cl.nntp.LastCmdResult.NumericCode, 200);  // the MODE READER reply
            EXPECT_TRUE(cl.nntp.Connected());
        } else {
            try {
                cl.nntp.Connect(2000);
                ADD_FAILURE() << c.greeting;
            } catch (const EIdProtocolReplyError& e) {
                EXPECT_EQ(e.Code, c.code);
                if (c.code == 502) {
                    EXPECT_STREQ(e.what(), "Connection explicitly refused by NNTP server.");
                }
            }
            EXPECT_FALSE(cl.nntp.Connection().IsOpen());
        }
    }
}

TEST(NntpClient, ConnectFailureLeavesCodeZero) {
    std::uint16_t port;
    {
        NntpTestServer srv;
        port = srv.Port();
    }
    TIdNNTP n;
    n.Host = "127.0.0.1";
    n.Port = port;
    EXPECT_THROW(n.Connect(1000), NetError);
    EXPECT_EQ(n.LastCmdResult.NumericCode, 0);
    ASSERT_EQ(n.LastCmdResult.Text.size(), 1u);
    EXPECT_NE(n.LastCmdResult.Text[0].find("refused"), std::string::npos);
}

TEST(NntpClient, ContinuationLinesAreJoined) {
    NntpTestServer srv;
    srv.Override("NOOP", "211-first\r\n211-second\r\n211 third\r\n");
    Client cl(srv);
    cl.nntp.Connect(2000);
    EXPECT_EQ(cl.nntp.SendCmd("NOOP"), 211);
    EXPECT_EQ(cl.nntp.LastCmdResult.Text, (std::vector<std::string>{"first", "second", "third"}));
}

TEST(NntpClient, ReadToTerminatorSpansReads) {
    NntpTestServer srv;
    srv.Override("NOOP", "200 raw follows\r\nab.\r\x01\x02.\r\nnext\r\n");
    srv.SetFault("NOOP", NntpTestServer::Fault::Trickle, 3, 1);
    Client cl(srv);
    cl.nntp.Connect(2000);
    cl.nntp.SendCmd("NOOP");
    EXPECT_EQ(cl.nntp.Connection().ReadToTerminator(".\r\n"), std::string("ab.\r\x01\x02.\r\n"));
    EXPECT_EQ(cl.nntp.Connection().ReadLn(), "next");
}

TEST(NntpClient, GroupWith64BitNumbersAndEmptyGroup) {
    NntpTestServer srv;
    Fill(srv);
    srv.AddGroup("alt.empty", 0, 0);
    Client cl(srv);
    cl.nntp.Connect(2000);
    cl.nntp.SelectGroup("alt.test");
    EXPECT_EQ(cl.nntp.MsgCount, 3u);
    EXPECT_EQ(cl.nntp.MsgLow, 5000000001ULL);
    EXPECT_EQ(cl.nntp.MsgHigh, 5000000003ULL);
    cl.nntp.SelectGroup("alt.empty");
    EXPECT_EQ(cl.nntp.MsgCount + cl.nntp.MsgLow + cl.nntp.MsgHigh, 0u);
    try {
        cl.nntp.SelectGroup("alt.none");
        ADD_FAILURE();
    } catch (const EIdProtocolReplyError& e) {
        EXPECT_EQ(e.Code, 411);
    }
}

TEST(NntpClient, UnsafeArgumentsAreNeverSent) {
    NntpTestServer srv;
    Fill(srv);
    Client cl(srv);
    cl.nntp.Connect(2000);
    std::string text;
    EXPECT_THROW(cl.nntp.SelectGroup("alt.test\r\nPOST"), EIdNNTPBadArgument);
    EXPECT_THROW(cl.nntp.SelectGroup("alt test"), EIdNNTPBadArgument);
    EXPECT_THROW(cl.nntp.GetArticleByMessageID("<a b@c>", text), EIdNNTPBadArgument);
    EXPECT_THROW(cl.nntp.GetArticleByMessageID("<x@y>\r\nQUIT", text), EIdNNTPBadArgument);
    EXPECT_THROW(cl.nntp.SendCmd("NOOP\r\nQUIT"), EIdNNTPBadArgument);
    EXPECT_THROW(cl.nntp.RequestOverview("1-2 3", [](std::string_view) {}), EIdNNTPBadArgument);
    for (const auto& c : srv.Commands()) EXPECT_EQ(c.find("QUIT"), std::string::npos) << c;
    EXPECT_EQ(srv.Commands().size(), 1u);  // MODE READER only
}

struct AuthCase {
    const char* name;
    NntpTestServer::AuthMode mode;
    int askCode;
    bool userOnly;
    std::string password;
    int expect;  // 211 selected, else the error code
};

TEST(NntpClient, AuthenticationRound) {
    AuthCase cases[] = {
        {"480 on GROUP", NntpTestServer::AuthMode::OnGroup, 480, false, "pw", 211},
        {"450 on GROUP", NntpTestServer::AuthMode::OnGroup, 450, false, "pw", 211},
        {"281 to USER", NntpTestServer::AuthMode::OnGroup, 480, true, "pw", 211},
        {"wrong password", NntpTestServer::AuthMode::OnGroup, 480, false, "bad", 481},
        {"480 at MODE READER", NntpTestServer::AuthMode::Always, 480, false, "pw", 211},
    };
    for (const auto& c : cases) {
        NntpTestServer srv;
        Fill(srv);
        srv.RequireAuth("user", "pw", c.mode, c.askCode, c.userOnly);
        Client cl(srv);
        cl.nntp.Username = "user";
        cl.nntp.Password = c.password;
        cl.nntp.Connect(2000);
        try {
            cl.nntp.SelectGroup("alt.test");
            EXPECT_EQ(c.expect, 211) << c.name;
            EXPECT_EQ(cl.nntp.MsgHigh, 5000000003ULL) << c.name;  // from the second reply
        } catch (const EIdProtocolReplyError& e) {
            EXPECT_EQ(e.Code, c.expect) << c.name;
        }
        EXPECT_EQ(cl.nntp.Authenticated(), c.expect == 211) << c.name;
        auto cmds = srv.Commands();
        int users = 0, passes = 0;
        for (const auto& l : cmds) {
            users += l.rfind("AUTHINFO USER", 0) == 0;
            passes += l.rfind("AUTHINFO PASS", 0) == 0;
        }
        EXPECT_EQ(users, 1) << c.name;  // one round, no recursion
        EXPECT_EQ(passes, c.userOnly ? 0 : 1) << c.name;
    }
}

// RFC 4643: once logged in, a session answers AUTHINFO with 502. The client
// never sends it twice: not when a later command meets 480 either.
TEST(NntpClient, OneLoginPerSession) {
    NntpTestServer srv;
    Fill(srv);
    srv.RequireAuth("user", "pw", NntpTestServer::AuthMode::Always);
    Client cl(srv);
    cl.nntp.Username = "user";
    cl.nntp.Password = "pw";
    cl.nntp.Connect(2000);
    EXPECT_TRUE(cl.nntp.Authenticated());
    try {
        cl.nntp.SendCmd("AUTHINFO USER user", {281, 381});
        ADD_FAILURE();
    } catch (const EIdProtocolReplyError& e) {
        EXPECT_EQ(e.Code, 502);
    }
    srv.Override("GROUP", "480 authentication required\r\n", 1);
    try {
        cl.nntp.SelectGroup("alt.test");
        ADD_FAILURE();
    } catch (const EIdProtocolReplyError& e) {
        EXPECT_EQ(e.Code, 480);
    }
    int logins = 0;
    for (const auto& l : srv.Commands()) logins += l.rfind("AUTHINFO USER", 0) == 0;
    EXPECT_EQ(logins, 2);  // the round at MODE READER and the explicit one
    // A new session logs in anew.
    cl.nntp.Disconnect();
    EXPECT_FALSE(cl.nntp.Authenticated());
    cl.nntp.Connect(2000);
    EXPECT_TRUE(cl.nntp.Authenticated());
    cl.nntp.SelectGroup("alt.test");
}

TEST(NntpClient, OverviewFormatPresentAndMissing) {
    NntpTestServer srv;
    Client cl(srv);
    cl.nntp.Connect(2000);
    std::vector<std::string> lines;
    cl.nntp.RequestOverviewFormat(lines);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Subject:");
    srv.SetOverviewFormat(false);
    try {
        cl.nntp.RequestOverviewFormat(lines);
        ADD_FAILURE();
    } catch (const EIdProtocolReplyError& e) {
        EXPECT_EQ(e.Code, 503);
    }
}

TEST(NntpClient, OverviewPlainAndEmptyRanges) {
    NntpTestServer srv;
    Fill(srv);
    Client cl(srv);
    cl.nntp.Connect(2000);
    cl.nntp.SelectGroup("alt.test");
    std::vector<std::string> lines;
    cl.nntp.RequestOverview("5000000001-5000000003", lines);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].rfind("5000000003\tpart 5000000003\t", 0), 0u);
    for (int code : {420, 423}) {
        srv.Override("XOVER", std::to_string(code) + " none\r\n", 1);
        try {
            cl.nntp.RequestOverview("1-2", lines);
            ADD_FAILURE();
        } catch (const EIdProtocolReplyError& e) {
            EXPECT_EQ(e.Code, code);
        }
    }
    // The connection is still in step.
    lines.clear();
    cl.nntp.RequestOverview("5000000002-5000000002", lines);
    EXPECT_EQ(lines.size(), 1u);
}

// Overview lines that compress (at level 0, stored) into bytes containing
// "." CR LF long before the stream's end.
std::vector<std::string> CompressedFixture(NntpTestServer& srv) {
    srv.AddGroup("alt.z", 0, 0);
    std::vector<std::string> expect;
    for (int i = 1; i <= 200; ++i) {
        NntpTestArticle a;
        a.Number = 9000000000ULL + i;
        a.MessageID = "<z" + std::to_string(i) + "@t>";
        a.Subject = "ends with a dot.";
        a.Overview = std::to_string(a.Number) + "\tends with a dot.\tf\tSun, 15 Mar 2009 12:00:00 +0000\t" +
                     a.MessageID + "\t\t100\t2\tXref: h alt.z:" + std::to_string(i) + ".";
        expect.push_back(a.Overview);
        srv.AddArticle("alt.z", a);
    }
    return expect;
}

TEST(NntpClient, CompressedOverviewInflatesPastDotCrLfInData) {
    for (int level : {0, 9}) {
        NntpTestServer srv;
        auto expect = CompressedFixture(srv);
        srv.SetCompression(level, false);
        Client cl(srv);
        cl.nntp.Connect(2000);
        EXPECT_EQ(cl.nntp.SendCmd("XFEATURE COMPRESS GZIP"), 290);
        cl.nntp.SelectGroup("alt.z");
        std::vector<std::string> lines;
        cl.nntp.RequestOverview("9000000001-9000000200", lines);
        EXPECT_EQ(lines, expect) << "level " << level;
        // The block was consumed exactly: the next command works.
        cl.nntp.SelectGroup("alt.z");
        EXPECT_EQ(cl.nntp.MsgCount, 200u);
    }
}

TEST(NntpClient, BrokenCompressedBlockDropsTheConnection) {
    NntpTestServer srv;
    srv.AddGroup("alt.z", 1, 2);
    srv.Override("XOVER", "224 data follows [COMPRESS=GZIP]\r\nthis is not zlib data\r\n.\r\n");
    Client cl(srv);
    cl.nntp.Connect(2000);
    cl.nntp.SelectGroup("alt.z");
    std::vector<std::string> lines{"stale"};
    EXPECT_THROW(cl.nntp.RequestOverview("1-2", lines), EIdDecompressionError);
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(cl.nntp.Connection().IsOpen());
}

TEST(NntpClient, CompressedOutputIsCapped) {
    NntpTestServer srv;
    srv.AddGroup("alt.z", 1, 2);
    std::string big(4 << 20, 'a');
    uLongf len = compressBound(big.size());
    std::string z(len, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(big.data()), big.size(), 9);
    z.resize(len);
    srv.Override("XOVER", "224 data follows [COMPRESS=GZIP]\r\n" + z + ".\r\n");
    Client cl(srv);
    cl.nntp.MaxInflatedBytes = 1 << 20;
    cl.nntp.Connect(2000);
    EXPECT_THROW(cl.nntp.RequestOverview("1-2", [](std::string_view) {}), EIdDecompressionError);
}

TEST(NntpClient, GroupListsPlainAndCompressed) {
    for (bool compressed : {false, true}) {
        NntpTestServer srv;
        srv.AddGroup("alt.a", 100, 123, 'y', 1700000000);
        srv.AddGroup("alt.b", 5, 4, 'm', 0);
        srv.AddGroup("alt.big", 1, 18000000000000000000ULL, 'n', 1800000000);
        srv.SetCompression(6, true);
        Client cl(srv);
        cl.nntp.Connect(2000);
        if (compressed) cl.nntp.SendCmd("XFEATURE COMPRESS GZIP");
        std::vector<std::string> got;
        cl.nntp.OnNewsgroupList = [&](std::string_view g, std::uint64_t lo, std::uint64_t hi, std::string_view t,
                                      bool& cont) {
            got.push_back(std::string(g) + " " + std::to_string(lo) + " " + std::to_string(hi) + " " + std::string(t));
        };
        cl.nntp.RequestGroupList();
        EXPECT_EQ(got, (std::vector<std::string>{"alt.a 100 123 y", "alt.b 5 4 m", "alt.big 1 18000000000000000000 n"}));
        got.clear();
        cl.nntp.OnNewGroupsList = cl.nntp.OnNewsgroupList;
        // 2023-11-14 22:13:20 UTC is 1700000000.
        cl.nntp.RequestNewGroups(EncodeDateTime({2023, 11, 14, 22, 13, 20, 0}), true);
        EXPECT_EQ(got, (std::vector<std::string>{"alt.a 100 123 y", "alt.big 1 18000000000000000000 n"}));
        EXPECT_EQ(srv.Commands().back(), "NEWGROUPS 231114 221320 GMT");
        // In step after the (compressed) lists.
        cl.nntp.SelectGroup("alt.a");
        EXPECT_EQ(cl.nntp.MsgHigh, 123u);
    }
}

TEST(NntpClient, StoppedCompressedListIsStillReadToTheEnd) {
    NntpTestServer srv;
    for (int i = 0; i < 50; ++i) srv.AddGroup("alt.g" + std::to_string(i), 1, 2);
    srv.SetCompression(6, true);
    Client cl(srv);
    cl.nntp.Connect(2000);
    cl.nntp.SendCmd("XFEATURE COMPRESS GZIP");
    int calls = 0;
    cl.nntp.OnNewsgroupList = [&](std::string_view, std::uint64_t, std::uint64_t, std::string_view, bool& cont) {
        cont = ++calls < 5;
    };
    cl.nntp.RequestGroupList();
    EXPECT_EQ(calls, 5);
    cl.nntp.SelectGroup("alt.g7");  // nothing of the block was left behind
    EXPECT_EQ(cl.nntp.MsgHigh, 2u);
}

TEST(NntpClient, GroupListWithoutHandlers) {
    NntpTestServer srv;
    Client cl(srv);
    cl.nntp.Connect(2000);
    EXPECT_THROW(cl.nntp.RequestGroupList(), EIdNNTPNoOnNewsgroupList);
    EXPECT_THROW(cl.nntp.RequestNewGroups(0, false), EIdNNTPNoOnNewGroupsList);
}

TEST(NntpClient, StoppedPlainListDropsTheConnection) {
    NntpTestServer srv;
    for (int i = 0; i < 50; ++i) srv.AddGroup("alt.g" + std::to_string(i), 1, 2);
    Client cl(srv);
    cl.nntp.Connect(2000);
    int calls = 0;
    cl.nntp.OnNewsgroupList = [&](std::string_view, std::uint64_t, std::uint64_t, std::string_view, bool& cont) {
        cont = ++calls < 5;
    };
    cl.nntp.RequestGroupList();
    EXPECT_EQ(calls, 5);
    EXPECT_FALSE(cl.nntp.Connection().IsOpen());
}

TEST(NntpClient, ArticlesByNumberAndMessageID) {
    NntpTestServer srv;
    Fill(srv);
    srv.SetArticleAlias("<wrong@test>", "<5000000002@test>");
    Client cl(srv);
    cl.nntp.Connect(2000);
    std::string text;
    try {
        cl.nntp.GetArticleByNumber(text, 5000000001ULL);
        ADD_FAILURE();
    } catch (const EIdProtocolReplyError& e) {
        EXPECT_EQ(e.Code, 412);  // no group selected
    }
    cl.nntp.SelectGroup("alt.test");
    ASSERT_TRUE(cl.nntp.GetArticleByNumber(text, 5000000001ULL));
    EXPECT_NE(text.find("Message-ID: <5000000001@test>\r\n"), std::string::npos);
    // Dots unstuffed; a "." line inside the body stays a line of one dot.
    EXPECT_NE(text.find("\r\n\r\nfirst\r\n.dot line\r\n..two dots\r\n.\r\nlast\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 6), "last\r\n");
    EXPECT_FALSE(cl.nntp.GetArticleByNumber(text, 42));  // 423
    std::vector<std::string> lines;
    ASSERT_TRUE(cl.nntp.GetArticleByMessageID("<5000000003@test>", lines));
    EXPECT_EQ(lines.back(), "last");
    EXPECT_FALSE(cl.nntp.GetArticleByMessageID("<missing@test>", lines));  // 430
    ASSERT_TRUE(cl.nntp.GetArticleByMessageID("wrong@test", text));       // brackets added
    EXPECT_NE(text.find("Message-ID: <5000000002@test>"), std::string::npos);
}

TEST(NntpClient, HeadByNumber) {
    NntpTestServer srv;
    Fill(srv);
    srv.Override("HEAD 7", "221 7 <f@t> head\r\nSubject: folded\r\n\tcontinued\r\nxref: h alt.test:7\r\n.\r\n");
    Client cl(srv);
    cl.nntp.Connect(2000);
    cl.nntp.SelectGroup("alt.test");
    TIdMessage m;
    ASSERT_TRUE(cl.nntp.GetHeadByNumber(m, 5000000002ULL));
    EXPECT_EQ(m.Value("message-id"), "<5000000002@test>");
    EXPECT_FALSE(cl.nntp.GetHeadByNumber(m, 1));
    ASSERT_TRUE(cl.nntp.GetHeadByNumber(m, 7));
    EXPECT_EQ(m.Value("Subject"), "folded\tcontinued");
    EXPECT_EQ(m.Value("XRef"), "h alt.test:7");
}

TEST(NntpClient, Posting) {
    const std::string article = "From: a@b\r\nNewsgroups: alt.test\r\nSubject: hi\r\n\r\n..stuffed\r\nbody\r\n.\r\n";
    struct Case {
        const char* reply;
        int code;
    } cases[] = {{"240 ok", 240}, {"441 posting failed", 441}, {"440 posting not allowed", 440}};
    for (const auto& c : cases) {
        NntpTestServer srv;
        srv.SetPostReply(c.reply);
        Client cl(srv);
        cl.nntp.Connect(2000);
        try {
            EXPECT_EQ(cl.nntp.PostArticle(article), 240);
            ASSERT_EQ(srv.PostedArticles().size(), 1u);
            EXPECT_EQ(srv.PostedArticles()[0], "From: a@b\r\nNewsgroups: alt.test\r\nSubject: hi\r\n\r\n.stuffed\r\nbody\r\n");
        } catch (const EIdProtocolReplyError& e) {
            EXPECT_EQ(e.Code, c.code);
            if (c.code == 440) {
                EXPECT_TRUE(srv.PostedArticles().empty());
            }
        }
    }
}

TEST(NntpClient, StallTimesOutAndDropEndsCleanly) {
    NntpTestServer srv;
    Fill(srv);
    srv.SetFault("XOVER", NntpTestServer::Fault::Stall);
    srv.SetFault("ARTICLE", NntpTestServer::Fault::Drop, 120);
    Client cl(srv, 300);
    cl.nntp.Connect(2000);
    cl.nntp.SelectGroup("alt.test");
    auto t0 = std::chrono::steady_clock::now();
    try {
        cl.nntp.RequestOverview("1-2", [](std::string_view) {});
        ADD_FAILURE();
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind(), NetError::Kind::Timeout);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    cl.nntp.Disconnect();

    Client c2(srv, 2000);
    c2.nntp.Connect(2000);
    c2.nntp.SelectGroup("alt.test");
    std::string text;
    try {
        c2.nntp.GetArticleByNumber(text, 5000000001ULL);
        ADD_FAILURE();
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind(), NetError::Kind::Closed);
    }
}

TEST(NntpClient, StallAtGreetingTimesOut) {
    NntpTestServer srv;
    srv.SetFault("GREETING", NntpTestServer::Fault::Stall);
    Client cl(srv);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(cl.nntp.Connect(300), NetError);
    EXPECT_EQ(cl.nntp.LastCmdResult.NumericCode, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
}

TEST(NntpClient, SlowTrickleStillArrivesAndReportsProgress) {
    NntpTestServer srv;
    Fill(srv);
    srv.SetFault("ARTICLE", NntpTestServer::Fault::Trickle, 40, 2);
    Client cl(srv, 2000);
    std::int64_t sum = 0, last = 0;
    bool monotonic = true;
    cl.nntp.SetOnWork([&](TWorkMode m, std::int64_t pos, std::int64_t delta) {
        if (m != TWorkMode::wmRead) return;
        EXPECT_GT(delta, 0);
        sum += delta;
        if (pos < last && pos != delta) monotonic = false;
        last = pos;
    });
    cl.nntp.Connect(2000);
    cl.nntp.SelectGroup("alt.test");
    std::string text;
    sum = 0;
    ASSERT_TRUE(cl.nntp.GetArticleByNumber(text, 5000000002ULL));
    EXPECT_NE(text.find("last\r\n"), std::string::npos);
    EXPECT_GT(sum, static_cast<std::int64_t>(text.size()));
    EXPECT_TRUE(monotonic);
}

// A read time-out that is not positive (a settings value of 0 or below) is
// taken as the default: 0 would fail every read that has to wait, and a
// negative one would wait for ever on a stalled server.
TEST(NntpClient, NonPositiveReadTimeoutFallsBackToTheDefault) {
    for (int ms : {0, -1}) {
        NntpTestServer srv;
        Fill(srv);
        srv.SetFault("ARTICLE", NntpTestServer::Fault::Trickle, 40, 5);
        Client cl(srv);
        cl.nntp.SetReadTimeout(ms);
        EXPECT_GT(cl.nntp.ReadTimeout(), 0) << ms;
        cl.nntp.Connect(2000);
        cl.nntp.SelectGroup("alt.test");
        std::string text;
        ASSERT_NO_THROW(cl.nntp.GetArticleByNumber(text, 5000000002ULL)) << ms;
        EXPECT_NE(text.find("last\r\n"), std::string::npos) << ms;
    }
    // The same for the connect time-out, which also bounds the greeting.
    NntpTestServer srv;
    srv.SetFault("GREETING", NntpTestServer::Fault::Stall);
    Client cl(srv, 300);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(cl.nntp.Connect(-1), NetError);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
}

TEST(NntpClient, OverLongLineIsRefused) {
    NntpTestServer srv;
    srv.AddGroup("alt.z", 1, 2);
    srv.Override("XOVER", "224 follows\r\n" + std::string(300000, 'x') + "\r\n.\r\n");
    Client cl(srv);
    cl.nntp.SetMaxLineLength(100000);
    cl.nntp.Connect(2000);
    cl.nntp.SelectGroup("alt.z");
    try {
        cl.nntp.RequestOverview("1-2", [](std::string_view) {});
        ADD_FAILURE();
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind(), NetError::Kind::LineTooLong);
    }
    // The rest of the line is still on its way: the connection is dropped,
    // never left out of step.
    EXPECT_FALSE(cl.nntp.Connection().IsOpen());
}

}  // namespace
}  // namespace cvp
