// Colour rules and band geometry of the drawing helpers, without a display.
#include <gtest/gtest.h>

#include "core/base/ColourRules.h"

namespace cvp {
namespace {

TEST(ColourRules, ShiftDarkAndTheRowColours) {
    ColourEnvironment env;
    EXPECT_EQ(StripeColor(env, 0xFFFFFF), 0xF3F3F3u);
    EXPECT_EQ(StripeColor(env, 0x000000), 0x0C0C0Cu);
    env.AutoStripeColor = false;
    env.CustomStripeColor = 0x123456;
    EXPECT_EQ(StripeColor(env, 0xFFFFFF), 0x123456u);

    env.ListHighlightStyle = 1;
    EXPECT_EQ(ListHighlightColor(env, 0xFFFFFF), 0xD4D4D4u);
    env.ListHighlightStyle = 0;
    EXPECT_EQ(ListHighlightColor(env, 0xFFFFFF), 0xE1E1E1u);
    EXPECT_EQ(ListHighlightColor(env, 0x202020), 0x3E3E3Eu);  // dark: lighter

    EXPECT_EQ(ShiftColour(0xF5F5F5, 30), 0xFFFFFFu);  // clamped
    EXPECT_EQ(ShiftColour(0x0A141E, -15), 0x00050Fu);  // red 30, green 20, blue 10
    EXPECT_TRUE(IsDark(0x000000, 1));
    EXPECT_FALSE(IsDark(0xFFFFFF, 255));

    // Grid lines: the button face, or shifted when it equals the window colour.
    ColourEnvironment grid;
    grid.system = [](ColourValue c) -> ColourValue { return (c & 0xFF) == 0x0F ? 0xF0F0F0 : 0xFFFFFF; };
    EXPECT_EQ(GridLineColor(grid), 0xF0F0F0u);
    grid.system = [](ColourValue) -> ColourValue { return 0xFFFFFF; };
    EXPECT_EQ(GridLineColor(grid), 0xD7D7D7u);
    grid.system = [](ColourValue) -> ColourValue { return 0x101010; };
    EXPECT_EQ(GridLineColor(grid), 0x2E2E2Eu);
    grid.AutoLineColor = false;
    grid.CustomGridLineColor = 0xABCDEF;
    EXPECT_EQ(GridLineColor(grid), 0xABCDEFu);

    ColourEnvironment aero;
    aero.AeroStyleActive = true;
    EXPECT_EQ(HighlightTextColor(aero), 0x000000u);
    aero.AeroStyleActive = false;
    EXPECT_EQ(HighlightTextColor(aero), 0xFFFFFFu);
}

TEST(ColourRules, GradientBands) {
    EXPECT_TRUE(GradientBands(10, 10, 0, 0, 0xFFFFFF, 0).empty());
    const auto one = GradientBands(7, 5, 1, 0x000000, 0x0000FF, 0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].from, 0);
    EXPECT_EQ(one[0].to, 5);
    EXPECT_EQ(one[0].colour, 0x0000FFu);  // the end colour; the start is never painted

    // 10 rows in 4 bands of 2.5: halves go to the even neighbour.
    const auto four = GradientBands(3, 10, 4, 0x000000, 0x000064, 0);
    ASSERT_EQ(four.size(), 4u);
    const int from[] = {0, 2, 5, 8}, to[] = {2, 5, 8, 10};
    const ColourValue red[] = {25, 50, 75, 100};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(four[i].from, from[i]) << i;
        EXPECT_EQ(four[i].to, to[i]) << i;
        EXPECT_EQ(four[i].colour, red[i]) << i;
    }
    EXPECT_EQ(NearestEven(2.5), 2);
    EXPECT_EQ(NearestEven(7.5), 8);
}

TEST(ColourRules, HighlightRowsBitmapAndAspect) {
    EXPECT_EQ(HighlightGradientRows(1, 0x336699, 0xFFFFFF), std::vector<ColourValue>{0x336699});
    const auto rows = HighlightGradientRows(9, 0x000000, 0x646464);  // h 8, m 4
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0], 0x646464u);
    EXPECT_EQ(rows[2], 0x323232u);
    for (int k = 4; k < 9; ++k) EXPECT_EQ(rows[k], 0x000000u);

    const auto px = GradientBitmapPixels(5, 4, 0xFFFFFF, 0xC0C0C0, 0xFFFFFF, 0x000000, true);
    ASSERT_EQ(px.size(), 20u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(px[y * 5 + x], px[y * 5 + 4 - x]) << x << "," << y;
    EXPECT_EQ(px[0], 0xFFFFFFu);

    IntRect r{0, 0, 200, 100};
    FitRectToAspect(r, 100, 100);
    EXPECT_EQ(r.Left, 50);
    EXPECT_EQ(r.Right, 150);
    EXPECT_EQ(RectWidth(r), 100);
    IntRect tall{0, 0, 100, 200};
    FitRectToAspect(tall, 200, 100);
    EXPECT_EQ(tall.Top, 75);
    EXPECT_EQ(tall.Bottom, 125);
    IntRect flat{0, 0, 100, 0};
    FitRectToAspect(flat, 100, 100);
    EXPECT_EQ(flat.Right, 100);
}

}  // namespace
}  // namespace cvp
