// The reply readers of the NNTP client against hostile servers: replies that
// never end, lines without an end, blocks beyond their range and compressed
// data that inflate to nothing. Each is cut off at its cap and the
// connection is dropped, so that nothing of the reply is left for the next
// command. The server's hostile replies are long but finite, so a client
// without a cap would take them whole (and the test would fail, not hang).
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <functional>

#include "nntp/IdNNTP.h"
#include "nntp/TcpConnection.h"
#include "support/NntpTestServer.h"

namespace cvp {
namespace {

using test::NntpTestArticle;
using test::NntpTestServer;

struct Client {
    TIdNNTP nntp;
    explicit Client(NntpTestServer& srv) {
        nntp.Host = "127.0.0.1";
        nntp.Port = srv.Port();
        nntp.SetReadTimeout(5000);
        nntp.Connect(2000);
    }
};

// n bytes of c ended by CR LF.
std::string Line(std::size_t n, char c) {
    std::string l(n + 2, c);
    l[n] = '\r';
    l[n + 1] = '\n';
    return l;
}

std::string Deflate(const std::string& text) {
    uLongf len = compressBound(text.size());
    std::string out(len, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(text.data()), text.size(), 6);
    out.resize(len);
    return out;
}

const std::string kOverviewLine = "5\tsubject\tfrom\tSun, 15 Mar 2009 12:00:00 +0000\t<m@x>\t\t100\t2\r\n";

TEST(NntpLimits, EndlessRepliesAreCutOffAndTheConnectionDropped) {
    struct Case {
        const char* name;
        std::string_view prefix, head, unit;
        std::size_t limit;
        std::string_view tail;
        std::function<void(TIdNNTP&)> run;
        NetError::Kind kind;
    };
    const std::string bodyLine = Line(126, 'y');
    const std::string emptyStoredBlock("\x00\x00\x00\xff\xff", 5);
    // A final empty block and the check value of no data, then the end line.
    const std::string deflateEnd = std::string("\x03\x00\x00\x00\x00\x01", 6) + ".\r\n";
    std::vector<std::string> list;
    const Case cases[] = {
        {"continuation lines", "NOOP", "", "211-more\r\n", 8u << 20, "211 end\r\n",
         [](TIdNNTP& n) { n.SendCmd("NOOP"); }, NetError::Kind::TooLarge},
        {"status line without an end", "NOOP", "211 ", "x", 1u << 20, "\r\n", [](TIdNNTP& n) { n.SendCmd("NOOP"); },
         NetError::Kind::LineTooLong},
        {"header block", "HEAD", "221 1 <a@b> head\r\n", "X-Junk: 0123456789\r\n", 8u << 20, ".\r\n",
         [](TIdNNTP& n) {
             TIdMessage m;
             n.GetHeadByNumber(m, 1);
         },
         NetError::Kind::TooLarge},
        {"overview format", "LIST OVERVIEW.FMT", "215 format\r\n", "Subject:\r\n", 1u << 20, ".\r\n",
         [&list](TIdNNTP& n) { n.RequestOverviewFormat(list); }, NetError::Kind::TooLarge},
        {"overview into a list", "XOVER", "224 overview\r\n", kOverviewLine, 1u << 20, ".\r\n",
         [&list](TIdNNTP& n) { n.RequestOverview("1-10", list); }, NetError::Kind::TooLarge},
        {"streamed overview past its range", "XOVER", "224 overview\r\n", kOverviewLine, 1u << 20, ".\r\n",
         [](TIdNNTP& n) {
             std::size_t seen = 0;
             try {
                 n.RequestOverview("5000000001-5000000010", [&seen](std::string_view) { ++seen; });
             } catch (...) {
                 EXPECT_EQ(seen, 10u);  // the range's lines, and not one more
                 throw;
             }
         },
         NetError::Kind::TooLarge},
        {"group list", "LIST", "215 groups\r\n", "alt.x 2 1 y\r\n", 1u << 20, ".\r\n",
         [](TIdNNTP& n) {
             n.GroupListCap = {10000, 1u << 20};
             n.OnNewsgroupList = [](std::string_view, std::uint64_t, std::uint64_t, std::string_view, bool&) {};
             n.RequestGroupList();
         },
         NetError::Kind::TooLarge},
        {"article", "ARTICLE", "220 1 <a@b> article\r\nSubject: x\r\n\r\n", bodyLine,
         80u << 20, ".\r\n",
         [](TIdNNTP& n) {
             std::string text;
             n.GetArticleByNumber(text, 1);
         },
         NetError::Kind::TooLarge},
        {"article beyond its expected size", "ARTICLE", "220 1 <a@b> article\r\nSubject: x\r\n\r\n",
         bodyLine, 4u << 20, ".\r\n",
         [](TIdNNTP& n) {
             std::string text;
             n.GetArticleByNumber(text, 1, 100000);
         },
         NetError::Kind::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NntpTestServer srv;
        srv.SetEndless(std::string(c.prefix), std::string(c.head), std::string(c.unit), c.limit, std::string(c.tail));
        Client cl(srv);
        try {
            c.run(cl.nntp);
            ADD_FAILURE() << "the whole reply was taken";
        } catch (const NetError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
        EXPECT_FALSE(cl.nntp.Connection().IsOpen());
        EXPECT_TRUE(list.empty());
    }

    // Compressed data of nothing but empty stored blocks: inflating them
    // gives no byte, so no output cap would ever end them.
    NntpTestServer srv;
    srv.SetEndless("XOVER", "224 overview [COMPRESS=GZIP]\r\n\x78\x01", emptyStoredBlock, 16u << 20, deflateEnd);
    Client cl(srv);
    EXPECT_THROW(cl.nntp.RequestOverview("1-10", list), EIdDecompressionError);
    EXPECT_FALSE(cl.nntp.Connection().IsOpen());
}

TEST(NntpLimits, CompressedOverviewIsCappedByItsRange) {
    std::string text;
    for (int i = 0; i < 50; ++i) text += kOverviewLine;
    NntpTestServer srv;
    srv.Override("XOVER", "224 overview [COMPRESS=GZIP]\r\n" + Deflate(text) + ".\r\n");
    Client cl(srv);
    std::vector<std::string> lines;
    try {
        cl.nntp.RequestOverview("1-20", lines);
        ADD_FAILURE();
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind(), NetError::Kind::TooLarge);
    }
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(cl.nntp.Connection().IsOpen());
    // The same block within its range is read whole, and the session goes on.
    Client c2(srv);
    c2.nntp.RequestOverview("1-50", lines);
    EXPECT_EQ(lines.size(), 50u);
    EXPECT_EQ(c2.nntp.SendCmd("NOOP"), 500);
}

TEST(NntpLimits, RepliesWithinTheirCapsStillArrive) {
    // The caps leave room for what real servers send: a long header block,
    // a large article when its size is expected, an open-ended range.
    NntpTestServer srv;
    srv.AddGroup("alt.test", 0, 0);
    NntpTestArticle a;
    a.Number = 1;
    a.MessageID = "<big@x>";
    for (int i = 0; i < 2000; ++i) a.ExtraHeaders += "X-Trace-" + std::to_string(i) + ": " + Line(200, 't');
    for (int i = 0; i < 32768; ++i) a.Body += Line(126, 'b');  // 4 MiB
    srv.AddArticle("alt.test", a);
    for (std::uint64_t n = 2; n <= 30; ++n) {
        NntpTestArticle more;
        more.Number = n;
        more.MessageID = "<" + std::to_string(n) + "@x>";
        srv.AddArticle("alt.test", more);
    }
    Client cl(srv);
    cl.nntp.SelectGroup("alt.test");
    TIdMessage m;
    ASSERT_TRUE(cl.nntp.GetHeadByNumber(m, 1));
    EXPECT_EQ(m.Headers.size(), 2005u);
    std::string text;
    ASSERT_TRUE(cl.nntp.GetArticleByNumber(text, 1, 4 << 20));
    EXPECT_GT(text.size(), 4u << 20);
    std::size_t lines = 0;
    cl.nntp.RequestOverview("2-", [&lines](std::string_view) { ++lines; });
    EXPECT_EQ(lines, 29u);
    EXPECT_TRUE(cl.nntp.Connection().IsOpen());
}

// The cap holds for the article as stored (CR LF lines, dots unstuffed),
// however its last block falls: an article of the cap is taken, one byte
// more is refused, also when it arrives in one piece with its end line.
TEST(NntpLimits, AnArticleOfTheCapIsTakenAndOneByteMoreIsRefused) {
    const auto textOf = [](std::size_t n) {
        std::string t = "Subject: x\r\n\r\n";
        while (n - t.size() >= 130)
            t += Line(126, 'a');
        t += Line(n - t.size() - 2, 'a');
        return t;
    };
    constexpr std::size_t kCap = 64 * 1024;
    for (const std::size_t size : {kCap - 1, kCap, kCap + 1, kCap + 100}) {
        SCOPED_TRACE(size);
        const std::string text = textOf(size);
        ASSERT_EQ(text.size(), size);
        NntpTestServer srv;
        srv.Override("ARTICLE", "220 1 <a@b> article\r\n" + text + ".\r\n");
        Client cl(srv);
        cl.nntp.MaxArticleBytes = kCap;
        std::string got;
        if (size <= kCap) {
            ASSERT_TRUE(cl.nntp.GetArticleByMessageID("<a@b>", got));
            EXPECT_TRUE(got == text);
        } else {
            try {
                cl.nntp.GetArticleByMessageID("<a@b>", got);
                ADD_FAILURE() << "an article over the cap was taken";
            } catch (const NetError& e) {
                EXPECT_EQ(e.kind(), NetError::Kind::TooLarge);
                EXPECT_STREQ(e.what(), "article larger than 64 KiB");
            }
        }
        // Read to its end either way: the session goes on.
        EXPECT_EQ(cl.nntp.SendCmd("NOOP"), 500);
    }
    EXPECT_EQ(ArticleTooLargeText(kMaxBodyFileBytes), "article larger than 64 MiB");
    EXPECT_EQ(ArticleTooLargeText(1000), "article larger than 1000 bytes");
}

TEST(NntpLimits, ArticleCapFollowsTheExpectedSize) {
    TIdNNTP n;
    EXPECT_EQ(n.ArticleCap(0), 64u << 20);
    EXPECT_EQ(n.ArticleCap(-5), 64u << 20);
    EXPECT_EQ(n.ArticleCap(100000), 200000u + (1u << 20));
    EXPECT_EQ(n.ArticleCap(std::int64_t(1) << 40), 64u << 20);
    n.MaxArticleBytes = 1 << 20;
    EXPECT_EQ(n.ArticleCap(100000), 1u << 20);
}

}  // namespace
}  // namespace cvp
