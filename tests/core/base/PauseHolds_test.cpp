#include "core/base/FileUtils.h"
#include "core/base/PauseWait.h"
#include "core/base/ThreadControl.h"

#include <chrono>
#include <thread>

namespace cvp {
namespace {

// Each writer gives back only its own pause: the table is the sequence of
// takes and gives and the flag after each step.
TEST(PauseHolds, OneWritersResumeDoesNotEndAnothersPause) {
    struct Step {
        char op;  // '+' take, '-' give one, '0' clear the kind
        PauseHold kind;
        bool pausedAfter;
    };
    const std::vector<std::vector<Step>> cases = {
        // A user's Stop completes while a maintenance run holds the threads.
        {{'+', PauseHold::Maintenance, true}, {'+', PauseHold::UserStop, true}, {'0', PauseHold::UserStop, true},
         {'-', PauseHold::Maintenance, false}},
        // A power purge ends while the user's Stop still waits.
        {{'+', PauseHold::UserStop, true}, {'+', PauseHold::Maintenance, true}, {'-', PauseHold::Maintenance, true},
         {'0', PauseHold::UserStop, false}},
        // Two repairs, given back together by the maintenance run.
        {{'+', PauseHold::Repair, true}, {'+', PauseHold::Repair, true}, {'-', PauseHold::Repair, true},
         {'0', PauseHold::Repair, false}},
        // Giving back what was never taken changes nothing.
        {{'-', PauseHold::Maintenance, false}, {'+', PauseHold::Repair, true}, {'-', PauseHold::UserStop, true}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ThreadControl c;
        for (const Step& s : cases[i]) {
            bool none = false;
            if (s.op == '+')
                c.TakePause(s.kind);
            else if (s.op == '-')
                none = c.GivePause(s.kind);
            else
                none = c.ClearPause(s.kind);
            EXPECT_EQ(c.PauseAllThreads.load(), s.pausedAfter) << "case " << i;
            if (s.op != '+') {
                EXPECT_EQ(none, !s.pausedAfter) << "case " << i;
            }
        }
    }
}

TEST(PauseHolds, RequestRepairQueuesTheThreeLinesAndHolds) {
    ThreadControl c;
    RequestRepair(c, "WGHEADERS");
    ASSERT_EQ(c.DBMaintRequests.Count(), 3);
    EXPECT_EQ(c.DBMaintRequests.Get(0), "NRepairing table WGHEADERS...");
    EXPECT_EQ(c.DBMaintRequests.Get(1), "RWGHEADERS");
    EXPECT_EQ(c.DBMaintRequests.Get(2), "NRepair of WGHEADERS table complete...");
    EXPECT_TRUE(c.DBMaintEvent.IsSet());
    EXPECT_TRUE(c.PauseAllThreads);
    EXPECT_EQ(c.PauseHolds(PauseHold::Repair), 1);
}

// A maintenance run may read the lines the moment they are written and end
// at once, clearing the repair holds: the hold must already be there, or the
// threads stay paused with no run left to release them.
TEST(PauseHolds, ARepairHoldsTheThreadsBeforeItsLinesCanBeRead) {
    for (const bool diskFull : {false, true}) {
        ThreadControl c;
        std::thread asker;
        {
            TThreadStringList::Locked lines(c.DBMaintRequests);  // the maintenance thread reading
            asker = std::thread([&] {
                if (diskFull)
                    NoteDatabaseDiskFull(c, "QUEUE");
                else
                    RequestRepair(c, "QUEUE");
            });
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (c.PauseHolds(PauseHold::Repair) == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            EXPECT_EQ(c.PauseHolds(PauseHold::Repair), 1) << "disk full " << diskFull;
            EXPECT_TRUE(lines.Lines().empty());
        }
        asker.join();
        EXPECT_GT(c.DBMaintRequests.Count(), 0);
        EXPECT_TRUE(c.DBMaintEvent.IsSet());
    }
}

TEST(PauseHolds, WakeResumedWakesUnlessShuttingDown) {
    ThreadControl c;
    c.WakeResumed();
    for (Event* e : {&c.ResumeEvent, &c.DeleteEvent, &c.HeaderParserEvent, &c.QueueEvent, &c.CleanupEvent,
                     &c.AutoSaveEvent})
        EXPECT_TRUE(e->IsSet());
    ThreadControl down;
    down.ShuttingDown = true;
    down.WakeResumed();
    EXPECT_FALSE(down.ResumeEvent.IsSet());
}

// Only failures in a row spend a statement's repairs: each script is a
// sequence of failures ('x': Take, its answer after it) and runs ('r') of
// the statements a and b.
TEST(RepairBudget, OnlyAStatementThatKeepsFailingSpendsItsRepairs) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;  // "xa+" a fails, repaired; "xa-" given up; "ra" a ran
    };
    const Case cases[] = {
        {"in a row", {"xa+", "xa+", "xa-", "xa-"}},
        {"runs between", {"xa+", "ra", "xa+", "xa+", "ra", "xa+", "xa+", "xa-"}},
        {"another statement runs", {"xa+", "rb", "xa+", "xa-"}},
        {"two statements apart", {"xa+", "xb+", "xa+", "xb+", "xa-", "rb", "xb+"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RepairBudget budget;
        const std::string sql[] = {"update queue set InProcess=1 where QueueID in (:Q0, :Q1)",
                                   "delete from queue where QueueID=:QueueID"};
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const std::string& step = c.steps[i];
            const std::string& statement = sql[step[1] - 'a'];
            if (step[0] == 'r')
                budget.RanStatement(statement);
            else
                EXPECT_EQ(budget.TakeStatement(statement), step[2] == '+') << "step " << i;
        }
    }
    // A guard's statements go by their table and description.
    RepairBudget guard;
    EXPECT_TRUE(guard.Take("QUEUE", "Unable to update QUEUE"));
    EXPECT_TRUE(guard.Take("QUEUE", "Unable to update QUEUE"));
    guard.Ran("QUEUE", "Unable to update QUEUE");
    EXPECT_TRUE(guard.Take("QUEUE", "Unable to update QUEUE"));
    EXPECT_TRUE(guard.Take("QUEUE", "Unable to update QUEUE"));
    EXPECT_FALSE(guard.Take("QUEUE", "Unable to update QUEUE"));
    guard.Clear();
    EXPECT_TRUE(guard.Take("QUEUE", "Unable to update QUEUE"));
}

// A statement built for a list of rows is one statement, however long its list.
TEST(RepairBudget, AListOfNumberedParametersIsOneStatement) {
    const std::string one = RepairBudget::StatementKey("update queue set OnHold=1 where QueueID in (:Q0) and W=:W");
    EXPECT_EQ(one, "update queue set OnHold=1 where QueueID in (:list) and W=:W");
    EXPECT_EQ(RepairBudget::StatementKey("update queue set OnHold=1 where QueueID in (:Q0,:Q1, :Q2) and W=:W"), one);
    EXPECT_EQ(RepairBudget::StatementKey("set A=:Type0, B=:Server12 where C=:C"), "set A=:list, B=:list where C=:C");
    EXPECT_EQ(RepairBudget::StatementKey("x=:Name and y=: and z=:9"), "x=:Name and y=: and z=:9");
    RepairBudget budget;
    EXPECT_TRUE(budget.TakeStatement("delete from queue where QueueID in (:Q0,:Q1)"));
    budget.RanStatement("delete from queue where QueueID in (:Q0)");
    EXPECT_TRUE(budget.TakeStatement("delete from queue where QueueID in (:Q0,:Q1,:Q2)"));
    EXPECT_TRUE(budget.TakeStatement("delete from queue where QueueID in (:Q0)"));
    EXPECT_FALSE(budget.TakeStatement("delete from queue where QueueID in (:Q0)"));
}

// The pause wait also waits for the scheduler and the attachment thread.
TEST(PauseWait, SchedulerAndAttachmentThreadAreWaitedFor) {
    ThreadControl c;
    for (SyncString* s : {&c.QueueStatus, &c.CleanupStatus, &c.DeleteStatus, &c.HeaderParserStatus})
        s->Set(kStatusPaused);
    EXPECT_TRUE(AllThreadsPaused(c));  // neither runs
    c.ThreadManagerRunning = true;
    c.AutoSaveThreadRunning = true;
    c.ThreadManagerStatus.Set(kStatusRunning);
    c.AutoSaveStatus.Set("Active");
    EXPECT_FALSE(AllThreadsPaused(c));
    EXPECT_FALSE(WaitForThreadsPaused(c, std::chrono::milliseconds(30)));
    c.ThreadManagerStatus.Set(kStatusStopped);
    EXPECT_FALSE(AllThreadsPaused(c));
    c.AutoSaveStatus.Set("Idle");
    EXPECT_TRUE(AllThreadsPaused(c));
    EXPECT_TRUE(WaitForThreadsPaused(c, std::chrono::milliseconds(0)));
    EXPECT_EQ(PausedLine(PausedThread::Scheduler), "Scheduler successfully paused.");
    EXPECT_EQ(PausedLine(PausedThread::Attachments), "Attachments successfully paused.");
}

TEST(PauseWait, AFailedPauseGivesBackOnlyItsOwnHold) {
    ThreadControl c;
    c.TakePause(PauseHold::UserStop);
    EXPECT_FALSE(PauseWorkerThreads(c, [] { return false; }));
    EXPECT_TRUE(c.PauseAllThreads);
    EXPECT_EQ(c.PauseHolds(PauseHold::Maintenance), 0);
    EXPECT_EQ(c.PauseHolds(PauseHold::UserStop), 1);
    EXPECT_FALSE(c.ResumeEvent.IsSet());
    EXPECT_TRUE(PauseWorkerThreads(c, [] { return true; }));
    EXPECT_EQ(c.PauseHolds(PauseHold::Maintenance), 1);
}

}  // namespace
}  // namespace cvp
