/*
 * Decides which scheduled tasks are due, runs them through callbacks and drives this from a thread
 * that wakes each minute. A pass loads the tasks, moves on those that are not to run, sorts the
 * due ones and claims each in the database before performing it. The claim comes before the action
 * so that two instances sharing the tables do not both run the task. A manual run takes the same
 * path without a claim. Failures in an action are logged and do not stop the pass.
 */
#include "automation/ScheduleRunner.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace cvp {

namespace {

// An id that is not in the list is shown as a number, such as "#12", so that the text still
// identifies it.
std::string FindName(const std::vector<std::pair<int, std::string>>& list, int id) {
    for (const auto& [k, v] : list)
        if (k == id)
            return v;
    return "#" + std::to_string(id);
}

}  // namespace

// Created on first use and then shared by all callers through the reference.
SchedulerPlugins& ScheduledTaskPlugins() {
    static SchedulerPlugins plugins;
    return plugins;
}

// A task type can run only if its callback is set; unknown types give false. Perform calls the
// callbacks without testing them, so RunDue and RunNow must ask here first.
bool TaskRunnable(const SchedulerActions& a, const std::string& type) {
    if (type == kTaskGetNewHeaders)
        return static_cast<bool>(a.GetNewHeaders);
    if (type == kTaskStartQueue)
        return static_cast<bool>(a.StartQueue);
    if (type == kTaskStopQueue)
        return static_cast<bool>(a.StopQueue);
    if (type == kTaskDeleteWithFilters)
        return static_cast<bool>(a.DeleteWithFilters);
    if (type == kTaskPurgeTrash)
        return static_cast<bool>(a.PurgeTrash);
    if (type == kTaskRunAutomationRules)
        return static_cast<bool>(a.RunAutomationRules);
    if (type == kTaskExitProgram)
        return static_cast<bool>(a.ExitProgram);
    return false;
}

// For example "Workgroup News, filter #5" when workgroup News is listed but filter 5 is not. Task
// types without a workgroup give an empty text.
std::string TaskTargetText(const ScheduledTask& t, const std::vector<std::pair<int, std::string>>& workgroups,
                           const std::vector<std::pair<std::int64_t, std::string>>& filters) {
    if (!TaskUsesWorkgroup(t.EventType))
        return {};
    std::string text = t.WorkgroupID == 0 ? "All workgroups" : "Workgroup " + FindName(workgroups, t.WorkgroupID);
    if (t.EventType == kTaskDeleteWithFilters) {
        std::string name = "(none)";
        if (t.FilterID) {
            name = "#" + std::to_string(*t.FilterID);
            for (const auto& [k, v] : filters)
                if (k == *t.FilterID)
                    name = v;
        }
        text += ", filter " + name;
    }
    return text;
}

// Tasks store their times as wall-clock values, so the computed instant is converted before it is
// compared or saved.
std::optional<TDateTime> NextRunFrom(const ScheduledTask& task, SchedTime now) {
    if (auto next = NextRunAfter(task, now))
        return InstantToWall(*next);
    return std::nullopt;
}

ScheduleRunner::ScheduleRunner(Connection& conn, ClockFn clock, SchedulerActions actions)
    : conn_(conn), clock_(std::move(clock)), actions_(std::move(actions)) {}

// Works in two phases: the whole list is examined first, then the due tasks run in order. Returns
// how many were performed, leaving out lost claims and missing targets.
int ScheduleRunner::RunDue() {
    if (actions_.CanRun && !actions_.CanRun())
        return 0;
    // One time is used for the whole pass, so a slow task does not change what counts as due or
    // the times recorded for those after it.
    const SchedTime now = clock_();
    ScheduleStore store(conn_);
    std::vector<ScheduledTask> due;
    for (ScheduledTask& t : store.LoadAll()) {
        if (t.Disabled || !t.Known() || !TaskRunnable(actions_, t.EventType))
            continue;
        // Reschedule and MoveOn both save a new time without running the task; only Run puts it in
        // the list.
        switch (DecideDue(t, now)) {
            case DueAction::NotDue: break;
            case DueAction::Reschedule:
            case DueAction::MoveOn:
                // Not rewritten every minute when there is still none (no day ticked).
                if (const auto next = NextRunFrom(t, now); next != t.NextRun)
                    store.SetNextRun(t.EventID, next);
                break;
            case DueAction::Run: due.push_back(std::move(t)); break;
        }
    }
    // Earliest first; at the same minute the lower priority number first;
    // leaving the program comes after everything else due with it.
    std::stable_sort(due.begin(), due.end(), [](const ScheduledTask& a, const ScheduledTask& b) {
        // When just one of the two is the exit task, it sorts last, whatever its time or priority.
        const bool ea = a.EventType == kTaskExitProgram, eb = b.EventType == kTaskExitProgram;
        if (ea != eb)
            return eb;
        // Times are compared as whole minutes, 1440 to a day. The small addition absorbs rounding:
        // a product a hair under 64800504 still counts as that minute. This relies on a due task
        // having a NextRun.
        const auto ma = static_cast<std::int64_t>(std::floor(*a.NextRun * 1440.0 + 1e-6));
        const auto mb = static_cast<std::int64_t>(std::floor(*b.NextRun * 1440.0 + 1e-6));
        if (ma != mb)
            return ma < mb;
        return a.Priority < b.Priority;
    });
    int ran = 0;
    for (const ScheduledTask& t : due) {
        // Asked again before each task, since an earlier one may have changed the answer. Tasks
        // not reached are left unclaimed with their stored time.
        if (actions_.CanRun && !actions_.CanRun())
            break;
        if (RunOne(t, now, true))
            ++ran;
    }
    return ran;
}

// Runs a task at once, even a disabled one, and leaves its next scheduled time alone.
bool ScheduleRunner::RunNow(std::int64_t eventID) {
    if (actions_.CanRun && !actions_.CanRun())
        return false;
    ScheduleStore store(conn_);
    const std::optional<ScheduledTask> t = store.Load(eventID);
    if (!t || !t->Known() || !TaskRunnable(actions_, t->EventType))
        return false;
    return RunOne(*t, clock_(), false);
}

// Does more than test: a task whose target is missing is disabled and logged, so it does not come
// up again on later passes.
bool ScheduleRunner::TargetGone(const ScheduledTask& t) {
    ScheduleStore store(conn_);
    // Returns true in every case so that callers can write `return fail(...)`.
    auto fail = [&](const std::string& what) {
        store.SetDisabled(t.EventID, true);
        if (actions_.LogError)
            actions_.LogError("Scheduler", "Scheduled task: " + t.EventType, what + "; the task was disabled",
                              "Task " + std::to_string(t.EventID));
        return true;
    };
    // A target that has gone is never replaced by "everything".
    if (TaskUsesWorkgroup(t.EventType) && t.WorkgroupID != 0 && !store.WorkgroupExists(t.WorkgroupID))
        return fail("The workgroup " + std::to_string(t.WorkgroupID) + " no longer exists");
    // A task with no filter chosen is treated like one whose filter was deleted.
    if (t.EventType == kTaskDeleteWithFilters && (!t.FilterID || !store.FilterExists(*t.FilterID)))
        return fail("The view filter " + (t.FilterID ? std::to_string(*t.FilterID) : std::string("(none)")) +
                    " no longer exists");
    return false;
}

// True means the action was called, even if it then threw and was logged by Perform.
bool ScheduleRunner::RunOne(const ScheduledTask& t, SchedTime now, bool claim) {
    if (TargetGone(t))
        return false;
    ScheduleStore store(conn_);
    if (claim) {
        // The claim passes the NextRun that was read, so it can fail if the row has changed since,
        // and the following time to store in its place.
        if (!store.Claim(t.EventID, *t.NextRun, InstantToWall(now), NextRunFrom(t, now))) {
            // Another instance took it, or it changed meanwhile. When the row
            // still reads the same, its stored form did not compare equal to
            // the bound value (a text date from an import): it is written
            // back in the engine's own form, to be claimed by the next pass.
            const std::optional<ScheduledTask> cur = store.Load(t.EventID);
            if (cur && !cur->Disabled && cur->NextRun && *cur->NextRun == *t.NextRun)
                store.SetNextRun(t.EventID, cur->NextRun);
            return false;
        }
    } else {
        // Without a claim only the last run time is written.
        store.SetLastRun(t.EventID, InstantToWall(now));
    }
    Perform(t);
    return true;
}

void ScheduleRunner::Perform(const ScheduledTask& t) {
    ScheduleStore store(conn_);
    std::string target;
    if (TaskUsesWorkgroup(t.EventType)) {
        std::vector<std::pair<int, std::string>> wgs;
        // The names are read only when one is needed; workgroup 0 is shown as "All workgroups"
        // without a lookup.
        if (t.WorkgroupID != 0)
            wgs = store.Workgroups();
        std::vector<std::pair<std::int64_t, std::string>> filters;
        if (t.EventType == kTaskDeleteWithFilters)
            filters = store.Filters();
        target = TaskTargetText(t, wgs, filters);
    }
    const std::string event = "Scheduled task: " + t.EventType + (target.empty() ? "" : " (" + target + ")");
    if (actions_.LogEvent)
        actions_.LogEvent(event, "");
    // Exceptions end here so that the remaining tasks still run. The filter id can be dereferenced
    // because TargetGone has already turned away tasks without one.
    try {
        if (t.EventType == kTaskGetNewHeaders)
            actions_.GetNewHeaders(t.WorkgroupID, t.Priority);
        else if (t.EventType == kTaskStartQueue)
            actions_.StartQueue();
        else if (t.EventType == kTaskStopQueue)
            actions_.StopQueue();
        else if (t.EventType == kTaskDeleteWithFilters)
            actions_.DeleteWithFilters(t.WorkgroupID, *t.FilterID);
        else if (t.EventType == kTaskPurgeTrash)
            actions_.PurgeTrash();
        else if (t.EventType == kTaskRunAutomationRules)
            actions_.RunAutomationRules(t.WorkgroupID);
        else if (t.EventType == kTaskExitProgram)
            actions_.ExitProgram();
    } catch (const std::exception& e) {
        if (actions_.LogError)
            actions_.LogError("Scheduler", event, "The scheduled task failed", e.what());
    }
}

Event& SchedulerWake() {
    // Never destroyed: when the process ends without joining its threads (Qt
    // exits when the display goes away), destroying an event the scheduler
    // still waits on would block exit for ever.
    static Event& wake = *new Event;
    return wake;
}

TScheduler::TScheduler(ThreadControl& control, bool offline, std::function<void()> tick)
    : Thread("TScheduler"), control_(control), offline_(offline), tick_(std::move(tick)) {}

// Any one of the three flags ends the loop: this thread's own, or either of the two shared ones.
bool TScheduler::StopRequested() const {
    return Terminated() || control_.TerminateThreads.load() || control_.ShuttingDown.load();
}

// Wakes the thread from its wait, which could otherwise last up to a minute before the stop was
// noticed.
void TScheduler::OnTerminateRequested() { SchedulerWake().Set(); }

// The first pass runs straight away, before any wait.
void TScheduler::Execute() {
    LowerCurrentPriority();
    SetStepTrace("Startup");
    while (!StopRequested()) {
        SetStepTrace("Pass");
        // Offline or paused, the thread keeps its minute rhythm and skips only the tick, so work
        // resumes on the next pass after a pause is lifted.
        if (!offline_ && !control_.PauseAllThreads.load() && tick_)
            tick_();
        SetStepTrace("Waiting");
        // To just past the next whole minute, when tasks fall due.
        const auto now = SchedClock::now();
        // At 45 seconds past the minute this gives 15 seconds plus 200 ms. The extra makes sure
        // the wake-up falls after the minute has turned.
        const auto sinceMinute = now.time_since_epoch() % std::chrono::minutes(1);
        const auto wait = std::chrono::minutes(1) - sinceMinute + std::chrono::milliseconds(200);
        // Reset only when the event ended the wait, not on a timeout. It happens before the next
        // pass, so a wake-up set during that pass is kept and cuts the following wait short.
        if (WaitOn(SchedulerWake(), std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()))
            SchedulerWake().Reset();
    }
}

}  // namespace cvp
