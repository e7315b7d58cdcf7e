/*
 * Runs the main window through its whole start with stubbed services, and the shutdown dialogs on
 * their own. The start-up tests hand FrmMain callbacks that record when they are called, then turn
 * the event loop until StartupComplete. The prompter and the UI bridge are global: they are set
 * before a window is created and reset after it is destroyed. The dialog tests run real event
 * loops, in which single-shot timers change the state a dialog watches.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDockWidget>
#include <QLabel>
#include <QRadioButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <map>
#include <thread>

#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "services/ShellServices.h"
#include "services/ui/QtUiBridge.h"
#include "services/ui/TaskDialogPrompter.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmErrorLog.h"
#include "shell/ui/FrmMain.h"
#include "shell/ui/FrmShutDown.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::TempDir;

using test::MapIni;
using test::WaitFor;

TEST(MainWindowTest, StartsWithViewsThreadsAndLogs) {
    TempDir dir;
    auto prompter = std::make_shared<ScriptedPrompter>();
    // The answer must be queued before the window exists, because the question comes during
    // start-up.
    prompter->answers.push_back({101, 0, false});  // "&Remind Me Later"
    SetPrompter(prompter);
    SetUiBridge(std::make_shared<QtUiBridge>());
    auto ini = std::make_shared<MapIni>();

    // Declared before the window, since the callbacks in the options write into it for as long as
    // the window lives.
    std::vector<std::string> calls;
    ShellOptions o;
    o.Args = {"-ini:" + (dir / "data").string(), "-autostart"};
    o.Ini = ini;
    o.Services.Data.Connect = [&] { calls.push_back("DataConnect"); return true; };
    o.Services.Data.CheckReadable = [] { return 0; };
    o.Services.Data.Upgrade = [&] { calls.push_back("UpdDatabase"); return true; };
    o.Services.Settings.Load = [&] { calls.push_back("LoadSettings"); };
    o.Services.Queue.ReleaseHeldJobs = [&] { calls.push_back("ReleaseHeldJobs"); };
    o.CheckForUpdates = [] {};  // an update address is configured
    {
        FrmMain w(o);
        // The trailing slash counts: a path with it does not compare equal to one without.
        EXPECT_EQ(w.DataFolder(), dir / "data/");
        // The splash is a top-level window of its own, not a child of the main window, so it is
        // counted among the application's windows by its object name.
        auto splashes = [] {
            int n = 0;
            for (QWidget* t : QApplication::topLevelWidgets())
                n += t->objectName() == QLatin1String("FrmSplash") ? 1 : 0;
            return n;
        };
        EXPECT_EQ(splashes(), 1);  // shown from creation until the views exist
        w.show();
        ASSERT_TRUE(WaitFor([&] { return w.StartupComplete(); }));
        // The order is part of the check: connect, then upgrade, then release the held jobs, then
        // load the settings.
        EXPECT_EQ(calls, (std::vector<std::string>{"DataConnect", "UpdDatabase", "ReleaseHeldJobs", "LoadSettings"}));
        EXPECT_TRUE(fs::exists(dir / "data" / "init.dat"));
        EXPECT_EQ(splashes(), 0);

        for (const char* name : {"FrmQueue", "FrmServers", "FrmWorkgroups", "FrmMessages", "FrmErrorLog", "FrmNotices",
                                 "FrmDownloadedFiles", "FrmTrash"})
            EXPECT_TRUE(w.View(QString::fromLatin1(name))) << name;
        // The flags are one half of the check, the thread objects the other: each kind in
        // kStartOrder must also have an object in the window's thread list.
        ThreadControl& c = Control();
        EXPECT_TRUE(c.ThreadManagerRunning && c.QueueThreadRunning && c.HeaderParserRunning && c.DeleteThreadRunning &&
                    c.CleanupThreadRunning && c.AutoSaveThreadRunning);
        for (ThreadKind k : kStartOrder)
            EXPECT_TRUE(w.Threads().Get(k)) << InfoOf(k).className;

        // The update question was asked and "later" recorded.
        ASSERT_EQ(prompter->shown.size(), 1u);
        EXPECT_EQ(prompter->shown[0].instruction, "Would you like to check for updates to Corvane Pro now?");
        EXPECT_TRUE(ini->values.count("Updates/LastCheck"));

        // A thread that ends on its own is reported in the Error Log.
        w.Threads().Get(ThreadKind::Queue)->Terminate();
        ASSERT_TRUE(WaitFor([&] { return !c.QueueThreadRunning; }));
        ASSERT_TRUE(WaitFor([&] {
            return w.ErrorLogPane()->edtErrorLog->toPlainText().contains(QStringLiteral("Module: Queue"));
        }));
        EXPECT_TRUE(w.ErrorLogPane()->edtErrorLog->toPlainText().contains(QStringLiteral("Abnormal shutdown")));
        EXPECT_FALSE(w.Logs()->ErrorsSeen);

        // Threads report through the plain services, which post into the window.
        std::thread([] { cvp::LogError("Parser", "Import", "possible corruption detected", "x"); }).join();
        ASSERT_TRUE(WaitFor([&] {
            return w.ErrorLogPane()->edtErrorLog->toPlainText().contains(QStringLiteral("Module: Parser"));
        }));
        EXPECT_EQ(cvp::DataFolder(), w.DataFolder());
        ASSERT_TRUE(ProgramTempFiles());
        // The temporary files get a folder below "Temp" in the data folder, so nothing is left
        // outside the test's own directory.
        EXPECT_TRUE(IsInside(dir / "data" / "Temp", ProgramTempFiles()->Folder()));

        // Called on the window's own thread, so the line is in the pane at once and no wait is
        // needed.
        w.LogEvent("Something happened", "details");
        EXPECT_TRUE(w.NoticesPane()->edtEventLog->toPlainText().contains(QStringLiteral("Something happened")));
        w.ShowForm(QStringLiteral("FrmErrorLog"));
        w.UpdateStatusDelete("Optimizing...");
    }
    SetPrompter(nullptr);
    SetUiBridge(nullptr);
}

// The splash stays on top of everything; a question asked while it is up
// (the engine at the first start, a login, an upgrade) would sit behind it
// with its OK button out of reach. It steps aside for as long as the
// question is open and comes back after.
TEST(MainWindowTest, TheSplashStepsAsideWhileAQuestionIsAsked) {
    TempDir dir;
    // The real prompter is needed here: a scripted one would answer without opening a window, and
    // the splash would have nothing to step aside for.
    SetPrompter(std::make_shared<QtPrompter>());
    SetUiBridge(std::make_shared<QtUiBridge>());
    // The splash is looked up anew each time, because it is gone once the views exist and a kept
    // pointer would dangle.
    const auto splash = []() -> QWidget* {
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->objectName() == QLatin1String("FrmSplash"))
                return t;
        return nullptr;
    };
    std::vector<std::string> seen;
    // A missing splash is recorded as "hidden" too; the "shown" entries around each question prove
    // that it still existed.
    const auto look = [&](const char* when) {
        QWidget* s = splash();
        seen.push_back(std::string(when) + (s && s->isVisible() ? " shown" : " hidden"));
    };
    const auto ask = [&](const char* instruction) {
        // The timer is set before Show, which blocks until the dialog is closed. It fires inside
        // the dialog's own loop, notes the splash and accepts the dialog, so Show can return. The
        // captured references stay valid, as ask is still waiting.
        QTimer::singleShot(0, [&] {
            look("asking");
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(d);
            d->accept();
        });
        TaskDialog d;
        d.instruction = instruction;
        d.commonButtons = kButtonOK;
        Prompts().Show(d);
        look("after");
    };
    ShellOptions o;
    o.Args = {"-ini:" + (dir / "data").string()};
    o.Ini = std::make_shared<MapIni>();
    // Connect adds the first five entries: before, the question and after it, then the own dialog
    // and after that.
    o.Services.Data.Connect = [&] {
        look("before");
        ask("Select a database engine");
        // A window of the program's own, asked modally (the body storage, a login).
        QDialog own;
        // The dialog is the timer's context, so the call cannot run after the dialog is gone.
        QTimer::singleShot(0, &own, [&] {
            look("own dialog");
            own.accept();
        });
        own.exec();
        look("after own");
        return true;
    };
    o.Services.Data.CheckReadable = [] { return 0; };
    o.Services.Data.Upgrade = [&] {
        ask("Database upgrade");
        // Long work of the start under its progress window (an index rebuilt).
        ShowProgress("Updating the body search index...", "", true);
        // The progress window does not block, so the splash can be looked at directly between
        // opening and closing it.
        EXPECT_TRUE(ProgressWindowOpen());
        look("progress");
        CloseProgress();
        look("after progress");
        // The questions of the later start-up take their defaults.
        SetPrompter(std::make_shared<NonInteractivePrompter>());
        return true;
    };
    o.CheckForUpdates = [] {};
    {
        FrmMain w(o);
        w.show();
        ASSERT_TRUE(WaitFor([&] { return w.StartupComplete(); }));
    }
    // Nine entries, five from Connect and four from Upgrade. "hidden" stands only where a window
    // was open, and each is followed by "shown".
    EXPECT_EQ(seen, (std::vector<std::string>{"before shown", "asking hidden", "after shown", "own dialog hidden",
                                              "after own shown", "asking hidden", "after shown", "progress hidden",
                                              "after progress shown"}));
    SetPrompter(nullptr);
    SetUiBridge(nullptr);
}

// The source answers 4 once and 0 from then on. The window counts 4, 0, 0, 0 and closes at the
// third empty count, which makes four calls in all.
TEST(ShutdownDialogsTest, QuitWhenIdleClosesAfterThreeEmptyCounts) {
    int counts = 0;
    FrmQuitWhenIdle::Sources s;
    s.CountWaitingJobs = [&] { return std::optional<long long>(counts++ == 0 ? 4 : 0); };
    FrmQuitWhenIdle w(s, [] { return 46000.5; }, 20);
    EXPECT_FALSE(w.dtpOptDate->isEnabled());
    // If the window never closed by itself, this would end it as Rejected, so the test fails
    // instead of hanging.
    QTimer::singleShot(10000, &w, &QDialog::reject);  // a safety net only
    EXPECT_EQ(w.exec(), QDialog::Accepted);
    EXPECT_EQ(counts, 4);
    EXPECT_EQ(w.edtStatus->text(), QStringLiteral("0 jobs remaining"));

    // This window is never run. The click alone must switch it to the scheduled time, enabling the
    // date field that was disabled in the first window and changing the message.
    FrmQuitWhenIdle until(s, [] { return 46000.5; }, 20);
    until.rbtnOpt[2]->click();
    EXPECT_TRUE(until.dtpOptDate->isEnabled());
    EXPECT_EQ(until.lblMessage->text(), QStringLiteral("Waiting for scheduled shutdown time..."));
}

TEST(ShutdownDialogsTest, WaitWindowEndsWhenThreadsAreGone) {
    bool running = true;
    FrmShutDown w([&] { return running; });
    // The threads end between the first and the second tick of the counter: it starts at 57, one
    // full second passes, and 56 is left.
    QTimer::singleShot(1500, [&] { running = false; });
    EXPECT_EQ(w.exec(), QDialog::Accepted);
    EXPECT_FALSE(w.TimedOut);
    EXPECT_FALSE(w.ClosedByUser);
    EXPECT_EQ(w.lblCounter->text(), QStringLiteral("56 sec"));
}

TEST(ShutdownDialogsTest, WaitWindowDoesNotWaitForItsTickOnceThreadsAreGone) {
    // Threads told to end usually end within milliseconds: the window
    // closes then, not at the end of its first second.
    bool running = true;
    FrmShutDown w([&] { return running; });
    bool secondPassed = false;
    QTimer::singleShot(100, [&] { running = false; });
    // A marker just short of the first second. The threads are gone after 100 ms, so the window
    // has to notice it between two ticks and close before this fires.
    QTimer::singleShot(900, [&] { secondPassed = true; });
    QTimer::singleShot(10000, &w, &QDialog::reject);  // a safety net only
    EXPECT_EQ(w.exec(), QDialog::Accepted);
    EXPECT_FALSE(secondPassed);
    EXPECT_FALSE(w.TimedOut);
    EXPECT_FALSE(w.ClosedByUser);
    // No tick has passed, so the counter still shows its starting value.
    EXPECT_EQ(w.lblCounter->text(), QStringLiteral("57 sec"));
}

TEST(ShutdownDialogsTest, ExitOptionsStoreTheirChoice) {
    MapIni ini;
    // The stored setting and the flag below disagree on purpose: the box must come up checked, as
    // the settings say.
    ini.values["ExecOnShutdown/Purge"] = "1";
    bool purge = false;
    // Reports every power action as possible, so the choices do not depend on the machine running
    // the test, and carries none of them out.
    struct AllPower : PowerActions {
        bool CanPowerOff() override { return true; }
        bool PowerOff(std::string&) override { return true; }
        bool CanSuspend() override { return true; }
        bool Suspend() override { return true; }
        bool CanHibernate() override { return true; }
        bool Hibernate() override { return true; }
    } power;
    FrmExitOptions d(ini, purge, &power);
    EXPECT_TRUE(d.chkPurgeOnExit->isChecked());
    // The opposite of the stored value, so that the "0" read back below can only come from OK.
    d.chkPurgeOnExit->setChecked(false);
    d.chkExecOnExit->setChecked(true);  // with an empty path it turns itself off
    d.rbWhenComplete->setChecked(true);
    d.rbShutdown[2]->setChecked(true);
    // The handler is called directly and the dialog is never run; the result can still be read,
    // because accepting stores it.
    d.btnOKClick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(purge);
    EXPECT_EQ(ini.values["ExecOnShutdown/Purge"], "0");
    EXPECT_EQ(ini.values["ExecOnShutdown/Enabled"], "0");
    // Each index is the position of the chosen button in its group: the second exit option gives
    // 1, and rbShutdown[2] gives 2.
    EXPECT_EQ(d.ExitOptionIndex(), 1);
    EXPECT_EQ(d.ShutdownIndex(), 2);
}

}  // namespace
}  // namespace cvp
