/*
 * Pins down how single values turn into the text of a settings row and back: flags, 32-bit and
 * 64-bit integers, colours and trimmed text. Most tests run a table of texts with the expected
 * value, where an empty optional means the text is refused. Reading is more tolerant than writing,
 * so several texts may give one value, while writing yields a single form. The conversions share
 * no state, so the tests can run in any order.
 */
#include "core/text/TextUtils.h"
#include <gtest/gtest.h>
#include "core/text/TextUtils.h"

#include "core/text/TextUtils.h"
#include <cctype>
#include "core/text/TextUtils.h"
#include <cstdint>
#include "core/text/TextUtils.h"
#include <optional>
#include "core/text/TextUtils.h"
#include <string>
#include "core/text/TextUtils.h"

#include "core/text/TextUtils.h"
#include "settings/SettingCoding.h"

using namespace cvp;

// The two readings differ for every text but the exact "Yes" and "No": "yes" is false for an
// ordinary flag and true for a no-test flag, and so is an empty text.
TEST(FlagCoding, OrdinaryFlagsTestForYesAndNoTestFlagsForNo) {
    struct Case {
        const char* text;
        bool flag;
        bool noTest;
    };
    const Case cases[] = {
        {"Yes", true, true},  {"No", false, false}, {"yes", false, true}, {"no", false, true},
        {"YES", false, true}, {"", false, true},    {" Yes", false, true}, {"1", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FlagFromText(c.text), c.flag) << '"' << c.text << '"';
        EXPECT_EQ(NoTestFlagFromText(c.text), c.noTest) << '"' << c.text << '"';
    }
    EXPECT_EQ(FlagToText(true), "Yes");
    EXPECT_EQ(FlagToText(false), "No");
}

// Leading blanks pass and trailing ones do not. Hex digits fill the 32 bits as they stand, so
// $FFFFFFFF is -1 while decimal 2147483648 is refused, and $100000000 fails for needing a 33rd
// bit.
TEST(IntegerCoding, AcceptsTheIntegerFormsAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"500", 500},
        {"0", 0},
        {"-7", -7},
        {"+12", 12},
        {"  42", 42},
        {"$1F", 31},
        {"0x10", 16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$FFFFFFFF", -1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$100000000", std::nullopt},
        {"42 ", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"abc", std::nullopt},
        {"1.5", std::nullopt},
        {"12abc", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(IntFromText(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(IntToText(60000), "60000");
    EXPECT_EQ(IntToText(-3), "-3");
}

// The same rules at twice the width: sixteen F digits give -1, and one above INT64_MAX is refused
// instead of wrapping round.
TEST(ByteCountCoding, SixtyFourBitCountsRoundTrip) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"1048576", 1048576},
        {"10737418240", 10737418240LL},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"$FFFFFFFFFFFFFFFF", -1},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"10 GB", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Int64FromText(c.text), c.value) << '"' << c.text << '"';
    for (std::int64_t v : {std::int64_t{0}, std::int64_t{536870912}, std::int64_t{10737418240LL}, INT64_MAX, INT64_MIN})
        EXPECT_EQ(Int64FromText(Int64ToText(v)), v);
}

// Writing gives back the listed spelling, so no two names here may share a value: one of them
// would come back as the other.
TEST(ColorCoding, EveryIdentifierRoundTripsInAnyLetterCase) {
    const char* names[] = {
        "clBlack", "clMaroon", "clGreen", "clOlive", "clNavy", "clPurple", "clTeal", "clGray", "clSilver",
        "clRed", "clLime", "clYellow", "clBlue", "clFuchsia", "clAqua", "clWhite", "clMoneyGreen", "clSkyBlue",
        "clCream", "clMedGray", "clActiveBorder", "clActiveCaption", "clAppWorkSpace", "clBackground",
        "clBtnFace", "clBtnHighlight", "clBtnShadow", "clBtnText", "clCaptionText", "clDefault",
        "clGradientActiveCaption", "clGradientInactiveCaption", "clGrayText", "clHighlight", "clHighlightText",
        "clHotLight", "clInactiveBorder", "clInactiveCaption", "clInactiveCaptionText", "clInfoBk", "clInfoText",
        "clMenu", "clMenuBar", "clMenuHighlight", "clMenuText", "clNone", "clScrollBar", "cl3DDkShadow",
        "cl3DLight", "clWindow", "clWindowFrame", "clWindowText",
    };
    for (const char* name : names) {
        const auto color = ColorFromText(name);
        // Stops the test here, since the next line dereferences the optional.
        ASSERT_TRUE(color) << name;
        EXPECT_EQ(ColorToText(*color), name);
        std::string upper = name, lower = name;
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values.
        for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(ColorFromText(upper), color) << upper;
        EXPECT_EQ(ColorFromText(lower), color) << lower;
    }
}

TEST(ColorCoding, NumbersReadInEveryFormAndWriteAsIdentifierOrHex) {
    struct Case {
        const char* text;
        std::optional<TColor> value;
        const char* written;
    };
    // The third column is the text written back. A value without an identifier becomes $ and eight
    // upper-case digits, so $ACFF91 gains two zeros and decimal 15781287 turns into $00F0CDA7.
    // $80000019 has the system bit but no name, and stays hex.
    const Case cases[] = {
        // RGB values, blue in the high byte.
        {"255", clRed, "clRed"},
        {"$000000FF", clRed, "clRed"},
        {"$00ACFF91", 0x00ACFF91, "$00ACFF91"},
        {"$00acff91", 0x00ACFF91, "$00ACFF91"},
        {"$ACFF91", 0x00ACFF91, "$00ACFF91"},
        {"15781287", 0x00F0CDA7, "$00F0CDA7"},
        {"0", clBlack, "clBlack"},
        // System colours, by number too.
        {"$8000000D", clHighlight, "clHighlight"},
        {"-2147483635", clHighlight, "clHighlight"},
        {"$80000019", 0x80000019, "$80000019"},
        {"-1", 0xFFFFFFFF, "$FFFFFFFF"},
        // Not colours.
        {"clBogus", std::nullopt, nullptr},
        {"", std::nullopt, nullptr},
        {"#FF0000", std::nullopt, nullptr},
        {"red", std::nullopt, nullptr},
        {"clRed ", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        const auto color = ColorFromText(c.text);
        EXPECT_EQ(color, c.value) << '"' << c.text << '"';
        // Refused texts have no written form; their third column is null.
        if (color && c.written) {
            EXPECT_EQ(ColorToText(*color), c.written) << '"' << c.text << '"';
        }
    }
    EXPECT_EQ(ColorToText(kAeroHighlightColor), "$00F0CDA7");
}

TEST(ColorCoding, SystemColorsResolveThroughThePaletteAndRgbStaysAsItIs) {
    // A made-up palette whose colour shows the index asked for: index 15 gives 0x000F0F00 and
    // index 5 gives 0x00050500, so a wrong index shows up in the result.
    auto palette = [](int index) -> TColor { return 0x00010100u * static_cast<TColor>(index); };
    EXPECT_TRUE(IsSystemColor(clBtnFace));
    EXPECT_EQ(SystemColorIndex(clBtnFace), 15);
    EXPECT_EQ(ColorToRGB(clBtnFace, palette), 0x000F0F00u);
    EXPECT_EQ(ColorToRGB(clWindow, palette), 0x00050500u);
    EXPECT_FALSE(IsSystemColor(clRed));
    EXPECT_EQ(ColorToRGB(0x00ACFF91, palette), 0x00ACFF91u);
    EXPECT_FALSE(IsSystemColor(clNone));
    // clDefault comes back unchanged, without a colour from the palette.
    EXPECT_EQ(ColorToRGB(clDefault, palette), clDefault);
}

// Blanks inside the text stay, as in "pass word"; a text of nothing but blanks becomes empty.
TEST(TextCoding, TrimRemovesBlanksAndControlCharactersAtBothEnds) {
    EXPECT_EQ(Trim(" > "), ">");
    EXPECT_EQ(Trim("\t pass word \r\n"), "pass word");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(Trim("%s%"), "%s%");
}
