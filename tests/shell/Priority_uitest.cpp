#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "services/ThreadTermination.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmMain.h"
#include "services/ui/QtUiBridge.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

// The system refuses a raise (the EPERM of an unprivileged process, which
// this root-run test cannot meet for real): the refusal is reported, and the
// level in force and the stored one stay. The stored level is applied at
// start-up before any thread runs.
TEST(PriorityDialogTest, ARefusedLevelChangesNothingAndTheStoredOneIsAppliedBeforeTheThreads) {
    test::TempDir dir;
    ClearRunningFlags(Control());  // a main window of an earlier test may have left them
    auto prompter = std::make_shared<ScriptedPrompter>();
    prompter->answers.push_back({101, 0, false});  // the update question: later
    SetPrompter(prompter);
    SetUiBridge(std::make_shared<QtUiBridge>());
    auto ini = std::make_shared<test::MapIni>();
    ini->values["System/Priority"] = "1";
    ini->values["Updates/LastCheck"] = "99999";

    struct Call {
        int level;
        bool threadsRunning;
    };
    std::vector<Call> calls;
    ShellOptions o;
    o.Args = {"-ini:" + (dir / "data").string()};
    o.Ini = ini;
    o.Services.Data.Connect = [] { return true; };
    o.Services.Data.CheckReadable = [] { return 0; };
    o.Services.Data.Upgrade = [] { return true; };
    o.SetPriority = [&](int level) {
        calls.push_back({level, Control().ThreadManagerRunning.load() || Control().QueueThreadRunning.load()});
        return level <= 2;  // only lowering is allowed
    };
    {
        FrmMain w(o);
        w.show();
        ASSERT_TRUE(test::WaitFor([&] { return w.StartupComplete(); }));
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].level, 1);
        EXPECT_FALSE(calls[0].threadsRunning);
        EXPECT_EQ(w.SystemPriority(), 1);
        prompter->shown.clear();

        // "&High" (201) is refused.
        prompter->answers = {{kResultOK, 201, false}, {kResultOK, 0, false}};
        w.mnuSetSystemPriorityClick();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].level, 4);
        EXPECT_EQ(w.SystemPriority(), 1);
        EXPECT_EQ(ini->values["System/Priority"], "1");
        ASSERT_EQ(prompter->shown.size(), 2u);
        EXPECT_EQ(prompter->shown[0].defaultRadio, 204);  // "&Below Normal" preselected
        EXPECT_EQ(prompter->shown[0].radios.size(), 6u);
        EXPECT_EQ(prompter->shown[1].instruction, "Cannot set the system priority");

        // "&Idle" (205) is applied and stored; Cancel changes nothing.
        prompter->answers = {{kResultOK, 205, false}, {kResultCancel, 200, false}};
        w.mnuSetSystemPriorityClick();
        w.mnuSetSystemPriorityClick();
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[2].level, 0);
        EXPECT_EQ(w.SystemPriority(), 0);
        EXPECT_EQ(ini->values["System/Priority"], "0");
    }
    SetPrompter(nullptr);
    SetUiBridge(nullptr);
}

}  // namespace
}  // namespace cvp
