#include <gtest/gtest.h>

#include "nntp/IdNNTP.h"
#include "nntp/NntpParsers.h"

namespace cvp {

TEST(NntpParsers, ArticleNumbersAre64Bit) {
    EXPECT_EQ(ParseArticleNumber("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(ParseArticleNumber(" 0000000123 "), 123u);
    EXPECT_FALSE(ParseArticleNumber("18446744073709551616"));
    EXPECT_FALSE(ParseArticleNumber("12a"));
    EXPECT_FALSE(ParseArticleNumber(""));
    EXPECT_EQ(ParseCount32("abc"), 0u);
    EXPECT_EQ(ParseCount32(" 42 "), 42u);
}

TEST(NntpParsers, OverviewLine) {
    TOverviewFields f;
    ParseOverviewLine("5000000000\tSubj\tme@x\tSun, 15 Mar 2009 12:00:00 +0000\t<a@b>\t<r@b>\t1234\t17\tXref: h g:1",
                      f);
    EXPECT_EQ(f.Number, 5000000000ULL);
    EXPECT_EQ(f.Subject, "Subj");
    EXPECT_EQ(f.MessageID, "<a@b>");
    EXPECT_EQ(f.References, "<r@b>");
    EXPECT_EQ(f.Bytes, 1234u);
    EXPECT_EQ(f.Lines, 17u);
    EXPECT_EQ(f.Extra, "Xref: h g:1");

    // TAB BS TAB counts as one separator; a short line leaves the rest empty.
    ParseOverviewLine("7\tS\t\b\tF\tdate", f);
    EXPECT_EQ(f.From, "F");
    EXPECT_EQ(f.DateText, "date");
    EXPECT_EQ(f.MessageID, "");
    EXPECT_EQ(f.Bytes, 0u);
    EXPECT_EQ(f.Extra, "");
    ParseOverviewLine("x\ts\tf\td\tm\tr\tlots\tmany", f);
    EXPECT_EQ(f.Number, 0u);
    EXPECT_EQ(f.Bytes, 0u);
    EXPECT_EQ(f.Lines, 0u);
}

TEST(NntpParsers, GroupLine) {
    TGroupLine g = ParseGroupLine("alt.test 0000000123 0000000100 y");
    EXPECT_EQ(g.Name, "alt.test");
    EXPECT_EQ(g.High, 123u);
    EXPECT_EQ(g.Low, 100u);
    EXPECT_EQ(g.Type, "y");
}

TEST(NntpParsers, Rfc822Dates) {
    struct Case {
        const char* text;
        std::int64_t unix;
    } cases[] = {
        {"Sun, 15 Mar 2009 12:00:00 +0000", 1237118400},
        {"15 Mar 2009 13:30:00 +0130", 1237118400},
        {"Sun, 15 Mar 09 07:00:00 EST", 1237118400},
        {"15 Mar 2009 12:00 GMT", 1237118400},
        {"Sun, 15 Mar 2009 04:00:00 -0800 (PST)", 1237118400},
    };
    for (const auto& c : cases) {
        auto v = ParseRfc822Date(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(*v, c.unix) << c.text;
    }
    EXPECT_FALSE(ParseRfc822Date("yesterday"));
    EXPECT_FALSE(ParseRfc822Date(""));
    EXPECT_EQ(Rfc822ToLocal("garbage"), 0);
}

TEST(NntpParsers, CommandTokens) {
    EXPECT_TRUE(IsCommandToken("<a.b@c>"));
    EXPECT_TRUE(IsCommandToken("alt.binaries.test"));
    for (const char* bad : {"", "a b", "a\r\nQUIT", "a\tb", "\x7f", "caf\xc3\xa9"}) EXPECT_FALSE(IsCommandToken(bad)) << bad;
}

TEST(NntpParsers, NewGroupsDate) {
    // 15 March 2009 12:34:56
    TDateTime d = EncodeDateTime({2009, 3, 15, 12, 34, 56, 0});
    EXPECT_EQ(TIdNNTP::FormatNewGroupsDate(d, false), "090315 123456");
    EXPECT_EQ(TIdNNTP::FormatNewGroupsDate(d, true), "090315 123456 GMT");
}

}  // namespace cvp
