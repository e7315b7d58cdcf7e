/*
 * Checks the conversions between calendar parts, the floating-point day number, its text form,
 * Unix seconds and local time points. Day 0 is 1899-12-30; the whole part of a value picks the day
 * and the size of its fraction gives the time, also below zero. Most checks go there and back
 * through a pair of functions, so an error in one half shows up against the other, while fixed
 * tables pin the absolute values. The last test changes the process's TZ and puts it back at its
 * end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>

#include "core/base/DateTime.h"

using namespace cvp;

namespace {
// Dates are compared as text, so a failed check prints both dates in readable form.
std::string Show(const DateParts& p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute, p.second,
                  p.millisecond);
    return buf;
}
}  // namespace

TEST(TDateTime, KnownValues) {
    // For -1.25 the whole part -1 names 1899-12-29 and the fraction .25 gives 06:00, so a larger
    // time makes a negative value smaller.
    struct Case {
        DateParts p;
        double v;
    } cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
        {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
        {{1970, 1, 1, 0, 0, 0, 0}, 25569.0},
        {{1899, 12, 30, 12, 0, 0, 0}, 0.5},
        {{1899, 12, 29, 6, 0, 0, 0}, -1.25},  // before the epoch the time still counts forwards
        {{1899, 12, 29, 12, 0, 0, 0}, -1.5},
        {{1899, 12, 28, 18, 0, 0, 0}, -2.75},
        {{1800, 1, 1, 0, 0, 0, 0}, -36522.0},
        {{2009, 3, 5, 6, 0, 0, 0}, 39877.25},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(EncodeDateTime(c.p), c.v) << Show(c.p);
        EXPECT_EQ(Show(DecodeDateTime(c.v)), Show(c.p)) << c.v;
    }
    // Between -1 and 0 the value names 1899-12-30 with the time as its fraction.
    EXPECT_EQ(Show(DecodeDateTime(-0.5)), "1899-12-30 12:00:00.000");
}

TEST(TDateTime, RoundTripsToTheMillisecond) {
    std::mt19937 rng(3);
    for (int i = 0; i < 5000; ++i) {
        DateParts p;
        // Years run from 1601 to 9998, and days stop at 28 so that each drawn date exists in its
        // month.
        p.year = 1601 + static_cast<int>(rng() % 8398);
        p.month = 1 + static_cast<int>(rng() % 12);
        p.day = 1 + static_cast<int>(rng() % 28);
        p.hour = static_cast<int>(rng() % 24);
        p.minute = static_cast<int>(rng() % 60);
        p.second = static_cast<int>(rng() % 60);
        p.millisecond = static_cast<int>(rng() % 1000);
        TDateTime v = EncodeDateTime(p);
        ASSERT_EQ(Show(DecodeDateTime(v)), Show(p));
        // Exact equality: the text must carry enough digits to give back the same double.
        ASSERT_EQ(TextToDateTime(DateTimeToText(v)), v);
    }
    for (DateParts p : {DateParts{2000, 2, 29, 23, 59, 59, 999}, DateParts{1600, 2, 29, 0, 0, 0, 1},
                        DateParts{9999, 12, 31, 23, 59, 59, 999}, DateParts{1899, 12, 29, 23, 59, 59, 999}})
        EXPECT_EQ(Show(DecodeDateTime(EncodeDateTime(p))), Show(p));
}

TEST(TDateTime, RoundingUpToMidnightGivesTheNextDay) {
    // 1e-10 of a day is 8.64 microseconds, which rounds to a full 24 hours and must carry into the
    // date. For -1.9999999999 the day is 1899-12-29, and the carry leads forwards to 1899-12-30,
    // not to day -2.
    EXPECT_EQ(Show(DecodeDateTime(0.9999999999)), "1899-12-31 00:00:00.000");
    EXPECT_EQ(Show(DecodeDateTime(-0.9999999999)), "1899-12-31 00:00:00.000");
    EXPECT_EQ(Show(DecodeDateTime(-1.9999999999)), "1899-12-30 00:00:00.000");
    EXPECT_EQ(Show(DecodeDateTime(-2.9999999999)), "1899-12-29 00:00:00.000");
    EXPECT_EQ(Show(DecodeDateTime(39877.9999999999)), "2009-03-06 00:00:00.000");
}

TEST(TDateTime, TextIsWrittenWithPointAndReadWithEither) {
    struct Case {
        const char* text;
        std::optional<double> v;
    } cases[] = {
        {"39877.25", 39877.25}, {"39877,25", 39877.25}, {" 1.5 ", 1.5},    {"+1.5", 1.5}, {"-1,25", -1.25},
        {"0", 0.0},             {"2e3", 2000.0},        {"", std::nullopt}, {"  ", std::nullopt},
        {"abc", std::nullopt},  {"1.2.3", std::nullopt}, {"1 5", std::nullopt}, {"inf", std::nullopt},
        {"nan", std::nullopt},  {"1,5x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToDateTime(c.text), c.v) << "'" << c.text << "'";
    for (double v : {0.1, -1.25, 39877.294548611114, 1e-9, 2958465.999999988})
        EXPECT_EQ(DateTimeToText(v).find(','), std::string::npos);
}

// The texts the database engines give for date-times, read by the same
// reader as the stored numbers.
TEST(TDateTime, DatabaseDateTextsAreRead) {
    auto at = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
        return EncodeDateTime(DateParts{y, mo, d, h, mi, s, ms});
    };
    // Fraction digits beyond the third are cut, and ".25" means 250 ms. An all-zero date reads as
    // 0.0 rather than as a failure, and a time needs at least hours and minutes.
    struct Case {
        const char* text;
        std::optional<double> v;
    } cases[] = {
        {"2009-03-05 07:04:09", at(2009, 3, 5, 7, 4, 9)},
        {"2009-3-5 7:04:09", at(2009, 3, 5, 7, 4, 9)},
        {"2009-03-05", at(2009, 3, 5)},
        {" 2009-03-05T07:04 ", at(2009, 3, 5, 7, 4)},
        {"2009-03-05 07:04:09.25", at(2009, 3, 5, 7, 4, 9, 250)},
        {"2009-03-05 07:04:09.123456", at(2009, 3, 5, 7, 4, 9, 123)},
        {"2008-02-29", at(2008, 2, 29)},
        {"1850-01-01 12:00:00", at(1850, 1, 1, 12)},
        {"0000-00-00 00:00:00", 0.0},
        {"0000-00-00", 0.0},
        {"2009-13-01", std::nullopt},
        {"2009-04-31", std::nullopt},
        {"2009-02-29", std::nullopt},
        {"2009-03-05 24:00:00", std::nullopt},
        {"2009-03-05 07:60", std::nullopt},
        {"2009-03-05 07", std::nullopt},
        {"2009-03-05x", std::nullopt},
        {"2009-03-05 07:04:09.", std::nullopt},
        {"2009--05", std::nullopt},
        {"12345-01-01", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToDateTime(c.text), c.v) << "'" << c.text << "'";
}

TEST(TDateTime, UnixAndLocalConversions) {
    EXPECT_DOUBLE_EQ(FromUnixUTC(0), 25569.0);
    EXPECT_DOUBLE_EQ(FromUnixUTC(86400, 500), 25570.0 + 0.5 / 86400.0);
    // The third value lies 29200 days before 1970, at day -3631, so negative day numbers are
    // covered too.
    for (std::int64_t s : {0LL, 1234567890LL, -86400LL * 365 * 80, 4102444800LL})
        EXPECT_EQ(ToUnixUTC(FromUnixUTC(s)), s);

    const char* oldTz = std::getenv("TZ");
    // Copied because the setenv below may invalidate the string getenv returned.
    std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    using namespace std::chrono;
    // 2009-03-05 06:04:09 UTC is 07:04:09 in Berlin (winter time).
    auto tp = system_clock::time_point(seconds(1236233049)) + milliseconds(250);
    DateParts p = DecodeDateTime(FromTimePointLocal(tp));
    EXPECT_EQ(Show(p), "2009-03-05 07:04:09.250");
    EXPECT_EQ(ToTimePointLocal(FromTimePointLocal(tp)), tp);
    // Summer time and a date before 1970.
    for (std::int64_t s : {1246406400LL, -100000000LL}) {
        // The first is 02:00 on 2009-07-01 in Berlin, two hours ahead of UTC; the second falls in
        // October 1966.
        auto t = system_clock::time_point(seconds(s));
        EXPECT_EQ(ToTimePointLocal(FromTimePointLocal(t)), t) << s;
    }
    // An unset TZ and an empty one select different zones, so the two are restored differently.
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
