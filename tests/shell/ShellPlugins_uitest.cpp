// The main window as the subsystems see it: views and commands plugged in
// from outside, start-up hooks, the step of a thread that ended, and the
// start-up services that are not there.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/DateTime.h"
#include "core/base/Event.h"
#include "core/base/Prompter.h"
#include "core/base/Thread.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "services/Folders.h"
#include "services/ShellThreads.h"
#include "services/ui/QtUiBridge.h"
#include "shell/DemoSubsystemUi.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmErrorLog.h"
#include "shell/ui/FrmMain.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::MapIni;
using test::TempDir;
using test::WaitFor;

// The least a start-up needs: a database that connects, reads and is current.
ShellOptions Minimal(const TempDir& dir, std::shared_ptr<MapIni> ini) {
    ShellOptions o;
    o.Args = {"-ini:" + (dir / "data").string()};
    o.Ini = std::move(ini);
    o.Services.Data.Connect = [] { return true; };
    o.Services.Data.CheckReadable = [] { return 0; };
    o.Services.Data.Upgrade = [] { return true; };
    return o;
}

struct ShellFixture : ::testing::Test {
    void SetUp() override {
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        SetUiBridge(std::make_shared<QtUiBridge>());
        ini = std::make_shared<MapIni>();
        ini->values["Updates/LastCheck"] = DateTimeToText(Now());  // no update question in the way
    }
    void TearDown() override {
        SetPrompter(nullptr);
        SetUiBridge(nullptr);
    }
    QString EventLog(FrmMain& w) { return w.NoticesPane()->edtEventLog->toPlainText(); }
    QString ErrorLog(FrmMain& w) { return w.ErrorLogPane()->edtErrorLog->toPlainText(); }
    TempDir dir;
    std::shared_ptr<ScriptedPrompter> prompter;
    std::shared_ptr<MapIni> ini;
};

TEST_F(ShellFixture, ASubsystemPlugsInViewsCommandsAndAStartupHook) {
    test::DemoState state;
    ShellOptions o = Minimal(dir, ini);
    test::RegisterDemoUi(o.Registry, state);
    FrmMain w(std::move(o));
    // Commands without a handler are disabled from the start; the window's
    // own are not.
    ASSERT_TRUE(w.CommandAction(QStringLiteral("mnuSettings")));
    EXPECT_FALSE(w.CommandAction(QStringLiteral("mnuSettings"))->isEnabled());
    EXPECT_TRUE(w.CommandAction(QStringLiteral("mnuExit"))->isEnabled());
    EXPECT_TRUE(w.CommandAction(QStringLiteral("mnuOutbox"))->isEnabled());
    w.show();
    ASSERT_TRUE(WaitFor([&] { return w.StartupComplete(); }));

    // The registered view took the place of the placeholder; the unknown
    // form name got a dock of its own.
    ASSERT_TRUE(w.ViewWidget(QStringLiteral("FrmQueue")));
    EXPECT_EQ(w.ViewWidget(QStringLiteral("FrmQueue"))->objectName(), QStringLiteral("DemoQueueView"));
    EXPECT_EQ(w.ViewWidget(QStringLiteral("FrmServers"))->objectName(), QStringLiteral("FrmServers"));
    ASSERT_TRUE(w.View(QStringLiteral("FrmDemo")));
    EXPECT_EQ(w.View(QStringLiteral("FrmDemo"))->windowTitle(), QStringLiteral("Demo"));
    EXPECT_EQ(w.ViewWidget(QStringLiteral("FrmDemo"))->objectName(), QStringLiteral("DemoView"));
    EXPECT_EQ(state.hookRuns, 1);
    EXPECT_TRUE(state.hookSawViews);

    // Showing the view focuses its control and updates its buttons.
    const int before = state.updates;
    w.ShowForm(QStringLiteral("FrmQueue"));
    EXPECT_EQ(state.updates, before + 1);
    ASSERT_TRUE(w.focusWidget());
    EXPECT_EQ(w.focusWidget()->objectName(), QStringLiteral("tvQueue"));
    w.ShowForm(QStringLiteral("FrmErrorLog"));
    EXPECT_EQ(w.focusWidget(), w.ErrorLogPane()->edtErrorLog);

    // Commands by name: the listed one, and one in a menu of its own.
    w.CommandAction(QStringLiteral("mnuOutbox"))->trigger();
    EXPECT_EQ(state.outboxRuns, 1);
    QAction* demo = w.CommandAction(QStringLiteral("mnuDemoCommand"));
    ASSERT_TRUE(demo);
    EXPECT_EQ(demo->text(), QStringLiteral("Run the &Demo"));
    EXPECT_EQ(demo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    QStringList menus;
    for (QAction* m : w.menuBar()->actions())
        menus << m->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&View", "&Tools", "&Demo", "&Help"}));
    demo->trigger();
    EXPECT_EQ(state.demoRuns, 1);
    state.demoEnabled = false;
    w.UpdateCommands();
    EXPECT_FALSE(demo->isEnabled());
    EXPECT_TRUE(w.CommandAction(QStringLiteral("mnuOutbox"))->isEnabled());
    // The View menu lists the new view too.
    bool listed = false;
    for (QAction* a : w.menuBar()->actions()[2]->menu()->actions())
        listed = listed || a->objectName() == QStringLiteral("mnuShowFrmDemo");
    EXPECT_TRUE(listed);
}

TEST_F(ShellFixture, AThreadThatEndsOnItsOwnNamesItsLastStep) {
    struct Manager : Thread {
        Manager() : Thread("TThreadManager") {}
        void Execute() override {
            SetStepTrace("Startup");
            SetStepTrace("CheckThreads");
        }
    };
    ShellOptions o = Minimal(dir, ini);
    o.Threads[ThreadKind::ThreadManager] = [](const ThreadHooks&) { return std::make_unique<Manager>(); };
    FrmMain w(std::move(o));
    w.show();
    ASSERT_TRUE(WaitFor([&] { return w.StartupComplete(); }));
    ASSERT_TRUE(WaitFor([&] { return ErrorLog(w).contains(QStringLiteral("Module: ThreadManager")); }));
    EXPECT_TRUE(ErrorLog(w).contains(QStringLiteral("Abnormal thread shutdown...\n\n Error:CheckThreads")))
        << ErrorLog(w).toStdString();
}

// A thread that ends on its own leaves its work undone: an unattended run
// counts it for its exit status. A scheduler that -offline ends has none.
// A queue thread that has ended counts as ready: the unattended run then
// quits, and its wait for idle (a dialog with a loop of its own) may open
// before the log line is seen; the shell's count says there is nothing
// left, so the wait ends and the row waits for the run's end.
TEST_F(ShellFixture, AThreadThatEndsOnItsOwnCountsForAnUnattendedRun) {
    struct Ended : Thread {
        explicit Ended(const char* name) : Thread(name) {}
        void Execute() override {}
    };
    // A queue thread that never reports ready: the unattended run does not
    // start its quit meanwhile.
    struct Busy : Thread {
        Busy() : Thread("TQueue") {}
        void Execute() override { WaitOn(never, -1); }
        Event never;
    };
    struct Case {
        std::vector<std::string> switches;
        ThreadKind kind;
        const char* name;
        const char* logged;
        int counted;
        bool quits;  // the run ends by itself
    } cases[] = {
        {{}, ThreadKind::Queue, "TQueue", "Abnormal shutdown", 0, false},
        {{"-autoquitwhenidle"}, ThreadKind::Queue, "TQueue", "Abnormal shutdown", 1, true},
        {{"-autoquitwhenidle", "-offline"},
         ThreadKind::ThreadManager,
         "TThreadManager",
         "Running with -offline startup parameter",
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(c.switches.empty() ? "" : " " + c.switches.front()));
        Control().RunFailures = 0;
        ShellOptions o = Minimal(dir, ini);
        for (const auto& sw : c.switches)
            o.Args.push_back(sw);
        if (c.kind != ThreadKind::Queue)
            o.Threads[ThreadKind::Queue] = [](const ThreadHooks&) { return std::make_unique<Busy>(); };
        o.Threads[c.kind] = [name = c.name](const ThreadHooks&) { return std::make_unique<Ended>(name); };
        if (c.quits)
            o.Services.Queue.CountWaitingJobs = [] { return std::optional<long long>(0); };
        FrmMain w(std::move(o));
        w.show();
        // The logs themselves: an unattended run shows no Error Log pane.
        const auto logged = [&] {
            for (const std::string& line : w.Logs()->ErrorLines())
                if (line.find(c.logged) != std::string::npos)
                    return true;
            return false;
        };
        ASSERT_TRUE(WaitFor(logged)) << ::testing::PrintToString(w.Logs()->ErrorLines());
        EXPECT_EQ(Control().RunFailures.load(), c.counted);
        if (c.quits) {
            EXPECT_TRUE(WaitFor([&] { return w.RunEnded(); }));
        }
    }
    Control().RunFailures = 0;
}

TEST_F(ShellFixture, TheRepairIsOfferedOnlyWhenOneCanRun) {
    fs::create_directories(dir / "data");
    WriteCrashMarker(dir / "data", "2026-01-01 10:00:00");
    int repairs = 0;
    {
        ShellOptions o = Minimal(dir, ini);
        o.Services.Data.Repair = [&] { ++repairs; };
        prompter->answers.push_back({100, 0, false});  // "&Yes"
        FrmMain w(std::move(o));
        w.show();
        ASSERT_TRUE(WaitFor([&] { return w.StartupComplete(); }));
        ASSERT_EQ(prompter->shown.size(), 1u);
        EXPECT_EQ(prompter->shown[0].id, "Startup.Repair");
        EXPECT_EQ(repairs, 1);
    }
    // No repair service: no question whose Yes would do nothing; the
    // abnormal end is noted instead.
    prompter->shown.clear();
    ASSERT_TRUE(fs::exists(dir / "data" / "init.dat"));
    FrmMain w(Minimal(dir, ini));
    w.show();
    ASSERT_TRUE(WaitFor([&] { return w.StartupComplete(); }));
    EXPECT_TRUE(prompter->shown.empty());
    EXPECT_TRUE(EventLog(w).contains(QStringLiteral("The last run was terminated abnormally")));
}

TEST_F(ShellFixture, ServicesThatAreNotThereAreSaid) {
    ShellOptions o = Minimal(dir, ini);
    o.Args.push_back("-autostart");
    o.Args.push_back("-getnewheaders");
    o.Args.push_back((dir / "missing.nzb").string());
    o.EntryReports.push_back({"Main", "Single instance", "No private runtime folder", "detail"});
    FrmMain w(std::move(o));
    w.show();
    ASSERT_TRUE(WaitFor([&] { return w.StartupComplete(); }));
    const QString events = EventLog(w);
    EXPECT_TRUE(events.contains(QStringLiteral("-autostart: there is no download queue to start"))) << events.toStdString();
    EXPECT_TRUE(events.contains(QStringLiteral("-getnewheaders: there are no header requests")));
    EXPECT_TRUE(events.contains(QStringLiteral("Settings: the defaults are used")));
    EXPECT_TRUE(ErrorLog(w).contains(QStringLiteral("No private runtime folder")));
    // The missing NZB file is told and dropped.
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "NZB file not found");
    EXPECT_NE(prompter->shown[0].content.find("missing.nzb"), std::string::npos);
    EXPECT_EQ(w.StartupNZBFile, "");
    EXPECT_EQ(w.View(QStringLiteral("FrmServers"))->isVisible(), true);
}

TEST(MainWindowStartTest, NoDatabaseServiceEndsTheStartWithAMessage) {
    TempDir dir;
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    SetUiBridge(std::make_shared<QtUiBridge>());
    ShellOptions o;
    o.Args = {"-ini:" + (dir / "data").string()};
    o.Ini = std::make_shared<MapIni>();
    o.Services.Data.Connect = [] { return true; };  // but no readability check and no upgrade
    {
        FrmMain w(std::move(o));
        w.show();
        ASSERT_TRUE(WaitFor([&] { return w.ExitCode() == 1; }));
        ASSERT_EQ(prompter->shown.size(), 1u);
        EXPECT_EQ(prompter->shown[0].instruction, "Unable to open the database");
        EXPECT_FALSE(w.StartupComplete());
    }
    SetPrompter(nullptr);
    SetUiBridge(nullptr);
}

}  // namespace
}  // namespace cvp
