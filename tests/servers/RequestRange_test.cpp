// The header range dialog's arithmetic: track-bar steps over unsigned
// 64-bit ranges, the exit checks of both fields and the OK checks R1-R7.
#include <gtest/gtest.h>

#include "servers/RequestRange.h"
#include "ServersDb.h"

namespace cvp {
namespace {

using test::EngineName;
// Checks the arithmetic behind choosing an article range, from track-bar position to number, from
// typed text to corrected fields, and from stored columns to the range of a subscription. The
// first two need no database and run from tables of cases, and the last runs on each engine.
// Article numbers use the full unsigned 64 bits, so this largest value appears throughout to catch
// signed comparisons and wrap-around.
constexpr UInt64 kMax = 18446744073709551615ull;

// The step is the span divided by 100 in whole numbers, added to low once for each position. For
// 1000 to 1999 it is 999 / 100 = 9, so position 50 gives 1450. Position 100 returns high itself,
// because 100 steps would only reach 1900.
TEST(RequestRangeTest, TrackBarPositionsStepByAHundredthOfTheSpan) {
    struct Case {
        UInt64 low, high;
        int position;
        UInt64 value;
    } cases[] = {
        {1000, 1999, 0, 1000},  {1000, 1999, 50, 1450}, {1000, 1999, 60, 1540},
        {1000, 1999, 99, 1891}, {1000, 1999, 100, 1999},
        {5, 80, 50, 5},  // a span below 100 gives the step 0
        {5, 80, 100, 80},
        // An empty group (low above high) has no span: no wrap-around.
        {2000, 1000, 50, 2000}, {2000, 1000, 100, 1000},
        {0, kMax, 1, 184467440737095516ull}, {0, kMax, 99, 18262276632972456084ull}, {0, kMax, 100, kMax},
        {kMax - 99, kMax, 50, kMax - 99}, {kMax - 1000, kMax, 50, kMax - 1000 + 500},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RangePosition(c.low, c.high, c.position), c.value) << c.low << "-" << c.high << "@" << c.position;

    EXPECT_EQ(SelectedRangeText("1500", "1500"), "0");
    // The selected size is end minus start without adding one, so 1 to kMax gives kMax - 1.
    EXPECT_EQ(SelectedRangeText("1", std::to_string(kMax)), std::to_string(kMax - 1));
    EXPECT_EQ(SelectedRangeText("1500", "1200"), "0");  // never wraps
    EXPECT_EQ(SelectedRangeText("x", "1200"), "0");
}

// All three checks take the typed texts and the known range and return both fields with a message.
// One table can therefore drive them through a function pointer.
TEST(RequestRangeTest, ExitAndOkChecksCompareUnsigned) {
    struct Case {
        const char* name;
        // CheckRange reports the first rule that fails, in the order R1 to R7. The row "1" to "0"
        // breaks both R4 and R5 and gives R4. A field that is no number, or lies outside the known
        // range, is replaced by the nearest bound, while R3 to R5 leave the typed text as it is.
        TRangeFields (*check)(const std::string&, const std::string&, UInt64, UInt64);
        const char *start, *end;
        UInt64 low, high;
        const char *outStart, *outEnd;
        TRangeMessage message;
    } cases[] = {
        // Start exit: a start above the range is pulled down, the typed start moves the end.
        {"start above range", StartExit, "5000", "1999", 1000, 1999, "1999", "5000", TRangeMessage::None},
        {"start above end", StartExit, "1500", "1200", 1000, 1999, "1500", "1500", TRangeMessage::None},
        {"start below range", StartExit, "10", "1200", 1000, 1999, "1000", "1200", TRangeMessage::None},
        {"start not a number", StartExit, "-5", "1200", 1000, 1999, "1000", "1200", TRangeMessage::R1},
        {"end not a number", StartExit, "1500", "", 1000, 1999, "1500", "1999", TRangeMessage::R2},
        {"beyond 64 bits", StartExit, "18446744073709551616", "1", 1, kMax, "1", "1", TRangeMessage::R1},
        // Above 2^63: a signed comparison would take it for a negative number.
        {"start above 2^63", StartExit, "9223372036854775809", "9223372036854775810", 1, kMax,
         "9223372036854775809", "9223372036854775810", TRangeMessage::None},
        // End exit, the mirror image.
        {"end above range", EndExit, "1500", "5000", 1000, 1999, "1500", "1999", TRangeMessage::None},
        {"end below start", EndExit, "1500", "1200", 1000, 1999, "1200", "1200", TRangeMessage::None},
        {"end below range", EndExit, "1500", "10", 1000, 1999, "10", "1000", TRangeMessage::None},
        // OK.
        {"ok", CheckRange, "1000", "1999", 1000, 1999, "1000", "1999", TRangeMessage::None},
        {"ok full 64 bits", CheckRange, "1", "18446744073709551615", 1, kMax, "1",
         "18446744073709551615", TRangeMessage::None},
        {"R1", CheckRange, "abc", "1999", 1000, 1999, "1000", "1999", TRangeMessage::R1},
        {"R2", CheckRange, "1000", "1e3", 1000, 1999, "1000", "1999", TRangeMessage::R2},
        {"R3", CheckRange, "0", "1999", 0, 1999, "0", "1999", TRangeMessage::R3},
        {"R4", CheckRange, "1", "0", 0, 1999, "1", "0", TRangeMessage::R4},
        {"R5", CheckRange, "5", "3", 1, 1999, "5", "3", TRangeMessage::R5},
        {"R6", CheckRange, "999", "1500", 1000, 1999, "1000", "1500", TRangeMessage::R6},
        {"R7", CheckRange, "1999", "5000", 1000, 1999, "1999", "1999", TRangeMessage::R7},
        {"R7 above 2^63", CheckRange, "1", "9223372036854775809", 1, 1000, "1", "1000", TRangeMessage::R7},
        // An empty group (low above high) accepts nothing.
        {"empty group", CheckRange, "2000", "2000", 2000, 1000, "2000", "1000", TRangeMessage::R7},
    };
    // For the empty group 2000 is not below low, so R6 passes. It is above the high of 1000, which
    // gives R7 and puts 1000 in the end field.
    for (const Case& c : cases) {
        TRangeFields f = c.check(c.start, c.end, c.low, c.high);
        EXPECT_EQ(f.Start, c.outStart) << c.name;
        EXPECT_EQ(f.End, c.outEnd) << c.name;
        EXPECT_EQ(f.Message, c.message) << c.name;
    }
    EXPECT_EQ(RangeMessageText(TRangeMessage::R6).Content,
              "The start of the range cannot be less than the lowest known article index for the group.\r\rClick "
              "\"Update Range\" to get the latest values for the lowest and highest available article indexes.");
}

class RangeSubscriptionTest : public test::ServersDbTest {};

// The subscription is looked up by newsgroup id alone, and its server and workgroup come back in
// the result.
TEST_P(RangeSubscriptionTest, ReadsTheStoredRangeOfTheSubscription) {
    AddServer(4, "four");
    AddGroup(40, 4, "alt.range");
    AddGroup(41, 4, "alt.never");
    AddWorkgroup(2, "W");
    Subscribe(2, 40, 45000.5, "0", 0, "1000", "18446744073709551615");
    // Has a range of 5 to 9 but an update time of 0, so the stored numbers must be ignored.
    Subscribe(2, 41, 0, "0", 0, "5", "9");
    TRangeSubscription r = ReadRangeSubscription(*conn, 40);
    EXPECT_TRUE(r.Updated);
    EXPECT_EQ(r.GroupName, "alt.range");
    EXPECT_EQ(std::tie(r.ServerID, r.WorkgroupID), std::tuple(4, 2));
    EXPECT_EQ(r.MessageLow, 1000u);
    EXPECT_EQ(r.MessageHigh, kMax);
    // Never updated: no range, whatever the columns hold.
    r = ReadRangeSubscription(*conn, 41);
    EXPECT_FALSE(r.Updated);
    EXPECT_EQ(r.MessageLow + r.MessageHigh, 0u);
    // A range text that is no number reads as 0.
    Exec("update workgrpdtl set MessageLow='x', MessageHigh='' where NewsgroupID=40");
    // Group 40 is used again because it counts as updated. The zeros therefore come from the
    // unreadable texts and not from a missing update.
    r = ReadRangeSubscription(*conn, 40);
    EXPECT_EQ(r.MessageLow + r.MessageHigh, 0u);
}

INSTANTIATE_TEST_SUITE_P(Engines, RangeSubscriptionTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
