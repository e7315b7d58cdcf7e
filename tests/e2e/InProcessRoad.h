// The program's main window run in the test's own process (offscreen), with
// the program's own registrations, on a road's data folder: a private home,
// runtime and data folder, the Qt bridge, and a prompter that gives every
// question its default answer (the update check put off; other answers by
// instruction).
#pragma once
#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RoadHarness.h"
#include "SystemInput.h"
#include "WindowRoadViews.h"
#include "app/ProgramOptions.h"
#include "core/base/UiBridge.h"
#include "messages/ui/FrmMessages.h"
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

    // Starts the program with its main window active, as after a click on
    // it: keys and the focus go to it.
    void StartActive(std::vector<std::string> extra = {}) {
        ASSERT_NO_FATAL_FAILURE(Start(std::move(extra)));
        Activate();
    }
    // A group of `articles` texts in the workgroup `workgroup` (the group's
    // name starts with `prefix`), its headers fetched by the program's
    // unattended run; their ids in wg and ng.
    void PrepareGroup(const std::string& workgroup, const std::string& prefix, int articles) {
        const std::string group = inn.NewGroup(prefix);
        ASSERT_TRUE(inn.Feed(group, articles));
        ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
        AddInnServer(1);
        ASSERT_EQ(Run("groups", {"-autoquitwhenidle"}, 60), 0) << Log("groups");
        wg = AddWorkgroup(workgroup, {group}, "Test INN");
        ASSERT_GT(wg, 0);
        ASSERT_EQ(Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 60), 0) << Log("headers");
        ng = std::stoi(One("select NewsgroupID from newsgroups where GroupName='" + group + "'"));
        ASSERT_EQ(Count("from wgheaders where WorkgroupID=" + std::to_string(wg)), std::to_string(articles));
    }
    // A click on a navigator node, with the window active.
    void ClickNode(QTreeWidgetItem* node) {
        ASSERT_TRUE(node);
        Activate();
        QTreeWidget* tree = window->tvNavigator;
        tree->scrollToItem(node);
        SystemClick(tree->viewport(), Qt::LeftButton, tree->visualItemRect(node).center());
    }
    // The subscription's node chosen in the navigator; the list once it
    // shows its rows. Chosen, not clicked: while the last imports finish the
    // navigator takes in their counts, and a click at the node's place may
    // meet another node (tests of the click itself use ClickNode).
    FrmMessages* OpenGroup(std::size_t rows) {
        QTreeWidgetItem* node = nullptr;
        EXPECT_TRUE(
            WaitFor([&] { return (node = FindNavigatorItem(window->tvNavigator, 2, ng, wg)) != nullptr; }, 10000));
        if (!node)
            return nullptr;
        // The window active and the navigator focused, as after a click;
        // the node chosen through its workgroup, so that the choice is news
        // even where the node was current already.
        Activate();
        window->tvNavigator->setFocus(Qt::MouseFocusReason);
        if (!(node = FindNavigatorItem(window->tvNavigator, 2, ng, wg)))
            return nullptr;
        window->tvNavigator->setCurrentItem(node->parent());
        window->tvNavigator->setCurrentItem(node);
        auto* m = qobject_cast<FrmMessages*>(window->ViewWidget(QStringLiteral("FrmMessages")));
        EXPECT_TRUE(
            m && WaitFor([&] { return m->isVisible() && ShowsLoadedGroup(m, wg, ng) && MessageRows(m).size() == rows; },
                         15000));
        return m;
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
    int wg = 0, ng = 0;  // the workgroup and group of PrepareGroup
};

}  // namespace cvp::test
