// Score colour ranges as the list paints with them, on SQLite and MariaDB:
// the order read, the first containing range, the hint, and system colours
// resolved like the list's own.
#include "appearance/ScoreColors.h"

#include <gtest/gtest.h>

#include "messages/RowPaint.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

class ScoreColorsTest : public test::SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("delete from scorecolors");
    }
    void TearDown() override {
        SetScoreRangeColors(nullptr);
        SetScorePaintSource({}, {});
    }
    void Add(int lo, int hi, const char* colour, const char* description) {
        Query q(*conn);
        q.SQL.Add("insert into scorecolors (RangeLow, RangeHigh, ScoreColor, Description) values (:L, :H, :C, :D)");
        q.ParamByName("L").SetInt(lo);
        q.ParamByName("H").SetInt(hi);
        q.ParamByName("C").SetString(colour);
        q.ParamByName("D").SetString(description);
        q.ExecSQL();
    }
};

TEST_P(ScoreColorsTest, RangesAreReadHighestLowFirstAndTheFirstHolderWins) {
    Add(0, 10, "clRed", "red");
    Add(5, 9, "clBlue", "blue");
    Add(5, 20, "$00112233", "wide");
    Add(-100, -1, "no such colour", "bad");
    Add(50, 10, "clLime", "reversed");
    const ScoreRangeList read = ReadScoreColors(*conn);
    std::vector<std::pair<std::int64_t, std::int64_t>> order;
    for (const auto& r : read)
        order.emplace_back(r.RangeLow, r.RangeHigh);
    EXPECT_EQ(order, (std::vector<std::pair<std::int64_t, std::int64_t>>{{50, 10}, {5, 9}, {5, 20}, {0, 10}, {-100, -1}}));
    EXPECT_EQ(read.back().ScoreColor, clWindow);  // unreadable colour text
    LoadScoreColors(*conn);
    struct Case {
        std::int64_t score;
        TColor colour;
        const char* hint;
    } cases[] = {{7, 0xFF0000, "blue"},  {12, 0x112233, "wide"}, {3, 0x0000FF, "red"},
                 {30, 0xFFFFFF, "30"},   {-1, clWindow, "bad"},  {-101, 0xFFFFFF, "-101"}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetScoreColor(c.score, 0xFFFFFF), c.colour) << c.score;
        EXPECT_EQ(GetScoreHint(c.score), c.hint) << c.score;
    }
}

TEST_P(ScoreColorsTest, TheListPaintsWithTheRangesAndResolvesSystemColours) {
    Add(0, 10, "clHighlight", "sel");
    LoadScoreColors(*conn);
    Settings s = DefaultSettings();
    s.MsgBackground = clWindow;
    auto system = [](int index) -> TColor { return index == 13 ? 0x112233 : index == 5 ? 0xEEEEEE : 0; };
    // Before the ranges are plugged in the list has no score colours.
    EXPECT_FALSE(PaintSettingsFrom(s, system).ScoreColor);
    InstallScorePaint();
    const PaintSettings p = PaintSettingsFrom(s, system);
    ASSERT_TRUE(p.ScoreColor);
    EXPECT_EQ(p.ScoreColor(4), 0x112233u);
    // No range: the background, resolved, so the list sees "no colour".
    EXPECT_EQ(p.ScoreColor(40), p.MsgBackground);
    EXPECT_EQ(p.ScoreHint(4), "sel");
    EXPECT_EQ(p.ScoreHint(40), "40");
}

INSTANTIATE_TEST_SUITE_P(Engines, ScoreColorsTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
