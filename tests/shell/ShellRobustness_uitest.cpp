// The main window's first start without a server, its command wrapper on a
// busy database, a shutdown asked for while long work runs, and termination
// signals at the moments boxes come and go.
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>

#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "nntp/WorkerBase.h"
#include "services/ui/QtUiBridge.h"
#include "services/ui/TaskDialogPrompter.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmBWLimiter.h"
#include "shell/ui/FrmErrorLog.h"
#include "shell/ui/FrmMain.h"
#include "shell/ui/GuardedApplication.h"
#include "support/BusyDatabase.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::MapIni;
using test::TempDir;
using test::WaitFor;

// A level left open keeps the program running: after `rescueMs` the test
// closes every modal window still open itself (LeftOpen() then says so),
// after `giveUpMs` it ends the main loop.
class LevelRescue {
public:
    LevelRescue(int rescueMs, int giveUpMs) {
        rescue_.setSingleShot(true);
        QObject::connect(&rescue_, &QTimer::timeout, [this] {
            leftOpen_ = true;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible() && d->isModal())
                    d->reject();
        });
        rescue_.start(rescueMs);
        giveUp_.setSingleShot(true);
        QObject::connect(&giveUp_, &QTimer::timeout, [] { QCoreApplication::exit(3); });
        giveUp_.start(giveUpMs);
    }
    bool LeftOpen() const { return leftOpen_; }

private:
    bool leftOpen_ = false;
    QTimer rescue_;
    QTimer giveUp_;
};

struct ShellRobustnessTest : ::testing::Test {
    TempDir dir;
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    void SetUp() override {
        SetPrompter(prompter);
        SetUiBridge(std::make_shared<QtUiBridge>());
    }
    void TearDown() override {
        SetPrompter(nullptr);
        SetUiBridge(nullptr);
    }
    ShellOptions Options(std::vector<std::string> extra = {}) {
        ShellOptions o;
        o.Args = {"-ini:" + (dir / "data").string()};
        o.Args.insert(o.Args.end(), extra.begin(), extra.end());
        o.Ini = std::make_shared<MapIni>();
        o.Services.Data.Connect = [] { return true; };
        o.Services.Data.CheckReadable = [] { return 0; };
        o.Services.Data.Upgrade = [] { return true; };
        return o;
    }
};

TEST_F(ShellRobustnessTest, AFirstStartLeadsToTheNewServerDialogAndOffersNoImpossibleUpdateCheck) {
    struct Case {
        long long servers;
        bool updateCheck;  // a real update address is configured
        int dialogs;
        std::size_t questions;
    };
    const Case cases[] = {{0, false, 1, 0}, {0, true, 1, 1}, {3, true, 0, 1}, {3, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::make_pair(c.servers, c.updateCheck)));
        prompter->shown.clear();
        prompter->answers = {{101, 0, false}};  // "&Remind Me Later"
        ShellOptions o = Options();
        o.Services.Servers.CountServers = [n = c.servers]() -> std::optional<long long> { return n; };
        int dialogs = 0;
        QString viewAtDialog;
        FrmMain* shown = nullptr;
        CommandPlugin newServer;
        newServer.Name = QStringLiteral("mNewServer1");
        newServer.Handler = [&] {
            ++dialogs;
            viewAtDialog = shown ? shown->CurrentView() : QString();
        };
        o.Registry.AddCommand(newServer);
        if (c.updateCheck)
            o.CheckForUpdates = [] {};
        FrmMain w(o);
        shown = &w;
        w.show();
        ASSERT_TRUE(WaitFor([&] { return w.StartupComplete(); }));
        QTest::qWait(50);
        EXPECT_EQ(dialogs, c.dialogs);
        if (c.dialogs) {
            EXPECT_EQ(viewAtDialog, QStringLiteral("FrmServers"));
        }
        EXPECT_EQ(prompter->shown.size(), c.questions);
        // The menu offers no check that cannot be made.
        EXPECT_EQ(w.HasCommand(QStringLiteral("mnuCheckForUpdates")), c.updateCheck);
    }
}

TEST_F(ShellRobustnessTest, ACommandOnABusyDatabaseIsReportedAndTheProgramGoesOn) {
    test::BusyDatabase busy;
    ShellOptions o = Options();
    CommandPlugin save;
    save.Name = QStringLiteral("mnuSaveSomething");
    save.Handler = [&] { busy.Write(); };
    o.Registry.AddCommand(save);
    FrmMain w(o);
    w.show();
    ASSERT_TRUE(WaitFor([&] { return w.StartupComplete(); }));
    prompter->shown.clear();
    EXPECT_TRUE(w.RunCommand(QStringLiteral("mnuSaveSomething")));
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "The command could not be completed");
    EXPECT_TRUE(WaitFor([&] {
        return w.ErrorLogPane()->edtErrorLog->toPlainText().contains(QStringLiteral("mnuSaveSomething"));
    }));

    // The last resort: an exception out of an event handler is caught too.
    struct Throwing : QObject {
        bool event(QEvent*) override { throw DatabaseError(DbErrorKind::Busy, 5, "database is locked"); }
    } target;
    QEvent e(QEvent::User);
    prompter->shown.clear();
    EXPECT_FALSE(DeliverGuarded(&target, &e, [](QObject* r, QEvent* ev) { return r->event(ev); }));
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "An unexpected error occurred");
    EXPECT_NE(prompter->shown[0].content.find("database is locked"), std::string::npos);
}

TEST_F(ShellRobustnessTest, ExitDuringLongWorkWaitsForItsEndAndTheViewsSaveTheirState) {
    // The exit comes from the menu (the tray's Exit runs it), from SIGTERM
    // or from the scheduler.
    enum class By { Menu, Signal, Scheduler };
    for (const By by : {By::Menu, By::Signal, By::Scheduler}) {
        SCOPED_TRACE(by == By::Signal ? "SIGTERM" : by == By::Menu ? "Exit" : "scheduled");
        int pipeFds[2] = {-1, -1};
        ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
        ShellOptions o = Options({"-quitnow"});
        o.TerminationPipeFd = pipeFds[0];
        int saved = 0;
        bool workOpenAtSave = true;
        o.Registry.AddShutdownHook([&](ShellHost&) {
            ++saved;
            workOpenAtSave = ProgressWindowOpen();
        });
        {
            FrmMain w(o);
            w.show();
            ASSERT_TRUE(WaitFor([&] { return w.StartupComplete(); }));
            ASSERT_FALSE(w.Threads().AllEnded());

            // A long command: the exit comes while it processes events under
            // its progress window.
            ShowProgress("Deleting selected messages...", "", true);
            if (by == By::Signal)
                ASSERT_EQ(write(pipeFds[1], "T", 1), 1);
            else if (by == By::Menu)
                ASSERT_TRUE(w.RunCommand(QStringLiteral("mnuExit")));
            else
                w.QuitWithoutAsking();
            int steps = 0;
            bool cancelled = false;
            for (; steps < 50 && !cancelled; ++steps) {
                QTest::qWait(20);
                cancelled = !StepProgress("*", "*", steps);
            }
            EXPECT_TRUE(cancelled) << "the work was not told to stop";
            EXPECT_FALSE(w.Threads().AllEnded()) << "the shutdown ran under the command";
            EXPECT_EQ(saved, 0);
            CloseProgress();
            ASSERT_TRUE(WaitFor([&] { return w.Threads().AllEnded(); }, 30000));
            EXPECT_EQ(saved, 1);
            EXPECT_FALSE(workOpenAtSave);
            EXPECT_FALSE(ProgressCancelRequested());
        }
        // The exit asked the application to quit outside its loop; a short
        // run of the loop clears that before the next window's shutdown waits.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        close(pipeFds[0]);
        close(pipeFds[1]);
    }
}

TEST_F(ShellRobustnessTest, ASignalWhileTheStartWorksOnTheDatabaseIsTakenOnceThatWorkHasEnded) {
    // The start lets events through while it upgrades the database (the
    // splash repaints); the shutdown a signal asks for meanwhile must not
    // free the connection under it, and still runs once that work is done.
    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
    ShellOptions o = Options();
    o.TerminationPipeFd = pipeFds[0];
    int saved = 0, savedDuringUpgrade = -1;
    o.Registry.AddShutdownHook([&](ShellHost&) { ++saved; });
    o.Services.Data.Upgrade = [&] {
        EXPECT_EQ(write(pipeFds[1], "T", 1), 1);
        QTest::qWait(300);
        savedDuringUpgrade = saved;
        return true;
    };
    {
        FrmMain w(o);
        w.show();
        // The shutdown may come before or after the start's second stage.
        ASSERT_TRUE(WaitFor([&] { return saved > 0 && w.Threads().AllEnded(); }, 30000));
        EXPECT_EQ(savedDuringUpgrade, 0) << "the shutdown ran under the start's database work";
        EXPECT_EQ(saved, 1);
        // The start stopped after that work: no views were built for an end.
        const auto& events = w.Logs()->EventLines();
        EXPECT_NE(std::find_if(events.begin(), events.end(),
                               [](const std::string& l) { return l.find("Termination signal received") != l.npos; }),
                  events.end());
        EXPECT_EQ(w.NoticesPane(), nullptr);
        EXPECT_FALSE(w.StartupComplete());
    }
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST_F(ShellRobustnessTest, ATerminationSignalEndsEveryModalLevelAndTheShutdownRuns) {
    // Two modal dialogs, one on the other, and a popup menu on top of them:
    // SIGTERM must end all three nested loops, so that the orderly shutdown
    // runs (the views save their state, the threads end).
    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
    ShellOptions o = Options();
    o.TerminationPipeFd = pipeFds[0];
    int saved = 0;
    o.Registry.AddShutdownHook([&](ShellHost&) { ++saved; });
    bool limiterEnded = false, questionEnded = false, menuEnded = false;
    {
        FrmMain w(o);
        w.show();
        ASSERT_TRUE(WaitFor([&] { return w.StartupComplete(); }));
        TBWMeters meters;
        // The nested loops run under the wait below: a level left open would
        // keep it from ever looking at its deadline. After 15 s the test
        // closes what is still open itself, and fails.
        bool leftOpen = false;
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [&] {
            leftOpen = true;
            while (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible() && d->isModal())
                    d->reject();
        });
        rescue.start(15000);
        QTimer::singleShot(0, &w, [&] {
            FrmBWLimiter limiter(meters, false, nullptr, &w);
            QTimer::singleShot(0, &limiter, [&] {
                TaskDialog question;
                question.instruction = "Delete the selected messages?";
                question.commonButtons = kButtonYes | kButtonNo;
                QTimer::singleShot(0, [&] {
                    QMenu menu(&w);
                    menu.addAction(QStringLiteral("Mark as read"));
                    QTimer::singleShot(0, &menu, [&] { ASSERT_EQ(write(pipeFds[1], "T", 1), 1); });
                    menu.exec(w.mapToGlobal(QPoint(20, 20)));
                    menuEnded = true;
                });
                QtPrompter().Show(question);
                questionEnded = true;
            });
            limiter.exec();
            limiterEnded = true;
        });
        ASSERT_TRUE(WaitFor([&] { return w.Threads().AllEnded(); }, 30000));
        EXPECT_FALSE(leftOpen) << "the signal left a modal level open";
        EXPECT_TRUE(menuEnded && questionEnded && limiterEnded);
        EXPECT_EQ(saved, 1);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST_F(ShellRobustnessTest, AScheduledExitEndsTheOpenWindowsAndTheShutdownRuns) {
    // The scheduler's "Exit Program" while a window waits for an answer that
    // nobody gives: the About box, or a question on the About box. All of it
    // runs under the application's own loop, as in the program, so that the
    // About box is a nested level of it.
    for (const bool question : {false, true}) {
        SCOPED_TRACE(question ? "question" : "About box");
        ShellOptions o = Options();
        int saved = 0;
        o.Registry.AddShutdownHook([&](ShellHost&) { ++saved; });
        bool aboutEnded = false, questionEnded = false;
        {
            FrmMain w(o);
            w.show();
            ASSERT_TRUE(WaitFor([&] { return w.StartupComplete(); }));
            const LevelRescue rescue(15000, 30000);
            // The scheduler's pass is a call posted to the GUI thread.
            auto scheduledExit = [&] { QTimer::singleShot(0, &w, [&] { w.QuitWithoutAsking(); }); };
            QTimer::singleShot(0, &w, [&] {
                QTimer::singleShot(0, [&] {
                    if (!question) {
                        scheduledExit();
                        return;
                    }
                    TaskDialog ask;
                    ask.instruction = "Delete the selected messages?";
                    ask.commonButtons = kButtonYes | kButtonNo;
                    scheduledExit();
                    QtPrompter().Show(ask);
                    questionEnded = true;
                });
                EXPECT_TRUE(w.RunCommand(QStringLiteral("mnuAbout")));
                aboutEnded = true;
            });
            // The program's shutdown ends the loop.
            EXPECT_EQ(QCoreApplication::exec(), 0);
            EXPECT_TRUE(w.Threads().AllEnded());
            EXPECT_FALSE(rescue.LeftOpen()) << "the scheduled exit left a window open";
            EXPECT_TRUE(aboutEnded);
            EXPECT_EQ(questionEnded, question);
            EXPECT_EQ(saved, 1);
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        }
    }
}

TEST_F(ShellRobustnessTest, ATerminationSignalAsABoxClosesOrOpensEndsTheRun) {
    // A signal at the moments a box comes and goes: as its button is
    // clicked (before or after), as a box the program opens once the last
    // one has gone is posted (before or after the signal), under a progress
    // window, and while the exit question is open (with a box on it, or just
    // answered). Each time the orderly shutdown runs once and the loop ends.
    enum class At {
        ClickAfterSignal,
        SignalAfterClick,
        ClickThenBoxPosted,
        SignalThenBoxPosted,
        BoxPostedThenSignal,
        BoxUnderProgress,
        ExitQuestion,
        BoxOnExitQuestion,
        ExitQuestionAnswered
    };
    for (const At at : {At::ClickAfterSignal, At::SignalAfterClick, At::ClickThenBoxPosted, At::SignalThenBoxPosted,
                        At::BoxPostedThenSignal, At::BoxUnderProgress, At::ExitQuestion, At::BoxOnExitQuestion,
                        At::ExitQuestionAnswered}) {
        SCOPED_TRACE(static_cast<int>(at));
        int pipeFds[2] = {-1, -1};
        ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
        ShellOptions o = Options();
        o.TerminationPipeFd = pipeFds[0];
        int saved = 0;
        o.Registry.AddShutdownHook([&](ShellHost&) { ++saved; });
        {
            FrmMain w(o);
            w.show();
            ASSERT_TRUE(WaitFor([&] { return w.StartupComplete(); }));
            const LevelRescue rescue(8000, 20000);
            const auto signal = [&] { ASSERT_EQ(write(pipeFds[1], "T", 1), 1); };
            const auto box = [](std::function<void()> inside) {
                TaskDialog d;
                d.instruction = "Your search has been completed";
                if (inside)
                    QTimer::singleShot(0, inside);
                QtPrompter().Show(d);
            };
            const auto click = [] {
                QWidget* open = QApplication::activeModalWidget();
                auto* ok = open ? open->findChild<QAbstractButton*>() : nullptr;
                ASSERT_NE(ok, nullptr);
                QTest::mouseClick(ok, Qt::LeftButton);
            };
            bool exitQuestionSeen = false;
            const auto onExitQuestion = [&](std::function<void()> then) {
                QTimer::singleShot(50, [&, then] {
                    QWidget* open = QApplication::activeModalWidget();
                    exitQuestionSeen = open && open != &w && open->inherits("cvp::FrmExitOptions");
                    then();
                });
                w.RunCommand(QStringLiteral("mnuExit"));
            };
            QTimer::singleShot(0, &w, [&] {
                switch (at) {
                    case At::ClickAfterSignal:
                        box([&] {
                            signal();
                            click();
                        });
                        break;
                    case At::SignalAfterClick:
                        box([&] {
                            click();
                            signal();
                        });
                        break;
                    case At::ClickThenBoxPosted:
                        box([&] {
                            click();
                            Ui().Post([&] { box({}); });
                            signal();
                        });
                        break;
                    case At::SignalThenBoxPosted:
                        signal();
                        Ui().Post([&] { box({}); });
                        break;
                    case At::BoxPostedThenSignal:
                        Ui().Post([&] { box({}); });
                        signal();
                        break;
                    case At::BoxUnderProgress:
                        ShowProgress("Searching message bodies...", "", true);
                        box([&] {
                            signal();
                            click();
                        });
                        QTest::qWait(300);
                        CloseProgress();
                        break;
                    case At::ExitQuestion: onExitQuestion(signal); break;
                    case At::BoxOnExitQuestion: onExitQuestion([&] { box(signal); }); break;
                    case At::ExitQuestionAnswered:
                        onExitQuestion([&] {
                            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                                d->accept();
                            signal();
                        });
                        break;
                }
            });
            EXPECT_EQ(QCoreApplication::exec(), 0);
            EXPECT_TRUE(w.Threads().AllEnded());
            EXPECT_FALSE(rescue.LeftOpen()) << "the signal left a window open";
            EXPECT_EQ(saved, 1);
            if (at == At::ExitQuestion || at == At::BoxOnExitQuestion || at == At::ExitQuestionAnswered) {
                EXPECT_TRUE(exitQuestionSeen);
            }
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        }
        close(pipeFds[0]);
        close(pipeFds[1]);
    }
}

}  // namespace
}  // namespace cvp
