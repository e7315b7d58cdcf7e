// The shared progress window's bookkeeping: work that starts while another's
// window processes events is nested in it and gives the window back.
#include "core/base/Progress.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cvp {
namespace {

// Writes down what the window was asked to do; a step runs what the event
// processing inside it would run.
struct RecordingSink final : ProgressSink {
    std::vector<std::string> calls;
    std::function<void()> duringStep;
    void Show(const std::string& h, const std::string& m, bool c) override {
        calls.push_back("show " + h + " | " + m + (c ? " | cancel" : ""));
    }
    bool Step(const std::string& h, const std::string& m, int p) override {
        calls.push_back("step " + h + " | " + m + " | " + std::to_string(p));
        if (auto run = std::exchange(duringStep, nullptr))
            run();
        return true;
    }
    void Close() override { calls.push_back("close"); }
    void Reshow(const std::string& h, const std::string& m, bool c, int p) override {
        calls.push_back("reshow " + h + " | " + m + (c ? " | cancel" : "") + " | " + std::to_string(p));
    }
};

struct ProgressTest : ::testing::Test {
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    void SetUp() override { SetProgressSink(sink); }
    void TearDown() override {
        CloseProgress();
        SetProgressSink(nullptr);
    }
};

TEST_F(ProgressTest, WorkStartedInsideAStepKeepsTheOuterWindow) {
    ShowProgress("Importing mbox...", "Please wait...", true);
    StepProgress("*", "message 10", 5);
    bool openInside = false;
    sink->duringStep = [&] {
        ShowProgress("Import Message-ID (NZB) File", "Importing...", false);
        StepProgress("*", "Importing a.nzb...", 0);
        CloseProgress();
        openInside = ProgressWindowOpen();
    };
    StepProgress("*", "message 11", 6);
    EXPECT_TRUE(openInside);  // the outer work still runs under its window
    EXPECT_TRUE(ProgressWindowOpen());
    StepProgress("*", "message 12", 7);
    CloseProgress();
    EXPECT_FALSE(ProgressWindowOpen());
    EXPECT_EQ(sink->calls, (std::vector<std::string>{
                               "show Importing mbox... | Please wait... | cancel",
                               "step * | message 10 | 5",
                               "step * | message 11 | 6",
                               "reshow Import Message-ID (NZB) File | Importing... | -1",
                               "step * | Importing a.nzb... | 0",
                               // the outer's texts, Cancel and bar come back
                               "reshow Importing mbox... | message 11 | cancel | 6",
                               "step * | message 12 | 7",
                               "close",
                           }));
}

TEST_F(ProgressTest, ASecondShowOfTheSameWorkAndASurplusCloseChangeNothing) {
    // Not nested: the same level shows again (the window stays as it is)
    // and one close ends it, as before.
    ShowProgress("One", "a", true);
    ShowProgress("Two", "b", false);
    CloseProgress();
    EXPECT_FALSE(ProgressWindowOpen());
    CloseProgress();  // nothing open
    EXPECT_FALSE(ProgressWindowOpen());
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"show One | a | cancel", "show Two | b", "close", "close"}));
}

TEST_F(ProgressTest, NestedWorkThatNeverClosedEndsWithTheOuter) {
    ShowProgress("Outer", "x", true);
    sink->duringStep = [] { ShowProgress("Inner", "y", false); };
    StepProgress("*", "*", 1);
    EXPECT_TRUE(ProgressWindowOpen());
    CloseProgress();
    EXPECT_FALSE(ProgressWindowOpen());
    EXPECT_EQ(sink->calls.back(), "close");
    // A fresh start afterwards shows a window of its own.
    ShowProgress("Next", "z", false);
    EXPECT_EQ(sink->calls.back(), "show Next | z");
}

}  // namespace
}  // namespace cvp
