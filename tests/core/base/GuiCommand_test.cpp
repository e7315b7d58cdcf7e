// The one wrapper of window commands: nothing escapes it, each failure is
// reported once, and the window is reloaded.
#include "core/base/GuiCommand.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "support/BusyDatabase.h"

namespace cvp {
namespace {

struct Logged {
    std::string module, source, description, error;
};

struct GuiCommandTest : ::testing::Test {
    std::shared_ptr<ScriptedPrompter> prompts = std::make_shared<ScriptedPrompter>();
    std::vector<Logged> logged;
    void SetUp() override {
        SetPrompter(prompts);
        SetGuiCommandLog([this](const std::string& m, const std::string& s, const std::string& d,
                                const std::string& e) { logged.push_back({m, s, d, e}); });
    }
    void TearDown() override {
        SetGuiCommandLog(nullptr);
        SetPrompter(nullptr);
    }
};

TEST_F(GuiCommandTest, EveryKindOfFailureIsReportedOnceAndTheWindowReloaded) {
    test::BusyDatabase busy;
    struct Case {
        const char* name;
        std::function<void()> fn;
        std::string error;  // part of the reported text
    };
    const Case cases[] = {
        {"busy connection", [&] { busy.Write(); }, "locked"},
        {"runtime error", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
        {"logic error", [] { std::vector<int>().at(3); }, "vector"},
        {"not an exception class", [] { throw 42; }, "An unknown error occurred"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        prompts->shown.clear();
        int reloads = 0;
        EXPECT_FALSE(RunGuiCommand(c.name, c.fn, [&] { ++reloads; }));
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].source, c.name);
        EXPECT_EQ(logged[0].module, "Main");
        EXPECT_NE(logged[0].error.find(c.error), std::string::npos) << logged[0].error;
        ASSERT_EQ(prompts->shown.size(), 1u);
        EXPECT_EQ(prompts->shown[0].instruction, "The command could not be completed");
        EXPECT_NE(prompts->shown[0].content.find(logged[0].error), std::string::npos);
        EXPECT_EQ(reloads, 1);
    }
}

TEST_F(GuiCommandTest, SuccessReportsNothingAndAFailedReloadIsOnlyLogged) {
    int reloads = 0;
    EXPECT_TRUE(RunGuiCommand("ok", [] {}, [&] { ++reloads; }));
    EXPECT_TRUE(logged.empty());
    EXPECT_TRUE(prompts->shown.empty());
    EXPECT_EQ(reloads, 0);

    EXPECT_FALSE(RunGuiCommand("twice", [] { throw std::runtime_error("first"); },
                               [] { throw std::runtime_error("reload failed too"); }));
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1].description, "The window could not be reloaded");
    EXPECT_EQ(prompts->shown.size(), 1u);  // one failure, one message

    // A report of its own: its module, its texts, its log, no message.
    std::vector<std::string> own;
    GuiCommandReport r;
    r.module = "MessageView";
    r.tellUser = false;
    r.log = [&own](const std::string& m, const std::string& s, const std::string&, const std::string& e) {
        own.push_back(m + "|" + s + "|" + e);
    };
    EXPECT_FALSE(RunGuiCommand("sort", [] { throw std::runtime_error("x"); }, {}, r));
    EXPECT_EQ(own, std::vector<std::string>{"MessageView|sort|x"});
    EXPECT_EQ(prompts->shown.size(), 1u);
}

// A window's own wording: its instruction, the bare error text and, when it
// asks, the error icon; the default report keeps the information icon.
TEST_F(GuiCommandTest, AWindowsOwnWordingAndIcon) {
    const GuiCommandReport r = WindowCommandReport("Attachments", "Unable to read the profiles");
    EXPECT_FALSE(RunGuiCommand("load", [] { throw std::runtime_error("no such table"); }, {}, r));
    EXPECT_FALSE(RunGuiCommand("plain", [] { throw std::runtime_error("y"); }));
    ASSERT_EQ(prompts->shown.size(), 2u);
    EXPECT_EQ(prompts->shown[0].instruction, "Unable to read the profiles");
    EXPECT_EQ(prompts->shown[0].content, "no such table");
    EXPECT_EQ(prompts->shown[0].icon, TaskIcon::Error);
    EXPECT_EQ(prompts->shown[1].icon, TaskIcon::Information);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].module, "Attachments");
    EXPECT_EQ(logged[0].source, "load");
    EXPECT_EQ(logged[0].description, "Unable to read the profiles");
    EXPECT_EQ(logged[0].error, "no such table");
}

TEST_F(GuiCommandTest, AProgressWindowLeftOpenIsClosedAndACancelRequestEndsSteps) {
    ShowProgress("Deleting...", "", true);
    EXPECT_TRUE(ProgressWindowOpen());
    EXPECT_TRUE(StepProgress("*", "*", 10));
    RequestProgressCancel(true);
    EXPECT_FALSE(StepProgress("*", "*", 20));  // the work is asked to end
    RequestProgressCancel(false);
    EXPECT_FALSE(RunGuiCommand("delete", [] { throw std::runtime_error("gone"); }));
    EXPECT_FALSE(ProgressWindowOpen());
}

// The reports of a step inside a window's work: each says only what its
// kind says, and none closes the window's progress window.
TEST_F(GuiCommandTest, AStepsReportTellsOnlyWhatItsKindSays) {
    std::vector<std::string> own;
    std::string answered;
    bool sawException = false;
    struct Case {
        const char* name;
        GuiCommandReport report;
        std::size_t logged, shown, own;
    };
    const Case cases[] = {
        {"prompt", PromptReport("Unable to read the workgroups", TaskIcon::Warning, "Because:\r"), 0, 1, 0},
        {"log", LogReport("Queue", "Unable to write the folder history"), 1, 0, 0},
        {"log to its own sink",
         LogReport("Main", "The layouts could not be read",
                   [&](const std::string& m, const std::string& s, const std::string& d, const std::string& e) {
                       own.push_back(m + "|" + s + "|" + d + "|" + e);
                   }),
         0, 0, 1},
        {"quiet", QuietReport(), 0, 0, 0},
        {"own answer", OwnReport([&](const std::string& e) {
             answered = e;
             sawException = static_cast<bool>(std::current_exception());
         }),
         0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        prompts->shown.clear();
        own.clear();
        ShowProgress("Working...", "", true);
        int reloads = 0;
        EXPECT_FALSE(RunGuiCommand(
            c.name, [] { throw std::runtime_error("no such table"); }, [&] { ++reloads; }, c.report));
        EXPECT_TRUE(ProgressWindowOpen());
        CloseProgress();
        EXPECT_EQ(reloads, 1);
        EXPECT_EQ(logged.size(), c.logged);
        EXPECT_EQ(prompts->shown.size(), c.shown);
        EXPECT_EQ(own.size(), c.own);
    }
    ASSERT_EQ(answered, "no such table");
    EXPECT_TRUE(sawException);

    // The prompt in the window's words, with no id and the icon asked for.
    RunGuiCommand(
        "prompt", [] { throw std::runtime_error("x"); }, {},
        PromptReport("Unable to read the workgroups", TaskIcon::Warning, "Because:\r"));
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].id, "");
    EXPECT_EQ(prompts->shown[0].instruction, "Unable to read the workgroups");
    EXPECT_EQ(prompts->shown[0].content, "Because:\rx");
    EXPECT_EQ(prompts->shown[0].icon, TaskIcon::Warning);
    // The Error Log row under the step's module, source and description.
    RunGuiCommand(
        "Download to", [] { throw std::runtime_error("disk full"); }, {},
        LogReport("Queue", "Unable to write the folder history"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].module, "Queue");
    EXPECT_EQ(logged[0].source, "Download to");
    EXPECT_EQ(logged[0].description, "Unable to write the folder history");
    EXPECT_EQ(logged[0].error, "disk full");
    // An own answer that throws is the caller's to catch.
    EXPECT_THROW(RunGuiCommand(
                     "rethrow", [] { throw std::runtime_error("inner"); }, {},
                     OwnReport([](const std::string&) { throw std::logic_error("outer"); })),
                 std::logic_error);
}

}  // namespace
}  // namespace cvp
