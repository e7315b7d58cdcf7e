/*
 * Runs PowerPurgeExecute from start to finish against a fake purge thread, a recording progress
 * sink and a scripted prompter. The fake publishes a percent and a text, the launch turns them
 * into single steps of the bar, and the recorder's latest percent tells the fake when it may go
 * on. The fixture installs the global bridge, sink and prompter and marks the worker threads as
 * paused, so the pause wait can end. The tests cover a full purge, one during shutdown, a refused
 * engine and a pause that times out.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/Thread.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "shell/PowerPurgeLaunch.h"
#include "services/ShellThreads.h"
#include "shell/ui/PowerPurgeUi.h"
#include "services/ui/QtUiBridge.h"

namespace cvp {
namespace {

// The progress calls of the launch (the pause wait's keep-alive steps left out).
struct ProgressRecorder final : ProgressSink {
    std::vector<std::string> headers;
    std::vector<int> percents;
    std::vector<std::string> texts;
    // Atomic because the fake thread polls it while the launch is still stepping; -1 means no
    // percent has been shown yet.
    std::atomic<int> latest{-1};
    int closed = 0;
    void Show(const std::string& header, const std::string&, bool) override { headers.push_back(header); }
    bool Step(const std::string&, const std::string& message, int percent) override {
        // A negative percent carries no position, and recording it would break the climb check.
        if (percent < 0)
            return true;
        percents.push_back(percent);
        texts.push_back(message);
        latest = percent;
        return true;
    }
    void Close() override { ++closed; }
};

// Stands in for the bulk purge thread: reports 0, then 60, then 100 percent,
// each once the bar has shown the one before.
class FakePowerPurge final : public Thread, public PowerPurgeProgress {
public:
    FakePowerPurge(ThreadControl& c, ProgressRecorder& rec) : Thread("TPowerPurge"), c_(c), rec_(rec) {}
    int Percent() const override { return percent_; }
    std::string StatusText() const override { return text_.Get(); }
    // Static, so the test can read it without holding the thread object, which the factory hands
    // over to the thread set.
    static inline std::atomic<bool> sawPaused{false};

protected:
    void Execute() override {
        // Sampled first, to prove that the pause request was already up when the purge began.
        sawPaused = c_.PauseAllThreads.load();
        text_.Set("Please wait...");
        // Leaves room for many 2 ms ticks at 0 percent before the first real progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        Publish(60, "Purging headers...");
        WaitShown(60);
        Publish(100, "Optimizing...");
        WaitShown(100);
    }

private:
    void Publish(int p, const char* text) {
        // The text goes first, so a reader that sees the new percent and then fetches the text
        // finds the matching one.
        text_.Set(text);
        percent_ = p;
    }
    void WaitShown(int p) {
        // Gives up after 2000 waits of 5 ms, about ten seconds, so a stuck bar fails the test
        // instead of hanging it.
        for (int i = 0; i < 2000 && rec_.latest.load() < p; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ThreadControl& c_;
    ProgressRecorder& rec_;
    std::atomic<int> percent_{0};
    SyncString text_;
};

class PowerPurgeUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUiBridge(std::make_shared<QtUiBridge>());
        SetProgressSink(recorder);
        SetPrompter(prompter);
        // No real workers run here to report that they paused, so their statuses are set
        // beforehand; otherwise the launch would wait until its timeout.
        for (SyncString* s : {&c.QueueStatus, &c.CleanupStatus, &c.DeleteStatus, &c.HeaderParserStatus})
            s->Set(kStatusPaused);
        // Builds a new fake for each purge, since one test runs two.
        threads.SetFactory(ThreadKind::PowerPurge,
                           [this](const ThreadHooks&) { return std::make_unique<FakePowerPurge>(c, *recorder); });
        env.Control = &c;
        env.Threads = &threads;
        env.TickMs = 2;
        env.SetTrashImage = [this](int image) { images.push_back(image); };
    }
    void TearDown() override {
        // These are process-wide, so they are cleared to keep this fixture's objects out of later
        // tests.
        SetProgressSink(nullptr);
        SetPrompter(nullptr);
        SetUiBridge(nullptr);
    }
    // Declared before the thread set, which is constructed from it and must be destroyed first.
    ThreadControl c;
    ThreadSet threads{c};
    std::shared_ptr<ProgressRecorder> recorder = std::make_shared<ProgressRecorder>();
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    PowerPurgeEnv env;
    std::vector<int> images;

    // Each step shows the percent before or one more (a new text alone
    // keeps it), from 1 up to 100: the bar never jumps.
    void ExpectClimb() {
        const auto& p = recorder->percents;
        ASSERT_FALSE(p.empty());
        int last = 0, distinct = 0;
        for (int v : p) {
            // 59, 59, 60 passes, while 59, 61 or 60, 59 fails.
            EXPECT_TRUE(v == last || v == last + 1) << last << " -> " << v;
            distinct += v == last + 1 ? 1 : 0;
            last = v;
        }
        EXPECT_EQ(last, 100);
        EXPECT_EQ(distinct, 100);
    }
};

TEST_F(PowerPurgeUiTest, PausesClimbsOneStepPerTickAndResumes) {
    // Being static, the flag would otherwise keep its value from an earlier purge.
    FakePowerPurge::sawPaused = false;
    ASSERT_TRUE(PowerPurgeExecute(env));
    EXPECT_TRUE(FakePowerPurge::sawPaused.load());
    EXPECT_FALSE(c.PowerPurgeRunning);
    ASSERT_EQ(recorder->headers.back(), "Purging database...");
    ExpectClimb();
    EXPECT_NE(std::find(recorder->texts.begin(), recorder->texts.end(), "Purging headers..."),
              recorder->texts.end());
    EXPECT_EQ(recorder->texts.back(), "Optimizing...");
    EXPECT_EQ(recorder->closed, 2);  // the pause wait, then the purge
    EXPECT_EQ(images, (std::vector<int>{2, 0}));
    // Resumed: the pause request is gone and the threads are woken.
    EXPECT_FALSE(c.PauseAllThreads);
    EXPECT_TRUE(c.ResumeEvent.IsSet());
    EXPECT_TRUE(c.QueueEvent.IsSet());
    EXPECT_TRUE(prompter->shown.empty());

    // A second purge runs a new thread.
    recorder->percents.clear();
    // With the old 100 left in place, the second thread's waits would return at once and it would
    // not be paced by the bar.
    recorder->latest = -1;
    ASSERT_TRUE(PowerPurgeExecute(env));
    ExpectClimb();
}

TEST_F(PowerPurgeUiTest, DuringShutdownTheThreadsStayPaused) {
    // The purge still climbs to 100; shutdown changes just what follows, leaving the pause request
    // up and the resume event unset.
    c.ShuttingDown = true;
    ASSERT_TRUE(PowerPurgeExecute(env));
    ExpectClimb();
    EXPECT_TRUE(c.PauseAllThreads);
    EXPECT_FALSE(c.ResumeEvent.IsSet());
}

// The refusal comes before any side effect: one message, but no pause request, thread or progress
// window.
TEST_F(PowerPurgeUiTest, InnoDBIsRefusedWithoutPausing) {
    env.DatabaseEngine = Engine::MySQL;
    env.UseInnoDB = true;
    EXPECT_FALSE(PowerPurgeExecute(env));
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Cannot execute a PowerPurge...");
    EXPECT_EQ(prompter->shown[0].content, "PowerPurge is not supported when using MySQL InnoDB tables.");
    EXPECT_EQ(prompter->shown[0].icon, TaskIcon::Information);
    EXPECT_FALSE(c.PauseAllThreads);
    EXPECT_FALSE(threads.Get(ThreadKind::PowerPurge));
    EXPECT_TRUE(recorder->headers.empty());
}

TEST_F(PowerPurgeUiTest, ThreadsThatDoNotPauseLeaveNothingHeld) {
    // One worker still running out of the four is enough to fail the pause wait, which is cut to
    // 100 ms here.
    c.QueueStatus.Set(kStatusRunning);
    env.PauseTimeoutMs = 100;
    EXPECT_FALSE(PowerPurgeExecute(env));
    EXPECT_FALSE(threads.Get(ThreadKind::PowerPurge));
    // The failed launch must take back its own pause request and wake the workers, or those that
    // did pause would stay stopped.
    EXPECT_FALSE(c.PauseAllThreads);
    EXPECT_TRUE(c.ResumeEvent.IsSet());
    EXPECT_FALSE(c.PowerPurgeRunning);
}

}  // namespace
}  // namespace cvp
