/*
 * Drives the quit-when-idle decisions with a hand-set clock and hand-made poll inputs, so no test
 * here waits for real time. The clock is a lambda over the fixture's now: a test moves time by
 * changing that field, and each Poll is one round that builds on the rounds before it. The
 * readiness latch and the shutdown countdown keep their own state and are tested without the
 * fixture.
 */
#include "shell/QuitWhenIdle.h"

#include <gtest/gtest.h>

namespace cvp {
namespace {

// Times are counted in days, so a minute is 1/1440 and eight hours are 8.0 / 24.
constexpr double kMinute = 1.0 / (24 * 60);

struct QuitWhenIdleTest : ::testing::Test {
    TDateTime now = 46000.5;  // a fixed noon
    // Must stay below now: members are initialised in the order they are declared, and the clock
    // reads now through this.
    QuitWhenIdleLogic logic{[this] { return now; }};
    using In = QuitWhenIdleLogic::PollInput;
    using R = QuitWhenIdleLogic::PollResult;
    static In Jobs(long long n, bool threadsIdle = true) {
        In in;
        in.JobsRemaining = n;
        in.ParserIdle = threadsIdle;
        in.AutoSaveIdle = threadsIdle;
        return in;
    }
};

TEST_F(QuitWhenIdleTest, EmptyQueueQuitsAtTheThirdCountInARow) {
    EXPECT_EQ(logic.Poll(Jobs(0)), R::Wait);
    EXPECT_EQ(logic.Poll(Jobs(0)), R::Wait);
    EXPECT_EQ(logic.Poll(Jobs(0)), R::Quit);
}

TEST_F(QuitWhenIdleTest, AJobBetweenCountsStartsOver) {
    logic.Poll(Jobs(0));
    logic.Poll(Jobs(0));
    EXPECT_EQ(logic.Poll(Jobs(3)), R::Wait);
    EXPECT_EQ(logic.IdlePolls(), 0);
    logic.Poll(Jobs(0));
    logic.Poll(Jobs(0));
    EXPECT_EQ(logic.Poll(Jobs(0)), R::Quit);
}

// The busy rounds still count as empty ones: after five of them the first round with idle threads
// quits at once, without three more.
TEST_F(QuitWhenIdleTest, BusyParserKeepsWaitingOnAnEmptyQueue) {
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(logic.Poll(Jobs(0, false)), R::Wait);
    EXPECT_EQ(logic.Poll(Jobs(0, true)), R::Quit);
}

TEST_F(QuitWhenIdleTest, FailedCountKeepsWaitingAndRetries) {
    // An input left at its defaults stands for a count that failed.
    In failed;
    EXPECT_EQ(logic.Poll(failed), R::CountFailed);
    logic.Poll(Jobs(0));
    logic.Poll(Jobs(0));
    EXPECT_EQ(logic.Poll(Jobs(0)), R::Quit);
}

TEST_F(QuitWhenIdleTest, CleanupRetriesEndTheWait) {
    In in = Jobs(10);
    in.CleanupCycles = 4;
    EXPECT_EQ(logic.Poll(in), R::Wait);
    in.CleanupCycles = 5;
    EXPECT_EQ(logic.Poll(in), R::Quit);
}

TEST_F(QuitWhenIdleTest, UntilWaitsForTheTimeAndIdleThreadsOnly) {
    EXPECT_NEAR(logic.Target(), now + 8.0 / 24, 1e-9);
    logic.SelectOption(QuitWhenIdleLogic::Option::Until);
    EXPECT_EQ(logic.Message(), "Waiting for scheduled shutdown time...");
    EXPECT_EQ(logic.Poll(Jobs(0)), R::Wait);
    EXPECT_EQ(logic.Poll(Jobs(0)), R::Wait);
    EXPECT_EQ(logic.Poll(Jobs(0)), R::Wait);  // the queue does not count
    // One minute past the default target of eight hours, so that rounding in the sum cannot leave
    // the clock just short of it.
    now += 8.0 / 24 + kMinute;
    EXPECT_EQ(logic.Poll(Jobs(5, false)), R::Wait);
    EXPECT_EQ(logic.Poll(Jobs(5, true)), R::Quit);
}

TEST_F(QuitWhenIdleTest, QueueIdleOrTimeEndsAtWhicheverComesFirst) {
    logic.SelectOption(QuitWhenIdleLogic::Option::QueueIdleOr);
    EXPECT_EQ(logic.Message(), "Awaiting idle status or scheduled time...");
    EXPECT_EQ(logic.Poll(Jobs(7)), R::Wait);
    // The seven jobs never run out, so it is the time, nine hours on against a target of eight,
    // that ends the wait.
    now += 9.0 / 24;
    EXPECT_EQ(logic.Poll(Jobs(7)), R::Quit);
}

TEST_F(QuitWhenIdleTest, PastTimeMovesToOneHourAhead) {
    logic.SetTarget(now - kMinute);
    logic.SelectOption(QuitWhenIdleLogic::Option::Until);
    EXPECT_NEAR(logic.Target(), now + 1.0 / 24, 1e-9);
    logic.SelectOption(QuitWhenIdleLogic::Option::QueueIdle);
    EXPECT_EQ(logic.Message(), "Awaiting idle status to shutdown...");
    EXPECT_EQ(QuitWhenIdleLogic::StatusText(12), "12 jobs remaining");
}

TEST(AutoQuitReadinessTest, FiresOnceWhenBothReported) {
    AutoQuitReadiness r;
    EXPECT_FALSE(r.ReportQueueReady());
    EXPECT_FALSE(r.ReportQueueReady());
    // Only the report that completes the pair returns true; repeats from either side return false,
    // so the quit is started once.
    EXPECT_TRUE(r.ReportManagerReady());
    EXPECT_FALSE(r.ReportManagerReady());
    EXPECT_FALSE(r.ReportQueueReady());
    EXPECT_TRUE(r.Fired());
}

TEST(ShutdownCountdownTest, EndsWhenThreadsAreGoneOrAfter58Ticks) {
    ShutdownCountdown quick;
    auto t = quick.OnTick(false);
    EXPECT_EQ(t.Label, "57 sec");
    EXPECT_FALSE(t.Continue);

    ShutdownCountdown stuck;
    int ticks = 0;
    for (;; ++ticks) {
        auto tick = stuck.OnTick(true);
        if (!tick.Continue) {
            EXPECT_EQ(tick.Label, "0 sec");
            break;
        }
    }
    // The break skips the last ++ticks, so ticks is 57 here. The labels run from "57 sec" down to
    // "0 sec", which makes 58 ticks.
    EXPECT_EQ(ticks + 1, 58);
}

}  // namespace
}  // namespace cvp
