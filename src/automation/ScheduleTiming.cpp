#include "automation/ScheduleTiming.h"

#include <cmath>
#include <ctime>

namespace cvp {

namespace {

using std::chrono::seconds;

struct Wall {
    int year, month, day, hour, minute;
};

bool SameWall(const std::tm& t, const Wall& w) {
    return t.tm_year == w.year - 1900 && t.tm_mon == w.month - 1 && t.tm_mday == w.day && t.tm_hour == w.hour &&
           t.tm_min == w.minute;
}

// mktime for one reading of the DST flag; nullopt when the result does not
// name the same wall time (the time does not exist in that reading).
std::optional<std::time_t> TryWall(const Wall& w, int isdst) {
    std::tm t{};
    t.tm_year = w.year - 1900;
    t.tm_mon = w.month - 1;
    t.tm_mday = w.day;
    t.tm_hour = w.hour;
    t.tm_min = w.minute;
    t.tm_isdst = isdst;
    const std::time_t r = std::mktime(&t);
    if (r == static_cast<std::time_t>(-1))
        return std::nullopt;
    std::tm back{};
    localtime_r(&r, &back);
    if (!SameWall(back, w))
        return std::nullopt;
    return r;
}

// The earliest instant that shows wall time `w`, if any.
std::optional<std::time_t> ExactWall(const Wall& w) {
    std::optional<std::time_t> best;
    for (int dst : {0, 1, -1}) {
        auto r = TryWall(w, dst);
        if (r && (!best || *r < *best))
            best = r;
    }
    return best;
}

Wall AddMinutes(Wall w, int minutes) {
    // Calendar arithmetic in UTC, free of any zone.
    std::tm t{};
    t.tm_year = w.year - 1900;
    t.tm_mon = w.month - 1;
    t.tm_mday = w.day;
    t.tm_hour = w.hour;
    t.tm_min = w.minute + minutes;
    const std::time_t r = timegm(&t);
    std::tm n{};
    gmtime_r(&r, &n);
    return Wall{n.tm_year + 1900, n.tm_mon + 1, n.tm_mday, n.tm_hour, n.tm_min};
}

std::time_t WallInstant(const Wall& w) {
    if (auto r = ExactWall(w))
        return *r;
    // Skipped by a clock change: the next minute that exists (gaps are at
    // most a few hours anywhere).
    for (int m = 1; m <= 24 * 60; ++m)
        if (auto r = ExactWall(AddMinutes(w, m)))
            return *r;
    std::tm t{};
    t.tm_year = w.year - 1900;
    t.tm_mon = w.month - 1;
    t.tm_mday = w.day;
    t.tm_hour = w.hour;
    t.tm_min = w.minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Weekday (0 = Sunday) of a calendar date.
int WeekdayOf(const Wall& w) {
    std::tm t{};
    t.tm_year = w.year - 1900;
    t.tm_mon = w.month - 1;
    t.tm_mday = w.day;
    t.tm_hour = 12;
    const std::time_t r = timegm(&t);
    std::tm n{};
    gmtime_r(&r, &n);
    return n.tm_wday;
}

}  // namespace

SchedTime SystemClockNow() { return std::chrono::time_point_cast<seconds>(SchedClock::now()); }

SchedTime WallToInstant(TDateTime wall) {
    const DateParts p = DecodeDateTime(wall);
    std::time_t t = WallInstant(Wall{p.year, p.month, p.day, p.hour, p.minute});
    return SchedTime(seconds(static_cast<std::int64_t>(t) + p.second));
}

TDateTime InstantToWall(SchedTime instant) {
    const std::time_t t = static_cast<std::time_t>(instant.time_since_epoch().count());
    std::tm l{};
    localtime_r(&t, &l);
    DateParts p;
    p.year = l.tm_year + 1900;
    p.month = l.tm_mon + 1;
    p.day = l.tm_mday;
    p.hour = l.tm_hour;
    p.minute = l.tm_min;
    p.second = l.tm_sec;
    return EncodeDateTime(p);
}

std::optional<SchedTime> NextRunAfter(const ScheduledTask& task, SchedTime after) {
    if (!task.AnyDay())
        return std::nullopt;
    ScheduledTask t = task;
    ClampTask(t);
    const std::time_t a = static_cast<std::time_t>(after.time_since_epoch().count());
    std::tm l{};
    localtime_r(&a, &l);
    // From the day before (a run of yesterday's late slots moved past
    // midnight by a clock change) to a week and a day ahead.
    const Wall today{l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, 0, 0};
    const int start = t.StartTime * 60;
    const int stop = t.Repeat && t.StopTime > t.StartTime ? t.StopTime * 60 : 24 * 60;
    const int step = t.Repeat ? t.RecInterval : 24 * 60;
    for (int dayOffset = -1; dayOffset <= 8; ++dayOffset) {
        const Wall day = AddMinutes(today, dayOffset * 24 * 60);
        if (!t.Days[static_cast<std::size_t>(WeekdayOf(day))])
            continue;
        // Slots whose wall time lies hours before `after` cannot come after
        // it (clock changes move a time by an hour or two): skip them.
        const int relAfter = l.tm_hour * 60 + l.tm_min - dayOffset * 24 * 60 - 180;
        int first = start;
        if (relAfter > start)
            first = start + (relAfter - start) / step * step;
        for (int m = first; m < stop; m += step) {
            const std::time_t when = WallInstant(AddMinutes(day, m));
            if (when > a)
                return SchedTime(seconds(static_cast<std::int64_t>(when)));
        }
    }
    return std::nullopt;
}

DueAction DecideDue(const ScheduledTask& task, SchedTime now) {
    if (!task.NextRun)
        return DueAction::Reschedule;
    const SchedTime due = WallToInstant(*task.NextRun);
    if (due > now)
        return DueAction::NotDue;
    if (now - due >= std::chrono::hours(24))
        return DueAction::MoveOn;
    return DueAction::Run;
}

}  // namespace cvp
