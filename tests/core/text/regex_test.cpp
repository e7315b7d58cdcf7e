// The PCRE2 wrapper: options, groups by number and name, and the limits
// that stop a pattern which backtracks without end.
#include "core/text/Regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace cvp {
namespace {

TEST(RegexTest, OptionsGroupsAndNames) {
    struct Case {
        const char* pattern;
        bool caseless, dotAll;
        const char* subject;
        RegexOutcome outcome;
        const char* group1;
    };
    const Case cases[] = {
        {"^(\\w+)", false, false, "Holiday pictures [1/5]", RegexOutcome::Match, "Holiday"},
        {"holiday", false, false, "Holiday pictures", RegexOutcome::NoMatch, ""},
        {"(holiday)", true, false, "Holiday pictures", RegexOutcome::Match, "Holiday"},
        {"a(.)b", false, false, "a\nb", RegexOutcome::NoMatch, ""},
        {"a(.)b", false, true, "a\nb", RegexOutcome::Match, "\n"},
        {"(x)?y", false, false, "y", RegexOutcome::Match, ""},  // group 1 takes no part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        RegexOptions o;
        o.Caseless = c.caseless;
        o.DotAll = c.dotAll;
        const Regex re(c.pattern, o);
        ASSERT_TRUE(re.Valid());
        RegexMatch m;
        EXPECT_EQ(re.Match(c.subject, &m), c.outcome);
        if (c.outcome == RegexOutcome::Match) {
            EXPECT_EQ(m.Group(c.subject, 1), c.group1);
        }
    }

    const Regex named("(?<name>\\w+)-(?<num>\\d+)", {});
    EXPECT_EQ(named.GroupCount(), 2);
    EXPECT_EQ(named.GroupNumber("num"), 2);
    EXPECT_EQ(named.GroupNumber("nope"), -1);
    RegexMatch m;
    const std::string s = "file-042.rar";
    ASSERT_EQ(named.Match(s, &m), RegexOutcome::Match);
    EXPECT_EQ(m.Group(s, named.GroupNumber("name")), "file");
    EXPECT_EQ(m.Group(s, 2), "042");
    EXPECT_FALSE(m.Has(3));
}

TEST(RegexTest, BadPatternsAndRunawayBacktrackingFailCleanly) {
    std::string error;
    const Regex bad("(unclosed", {}, &error);
    EXPECT_FALSE(bad.Valid());
    EXPECT_NE(error.find("offset"), std::string::npos);
    EXPECT_EQ(bad.Match("anything"), RegexOutcome::Error);
    EXPECT_FALSE(bad.Matches("anything"));

    // Nested quantifiers on a subject that almost matches: exponential work,
    // stopped by the match limit instead of hanging the caller.
    RegexOptions o;
    o.MatchLimit = 10'000;
    const Regex evil("^(a+)+$", o);
    ASSERT_TRUE(evil.Valid());
    const std::string subject = std::string(40, 'a') + "b";
    EXPECT_EQ(evil.Match(subject), RegexOutcome::LimitHit);
    EXPECT_FALSE(evil.Matches(subject));
}

TEST(RegexTest, OneCompiledPatternServesSeveralThreads) {
    const Regex re("(\\.vol\\d+\\+\\d+\\.par2)", [] {
        RegexOptions o;
        o.Caseless = true;
        return o;
    }());
    std::vector<std::thread> threads;
    std::vector<int> hits(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i)
                hits[static_cast<std::size_t>(t)] += re.Matches("file.VOL007+08.PAR2") && !re.Matches("file.par2");
        });
    for (auto& th : threads)
        th.join();
    for (int h : hits)
        EXPECT_EQ(h, 2000);
}

}  // namespace
}  // namespace cvp
