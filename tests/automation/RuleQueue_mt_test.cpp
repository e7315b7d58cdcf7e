// A download rule's staged requests taken up by the real queue thread: the
// rule wakes it, and each match becomes body jobs at the rule's priority.
#include <gtest/gtest.h>

#include "automation/RuleRun.h"
#include "automation/RuleStore.h"
#include "queue/QueueDb.h"
#include "queue/QueueThread.h"
#include "engine/QueueView.h"

namespace cvp {
namespace {

// Stands in for the queue's window, so the thread can ask for a refresh without any screen behind
// it.
struct QuietView : QueueView {
    ViewRefreshResult RefreshQueueView(Connection&) override { return {}; }
    void ShowBusyIcon(int) override {}
};

class RuleQueueTest : public test::QueueDbTest {
protected:
    void SetUp() override {
        QueueDbTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so this one has to
        // look for it and stop before using the database.
        if (HasFatalFailure())
            return;
        for (const char* t : {"autofilters", "autofilterdtl", "wgautomate"})
            Exec(std::string("delete from ") + t);
        ThreadControl& c = Control();
        // A flag left set from before could pause the thread or end it at once.
        for (auto* f : {&c.PauseAllThreads, &c.TerminateThreads, &c.ShuttingDown, &c.QueueInsertInProgress,
                        &c.QueueEditInProgress, &c.QueueQuitReady})
            *f = false;
        // A wake-up still pending would start a pass that the rule did not cause.
        c.QueueEvent.Reset();
        SetQueueView(std::make_shared<QuietView>());
        // The thread works on a connection of its own while the test goes on using conn.
        t4 = db->Open("t4");
        options.Conn = t4.get();
        options.Control = &c;
        options.AutoQuitWhenIdle = true;
        // Called when the queue has run dry; the test waits on idle to know that a pass is over.
        options.QuitReady = [this] { idle.Set(); };
        options.PollMs = 20;
    }
    void TearDown() override {
        // The thread is stopped and joined before the view and the database go away under it. It
        // is null when the test ended before creating it.
        if (thread) {
            thread->Terminate();
            thread->Join();
        }
        SetQueueView(nullptr);
        QueueDbTest::TearDown();
    }
    std::unique_ptr<Connection> t4;
    QueueThreadOptions options;
    Event idle;
    std::unique_ptr<TQueue> thread;
};

TEST_P(RuleQueueTest, StagedMatchesBecomeBodyJobs) {
    for (const char* ref : {"<a@x>", "<b@x>", "<c@x>"}) {
        // Two parts to a header, so a queued header must give two body jobs.
        AddHeader({.ref = ref, .wg = 1, .ng = test::kBinOnBeta, .totalParts = 2});
        AddPart(1, ref, 1, 0);
        AddPart(1, ref, 2, 0);
    }
    Exec("update wgheaders set Complete=1, Subject='pics set', IsRead=0");
    Exec("update wgheaders set Subject='other' where MessageRef='<c@x>'");
    Rule r;
    r.Description = "Fetch pics";
    r.WorkgroupID = 1;
    r.Subject = true;
    r.Subj1 = {"=", "pics"};
    r.AutoQueue = true;
    r.Priority = 2;
    ASSERT_FALSE(RuleStore(*conn).Write(r));

    thread = std::make_unique<TQueue>(options);
    thread->Start();
    // The thread's first pass finds nothing; the rule's run must wake it.
    ASSERT_TRUE(idle.WaitFor(10000));
    // Must come before the run: a reset after it could wipe out the signal the test then waits
    // for.
    idle.Reset();
    EXPECT_EQ(Count("queue"), 0);
    RuleRunHooks hooks;
    hooks.LogEvent = [](const std::string&, const std::string&) {};
    hooks.Step = [](const std::string&, const std::string&, int) { return true; };
    hooks.PurgeBody = [](const std::string&) {};
    hooks.WakeDelete = [] {};
    // WakeQueue left to the program's own: QueueEvent.
    RuleRun(*conn, r, hooks).Run({});
    ASSERT_TRUE(idle.WaitFor(10000));
    // The staged rows are gone once the thread has turned them into jobs: two matches of two parts
    // make four.
    EXPECT_EQ(Count("queuedata"), 0);
    EXPECT_EQ(Count("queue", "JobType like 'GETBODY%' and Priority=2 and HeaderID in ('<a@x>','<b@x>')"), 4);
    EXPECT_EQ(Count("queue", "HeaderID='<c@x>'"), 0);
    EXPECT_EQ(Count("wgheaders", "IsQueued=1"), 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, RuleQueueTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
