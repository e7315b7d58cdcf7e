// The status window's figures and the counter dialog's input, and the two
// counter statements on SQLite and MariaDB.
#include <gtest/gtest.h>

#include "core/text/TextUtils.h"
#include "servers/ServerStatus.h"
#include "ServersDb.h"

namespace cvp {
namespace {

using test::EngineName;
// Counts as 1024 * 1024 bytes. Its 64-bit type keeps products such as 8796093022207 * MB, which is
// 2^63 - 2^20, from overflowing.
constexpr std::int64_t MB = 1048576;

TServerRecord Counted(bool limit, std::int64_t dlLimit, double usedMB, double totalMB) {
    TServerRecord s;
    s.LimitEnabled = limit;
    s.DLLimit = dlLimit;
    // The cast cuts to whole bytes. 250.75 * 1048576 is exactly 262930432, so the figures expected
    // below carry no rounding error.
    s.BytesPerLimit = static_cast<std::int64_t>(usedMB * MB);
    s.BytesTotal = static_cast<std::int64_t>(totalMB * MB);
    return s;
}

TEST(ServerStatusTest, FiguresOfTheAllowance) {
    // 1000 - 250.75 leaves 749.25, and 25.075 percent shows as 25 in both the bar and the text.
    TServerStatusTexts t = StatusTexts(Counted(true, 1000, 250.75, 4096), "3/1/2026 10:00", "1/1/2026 00:00");
    EXPECT_EQ(t.Downloaded, "250.75MB Downloaded Since 3/1/2026 10:00");
    EXPECT_EQ(t.Remaining, "749.25MB Remaining Per Limit of 1000MB");
    EXPECT_EQ(t.BarPosition, 25);
    EXPECT_EQ(t.Used, "25% Downloaded");
    EXPECT_EQ(t.Total, "4096.00MB Total Since 1/1/2026 00:00");

    // Past the limit the remainder turns negative and the percentage goes above 100, while the bar
    // stops at 100.
    t = StatusTexts(Counted(true, 1000, 1200, 0), "d", "d");
    EXPECT_EQ(t.Remaining.substr(0, 9), "-200.00MB");
    EXPECT_EQ(t.Used, "120% Downloaded");
    EXPECT_EQ(t.BarPosition, 100);

    // A limit of 0 that is switched on counts as used up, which also avoids a division by zero.
    t = StatusTexts(Counted(true, 0, 5, 0), "d", "d");
    EXPECT_EQ(t.BarPosition, 100);
    EXPECT_EQ(t.Used, "100% Downloaded");

    // With the limit switched off, the 1000 in DLLimit must not influence the texts.
    t = StatusTexts(Counted(false, 1000, 5, 0), "d", "d");
    EXPECT_EQ(t.Remaining, "No download limit on this server");
    EXPECT_EQ(t.BarPosition, 0);
    EXPECT_EQ(t.Used, "(no limit)");

    TServerRecord over = Counted(false, 0, 0, 0);
    over.BytesTotal = -1;  // beyond what the column holds
    EXPECT_EQ(StatusTexts(over, "d", "d").Total, "* Byte count exceeded capacity *");

    // The user's number format is shared state, so it is put back at the end for the tests that
    // follow.
    const NumberFormat saved = UserNumberFormat();
    SetUserNumberFormat({',', '.'});
    EXPECT_EQ(StatusTexts(Counted(true, 1000, 250.75, 0), "d", "d").Downloaded.substr(0, 8), "250,75MB");
    EXPECT_EQ(CounterMBText(13107200), "12,50");
    SetUserNumberFormat(saved);
}

TEST(ServerStatusTest, CounterInputInEitherLocale) {
    // Either a comma or a point may mark the decimals, but a text with both is refused. 12.5 *
    // 1048576 gives 13107200. The largest whole number accepted is 8796093022207, because one more
    // makes 2^63, one above the 64-bit maximum.
    struct Case {
        const char *limit, *total;
        std::int64_t perLimit, bytesTotal;
        const char* instruction;
    } cases[] = {
        {"12,5", "12.5", 13107200, 13107200, ""},
        {"0.5", "0", 524288, 0, ""},
        {" 7 ", "1e3", 7 * MB, 1000 * MB, ""},
        {"8796093022207", "0", 8796093022207 * MB, 0, ""},
        {"-1", "0", 0, 0, "Negative values cannot be used"},
        {"0", "-0.5", 0, 0, "Negative values cannot be used"},
        {"", "0", 0, 0, "Invalid limit value"},
        {"abc", "0", 0, 0, "Invalid limit value"},
        {"1,234.5", "0", 0, 0, "Invalid limit value"},
        {"0", "x", 0, 0, "Invalid total value"},
        // Beyond what a 64-bit byte count holds: refused, never wrapped.
        {"8796093022208", "0", 0, 0, "The value entered is too large"},
        {"0", "1e300", 0, 0, "The value entered is too large"},
    };
    for (const Case& c : cases) {
        TCounterInput r = ReadCounterInput(c.limit, c.total);
        EXPECT_EQ(r.Instruction, c.instruction) << c.limit << " / " << c.total;
        // The byte counts are compared only for accepted input; after a refusal they carry no
        // promise.
        if (!*c.instruction) {
            EXPECT_EQ(r.BytesPerLimit, c.perLimit) << c.limit;
            EXPECT_EQ(r.BytesTotal, c.bytesTotal) << c.total;
        }
    }
    EXPECT_EQ(ReadCounterInput("x", "0").Content, "The value entered for \"MB Downloaded towards Limit\" is not valid.");
}

class ServerCountersTest : public test::ServersDbTest {};

TEST_P(ServerCountersTest, ResetAndSetTheCounters) {
    AddServer(1, "s");
    const std::string where = "ServerID=1";
    // Every call starts from 100 and 200 with both times NULL, so whatever differs afterwards was
    // done by that one choice.
    auto reset = [&](int choice, TDateTime now) {
        Exec("update servers set BytesPerLimit=100, BytesTotal=200, LastLimitReset=NULL, LastTotalReset=NULL");
        ResetCounters(*conn, 1, choice, now);
        return ReadServer(*conn, 1).value();
    };
    TServerRecord s = reset(kResetLimitCounter, 45000.5);
    EXPECT_EQ(std::tie(s.BytesPerLimit, s.BytesTotal), std::tuple(0, 200));
    // A tolerance of 1e-6 day is about 0.09 seconds, enough for a time that went through the
    // database.
    EXPECT_NEAR(s.LastLimitReset, 45000.5, 1e-6);
    // The time of the counter that was not reset stays NULL, which is read back as 0.
    EXPECT_EQ(s.LastTotalReset, 0);
    s = reset(kResetTotalCounter, 45001.5);
    EXPECT_EQ(std::tie(s.BytesPerLimit, s.BytesTotal), std::tuple(100, 0));
    EXPECT_EQ(s.LastLimitReset, 0);
    EXPECT_NEAR(s.LastTotalReset, 45001.5, 1e-6);
    s = reset(kResetBothCounters, 45002.5);
    EXPECT_EQ(std::tie(s.BytesPerLimit, s.BytesTotal), std::tuple(0, 0));
    EXPECT_NEAR(s.LastLimitReset, 45002.5, 1e-6);
    EXPECT_NEAR(s.LastTotalReset, 45002.5, 1e-6);

    // The second value is 2^40, so it would be damaged wherever the statement or the column kept
    // just 32 bits.
    SetCounters(*conn, 1, 13107200, 1099511627776);  // 12.5 MB and 1 TB
    s = ReadServer(*conn, 1).value();
    EXPECT_EQ(s.BytesPerLimit, 13107200);
    EXPECT_EQ(s.BytesTotal, 1099511627776);
    EXPECT_NEAR(s.LastLimitReset, 45002.5, 1e-6);  // the reset times stay
}

// Runs the test once for each engine listed, with the test names taken from EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, ServerCountersTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
