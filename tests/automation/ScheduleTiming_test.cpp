// When scheduled tasks fall due: weekdays, start and stop hours, repeats
// across midnight and the two clock changes of a named time zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "automation/ScheduleTiming.h"

namespace cvp {
namespace {

// Runs each test in Europe/Berlin, whatever the machine's zone.
class BerlinTime : public ::testing::Test {
protected:
    // The zone is process-wide, so the old value is kept for TearDown. The C library picks up the
    // change only with tzset.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ"))
            saved_ = tz;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    // An unset TZ and an empty one are different things, so a variable that was not there before
    // is removed again.
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Empty when TZ was not set before the test.
    std::optional<std::string> saved_;
};

// Uses timegm, which ignores TZ, so the expected instants do not come from the local time
// conversion being tested. The tm fields count years from 1900 and months from 0.
SchedTime Utc(int y, int mo, int d, int h, int mi) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    return SchedTime(std::chrono::seconds(timegm(&t)));
}

// Berlin wall time in winter (UTC+1) and summer (UTC+2).
SchedTime Winter(int y, int mo, int d, int h, int mi) { return Utc(y, mo, d, h, mi) - std::chrono::hours(1); }
// Subtracts a fixed offset without looking at the date, so the caller must pick the right season.
// On 28 March 2027, 03:00 summer time gives 01:00 UTC.
SchedTime Summer(int y, int mo, int d, int h, int mi) { return Utc(y, mo, d, h, mi) - std::chrono::hours(2); }

// The days string needs seven characters, Sunday first, with x for a ticked day: "-x-----" is
// Monday only. Hours and interval are passed on unchecked, so cases can hand in 24 or 0.
ScheduledTask Task(const char* days, int start, bool repeat = false, int interval = 60, int stop = 0) {
    ScheduledTask t;
    t.EventType = kTaskGetNewHeaders;
    for (int i = 0; i < 7; ++i)
        t.Days[static_cast<std::size_t>(i)] = days[i] == 'x';
    t.StartTime = start;
    t.Repeat = repeat;
    t.RecInterval = interval;
    t.StopTime = stop;
    return t;
}

// Prints UTC because a local time in the doubled autumn hour would look the same for two instants.
// An empty result becomes "none", so cases that never run compare like the others. Seconds are not
// printed, so a difference below a minute would not show.
std::string Text(std::optional<SchedTime> t) {
    if (!t)
        return "none";
    const std::time_t s = static_cast<std::time_t>(t->time_since_epoch().count());
    std::tm u{};
    gmtime_r(&s, &u);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &u);
    return buf;
}

// The expected instant is empty for a schedule that never runs.
struct Case {
    const char* name;
    ScheduledTask task;
    SchedTime after;
    std::optional<SchedTime> expected;
};

// The next run is strictly later than the given instant. Slots count from the start hour: 09:00
// every 90 minutes gives 10:30, 12:00, 13:30, 15:00 and 16:30, so 10:31 leads to 12:00. A stop
// hour before the start ends the window at midnight: from 22:00 every 45 minutes the last slot is
// 23:30, as 00:15 belongs to the next day.
TEST_F(BerlinTime, NextRunsOfATableOfSchedules) {
    // 2026-12-14 is a Monday; days are written Sunday to Saturday.
    const Case cases[] = {
        {"later the same day", Task("-x-----", 6), Winter(2026, 12, 14, 5, 0), Winter(2026, 12, 14, 6, 0)},
        {"at the run itself: a week on", Task("-x-----", 6), Winter(2026, 12, 14, 6, 0), Winter(2026, 12, 21, 6, 0)},
        {"Friday evening to Monday", Task("-xxxxx-", 6), Winter(2026, 12, 18, 7, 0), Winter(2026, 12, 21, 6, 0)},
        {"every day at midnight", Task("xxxxxxx", 0), Winter(2026, 12, 14, 0, 0), Winter(2026, 12, 15, 0, 0)},
        {"repeat inside the window", Task("xxxxxxx", 9, true, 90, 17), Winter(2026, 12, 14, 10, 31),
         Winter(2026, 12, 14, 12, 0)},
        {"last repeat before the stop", Task("xxxxxxx", 9, true, 90, 17), Winter(2026, 12, 14, 15, 0),
         Winter(2026, 12, 14, 16, 30)},
        {"stop hour itself is not run", Task("xxxxxxx", 9, true, 60, 17), Winter(2026, 12, 14, 16, 0),
         Winter(2026, 12, 15, 9, 0)},
        {"stop before start runs to midnight", Task("xxxxxxx", 22, true, 45, 2), Winter(2026, 12, 14, 22, 50),
         Winter(2026, 12, 14, 23, 30)},
        {"past the last slot of the night", Task("xxxxxxx", 22, true, 45, 2), Winter(2026, 12, 14, 23, 30),
         Winter(2026, 12, 15, 22, 0)},
        {"across midnight to a ticked day", Task("-x-x---", 23, true, 25, 0), Winter(2026, 12, 14, 23, 50),
         Winter(2026, 12, 16, 23, 0)},
        {"every 7 minutes from midnight", Task("xxxxxxx", 0, true, 7, 0), Winter(2026, 12, 14, 13, 5),
         Winter(2026, 12, 14, 13, 11)},
        {"every minute, the last of the day", Task("xxxxxxx", 0, true, 1, 0), Winter(2026, 12, 14, 23, 58),
         Winter(2026, 12, 14, 23, 59)},
        {"autumn: every 7 minutes after the doubled hour", Task("x------", 0, true, 7, 0), Utc(2027, 10, 31, 1, 1),
         Utc(2027, 10, 31, 2, 2)},
        {"interval 0 is read as 1 minute", Task("xxxxxxx", 10, true, 0, 11), Winter(2026, 12, 14, 10, 0),
         Winter(2026, 12, 14, 10, 1)},
        {"hour 24 is read as 23", Task("xxxxxxx", 24), Winter(2026, 12, 14, 12, 0), Winter(2026, 12, 14, 23, 0)},
        {"no day ticked: never", Task("-------", 6), Winter(2026, 12, 14, 5, 0), std::nullopt},
        {"into the new year", Task("x------", 8), Winter(2026, 12, 28, 8, 0), Winter(2027, 1, 3, 8, 0)},
        // 2027-03-28, a Sunday: 02:00 to 03:00 does not exist in Berlin.
        {"spring: a skipped time runs at the next minute", Task("x------", 2), Winter(2027, 3, 28, 0, 0),
         Summer(2027, 3, 28, 3, 0)},
        {"spring: skipped repeats run once at 03:00", Task("x------", 1, true, 30, 5), Winter(2027, 3, 28, 1, 30),
         Summer(2027, 3, 28, 3, 0)},
        {"spring: then the regular slots", Task("x------", 1, true, 30, 5), Summer(2027, 3, 28, 3, 0),
         Summer(2027, 3, 28, 3, 30)},
        {"spring: summer time the next week", Task("x------", 2), Summer(2027, 3, 28, 3, 0),
         Summer(2027, 4, 4, 2, 0)},
        // 2027-10-31, a Sunday: 02:00 to 03:00 happens twice.
        {"autumn: a doubled time runs at its first", Task("x------", 2), Summer(2027, 10, 31, 1, 0),
         Utc(2027, 10, 31, 0, 0)},
        {"autumn: not again an hour later", Task("x------", 2), Utc(2027, 10, 31, 0, 0), Winter(2027, 11, 7, 2, 0)},
        {"autumn: repeats skip the second hour", Task("x------", 1, true, 30, 5), Utc(2027, 10, 31, 0, 30),
         Utc(2027, 10, 31, 2, 0)},
    };
    // Slots follow the wall clock through the clock changes. In the autumn case with 7 minutes,
    // 01:01 UTC is the second 02:01. That hour is skipped, and the next slot is 03:02, which is 26
    // times 7 minutes after midnight, or 02:02 UTC.
    for (const Case& c : cases)
        EXPECT_EQ(Text(NextRunAfter(c.task, c.after)), Text(c.expected)) << c.name;
}

TEST_F(BerlinTime, StoredWallTimesNameTheirInstant) {
    const struct {
        DateParts wall;
        SchedTime instant;
    } cases[] = {
        {{2026, 12, 14, 6, 0, 0, 0}, Winter(2026, 12, 14, 6, 0)},
        {{2027, 7, 1, 12, 30, 0, 0}, Summer(2027, 7, 1, 12, 30)},
        {{2027, 3, 28, 2, 30, 0, 0}, Summer(2027, 3, 28, 3, 0)},  // skipped: next existing minute
        {{2027, 10, 31, 2, 30, 0, 0}, Utc(2027, 10, 31, 0, 30)},  // doubled: the first
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(WallToInstant(EncodeDateTime(c.wall))), Text(c.instant));
    // The round trip is exact for an ordinary time. In the doubled hour it could not be for the
    // second pass, since a wall time there names the first.
    EXPECT_EQ(WallToInstant(InstantToWall(Summer(2027, 7, 1, 12, 30))), Summer(2027, 7, 1, 12, 30));
}

// The limit is 24 hours after the due time, with the limit itself excluded: 23 hours 59 minutes
// late still runs, 24 hours late moves on. A task without a next run is neither due nor late and
// is asked to be rescheduled.
TEST_F(BerlinTime, MissedRunsRunOnceWithinADayElseMoveOn) {
    ScheduledTask t = Task("xxxxxxx", 6);
    const SchedTime due = Winter(2026, 12, 14, 6, 0);
    t.NextRun = InstantToWall(due);
    EXPECT_EQ(DecideDue(t, due - std::chrono::minutes(1)), DueAction::NotDue);
    EXPECT_EQ(DecideDue(t, due), DueAction::Run);
    EXPECT_EQ(DecideDue(t, due + std::chrono::hours(1)), DueAction::Run);
    EXPECT_EQ(DecideDue(t, due + std::chrono::hours(23) + std::chrono::minutes(59)), DueAction::Run);
    EXPECT_EQ(DecideDue(t, due + std::chrono::hours(24)), DueAction::MoveOn);
    EXPECT_EQ(DecideDue(t, due + std::chrono::hours(72)), DueAction::MoveOn);
    t.NextRun.reset();
    EXPECT_EQ(DecideDue(t, due), DueAction::Reschedule);
}

// Starts from one valid task and breaks a single rule in each case, so the message can only come
// from that rule. Only a key word is looked for, which leaves the wording free to change.
TEST(ScheduledTaskRules, ValidationNamesTheProblem) {
    ScheduledTask ok;
    ok.EventType = kTaskGetNewHeaders;
    ok.Days[1] = true;
    EXPECT_EQ(ValidateTask(ok), "");
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(ScheduledTask&);
        const char* message;
    } cases[] = {
        {"no day", [](ScheduledTask& t) { t.Days = {}; }, "day"},
        {"interval 0", [](ScheduledTask& t) { t.Repeat = true; t.RecInterval = 0; }, "interval"},
        {"no filter", [](ScheduledTask& t) { t.EventType = kTaskDeleteWithFilters; }, "filter"},
        {"unknown type", [](ScheduledTask& t) { t.EventType = "Defragment"; }, "kind"},
        {"hour 24", [](ScheduledTask& t) { t.StartTime = 24; }, "start hour"},
    };
    for (const auto& c : cases) {
        // A fresh copy each time keeps one case's damage out of the next.
        ScheduledTask t = ok;
        c.spoil(t);
        EXPECT_NE(ValidateTask(t).find(c.message), std::string::npos) << c.name << ": " << ValidateTask(t);
    }
    // An interval without repeat does not matter.
    ScheduledTask noRepeat = ok;
    noRepeat.RecInterval = 0;
    EXPECT_EQ(ValidateTask(noRepeat), "");
}

}  // namespace
}  // namespace cvp
