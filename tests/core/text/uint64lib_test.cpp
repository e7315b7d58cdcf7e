/*
 * Checks that unsigned 64-bit values survive conversion to and from text, compare and divide as
 * unsigned, and sort within a given prefix. The inputs gather around 2^31, 2^32, 2^63 and the
 * maximum, where code that slips into 32-bit or signed arithmetic gives a different answer.
 * Parsing is held against fixed texts and against UInt64ToStr in a round trip, sorting against
 * written results and std::sort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/text/UInt64Lib.h"

using namespace cvp;

constexpr UInt64 kMax = 18446744073709551615ULL;

// Leading spaces, a plus sign and leading zeros are accepted, and hex after $ or 0x in either
// case. The long hex text for 1 shows that the value is limited, not the number of digits.
TEST(StrToUInt64, ValidTexts) {
    struct Case {
        const char* text;
        UInt64 v;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"  42", 42},
        {"+42", 42},
        {"007", 7},
        {"2147483647", 2147483647ULL},
        {"2147483648", 2147483648ULL},
        {"4294967295", 4294967295ULL},
        {"4294967296", 4294967296ULL},
        {"9223372036854775807", 9223372036854775807ULL},
        {"9223372036854775808", 9223372036854775808ULL},
        {"18446744073709551615", kMax},
        {"$ff", 255},
        {"0XFF", 255},
        {"0x00000000000000000001", 1},
        {"0xFFFFFFFFFFFFFFFF", kMax},
        {"$8000000000000000", 9223372036854775808ULL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToUInt64(c.text), c.v) << c.text;
}

// Spaces may lead but not trail, a tab is no space, and a minus is refused even before 0.
// 18446744073709551616 is one past the maximum and must raise, not wrap to 0.
TEST(StrToUInt64, InvalidTextsRaiseWithTheWholeText) {
    const char* bad[] = {"",   "   ",  "42 ",  "-0",  "+-1", "0x",  "$",   "\t42", "4 2", "1e3",
                         "0x1g", "18446744073709551616", "99999999999999999999", "0x10000000000000000", "+"};
    for (const char* t : bad) {
        try {
            StrToUInt64(t);
            ADD_FAILURE() << "accepted '" << t << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(t) + "' is not a valid UInt64 value");
        }
    }
}

TEST(UInt64Lib, TextRoundTripAroundTheWordBoundaries) {
    for (UInt64 base : {UInt64{1} << 31, UInt64{1} << 32, UInt64{1} << 63, kMax - 2}) {
        // The test is != because base + 3 wraps to 0 for the last base, kMax - 2; with < that
        // round would check nothing.
        for (UInt64 v = base - 2; v != base + 3; ++v) {
            EXPECT_EQ(StrToUInt64(UInt64ToStr(v)), v);
            if (v == kMax)
                break;
        }
    }
    EXPECT_EQ(UInt64ToStr(0), "0");
    EXPECT_EQ(UInt64ToStr(kMax), "18446744073709551615");
    EXPECT_EQ(UInt64ToStr(9223372036854775808ULL), "9223372036854775808");
}

TEST(UInt64Lib, CompareAndDivideUnsigned) {
    EXPECT_EQ(UInt64Compare(kMax, 1), 1);
    EXPECT_EQ(UInt64Compare(1, kMax), -1);
    // Read as signed, 2^63 is the lowest value and the answer would turn round.
    EXPECT_EQ(UInt64Compare(9223372036854775808ULL, 9223372036854775807ULL), 1);
    // The low 32 bits here are 0 against all ones, so the high half has to decide.
    EXPECT_EQ(UInt64Compare(4294967296ULL, 4294967295ULL), 1);
    EXPECT_EQ(UInt64Compare(kMax, kMax), 0);
    // Division by zero is defined here: it gives 0 and does not trap.
    EXPECT_EQ(UInt64Div(kMax, 0), 0u);
    EXPECT_EQ(UInt64Div(kMax, 100), 184467440737095516ULL);
    EXPECT_EQ(UInt64Div(9223372036854775808ULL, 3), 3074457345618258602ULL);
    EXPECT_EQ(UInt64Div(kMax, kMax), 1u);
}

TEST(SortUInt64Array, SortsTheGivenPrefix) {
    std::vector<UInt64> two = {10, 9};
    // The second argument is the index of the last element to sort, not a count: 1 covers both.
    SortUInt64Array(two, 1);
    EXPECT_EQ(two, (std::vector<UInt64>{9, 10}));
    for (int last : {0, -1}) {
        std::vector<UInt64> v = {10, 9};
        SortUInt64Array(v, last);
        EXPECT_EQ(v, (std::vector<UInt64>{10, 9}));
    }
    std::vector<UInt64> prefix = {5, 4, 3, 2, 1};
    SortUInt64Array(prefix, 2);
    EXPECT_EQ(prefix, (std::vector<UInt64>{3, 4, 5, 2, 1}));
    std::vector<UInt64> empty;
    SortUInt64Array(empty, 3);  // clamped, no overrun
    std::vector<UInt64> over = {3, 1};
    SortUInt64Array(over, 10);
    EXPECT_EQ(over, (std::vector<UInt64>{1, 3}));

    std::mt19937_64 rng(7);
    for (int n : {2, 3, 17, 1000}) {
        std::vector<UInt64> v(static_cast<std::size_t>(n));
        for (auto& x : v)
            x = rng() % 3 == 0 ? kMax - rng() % 5 : (rng() % 2 ? rng() | (UInt64{1} << 63) : rng() >> 1);
        std::vector<UInt64> expected = v;
        std::sort(expected.begin(), expected.end());
        SortUInt64Array(v, n - 1);
        EXPECT_EQ(v, expected);
    }
}
