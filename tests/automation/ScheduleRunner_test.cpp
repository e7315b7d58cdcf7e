// The schedule table on both engines and the runner's passes over it with
// an injected clock: catch-up, targets that have gone, tasks that may not run, and the order of tasks due together.
#include <gtest/gtest.h>

#include "ScheduleDb.h"
#include "automation/ScheduledCommands.h"

namespace cvp {
namespace {

using test::Local;
using test::ScheduleDbTest;
using namespace std::chrono_literals;

// Exercises the schedule table and the runner together: tasks go in through ScheduleStore or raw
// SQL, a runner makes a pass at the fixture's clock, and the rows are read back. The commands a
// pass issues land in the fixture's calls, with its log lines in events and errors, so a test can
// tell a task that ran from one that was moved on, disabled or left alone. A pass changes NextRun
// in the table, so later passes in the same test depend on what earlier ones stored.
TEST_P(ScheduleDbTest, TasksRoundTripThroughTheTable) {
    ScheduleStore store(*conn);
    ScheduledTask t;
    t.EventType = kTaskDeleteWithFilters;
    t.Days = {true, false, true, false, false, true, false};
    t.StartTime = 23;
    t.WorkgroupID = 5;
    t.FilterID = 12;
    // A Wednesday, which is not among the ticked days: the store keeps the next run as given and
    // does not check it against the weekdays.
    t.NextRun = EncodeDateTime({2026, 12, 16, 23, 0, 0, 0});
    t.Repeat = true;
    t.RecInterval = 45;
    // A stop hour before the start hour is valid and must come back as it is, without setting
    // Clamped.
    t.StopTime = 4;
    t.Priority = 2;
    const std::int64_t id = store.Insert(t);
    ASSERT_GT(id, 0);

    ScheduledTask r = Reload(id);
    EXPECT_EQ(r.EventType, "Delete With Filters");
    EXPECT_EQ(r.Days, t.Days);
    EXPECT_EQ(r.StartTime, 23);
    EXPECT_EQ(r.WorkgroupID, 5);
    EXPECT_EQ(r.FilterID, std::optional<std::int64_t>(12));
    ASSERT_TRUE(r.NextRun);
    EXPECT_DOUBLE_EQ(*r.NextRun, *t.NextRun);
    EXPECT_FALSE(r.LastRun);  // never run (MariaDB's zero date included)
    EXPECT_TRUE(r.Repeat);
    EXPECT_EQ(r.RecInterval, 45);
    EXPECT_EQ(r.StopTime, 4);
    EXPECT_EQ(r.Priority, 2);
    EXPECT_FALSE(r.Disabled);
    EXPECT_FALSE(r.Clamped);

    r.EventType = kTaskGetNewHeaders;
    // An emptied filter has to overwrite the stored 12, so that the reloaded task has no filter
    // instead of an old one.
    r.FilterID.reset();
    r.Repeat = false;
    r.Days.fill(false);
    r.Days[6] = true;
    store.Update(r);
    // Done after Update, so the Disabled check below holds whether or not Update writes that flag
    // too.
    store.SetDisabled(id, true);
    ScheduledTask u = Reload(id);
    EXPECT_EQ(u.EventType, "Get New Headers");
    EXPECT_FALSE(u.FilterID);
    EXPECT_FALSE(u.Repeat);
    EXPECT_TRUE(u.Days[6]);
    EXPECT_FALSE(u.Days[0]);
    EXPECT_TRUE(u.Disabled);
    // The column named by a reserved word is written as the engine needs.
    EXPECT_EQ(One("select " + RepeatColumn(GetParam()) + " from schedule"), "0");

    store.Delete(id);
    EXPECT_TRUE(store.LoadAll().empty());
}

TEST_P(ScheduleDbTest, ImportedRowsOutOfRangeAreClampedAndUnknownTypesNeverRun) {
    // Rows as an import or a hand edit may leave them.
    const std::string rep = RepeatColumn(GetParam());
    Exec("insert into schedule (EventType, Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, "
         "StartTime, WorkgroupID, NextRun, Disabled, " + rep + ", RecInterval, StopTime, Priority) values "
         "('Defragment Disk', 1,1,1,1,1,1,1, 3, 0, NULL, 0, 0, 60, 0, 5)");
    // Four values are out of range: start hour 24 and stop hour 30 are both read as 23, interval
    // -5 as 1 and priority 0 as 1.
    Exec("insert into schedule (EventType, Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, "
         "StartTime, WorkgroupID, NextRun, Disabled, " + rep + ", RecInterval, StopTime, Priority) values "
         "('Start Queue', 1,1,1,1,1,1,1, 24, 0, NULL, 0, 1, -5, 30, 0)");
    // The indexes below count on the rows coming back in the order they were inserted.
    auto all = ScheduleStore(*conn).LoadAll();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].EventType, "Defragment Disk");
    EXPECT_FALSE(all[0].Known());
    EXPECT_EQ(all[1].StartTime, 23);
    EXPECT_EQ(all[1].RecInterval, 1);
    EXPECT_EQ(all[1].StopTime, 23);
    EXPECT_EQ(all[1].Priority, 1);
    EXPECT_TRUE(all[1].Clamped);

    // The first pass only gives the known task a next run; the unknown one is
    // left as it stands.
    EXPECT_EQ(Runner(*conn).RunDue(), 0);
    EXPECT_FALSE(Reload(all[0].EventID).NextRun);
    ASSERT_TRUE(Reload(all[1].EventID).NextRun);
    // Jumps the clock to exactly the stored next run, which already counts as due.
    now = WallToInstant(*Reload(all[1].EventID).NextRun);
    EXPECT_EQ(Runner(*conn).RunDue(), 1);
    EXPECT_EQ(calls, std::vector<std::string>{"StartQueue"});
}

// With the clock at Monday 07:00, the first task is one hour late and runs once. The second was
// due on Friday at 06:00, 73 hours ago, so it moves to Tuesday 06:00 without running. The third
// has missed its slots from 06:00 on, yet runs once and continues at 07:10.
TEST_P(ScheduleDbTest, ClosedForAnHourRunsOnceClosedForDaysMovesOn) {
    const ScheduledTask hour = Daily(kTaskStartQueue, 6, Local(2026, 12, 14, 6, 0));
    const ScheduledTask days = Daily(kTaskStopQueue, 6, Local(2026, 12, 11, 6, 0));
    ScheduledTask every10 = Daily(kTaskGetNewHeaders, 6, Local(2026, 12, 14, 6, 0));
    every10.Repeat = true;
    every10.RecInterval = 10;
    every10.StopTime = 20;
    ScheduleStore(*conn).Update(every10);

    EXPECT_EQ(Runner(*conn).RunDue(), 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"StartQueue", "GetNewHeaders 0 p5"}));
    // Moved on from now, never a burst of the missed repeats.
    EXPECT_DOUBLE_EQ(*Reload(hour.EventID).NextRun, EncodeDateTime({2026, 12, 15, 6, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(*Reload(hour.EventID).LastRun, EncodeDateTime({2026, 12, 14, 7, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(*Reload(every10.EventID).NextRun, EncodeDateTime({2026, 12, 14, 7, 10, 0, 0}));
    EXPECT_DOUBLE_EQ(*Reload(days.EventID).NextRun, EncodeDateTime({2026, 12, 15, 6, 0, 0, 0}));
    // No last run is recorded for a task that was only moved on, and the events below do not
    // mention it either.
    EXPECT_FALSE(Reload(days.EventID).LastRun);
    EXPECT_EQ(events, (std::vector<std::string>{"Scheduled task: Start Queue",
                                                "Scheduled task: Get New Headers (All workgroups)"}));

    calls.clear();
    // The clock has not moved. Each next run now lies after it, so a second pass finds nothing.
    EXPECT_EQ(Runner(*conn).RunDue(), 0);
    // At 07:10 the repeating task alone is due again, since the other two wait for the next day.
    now += 10min;
    EXPECT_EQ(Runner(*conn).RunDue(), 1);
    EXPECT_EQ(calls, std::vector<std::string>{"GetNewHeaders 0 p5"});
}

TEST_P(ScheduleDbTest, ANextRunStoredAsTextRunsOnceAllTheSame) {
    const ScheduledTask t = Daily(kTaskStartQueue, 6, Local(2026, 12, 14, 6, 0));
    // As an import may leave it: the date as text.
    Exec("update schedule set NextRun='2026-12-14 06:00:00'");
    // The clock stands still over three passes. If the first one failed to replace the text date
    // with a later next run, the task would still be due and the count would reach 2 or 3.
    int ran = 0;
    for (int pass = 0; pass < 3; ++pass)
        ran += Runner(*conn).RunDue();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(calls, std::vector<std::string>{"StartQueue"});
    EXPECT_DOUBLE_EQ(*Reload(t.EventID).NextRun, EncodeDateTime({2026, 12, 15, 6, 0, 0, 0}));
}

// Covers three reasons for a due task to stay put: its own Disabled flag, a runner that may not
// run at all, and a command that Actions leaves empty, as for the purge and the automation rules.
TEST_P(ScheduleDbTest, DisabledPausedAndNotYetAvailableTasksDoNotRun) {
    const SchedTime due = Local(2026, 12, 14, 6, 0);
    ScheduledTask off = Daily(kTaskStartQueue, 6, due);
    ScheduleStore(*conn).SetDisabled(off.EventID, true);
    const ScheduledTask purge = Daily(kTaskPurgeTrash, 6, due);
    const ScheduledTask rules = Daily(kTaskRunAutomationRules, 6, due);
    Daily(kTaskStopQueue, 6, due);

    canRun = false;  // paused, offline or shutting down
    // A pass that may not run must leave the next runs alone. Otherwise the Stop Queue task would
    // no longer be due when canRun turns true.
    EXPECT_EQ(Runner(*conn).RunDue(), 0);
    EXPECT_TRUE(calls.empty());
    canRun = true;
    EXPECT_EQ(Runner(*conn).RunDue(), 1);
    EXPECT_EQ(calls, std::vector<std::string>{"StopQueue"});
    // Untouched: still due once their feature is there.
    EXPECT_DOUBLE_EQ(*Reload(purge.EventID).NextRun, InstantToWall(due));
    EXPECT_DOUBLE_EQ(*Reload(rules.EventID).NextRun, InstantToWall(due));
    EXPECT_DOUBLE_EQ(*Reload(off.EventID).NextRun, InstantToWall(due));
}

// A row with no Disabled mark (as an upgraded MariaDB catalog may hold) is
// enabled, as the view shows it, and so it runs when due.
TEST_P(ScheduleDbTest, ATaskWithNoDisabledMarkIsEnabledAndRuns) {
    const ScheduledTask t = Daily(kTaskStartQueue, 6, Local(2026, 12, 14, 6, 0));
    Exec("update schedule set Disabled=null where EventID=" + std::to_string(t.EventID));
    // The null has to load as false, not as an unset or disabled state.
    ASSERT_EQ(Reload(t.EventID).Disabled, false);
    EXPECT_EQ(Runner(*conn).RunDue(), 1);
    EXPECT_EQ(calls, std::vector<std::string>{"StartQueue"});
    const ScheduledTask after = Reload(t.EventID);
    EXPECT_TRUE(after.LastRun);
    EXPECT_DOUBLE_EQ(*after.NextRun, EncodeDateTime({2026, 12, 15, 6, 0, 0, 0}));
}

// Workgroup 0 means all workgroups, so a task whose workgroup is missing must not fall back to it:
// that would fetch headers for everything. The task is disabled and an error logged, while the
// other due task still runs in the same pass.
TEST_P(ScheduleDbTest, ATaskWhoseWorkgroupHasGoneIsDisabledNotRunOnEverything) {
    AddWorkgroup(5, "Films");
    const ScheduledTask gone = [&] {
        ScheduledTask t = Daily(kTaskGetNewHeaders, 6, Local(2026, 12, 14, 6, 0));
        t.WorkgroupID = 77;
        ScheduleStore(*conn).Update(t);
        return t;
    }();
    ScheduledTask films = Daily(kTaskGetNewHeaders, 6, Local(2026, 12, 14, 6, 0), 3);
    films.WorkgroupID = 5;
    ScheduleStore(*conn).Update(films);

    // The disabled task is not counted as run.
    EXPECT_EQ(Runner(*conn).RunDue(), 1);
    EXPECT_EQ(calls, std::vector<std::string>{"GetNewHeaders 5 p3"});
    EXPECT_EQ(events, std::vector<std::string>{"Scheduled task: Get New Headers (Workgroup Films)"});
    EXPECT_TRUE(Reload(gone.EventID).Disabled);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("workgroup 77 no longer exists"), std::string::npos) << errors[0];
}

TEST_P(ScheduleDbTest, DeleteWithFiltersRunsOnlyWithItsSavedFilter) {
    AddWorkgroup(5, "Films");
    Exec("insert into filters (FilterName, HideGroups) values ('Old posts', 0)");
    const std::int64_t filterID = std::stoll(One("select FilterID from filters"));
    // A copy of the fixture's actions with one command added. Runner(*conn) still builds its own
    // set without it, which the first pass below uses.
    SchedulerActions a = Actions();
    a.DeleteWithFilters = [this](int wg, std::int64_t f) {
        Record("DeleteWithFilters " + std::to_string(wg) + " " + std::to_string(f));
    };
    ScheduledTask good = Daily(kTaskDeleteWithFilters, 6, Local(2026, 12, 14, 6, 0));
    good.WorkgroupID = 5;
    good.FilterID = filterID;
    ScheduleStore(*conn).Update(good);
    ScheduledTask gone = Daily(kTaskDeleteWithFilters, 6, Local(2026, 12, 14, 6, 0));
    gone.WorkgroupID = 5;
    // The filters table holds just the one row inserted above, so this id matches nothing.
    gone.FilterID = filterID + 100;
    ScheduleStore(*conn).Update(gone);

    // Without the feature's command neither runs, nor is either touched.
    EXPECT_EQ(Runner(*conn).RunDue(), 0);
    // The missing command is decided before the filter is looked up. The task with the bad filter
    // is therefore not disabled yet; the next pass, which has the command, does that.
    EXPECT_FALSE(Reload(gone.EventID).Disabled);

    EXPECT_EQ(ScheduleRunner(*conn, [this] { return now; }, a).RunDue(), 1);
    EXPECT_EQ(calls, std::vector<std::string>{"DeleteWithFilters 5 " + std::to_string(filterID)});
    EXPECT_EQ(events,
              std::vector<std::string>{"Scheduled task: Delete With Filters (Workgroup Films, filter Old posts)"});
    EXPECT_TRUE(Reload(gone.EventID).Disabled);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("view filter"), std::string::npos) << errors[0];
}

// The due time decides first, so Stop Queue from 05:00 leads despite its priority 9. Among the
// 06:00 tasks the lower number goes first, 2 before 5. Exit Program has priority 1 but is held to
// the end, because leaving earlier would cut off the tasks after it.
TEST_P(ScheduleDbTest, TasksDueTogetherRunByPriorityAndLeavingComesLast) {
    const SchedTime due = Local(2026, 12, 14, 6, 0);
    Daily(kTaskExitProgram, 6, due, 1);
    Daily(kTaskStartQueue, 6, due, 5);
    Daily(kTaskGetNewHeaders, 6, due, 2);
    Daily(kTaskStopQueue, 5, Local(2026, 12, 14, 5, 0), 9);  // due earlier
    EXPECT_EQ(Runner(*conn).RunDue(), 4);
    EXPECT_EQ(calls, (std::vector<std::string>{"StopQueue", "GetNewHeaders 0 p2", "StartQueue", "ExitProgram"}));
}

// Replaces the recorded command with the real one and checks the rows it leaves in the queue.
// Workgroup 5 holds alt.bin on two servers, and only group 10 is queued because the server of
// group 11 is disabled.
TEST_P(ScheduleDbTest, GetNewHeadersQueuesHeaderJobsAtTheTaskPriority) {
    AddServer(1, "Alpha");
    AddServer(2, "Beta", 1);  // disabled
    AddGroup(10, 1, "alt.bin");
    AddGroup(11, 2, "alt.bin");
    AddGroup(20, 1, "comp.misc");
    AddWorkgroup(5, "Films");
    AddWorkgroup(6, "Other");
    AddWorkgroup(7, "Saved", 1);  // a Saved Items folder
    Subscribe(5, 10);
    Subscribe(5, 11);
    Subscribe(6, 20);

    // The lambda passes the fixture's clock on as wall time, so the jobs do not depend on the
    // machine's date.
    SchedulerActions a = Actions();
    a.GetNewHeaders = [this](int wg, int priority) {
        return ScheduledGetNewHeaders(*conn, wg, priority, InstantToWall(now));
    };
    ScheduledTask one = Daily(kTaskGetNewHeaders, 6, Local(2026, 12, 14, 6, 0), 2);
    one.WorkgroupID = 5;
    ScheduleStore(*conn).Update(one);
    ScheduleRunner(*conn, [this] { return now; }, a).RunDue();
    EXPECT_EQ(Column("select NewsgroupID from queue order by NewsgroupID"), std::vector<std::string>{"10"});
    EXPECT_EQ(Column("select Priority from queue"), std::vector<std::string>{"2"});
    EXPECT_EQ(Column("select JobType from queue"), std::vector<std::string>{"GETHEADERS"});

    // Clears the first job, so that group 10 below can only come from the second task.
    Exec("delete from queue");
    // No workgroup is set, so this covers all of them and brings in group 20 through workgroup 6.
    // The first task has already moved on to the next day.
    Daily(kTaskGetNewHeaders, 6, Local(2026, 12, 14, 6, 30), 4);
    ScheduleRunner(*conn, [this] { return now; }, a).RunDue();
    EXPECT_EQ(Column("select NewsgroupID from queue order by NewsgroupID"), (std::vector<std::string>{"10", "20"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, ScheduleDbTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
