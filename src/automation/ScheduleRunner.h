#pragma once
#include <functional>
#include <string>
#include <vector>

#include "automation/ScheduleTiming.h"
#include "automation/ScheduledTask.h"
#include "core/base/Event.h"
#include "core/base/Thread.h"
#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"

namespace cvp {

// How the runner reaches the program's own commands. A task whose slot is
// empty is listed but never run (its feature is not there yet).
struct SchedulerActions {
    // New headers for one workgroup (0: every workgroup), queued at the
    // task's priority. Returns the number of header jobs queued.
    std::function<int(int workgroupID, int priority)> GetNewHeaders;
    std::function<void()> StartQueue;
    std::function<void()> StopQueue;
    // The saved view filter's matches in the workgroup, moved to the Trash.
    std::function<void(int workgroupID, std::int64_t filterID)> DeleteWithFilters;
    std::function<void()> PurgeTrash;
    std::function<void(int workgroupID)> RunAutomationRules;
    // The orderly shutdown.
    std::function<void()> ExitProgram;

    // False while paused, offline or shutting down: nothing runs then.
    std::function<bool()> CanRun;
    std::function<void(const std::string& event, const std::string& detail)> LogEvent;
    std::function<void(const std::string& module, const std::string& source, const std::string& description,
                       const std::string& error)>
        LogError;
};

// The commands other features lend the scheduler when they register: the
// filters' delete, the background purge, the rules runner. Set on the GUI
// thread before the main window starts; empty slots keep their task kinds
// listed but not run.
struct SchedulerPlugins {
    std::function<void(int workgroupID, std::int64_t filterID)> DeleteWithFilters;
    std::function<void()> PurgeTrash;
    std::function<void(int workgroupID)> RunAutomationRules;
};
SchedulerPlugins& ScheduledTaskPlugins();

// Whether the program can run tasks of this type now.
bool TaskRunnable(const SchedulerActions& actions, const std::string& type);

// The target a task names, for logs and lists ("Workgroup alt.binaries",
// "All workgroups", "Filter 3"); empty for types without one.
std::string TaskTargetText(const ScheduledTask& task, const std::vector<std::pair<int, std::string>>& workgroups,
                           const std::vector<std::pair<std::int64_t, std::string>>& filters);

// One pass over the schedule: runs every due task once, in order of due
// time and priority, claiming each first so that another instance on the
// same catalog does not run it too.
class ScheduleRunner {
public:
    ScheduleRunner(Connection& conn, ClockFn clock, SchedulerActions actions);

    // Runs the due tasks; returns how many ran.
    int RunDue();
    // "Run Now": runs the task at once whatever its schedule (not while
    // nothing may run), writes LastRun and leaves NextRun alone. False when
    // it did not run (unknown type, feature not there, target gone).
    bool RunNow(std::int64_t eventID);

private:
    bool RunOne(const ScheduledTask& task, SchedTime now, bool claim);
    bool TargetGone(const ScheduledTask& task);
    void Perform(const ScheduledTask& task);
    Connection& conn_;
    ClockFn clock_;
    SchedulerActions actions_;
};

// The NextRun of a task computed from `now`, as a stored wall time.
std::optional<TDateTime> NextRunFrom(const ScheduledTask& task, SchedTime now);

// The event that wakes the scheduler thread when the list changes.
Event& SchedulerWake();

// The scheduler's thread: each minute (and when woken) it asks for a pass,
// unless threads are paused, the program is offline or shutting down.
class TScheduler : public Thread {
public:
    TScheduler(ThreadControl& control, bool offline, std::function<void()> tick);

protected:
    void Execute() override;
    void OnTerminateRequested() override;

private:
    bool StopRequested() const;
    ThreadControl& control_;
    bool offline_;
    std::function<void()> tick_;
};

}  // namespace cvp
