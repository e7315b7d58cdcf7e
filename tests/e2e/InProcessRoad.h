// The program's main window run in the test's own process (offscreen), with
// the program's own registrations, on a road's data folder: a private home,
// runtime and data folder, the Qt bridge, and a prompter that gives every
// question its default answer (the update check put off; other answers by
// instruction).
#pragma once
#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RoadHarness.h"
#include "app/ProgramOptions.h"
#include "core/base/UiBridge.h"
#include "services/ui/QtUiBridge.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmMain.h"

namespace cvp::test {

class InProcessRoad : public RoadHarness {
protected:
    void SetUp() override {
        RoadHarness::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        UsePrivateHome();
        bridge = std::make_shared<QtUiBridge>();
        SetUiBridge(bridge);
    }
    void TearDown() override {
        window.reset();
        ClearPendingExit();
        SetUiBridge(nullptr);
        RoadHarness::TearDown();
    }
    // The program's exit asks the application to quit outside its loop; a
    // short run of the loop clears that for the next window or test.
    static void ClearPendingExit() {
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    // Ends the program as a scheduled exit does and waits for its threads;
    // the window is gone afterwards (a later Start opens the next one).
    void Quit() {
        window->QuitWithoutAsking();
        ASSERT_TRUE(WaitFor([&] { return window->Threads().AllEnded(); }, 30000)) << ErrorLog();
        QTest::qWait(50);
        window.reset();
        ClearPendingExit();
    }
    // Starts the main window on the data folder with these switches.
    void Start(std::vector<std::string> extra = {}) {
        SetPrompter(prompter);
        std::vector<std::string> args{"-ini:" + data.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        window = std::make_unique<FrmMain>(BuildShellOptions(args, ParseCommandLine(args), true));
        window->resize(1100, 700);
        window->show();
        ASSERT_TRUE(WaitFor([&] { return window->StartupComplete(); }, 30000)) << ErrorLog();
    }
    // The main window active again, as a window manager makes the window a
    // click goes to (offscreen, a window that came and went keeps it).
    void Activate() {
        window->activateWindow();
        EXPECT_TRUE(WaitFor([&] { return window->isActiveWindow(); }, 5000));
    }

    class LaterPrompter final : public Prompter {
    public:
        std::vector<std::string> shown;
        std::map<std::string, int> answers;  // by instruction
        std::map<std::string, int> radios;   // the radio button chosen, by instruction
        TaskAnswer Show(const TaskDialog& d) override {
            shown.push_back(d.instruction);
            TaskAnswer a = DefaultAnswer(d);
            if (d.instruction == "Would you like to check for updates to Corvane Pro now?")
                a.result = 101;
            if (auto it = answers.find(d.instruction); it != answers.end())
                a.result = it->second;
            if (auto it = radios.find(d.instruction); it != radios.end())
                a.radio = it->second;
            return a;
        }
    };
    std::shared_ptr<LaterPrompter> prompter = std::make_shared<LaterPrompter>();
    std::shared_ptr<QtUiBridge> bridge;
    std::unique_ptr<FrmMain> window;
};

}  // namespace cvp::test
