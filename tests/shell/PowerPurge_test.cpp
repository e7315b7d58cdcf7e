#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/ThreadControl.h"
#include "shell/PowerPurgeLaunch.h"

namespace cvp {
namespace {

// The thread reports 0, then 60, then 100: the bar climbs one percent per
// tick and never jumps; texts follow the thread's.
TEST(PowerPurgeClimb, ClimbsOneStepPerTickTowardsTheLatestPercent) {
    PurgeProgressClimb climb;
    int percent = 0;
    std::string text = "Please wait...";
    auto p = [&]() -> std::optional<int> { return percent; };
    auto t = [&]() -> std::optional<std::string> { return text; };

    EXPECT_FALSE(climb.Tick(p, t));  // 0 % and the first text: nothing to show
    percent = 60;
    text = "Purging headers...";
    std::vector<int> shown;
    for (int i = 0; i < 60; ++i) {
        auto s = climb.Tick(p, t);
        ASSERT_TRUE(s);
        shown.push_back(s->Percent);
        EXPECT_EQ(s->Text, "Purging headers...");
        if (i == 10)
            percent = 100;  // read only once the bar has reached 60
    }
    EXPECT_EQ(climb.Shown(), 60);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(shown[static_cast<std::size_t>(i)], i + 1);
    // At 60 the new percent is read; a new text without a new percent shows too.
    text = "Optimizing...";
    auto s = climb.Tick(p, t);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Percent, 61);
    EXPECT_EQ(s->Text, "Optimizing...");
    while (climb.Shown() < 100)
        ASSERT_TRUE(climb.Tick(p, t));
    EXPECT_FALSE(climb.Tick(p, t));
    text = "Done";
    s = climb.Tick(p, t);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Percent, 100);
}

TEST(PowerPurgeClimb, AnUnreadablePercentCountsAsDoneAndAnUnreadableTextKeepsTheLast) {
    PurgeProgressClimb climb;
    auto none = []() -> std::optional<int> { return std::nullopt; };
    auto noText = []() -> std::optional<std::string> { return std::nullopt; };
    auto s = climb.Tick(none, noText);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Percent, 1);
    EXPECT_EQ(s->Text, "Please wait...");
    // A percent beyond 100 is 100; below 0 is 0.
    PurgeProgressClimb high;
    for (int i = 0; i < 100; ++i)
        high.Tick([] { return std::optional<int>(250); }, noText);
    EXPECT_EQ(high.Shown(), 100);
    PurgeProgressClimb low;
    EXPECT_FALSE(low.Tick([] { return std::optional<int>(-5); }, noText));
    EXPECT_EQ(low.Shown(), 0);
}

TEST(PowerPurgeLaunch, ResumesUnlessShuttingDownAndRefusesInnoDB) {
    ThreadControl c;
    c.PauseAllThreads = true;
    EXPECT_TRUE(ResumeAfterPurge(c));
    EXPECT_FALSE(c.PauseAllThreads);
    for (Event* e : {&c.ResumeEvent, &c.DeleteEvent, &c.HeaderParserEvent, &c.QueueEvent, &c.CleanupEvent,
                     &c.AutoSaveEvent})
        EXPECT_TRUE(e->IsSet());
    EXPECT_FALSE(c.ThreadManagerEvent.IsSet());

    ThreadControl down;
    down.PauseAllThreads = true;
    down.ShuttingDown = true;
    EXPECT_FALSE(ResumeAfterPurge(down));
    EXPECT_TRUE(down.PauseAllThreads);
    EXPECT_FALSE(down.ResumeEvent.IsSet());

    EXPECT_TRUE(PowerPurgeRefused(Engine::MySQL, true));
    EXPECT_FALSE(PowerPurgeRefused(Engine::MySQL, false));
    EXPECT_FALSE(PowerPurgeRefused(Engine::ADS, true));
}

}  // namespace
}  // namespace cvp
