// The schedule table on either engine for the scheduler's tests, with a
// clock the test sets and the commands recorded instead of run.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "automation/ScheduleRunner.h"
#include "core/db/Query.h"
#include "servers/ServersDb.h"

namespace cvp::test {

// A local wall-clock time as an instant.
inline SchedTime Local(int y, int mo, int d, int h, int mi) {
    // Seconds and milliseconds are zero, so the instants compare exactly with times stored to the
    // minute.
    return WallToInstant(EncodeDateTime({y, mo, d, h, mi, 0, 0}));
}

class ScheduleDbTest : public ServersDbTest {
protected:
    void SetUp() override {
        ServersDbTest::SetUp();
        Exec("delete from schedule");
        Exec("delete from filters");
        // One hour after the 06:00 that most tests use as the due time, so those tasks are late
        // but still within the catch-up limit.
        now = Local(2026, 12, 14, 7, 0);
    }

    // The next run is given apart from the start hour, so a test can place it days in the past.
    // Callers read EventID from the returned task, so they rely on Insert filling it in.
    ScheduledTask Daily(const char* type, int hour, SchedTime nextRun, int priority = 5) {
        ScheduledTask t;
        t.EventType = type;
        t.Days.fill(true);
        t.StartTime = hour;
        t.Priority = priority;
        t.NextRun = InstantToWall(nextRun);
        ScheduleStore(*conn).Insert(t);
        return t;
    }

    // Commands not set here stay empty, and tests rely on that to stand for features that are not
    // there yet. The lambdas hold this, so the fixture must outlive the runner.
    SchedulerActions Actions() {
        SchedulerActions a;
        a.GetNewHeaders = [this](int wg, int priority) {
            Record("GetNewHeaders " + std::to_string(wg) + " p" + std::to_string(priority));
            return 0;
        };
        a.StartQueue = [this] { Record("StartQueue"); };
        a.StopQueue = [this] { Record("StopQueue"); };
        a.ExitProgram = [this] { Record("ExitProgram"); };
        a.CanRun = [this] { return canRun.load(); };
        a.LogEvent = [this](const std::string& e, const std::string&) {
            std::lock_guard l(m);
            events.push_back(e);
        };
        a.LogError = [this](const std::string& mod, const std::string& src, const std::string& d, const std::string&) {
            std::lock_guard l(m);
            errors.push_back(mod + "|" + src + "|" + d);
        };
        return a;
    }
    void Record(const std::string& s) {
        std::lock_guard l(m);
        calls.push_back(s);
    }
    // The clock reads now at each call, so a test moves time by assigning to it, even after the
    // runner is built.
    ScheduleRunner Runner(Connection& c) {
        return ScheduleRunner(c, [this] { return now; }, Actions());
    }
    // Dereferences the result unchecked, so the id must name an existing row.
    ScheduledTask Reload(std::int64_t id) { return *ScheduleStore(*conn).Load(id); }

    SchedTime now;
    std::atomic<bool> canRun{true};
    // Guards calls, events and errors, which runners on several threads may append to.
    std::mutex m;
    std::vector<std::string> calls, events, errors;
};

}  // namespace cvp::test
