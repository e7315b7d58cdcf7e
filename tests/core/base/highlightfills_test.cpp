// The selected-row fills: glass, fade and gradient rows, and the colour mixes
// they are made of.
#include <gtest/gtest.h>

#include "core/base/ColourRules.h"

namespace cvp {
namespace {

ColourValue Rgb3(int r, int g, int b) { return FromComponents(r, g, b); }

TEST(HighlightFills, MixAndBlend) {
    struct Case {
        ColourValue a, b;
        int w;
        ColourValue mix;
    } mixes[] = {
        {Rgb3(157, 195, 230), Rgb3(255, 255, 255), 30, Rgb3(226, 237, 248)},
        {Rgb3(0, 0, 0), Rgb3(255, 255, 255), 0, Rgb3(255, 255, 255)},
        {Rgb3(100, 0, 1), Rgb3(0, 100, 0), 50, Rgb3(50, 50, 1)},  // 0.5 rounds up
        {Rgb3(200, 0, 0), Rgb3(0, 200, 0), 250, Rgb3(50, 150, 0)},  // per mille from 100 on
    };
    for (const Case& c : mixes) EXPECT_EQ(MixColors(c.a, c.b, c.w), c.mix) << c.w;
    // (48*a + 207*b) div 256, rounded down.
    EXPECT_EQ(BlendColors(Rgb3(117, 155, 190), Rgb3(240, 240, 240), 48), Rgb3(216, 223, 229));
    EXPECT_EQ(BlendColors(Rgb3(255, 255, 255), Rgb3(255, 255, 255), 255), Rgb3(254, 254, 254));
    EXPECT_EQ(BlendColors(Rgb3(0, 0, 0), Rgb3(0, 0, 0), 0), Rgb3(0, 0, 0));
}

TEST(HighlightFills, GlassWorkedExampleAllRows) {
    const int expected[18][3] = {
        {255, 255, 255}, {252, 253, 255}, {248, 251, 254}, {245, 249, 253}, {241, 246, 252}, {237, 244, 251},
        {234, 242, 250}, {230, 240, 249}, {209, 226, 244}, {210, 227, 244}, {212, 228, 245}, {214, 229, 245},
        {216, 231, 245}, {218, 232, 246}, {220, 233, 246}, {222, 234, 247}, {224, 235, 247}, {226, 237, 248}};
    const auto rows = GlassSelectionRows(18, Rgb3(167, 205, 240), Rgb3(255, 255, 255));
    ASSERT_EQ(rows.size(), 18u);
    for (int y = 0; y < 18; ++y)
        EXPECT_EQ(rows[y], Rgb3(expected[y][0], expected[y][1], expected[y][2])) << "row " << y;
}

TEST(HighlightFills, SmallRowsDarkBackgroundsAndThresholds) {
    for (int h : {0, 1, 2}) {
        EXPECT_TRUE(GlassSelectionRows(h, Rgb3(167, 205, 240), Rgb3(255, 255, 255)).empty()) << h;
        EXPECT_TRUE(GlassSelectionInactiveRows(h, Rgb3(167, 205, 240), Rgb3(255, 255, 255), Rgb3(240, 240, 240)).empty());
        EXPECT_TRUE(FadeRows(h, 0, Rgb3(255, 0, 0)).empty());
    }
    // On black both variants fade from the selection at the top towards the
    // background; from row d-1 on the rows keep the last step.
    const ColourValue sel = Rgb3(0, 120, 215);
    for (const auto& rows : {GlassSelectionRows(18, sel, 0), GlassSelectionInactiveRows(18, sel, 0, Rgb3(240, 240, 240))}) {
        ASSERT_EQ(rows.size(), 18u);
        EXPECT_EQ(rows[0], sel);
        EXPECT_EQ(rows[1], Rgb3(0, 105, 189));  // 120 - 120/8, 215 - 26 (215/8 truncated)
        const ColourValue last = Rgb3(0, 120 - 120 * 7 / 8, 215 - 215 * 7 / 8);
        for (int y = 7; y < 18; ++y) EXPECT_EQ(rows[y], last) << y;
    }
    // A background of luminance between 100 and 219: glass when focused,
    // fade when not.
    const ColourValue grey = Rgb3(150, 150, 150);
    ASSERT_FALSE(IsDark(grey, 100));
    ASSERT_TRUE(IsDark(grey, 220));
    const auto focused = GlassSelectionRows(18, sel, grey);
    const auto unfocused = GlassSelectionInactiveRows(18, sel, grey, Rgb3(240, 240, 240));
    EXPECT_EQ(focused[0], grey);       // glass starts at the background
    EXPECT_EQ(unfocused[0], sel);      // the fade starts at the selection
    EXPECT_EQ(unfocused[17], unfocused[9]);
    // The unfocused glass on white: the selection -50 blended with the face.
    const auto inactive = GlassSelectionInactiveRows(18, Rgb3(167, 205, 240), Rgb3(255, 255, 255), Rgb3(240, 240, 240));
    EXPECT_EQ(inactive[0], Rgb3(255, 255, 255));
    EXPECT_EQ(inactive[17], BlendColors(Rgb3(117, 155, 190), Rgb3(240, 240, 240), 48));
}

TEST(HighlightFills, GlassMiddleColourRule) {
    // A row colour redder than the background starts the lower half at the
    // row colour itself, so the lower half is flat.
    const auto rows = GlassRows(10, Rgb3(200, 50, 50), Rgb3(100, 100, 100));
    ASSERT_EQ(rows.size(), 10u);
    for (int y = 4; y < 10; ++y) EXPECT_EQ(rows[y], Rgb3(200, 50, 50)) << y;
    EXPECT_EQ(rows[0], Rgb3(100, 100, 100));
    EXPECT_EQ(rows[3], Rgb3(175, 63, 63));  // 100 + 100*3/4, 100 - 50*3/4 truncated toward zero
}

TEST(HighlightFills, GradientBandsOnEighteenRows) {
    const ColourValue sel = Rgb3(100, 150, 200);
    const auto rows = GradientSelectionRows(18, sel);
    ASSERT_EQ(rows.size(), 18u);
    // 255 bands from +25 to -25 on 18 rows: most bands cover no row; row 0
    // is band 7, row 17 band 247 (the bands from 248 on round to row 18), one
    // short of the end colour.
    const auto bands = GradientBands(1, 18, 255, ShiftColour(sel, 25), ShiftColour(sel, -25), 0);
    int covered = 0;
    for (const auto& b : bands) covered += b.to - b.from;
    EXPECT_EQ(covered, 18);
    EXPECT_EQ(rows[17], bands[247].colour);
    EXPECT_EQ(rows[17], Rgb3(76, 126, 176));
    EXPECT_EQ(rows[0], bands[7].colour);  // bands 0..6 are empty on 18 rows (N(7*18/255) = 0)
    for (int y = 1; y < 18; ++y) EXPECT_LT(Components(rows[y]).r, Components(rows[y - 1]).r + 1) << y;
    EXPECT_TRUE(BandRows(18, 0, 0, 0, 0).empty());
}

TEST(HighlightFills, MulDivAndAutoHighlight) {
    const int cases[][4] = {{263, 50, 100, 132}, {3, 1, 2, 2}, {-3, 1, 2, -2}, {5, 2, 4, 3}, {7, 1, 3, 2}, {1, 1, 0, -1}};
    for (const auto& c : cases) EXPECT_EQ(MulDiv(c[0], c[1], c[2]), c[3]) << c[0] << "*" << c[1] << "/" << c[2];
    EXPECT_EQ(AutoHighlightValue(Rgb3(10, 36, 106), Rgb3(212, 208, 200)), Rgb3(153, 157, 172));
    EXPECT_EQ(AutoHighlightValue(Rgb3(0, 84, 227), Rgb3(236, 233, 216)), Rgb3(167, 189, 219));
}

}  // namespace
}  // namespace cvp
