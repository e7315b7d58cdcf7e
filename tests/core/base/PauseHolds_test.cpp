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
