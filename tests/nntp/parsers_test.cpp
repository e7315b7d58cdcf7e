/*
 * Checks the pure text parsers of the NNTP client by calling them on literal strings, with no
 * server or connection. The overview-line parser gets the most attention: fixed examples come
 * first, then random lines compared field by field with a slow reference splitter kept here. The
 * other tests pin accepted spellings and what malformed input gives, which is an empty optional,
 * false or zero depending on the function.
 */
#include <gtest/gtest.h>

#include <random>

#include "nntp/IdNNTP.h"
#include "nntp/NntpParsers.h"

namespace cvp {

namespace {

// The overview line as the format defines it: every TAB BS TAB replaced by
// a TAB (until none is left), then split at TABs; the rest after the eighth
// field unsplit. A plain, slow form to hold the one-pass parser to.
std::vector<std::string> ReferenceFields(std::string_view line) {
    std::string s(line);
    // Each erase drops the TAB BS and keeps the closing TAB, and the search restarts at the front,
    // so that TAB can open the next match: TAB BS TAB BS TAB shrinks to one TAB in two rounds.
    std::size_t at;
    while ((at = s.find("\t\b\t")) != std::string::npos) s.erase(at, 2);
    std::vector<std::string> fields;
    // A view into s, so s must not change from here on.
    std::string_view rest = s;
    for (int i = 0; i < 8; ++i) {
        std::size_t tab = rest.find('\t');
        fields.emplace_back(rest.substr(0, tab));
        // Once the TABs run out, rest stays empty and the loop still adds fields, so the result
        // has nine entries for a line of any length and ref[8] is valid.
        rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
    }
    fields.emplace_back(rest);
    return fields;
}

}  // namespace

// The largest 64-bit value is taken and one more is refused, not wrapped to 0. ParseCount32 has no
// failure result: bad text counts as 0.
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
    // f still holds the values of the line before, so the empty fields and zero counts below also
    // show that a parse resets what its line lacks.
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

TEST(NntpParsers, FoldedTabsAgreeWithTheReference) {
    // TAB and BS fill four of the seven places, so folds and chains come up often even in lines of
    // at most 29 bytes.
    static const char kBytes[] = "\t\t\b\b1a ";
    // The fixed seed repeats the same lines on each run, so the i printed on a failure identifies
    // the line.
    std::mt19937 rnd(99);
    TOverviewFields f;
    for (int i = 0; i < 100000; ++i) {
        std::string line(rnd() % 30, ' ');
        for (char& c : line) c = kBytes[rnd() % (sizeof kBytes - 1)];
        ParseOverviewLine(line, f);
        const auto ref = ReferenceFields(line);
        ASSERT_EQ(f.Subject, ref[1]) << i;
        ASSERT_EQ(f.From, ref[2]) << i;
        ASSERT_EQ(f.DateText, ref[3]) << i;
        ASSERT_EQ(f.MessageID, ref[4]) << i;
        ASSERT_EQ(f.References, ref[5]) << i;
        // Numeric fields go through the same converters on both sides, so only the splitting is
        // compared here.
        ASSERT_EQ(f.Number, ArticleNumberOrZero(ref[0])) << i;
        ASSERT_EQ(f.Bytes, ParseCount32(ref[6])) << i;
        ASSERT_EQ(f.Lines, ParseCount32(ref[7])) << i;
        ASSERT_EQ(f.Extra, ref[8]) << i;
    }
    // A chain folds into one TAB, in the fields and in the unsplit rest.
    ParseOverviewLine("1\ts\t\b\t\b\tf\td\tm\tr\t2\t3\tXref: a\t\b\t\b\tb\t\bc", f);
    EXPECT_EQ(f.From, "f");
    // The last TAB BS stays because a c follows it, not a TAB.
    EXPECT_EQ(f.Extra, "Xref: a\tb\t\bc");
}

TEST(NntpParsers, GroupLine) {
    TGroupLine g = ParseGroupLine("alt.test 0000000123 0000000100 y");
    EXPECT_EQ(g.Name, "alt.test");
    EXPECT_EQ(g.High, 123u);
    EXPECT_EQ(g.Low, 100u);
    EXPECT_EQ(g.Type, "y");
}

// Every spelling names the same instant, noon UTC: 13:30 at +0130, 07:00 EST and 04:00 at -0800
// all come to 12:00.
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
    // A space or TAB would split the argument, and CR LF would end the command and start another.
    for (const char* bad : {"", "a b", "a\r\nQUIT", "a\tb", "\x7f", "caf\xc3\xa9"}) EXPECT_FALSE(IsCommandToken(bad)) << bad;
}

TEST(NntpParsers, NewGroupsDate) {
    // 15 March 2009 12:34:56
    TDateTime d = EncodeDateTime({2009, 3, 15, 12, 34, 56, 0});
    EXPECT_EQ(TIdNNTP::FormatNewGroupsDate(d, false), "090315 123456");
    // The flag only appends the suffix; the digits are not shifted to another zone.
    EXPECT_EQ(TIdNNTP::FormatNewGroupsDate(d, true), "090315 123456 GMT");
}

}  // namespace cvp
