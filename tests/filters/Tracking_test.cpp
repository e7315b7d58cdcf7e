// Thread tracking look-ups: the marks table, the walk of References, the
// deciding mark and the reply scores.
#include "filters/Tracking.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace cvp {
namespace {

Tracking Table(ReplyScores s = {100, 50, -10}) {
    Tracking t(s);
    t.Add("<own@x>", TrackingValueOf(0));
    t.Add("<int@x>", TrackingValueOf(1));
    t.Add("<ign@x>", TrackingValueOf(2));
    return t;
}

TEST(TrackingTest, MarksTableTakesTheFirstRowAndSkipsBlanks) {
    Tracking t;
    EXPECT_TRUE(t.Add("<a>", TrackingValueOf(1)));
    EXPECT_FALSE(t.Add("<a>", TrackingValueOf(2)));  // the first row wins
    EXPECT_FALSE(t.Add("   ", TrackingValueOf(0)));
    EXPECT_FALSE(t.Add("<b>", TrackingValueOf(7)));  // not a mark
    EXPECT_EQ(t.Find("<a>"), 3);
    EXPECT_EQ(t.Find("<A>"), 0);  // exact text
    EXPECT_EQ(t.Find("<b>"), 0);
    EXPECT_EQ(t.size(), 1u);
    // The values: own post 1, interesting 3, ignored 2.
    EXPECT_EQ(TrackingValueOf(0), 1);
    EXPECT_EQ(TrackingValueOf(1), 3);
    EXPECT_EQ(TrackingValueOf(2), 2);
    EXPECT_EQ(TrackingValueOf(3), 0);
}

TEST(TrackingTest, GrowsWithoutLosingMarks) {
    Tracking t;
    for (int i = 0; i < 20000; ++i)
        ASSERT_TRUE(t.Add("<m" + std::to_string(i) + "@host>", 1 + i % 3));
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(t.Find("<m" + std::to_string(i) + "@host>"), 1 + i % 3) << i;
    EXPECT_EQ(t.Find("<m20000@host>"), 0);
}

TEST(TrackingTest, StateAndScoreOfAHeader) {
    const Tracking t = Table();
    struct Case {
        const char* ref;
        const char* refs;
        int state;
        long long score;  // checked where the state is an own post
    } cases[] = {
        // The own post, a reply, and the generations after it.
        {"<own@x>", "", 1, 100},
        {"<r1@x>", "<own@x>", 1, 50},
        {"<r2@x>", "<own@x> <r1@x>", 1, 40},
        {"<r3@x>", "<own@x> <r1@x> <r2@x>", 1, 30},
        // Blanks and commas between (and inside) the references.
        {"<r3@x>", "<own@x>,<r1@x> ,  <r2@x>", 1, 30},
        {"<r3@x>", "< own@x >", 1, 50},
        // Only the references after the last own post count.
        {"<r4@x>", "<a@x> <b@x> <own@x> <r1@x>", 1, 40},
        // A later interesting reference outranks the own one.
        {"<r5@x>", "<own@x> <int@x>", 3, -1},
        // An earlier interesting reference is outranked by a later own one.
        {"<r6@x>", "<int@x> <own@x>", 1, 50},
        // An ignored reference beats the row's own interest.
        {"<int@x>", "<ign@x>", 2, -1},
        // The row's own mark counts when no reference is marked.
        {"<int@x>", "<q@x>", 3, -1},
        {"<ign@x>", "", 2, -1},
        // Nothing marked, and a blank Message-ID.
        {"<z@x>", "", 0, -1},
        {"<z@x>", "<a@x> <b@x>,<c@x>", 0, -1},
        {"  ", "<own@x>", 0, 0},
    };
    for (const Case& c : cases) {
        int state = -1;
        long long score = -12345;
        t.TrackedMessage(c.ref, c.refs, state, score);
        EXPECT_EQ(state, c.state) << c.ref << " / " << c.refs;
        if (c.state == 1 || c.score == 0) {
            EXPECT_EQ(score, c.score) << c.ref << " / " << c.refs;
        }
    }
}

TEST(TrackingTest, ReplyCountRunsOverAllReferencesWhenNoneIsOwn) {
    // Three references (blank, then comma): the count ends at 3 whether or
    // not anything is tracked.
    for (bool marks : {true, false}) {
        Tracking t({100, 50, -10});
        if (marks)
            t.Add("<other@x>", 3);
        int state = 0;
        long long score = 0;
        t.TrackedMessage("<m@x>", "<a@x> <b@x>,<c@x>", state, score);
        EXPECT_EQ(score, 50 + 2 * -10) << marks;
    }
}

TEST(TrackingTest, SplitReferencesDropsBlanksAndCommas) {
    EXPECT_EQ(SplitReferences("<a@x> <b@x>,<c@x>"), (std::vector<std::string>{"<a@x>", "<b@x>", "<c@x>"}));
    EXPECT_EQ(SplitReferences(" < a@x >,,<b@x>\t"), (std::vector<std::string>{"<a@x>", "<b@x>"}));
    EXPECT_TRUE(SplitReferences("").empty());
}

TEST(TrackingTest, LookUpsAgreeWithAPlainMapForIdsThatShareTheirStartsOrEnds) {
    // Message-IDs alike in their first sixteen bytes, alike in their ends,
    // short ones, and ones one byte apart: every look-up must give what a
    // plain map of the entered marks gives.
    std::mt19937 rng(7);
    auto id = [&] {
        const std::string digits = std::to_string(rng() % 3000);
        switch (rng() % 5) {
        case 0: return "<part" + digits + ".Xk3vQ2pL8mZ@powerpost2000AA.local>";
        case 1: return "<0123456789abcdef" + digits + "@same.start>";
        case 2: return "<" + digits + ">";
        case 3: return std::string(digits.size() % 2 ? "<a" : "<b") + digits;
        default: return "<0123456789abcdefghij@x" + digits.substr(0, 1) + ">";
        }
    };
    Tracking t;
    std::unordered_map<std::string, int> plain;
    for (int i = 0; i < 6000; ++i) {
        const std::string m = id();
        const int value = 1 + static_cast<int>(rng() % 3);
        EXPECT_EQ(t.Add(m, value), plain.emplace(m, value).second) << m;
    }
    ASSERT_EQ(t.size(), plain.size());
    for (int i = 0; i < 60000; ++i) {
        const std::string m = id();
        const auto at = plain.find(m);
        ASSERT_EQ(t.Find(m), at == plain.end() ? 0 : at->second) << m;
    }
    EXPECT_EQ(t.Find(""), 0);
    EXPECT_EQ(Tracking().Find("<a>"), 0);
}

}  // namespace
}  // namespace cvp
