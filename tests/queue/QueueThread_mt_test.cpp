// The queue thread against a real database: batches, release, pause,
// termination, the request-insert flag, logging, back-off, stopping, and
// the embedded database locked by another program.
#include "queue/QueueThread.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "QueueDb.h"
#include "engine/QueueView.h"
#include "services/DatabaseTrouble.h"
#include "support/StopAtWait.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::EngineName;
using test::QueueDbTest;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// A view that records what the thread asks of it.
struct RecordingView : QueueView {
    std::mutex mutex;
    int refreshes = 0;
    std::vector<int> images;
    bool complete = true;
    ViewRefreshResult RefreshQueueView(Connection& conn) override {
        std::lock_guard lock(mutex);
        ++refreshes;
        ViewRefreshResult r;
        r.Complete = complete;
        return r;
    }
    void ShowBusyIcon(int image) override {
        std::lock_guard lock(mutex);
        images.push_back(image);
    }
    int Refreshes() {
        std::lock_guard lock(mutex);
        return refreshes;
    }
};

class QueueThreadTest : public QueueDbTest {
protected:
    void SetUp() override {
        QueueDbTest::SetUp();
        if (HasFatalFailure())
            return;
        ThreadControl& c = Control();
        for (auto* f : {&c.TerminateThreads, &c.ShuttingDown, &c.QueueInsertInProgress, &c.QueueEditInProgress,
                        &c.CacheDirty, &c.RecountRemaining, &c.QueueQuitReady})
            *f = false;
        // No pause hold of any kind: an outage's end resumes the thread only
        // when it was the last hold.
        c.ClearAllPauses();
        c.QueueEvent.Reset();
        c.ThreadManagerEvent.Reset();
        view = std::make_shared<RecordingView>();
        SetQueueView(view);
        t4 = db->Open("t4");
        options.Conn = t4.get();
        options.Control = &c;
        options.AutoQuitWhenIdle = true;
        options.QuitReady = [this] { idle.Set(); };
        options.PollMs = 20;
    }
    void TearDown() override {
        Stop();
        SetQueueView(nullptr);
        QueueDbTest::TearDown();
    }
    void Start() {
        thread = std::make_unique<TQueue>(options);
        thread->Start();
    }
    void Stop() {
        if (thread) {
            thread->Terminate();
            thread->Join();
            thread.reset();
        }
    }
    // Waits for the end of the next batch.
    bool Idle(std::chrono::milliseconds limit = 10s) {
        const bool ok = idle.WaitFor(limit.count());
        idle.Reset();
        return ok;
    }
    void Wake() { Control().QueueEvent.Set(); }
    void Request(const std::string& ref, int missing) {
        AddHeader({.ref = ref, .wg = 1, .ng = test::kBinOnBeta, .totalParts = missing});
        for (int n = 1; n <= missing; ++n)
            AddPart(1, ref, n, 0);
        AddRequest({.ref = ref});
    }
    std::int64_t Waiting() { return Count("queue", "InProcess=0"); }

    std::shared_ptr<RecordingView> view;
    std::unique_ptr<Connection> t4;
    QueueThreadOptions options;
    Event idle;
    std::unique_ptr<TQueue> thread;
};

TEST_P(QueueThreadTest, ABatchOfThreeRequestsIsReleasedTogether) {
    Request("<a@x>", 2);
    Request("<b@x>", 3);
    Request("<c@x>", 1);
    Publish([](Settings& s) { s.QRefreshCompleteSound = "done.wav"; });
    options.LoggingEnabled = true;
    // Asked before each request: the jobs of the batch stay staged meanwhile.
    std::vector<std::int64_t> waitingBeforeEach;
    options.ListSorting = [&] {
        waitingBeforeEach.push_back(Waiting());
        return false;
    };
    Start();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(waitingBeforeEach, (std::vector<std::int64_t>{0, 0, 0}));
    EXPECT_EQ(Count("queue", "InProcess=0"), 6);
    EXPECT_EQ(Count("queuedata"), 0);
    ThreadControl& c = Control();
    EXPECT_TRUE(c.CacheDirty);
    EXPECT_TRUE(c.RecountRemaining);
    EXPECT_TRUE(c.ThreadManagerEvent.IsSet());
    EXPECT_TRUE(c.QueueQuitReady);
    EXPECT_EQ(c.QueueStatus.Get(), "RUNNING");
    EXPECT_EQ(view->Refreshes(), 1);
    EXPECT_TRUE(WaitUntil([&] { return !reports->Sounds().empty(); }));
    EXPECT_EQ(Column("select EventText from logfile where ThreadID='Queue'"),
              (Strings{"ThreadQueue: Checking precache for pending jobs.", "ThreadQueue: Found 3 queue requests",
                       "ThreadQueue: Processing queue request for <a@x>",
                       "ThreadQueue: Processing queue request for <b@x>",
                       "ThreadQueue: Processing queue request for <c@x>",
                       "ThreadQueue: Checking precache for pending jobs.", "ThreadQueue: Precache is empty."}));

    // An empty wake-up only rebuilds, releases and sleeps again.
    Exec("delete from logfile");
    Wake();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Column("select EventText from logfile"),
              (Strings{"ThreadQueue: Checking precache for pending jobs.", "ThreadQueue: Precache is empty."}));
    EXPECT_EQ(view->Refreshes(), 2);
}

TEST_P(QueueThreadTest, ABatchIsReleasedEvenWhileNewRequestsKeepArriving) {
    // A producer writes the next request while each one is expanded, so
    // queuedata is never empty at a reading until the chain ends; one of
    // the requests cannot be expanded at all.
    Request("<r1@x>", 2);
    AddHeader({.ref = "<lost@x>", .wg = 1, .ng = 99, .totalParts = 1});
    AddPart(1, "<lost@x>", 1, 0);
    AddRequest({.ref = "<lost@x>"});
    std::vector<std::int64_t> waitingBeforeEach;
    int next = 2;
    options.GroupRequests = 1;  // the producer below writes from this thread
    options.ListSorting = [&] {
        waitingBeforeEach.push_back(Waiting());
        if (next <= 4)
            Request("<r" + std::to_string(next++) + "@x>", 2);
        return false;
    };
    Start();
    ASSERT_TRUE(Idle());
    // The first batch (r1 and the lost one) is out before r2 is expanded.
    ASSERT_GE(waitingBeforeEach.size(), 4u);
    EXPECT_EQ(waitingBeforeEach[0], 0);
    EXPECT_EQ(waitingBeforeEach[2], 2);
    EXPECT_EQ(Waiting(), 8);
    EXPECT_EQ(Count("queuedata"), 0);
    const auto errors = reports->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Text, "Invalid NewsgroupID: 99");
    EXPECT_EQ(Control().QueueStatus.Get(), "RUNNING");
}

TEST_P(QueueThreadTest, PauseWaitsUntilWokenWithThePauseLifted) {
    Request("<p@x>", 1);
    Control().PauseAllThreads = true;
    Start();
    ASSERT_TRUE(WaitUntil([] { return Control().QueueStatus.Get() == "PAUSED"; }));
    EXPECT_TRUE(Control().ThreadManagerEvent.IsSet());
    Wake();  // still paused: pauses again
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Control().QueueStatus.Get(), "PAUSED");
    EXPECT_EQ(Count("queuedata"), 1);
    Control().PauseAllThreads = false;
    Wake();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Waiting(), 1);
}

TEST_P(QueueThreadTest, RequestsAreNotReadWhileTheListIsWritingThem) {
    Request("<w@x>", 1);
    Control().QueueInsertInProgress = true;
    Start();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Count("queuedata"), 1);
    EXPECT_EQ(Count("queue"), 0);
    Control().QueueInsertInProgress = false;
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Waiting(), 1);
}

TEST_P(QueueThreadTest, TerminationEndsASleepingThread) {
    Start();
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(Control().QueueThreadRunning);
    Control().TerminateThreads = true;
    Wake();
    thread->Join();
    EXPECT_EQ(Control().QueueStatus.Get(), "STOPPED");
    EXPECT_FALSE(Control().QueueThreadRunning);
    std::lock_guard lock(view->mutex);
    ASSERT_FALSE(view->images.empty());
    EXPECT_EQ(view->images.back(), -1);
}

TEST_P(QueueThreadTest, AFailedReadStopsTheThreadForGood) {
    Request("<s@x>", 1);
    Exec("alter table queuedata rename to queuedata_gone");
    Start();
    thread->Join();
    Exec("alter table queuedata_gone rename to queuedata");
    EXPECT_EQ(Control().QueueStatus.Get(), "STOPPED");
    const auto errors = reports->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Source, "Queuing new jobs");
    EXPECT_EQ(errors[0].Description, "Unable to read QUEUEDATA - possible corruption detected");
    EXPECT_EQ(Count("queue"), 0);
}

// Another session holds the message's header row longer than the thread's
// statement waits for it: no damage, the thread goes on and takes the
// request again at its next reading, and once the row is free its jobs are
// made and released.
TEST_P(QueueThreadTest, ALockWaitThatRunsOutIsTriedAgain) {
    if (GetParam() != Engine::MySQL)
        GTEST_SKIP() << "the embedded database locks the whole file (waited for as another program's lock)";
    Request("<held@x>", 2);
    t4->ExecRaw("set session innodb_lock_wait_timeout=1");
    auto other = db->Open("other");
    other->StartTransaction();
    other->ExecRaw("update wgheaders set IsQueued=IsQueued where MessageRef='<held@x>'");
    Start();
    const bool conflicted = WaitUntil(
        [&] {
            for (const auto& e : reports->Events())
                if (e.find("the request is tried again") != std::string::npos)
                    return true;
            return false;
        },
        20s);
    other->Rollback();
    ASSERT_TRUE(conflicted) << ::testing::PrintToString(reports->Events());
    ASSERT_TRUE(WaitUntil([&] { return Waiting() == 2; }, 20s));
    EXPECT_EQ(Count("queuedata"), 0);
    EXPECT_EQ(Control().QueueStatus.Get(), "RUNNING");
    EXPECT_TRUE(reports->Errors().empty()) << reports->Errors()[0].Description;
}

TEST_P(QueueThreadTest, ARebuildThatKeepsFailingIsRetriedWithGrowingPauses) {
    options.FirstRetryMs = 40;
    options.MaxRetryMs = 160;
    {
        std::lock_guard lock(view->mutex);
        view->complete = false;
    }
    Start();
    std::this_thread::sleep_for(1000ms);
    // 40 + 80 + 160 + 160 ... ms: about eight rebuilds, not thousands.
    const int failing = view->Refreshes();
    EXPECT_GE(failing, 4);
    EXPECT_LE(failing, 12);
    // Once it completes, the thread sleeps until woken.
    {
        std::lock_guard lock(view->mutex);
        view->complete = true;
    }
    ASSERT_TRUE(WaitUntil([&] { return view->Refreshes() > failing; }));
    const int settled = view->Refreshes();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(view->Refreshes(), settled);
}

TEST_P(QueueThreadTest, AServerSessionIsRenewedEveryThreeHours) {
    std::atomic<double> now{45000.0};
    options.Clock = [&] { return now.load(); };
    Start();
    ASSERT_TRUE(Idle());
    const auto generation = t4->Generation();
    now = 45000.0 + 4.0 / 24;
    Request("<late@x>", 1);
    Wake();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Waiting(), 1);
    if (GetParam() == Engine::MySQL)
        EXPECT_GT(t4->Generation(), generation);
    else
        EXPECT_EQ(t4->Generation(), generation);
}

TEST_P(QueueThreadTest, AStopIsNeverLostAtAWait) {
    // Idle (nothing requested) and paused, stopped at each of the first waits.
    for (bool paused : {false, true}) {
        Control().PauseAllThreads = paused;
        for (int nth = 1; nth <= 3; ++nth)
            for (int run = 0; run < 10; ++run)
                ASSERT_TRUE(
                    test::EndsWhenStoppedAtWait([&] { return std::make_unique<TQueue>(options); }, Control(), nth))
                    << (paused ? "paused" : "idle") << ", run " << run;
    }
    Control().PauseAllThreads = false;
}

INSTANTIATE_TEST_SUITE_P(Engines, QueueThreadTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

// The embedded database's own locks.
class QueueThreadLockTest : public QueueThreadTest {};

// Another program holds every reader's lock of the database's shared-memory
// file, so that the thread's read of the requests ends in SQLite's "locking
// protocol" error (after SQLite's own ten seconds of tries): the database is
// locked, not damaged. The thread waits for it as for any lock, no table is
// taken for damaged, and once the lock is gone the request is taken.
TEST_P(QueueThreadLockTest, AForeignLockOnTheSharedMemoryFileIsWaitedFor) {
    Request("<locked@x>", 2);
    // Python's own lockf from a process of its own (locks belong to a
    // process): it says its id once the read marks are taken.
    const std::string shm = db->File().string() + "-shm";
    const std::string holder = std::string(test::SystemPython()) +
                               " -c 'import fcntl, os, sys, time\n"
                               "fd = os.open(sys.argv[1], os.O_RDWR)\n"
                               "fcntl.lockf(fd, fcntl.LOCK_EX, 5, 123)\n"
                               "print(os.getpid(), flush=True)\n"
                               "time.sleep(600)' '" +
                               shm + "'";
    FILE* held = ::popen(holder.c_str(), "r");
    ASSERT_NE(held, nullptr);
    char pid[32] = {};
    const bool locked = std::fgets(pid, sizeof pid, held) != nullptr && std::atoi(pid) > 0;
    auto release = [&] {
        if (locked)
            ::kill(std::atoi(pid), SIGKILL);
        ::pclose(held);
    };
    if (!locked) {
        release();
        FAIL() << "no lock on " << shm;
    }
    Start();
    const bool waited = WaitUntil([] { return Control().DatabaseOutage.load(); }, 40s);
    release();
    EXPECT_TRUE(waited);
    EXPECT_NE(Control().QueueStatus.Get(), "STOPPED");
    // The maintenance thread finds the database free again.
    EndDatabaseOutage(Control());
    ASSERT_TRUE(Idle(20s));
    EXPECT_EQ(Waiting(), 2);
    EXPECT_EQ(Control().QueueStatus.Get(), "RUNNING");
    for (const auto& e : reports->Errors())
        EXPECT_EQ(e.Description.find("corruption"), std::string::npos) << e.Description;
    EXPECT_EQ(Control().DBMaintRequests.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, QueueThreadLockTest, ::testing::Values(Engine::ADS), EngineName);

}  // namespace
}  // namespace cvp
