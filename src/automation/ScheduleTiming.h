#pragma once
#include <chrono>
#include <functional>
#include <optional>

#include "automation/ScheduledTask.h"
#include "core/base/DateTime.h"

namespace cvp {

using SchedClock = std::chrono::system_clock;
using SchedTime = std::chrono::time_point<SchedClock, std::chrono::seconds>;
// The runner's clock; tests inject their own.
using ClockFn = std::function<SchedTime()>;
SchedTime SystemClockNow();

// Local wall-clock time (the process's time zone) and the instant it names.
// A wall time that does not exist (the hour skipped when clocks go forward)
// gives the next existing minute; one that occurs twice (clocks going back)
// gives its earlier occurrence, so that it is run once.
SchedTime WallToInstant(TDateTime wall);
TDateTime InstantToWall(SchedTime instant);

// The first moment strictly after `after` at which the task is due: on a
// ticked day, at StartTime:00 and, with Repeat, every RecInterval minutes
// from there while before StopTime:00 (a stop at or before the start runs to
// midnight). Nullopt when no day is ticked.
std::optional<SchedTime> NextRunAfter(const ScheduledTask& task, SchedTime after);

// What the runner does with a task whose NextRun has come.
enum class DueAction {
    NotDue,     // NextRun is still ahead
    Run,        // run it now (once), then move NextRun on from now
    MoveOn,     // missed by a day or more: only move NextRun on
    Reschedule  // no NextRun stored yet: compute one
};
DueAction DecideDue(const ScheduledTask& task, SchedTime now);

}  // namespace cvp
