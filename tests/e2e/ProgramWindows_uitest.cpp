// Windows and commands of the running program (offscreen, this process,
// the program's own registrations), as a user reaches them: the queue
// window started with "-noqueueview".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDynamicPropertyChangeEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <map>
#include <sstream>

#include "InProcessRoad.h"
#include "WindowRoadViews.h"
#define CVP_MAKE_NZB_SCRIPT CVP_TEST_SOURCE_DIR "/../queue/make_nzb.py"
#include "../queue/NzbFixture.h"
#include "app/ProgramOptions.h"
#include "attachments/ui/FrmPPProfiles.h"
#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "core/db/Connection.h"
#include "core/db/DataModule.h"
#include "core/ui/Drawing.h"
#include "queue/ui/FrmImportNzb.h"
#include "queue/ui/FrmQueue.h"
#include "queue/ui/PPProfileGroup.h"
#include "queue/ui/QueueModel.h"
#include "queue/ui/QueueUi.h"
#include "servers/ui/FrmRequestRange.h"
#include "services/NodeData.h"
#include "services/ui/QtUiBridge.h"
#include "shell/CommandLine.h"
#include "shell/SingleInstance.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmErrorLog.h"
#include "shell/ui/FrmMain.h"
#include "shell/ui/HandOverServer.h"
#include "shell/ui/TrayIcon.h"

namespace cvp {
namespace {

// Tells each new value of a dynamic property of a widget.
class PropertyWatch : public QObject {
public:
    PropertyWatch(QObject* target, const char* name, std::function<void(const QVariant&)> told)
        : target_(target), name_(name), told_(std::move(told)) {
        target_->installEventFilter(this);
    }
    ~PropertyWatch() override {
        if (target_)
            target_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target_ && event->type() == QEvent::DynamicPropertyChange &&
            static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == name_)
            told_(watched->property(name_.constData()));
        return false;
    }

private:
    QPointer<QObject> target_;
    QByteArray name_;
    std::function<void(const QVariant&)> told_;
};

class ProgramWindows : public test::InProcessRoad {};

// "-noqueueview": the queue window starts with "&Show Queue" and its filter
// boxes unticked and lists no job, though one waits; ticking it shows the job.
TEST_P(ProgramWindows, NoQueueViewStartsTheQueueWindowWithoutJobs) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    AddWaitingJob();
    ASSERT_NO_FATAL_FAILURE(Start({"-noqueueview"}));
    FrmQueue* queue = FrmQueue::Instance();
    ASSERT_TRUE(queue);
    window->ShowForm(QStringLiteral("FrmQueue"));
    EXPECT_FALSE(queue->mShowQueue1->isChecked());
    for (QCheckBox* box : {queue->chkAllJobs, queue->chkActiveJobs, queue->chkErrors, queue->chkHeld})
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    // The queue thread's passes leave the list empty.
    QTest::qWait(1500);
    EXPECT_EQ(queue->Model()->rowCount(), 0);
    ASSERT_NE(Count("from queue"), "0");

    queue->mShowQueue1->trigger();
    EXPECT_TRUE(queue->mShowQueue1->isChecked());
    EXPECT_TRUE(queue->chkAllJobs->isChecked());
    EXPECT_TRUE(test::WaitFor([&] { return queue->Model()->rowCount() > 0; }, 10000)) << Count("from queue");
    window->grab().save(QString::fromStdString((ArtefactFolder() / "noqueueview_shown.png").string()));
}

// A new error makes the navigator's "Error Log" node blink (the default
// `FlashErrorLog`); selecting the node shows the log and ends the blinking.
TEST_P(ProgramWindows, TheErrorLogNodeFlashesUntilTheLogIsViewed) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(Start());
    QTreeWidgetItem* node = window->NavigatorRoot(kNavErrorLog);
    ASSERT_TRUE(node);
    QTest::qWait(1500);
    EXPECT_FALSE(node->font(0).bold());  // nothing unseen yet
    window->LogError("Road", "Flash", "An error nobody has looked at", "n/a");
    ASSERT_TRUE(test::WaitFor([&] { return node->font(0).bold(); }, 5000));
    window->grab().save(QString::fromStdString((ArtefactFolder() / "error_log_node_bold.png").string()));
    EXPECT_TRUE(test::WaitFor([&] { return !node->font(0).bold(); }, 5000));
    EXPECT_TRUE(test::WaitFor([&] { return node->font(0).bold(); }, 5000));  // and again

    window->tvNavigator->setCurrentItem(node);  // as a click selects it
    EXPECT_EQ(window->CurrentView(), QStringLiteral("FrmErrorLog"));
    EXPECT_TRUE(window->Logs()->ErrorsSeen);
    ASSERT_TRUE(test::WaitFor([&] { return !node->font(0).bold(); }, 5000));
    for (int i = 0; i < 25; ++i) {
        QTest::qWait(100);
        ASSERT_FALSE(node->font(0).bold()) << i;
    }
}

// A right click on a navigator node pops up its commands and nothing else:
// the Error Log is not shown (its errors stay unseen), the Trash and the
// workgroup are not opened, and the view saved at exit is the one selected.
TEST_P(ProgramWindows, ARightClickOnTheNavigatorOnlyPopsUpTheCommands) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    const int wg = AddWorkgroup("Films", {}, "Test INN");
    ASSERT_GT(wg, 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    QTreeWidget* tree = window->tvNavigator;
    QTreeWidgetItem* workgroup = nullptr;
    ASSERT_TRUE(
        test::WaitFor([&] { return (workgroup = test::FindNavigatorItem(tree, 1, wg, kNavWorkgroups)) != nullptr; },
                      10000));
    QTreeWidgetItem* trash = test::FindNavigatorItem(tree, 1, TrashNodeTag, kNavWorkgroups);
    ASSERT_TRUE(trash);
    QTreeWidgetItem* servers = window->NavigatorRoot(kNavServers);
    auto click = [&](QTreeWidgetItem* node, Qt::MouseButton button) {
        tree->scrollToItem(node);
        QTest::mouseClick(tree->viewport(), button, {}, tree->visualItemRect(node).center());
    };
    click(servers, Qt::LeftButton);
    ASSERT_EQ(window->CurrentView().toStdString(), "FrmServers");
    window->LogError("Road", "Navigator", "An error nobody has looked at", "n/a");
    ASSERT_FALSE(window->Logs()->ErrorsSeen);

    struct Case {
        QTreeWidgetItem* node;
        const char* popup;
    };
    for (const Case& c : {Case{window->NavigatorRoot(kNavErrorLog), "popErrorLog"}, Case{trash, "popTrash"},
                          Case{workgroup, "popWorkgroups"}}) {
        SCOPED_TRACE(c.popup);
        click(c.node, Qt::RightButton);
        QTest::qWait(50);
        EXPECT_EQ(tree->selectedItems(), QList<QTreeWidgetItem*>{servers});
        EXPECT_EQ(window->CurrentView().toStdString(), "FrmServers");
        EXPECT_FALSE(window->Logs()->ErrorsSeen);
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->objectName().toStdString(), c.popup);
        window->grab().save(QString::fromStdString((ArtefactFolder() / (std::string(c.popup) + ".png")).string()));
        popup->close();
    }
    ASSERT_NO_FATAL_FAILURE(Quit());
    EXPECT_EQ(IniFile(data / "cvp.ini").ReadString("Navigator", "LastView", ""), "0");
}

// "Pos&t Processing Profiles" in the Tools menu opens the profile editor;
// the queueing dialogs' "&Edit" next to the profile choice opens it too.
TEST_P(ProgramWindows, PostProcessingProfilesAreOnTheToolsMenuAndBehindEdit) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(Start());
    QAction* entry = window->CommandAction(QStringLiteral("mnuPPProfiles"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text(), QStringLiteral("Pos&t Processing Profiles"));
    EXPECT_TRUE(entry->isEnabled());
    EXPECT_TRUE(test::InMenu(entry, QStringLiteral("&Tools")));
    QString caption;
    EXPECT_TRUE(test::WhileOpen<FrmPPProfiles>([&] { entry->trigger(); },
                                               [&](FrmPPProfiles& d) {
                                                   caption = d.windowTitle();
                                                   d.grab().save(QString::fromStdString(
                                                       (ArtefactFolder() / "pp_profiles_from_tools.png").string()));
                                                   d.reject();
                                               }));
    EXPECT_FALSE(caption.isEmpty());

    // The NZB import window's "&Edit".
    bool editorOpened = false;
    EXPECT_TRUE(test::WhileOpen<FrmImportNzb>([&] { window->RunCommand(QStringLiteral("mnuImportNZB")); },
                                              [&](FrmImportNzb& w) {
                                                  QPushButton* edit = w.grpPPProfile->btnEditPPProfiles;
                                                  EXPECT_TRUE(edit->isEnabled());
                                                  editorOpened = test::WhileOpen<FrmPPProfiles>([&] { edit->click(); },
                                                                                                [](FrmPPProfiles& d) {
                                                                                                    d.reject();
                                                                                                });
                                                  w.reject();
                                              }));
    EXPECT_TRUE(editorOpened);
}

// While a PowerPurge runs, status panel 1 shows the purge's picture (2);
// afterwards the empty trash's (0).
TEST_P(ProgramWindows, ThePowerPurgeShowsItsPictureInTheTrashPanel) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(Start());
    QLabel* picture = window->findChild<QLabel*>(QStringLiteral("TrashPanelImage"));
    ASSERT_TRUE(picture);
    ASSERT_TRUE(window->StatusPanel(1)->isAncestorOf(picture));
    std::vector<int> shown;
    PropertyWatch watch(picture, "image", [&](const QVariant& v) { shown.push_back(v.toInt()); });
    ASSERT_TRUE(window->HasCommand(QStringLiteral("mnuPowerPurge")));
    ASSERT_TRUE(window->RunCommand(QStringLiteral("mnuPowerPurge")));
    ASSERT_FALSE(shown.empty()) << "the panel's picture never changed";
    EXPECT_EQ(shown.front(), 2);
    EXPECT_EQ(shown.back(), 0);
    EXPECT_EQ(picture->property("image").toInt(), 0);
    EXPECT_EQ(ErrorLog().find("Purge"), std::string::npos) << ErrorLog();
}

// An NZB handed over by a later start (what the hand-over socket calls)
// after start-up: the import window opens with the file's two files in its
// preview; OK imports them as the window says.
TEST_P(ProgramWindows, AnNzbHandedOverAfterStartUpOpensTheImportWindow) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<test::FileSpec> files = {
        {"p <p@x>", "\"one.bin\" (1/1)", "1700000000", {"alt.test"}, {{"1", "10", "hand1@x"}}},
        {"p <p@x>", "\"two.bin\" (1/1)", "1700000000", {"alt.test"}, {{"1", "10", "hand2@x"}}}};
    const fs::path nzb = test::WriteNzb(dir, "handed.nzb", files);
    int previewed = -1;
    QString shownPath;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* w = qobject_cast<FrmImportNzb*>(QApplication::activeModalWidget());
        if (!w)
            return;
        poll.stop();
        QTreeWidgetItem* top = w->tvFiles->topLevelItem(0);
        previewed = top ? top->childCount() : 0;
        shownPath = top ? top->text(0) : QString();
        w->grab().save(QString::fromStdString((ArtefactFolder() / "nzb_handed_over.png").string()));
        w->btnOKClick();
        w->accept();
    });
    poll.start();
    window->ReceiveNzbPath(nzb.string());
    ASSERT_TRUE(test::WaitFor([&] { return previewed >= 0; }, 10000)) << "no import window";
    EXPECT_EQ(previewed, 2);
    EXPECT_TRUE(shownPath.contains(QStringLiteral("handed"))) << shownPath.toStdString();
    EXPECT_TRUE(test::WaitFor([&] { return One("select count(*) from wgheaders") == "2"; }, 10000));
}

// An NZB handed over while the program is not yet free for it (still
// starting, or behind long work) waits; a run that ends first (a signal
// during the start, a scheduled exit) did not import it, though the later
// start was told it was taken: the run says so and counts it.
TEST_P(ProgramWindows, AnNzbHandedOverWhileTheProgramIsBusyIsNamedWhenTheRunEndsFirst) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    SetPrompter(prompter);
    const fs::path nzb =
        test::WriteNzb(dir, "early.nzb",
                       {{"p <p@x>", "\"early.bin\" (1/1)", "1700000000", {"alt.test"}, {{"1", "10", "early1@x"}}}});
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "behind long work" : "before the start");
        fs::remove(data / "ErrorLog.log");
        std::vector<std::string> args{"-ini:" + data.string(), "-autoquitwhenidle"};
        window = std::make_unique<FrmMain>(BuildShellOptions(args, ParseCommandLine(args), true));
        if (started) {
            window->show();
            ASSERT_TRUE(test::WaitFor([&] { return window->StartupComplete(); }, 30000)) << ErrorLog();
            ShowProgress("Importing MBox File", "Please wait...", true);
        }
        Control().RunFailures = 0;
        const int before = std::stoi(Count("from wgheaders"));
        ASSERT_TRUE(window->ReceiveNzbPath(nzb.string()));
        if (started)
            CloseProgress();
        // At once. Behind long work the program may still find itself free
        // for the file before its end is decided (its next look comes every
        // tenth of a second) and import it; either way the file is not lost.
        window->QuitWithoutAsking();
        // Asked for before the start began, the end waits for the start to
        // reach a step where it can stop (as after a signal at launch), and
        // the start may have taken the file by then.
        if (!started)
            window->show();
        ASSERT_TRUE(test::WaitFor([&] { return window->Threads().AllEnded() && Control().ShuttingDown; }, 30000));
        const int failures = Control().RunFailures;
        window.reset();
        ClearPendingExit();
        const std::string log = ErrorLog();
        const bool named =
            log.find("The NZB file handed over was not imported: the program is ending") != std::string::npos;
        if (named) {
            EXPECT_NE(log.find(nzb.string()), std::string::npos) << log;
            EXPECT_EQ(failures, 1);
            EXPECT_EQ(std::stoi(Count("from wgheaders")), before);
        } else {
            EXPECT_EQ(std::stoi(Count("from wgheaders")), before + 1) << log;
        }
        Control().ShuttingDown = false;
    }
}

// A user's start with an NZB (`corvane file.nzb`) ended by a termination
// signal before the import window opened, or while it asks, did not import
// the file: the Error Log names it and the run ends with 1 (3 for one a
// later start handed over while its window asked). The user's own Cancel is
// his choice: the run ends 0 and nothing is logged.
TEST_P(ProgramWindows, AUserStartEndedBeforeItsNzbIsImportedNamesTheFile) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    SetPrompter(prompter);
    const fs::path nzb =
        test::WriteNzb(dir, "asked.nzb",
                       {{"p <p@x>", "\"asked.bin\" (1/1)", "1700000000", {"alt.test"}, {{"1", "10", "asked1@x"}}}});
    enum class End { SignalBeforeWindow, SignalWhileAsking, HandedOverSignal, UserCancel };
    struct Case {
        const char* name;
        End end;
        int status;
        const char* message;
    };
    for (const Case& c :
         {Case{"signal before the window", End::SignalBeforeWindow, 1,
               "The NZB file was not imported: the run was ended before its import window was answered"},
          Case{"signal while the window asks", End::SignalWhileAsking, 1,
               "The NZB file was not imported: the run was ended before its import window was answered"},
          Case{"handed over, signal while the window asks", End::HandedOverSignal, 3,
               "The NZB file handed over was not imported: the program is ending"},
          Case{"cancelled by the user", End::UserCancel, 0, nullptr}}) {
        SCOPED_TRACE(c.name);
        fs::remove(data / "ErrorLog.log");
        Control().RunFailures = 0;
        const int before = std::stoi(Count("from wgheaders"));
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_NONBLOCK | O_CLOEXEC), 0);
        auto signal = [&] { ASSERT_EQ(::write(pipe[1], "T", 1), 1); };
        std::vector<std::string> args{"-ini:" + data.string()};
        if (c.end != End::HandedOverSignal)
            args.push_back(nzb.string());
        ShellOptions options = BuildShellOptions(args, ParseCommandLine(args), true);
        options.TerminationPipeFd = pipe[0];
        window = std::make_unique<FrmMain>(std::move(options));
        bool asked = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* w = qobject_cast<FrmImportNzb*>(QApplication::activeModalWidget());
            if (!w)
                return;
            poll.stop();
            asked = true;
            if (c.end == End::UserCancel)
                QTest::mouseClick(w->btnCancel, Qt::LeftButton);
            else
                signal();
        });
        if (c.end == End::SignalBeforeWindow)
            signal();
        else
            poll.start();
        window->show();
        if (c.end == End::HandedOverSignal) {
            ASSERT_TRUE(test::WaitFor([&] { return window->StartupComplete(); }, 30000)) << ErrorLog();
            ASSERT_TRUE(window->ReceiveNzbPath(nzb.string()));
        }
        if (c.end == End::UserCancel) {
            ASSERT_TRUE(test::WaitFor([&] { return asked && !QApplication::activeModalWidget(); }, 30000));
            window->QuitWithoutAsking();
        }
        ASSERT_TRUE(test::WaitFor([&] { return window->RunEnded(); }, 30000)) << ErrorLog();
        poll.stop();
        EXPECT_EQ(asked, c.end != End::SignalBeforeWindow);
        const int status = window->ExitCode();
        window.reset();
        ClearPendingExit();
        ::close(pipe[0]);
        ::close(pipe[1]);
        const std::string log = ErrorLog();
        EXPECT_EQ(status, c.status) << log;
        EXPECT_EQ(std::stoi(Count("from wgheaders")), before);
        if (c.message) {
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
            EXPECT_NE(log.find(nzb.string()), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("Import NZB"), std::string::npos) << log;
        }
        Control().ShuttingDown = false;
    }
}

// NZBs handed over by later starts (`corvane file.nzb`, over the real
// socket): while long work runs on the window (a progress window open, the
// GUI connection inside its transaction, as in an mbox import) the import
// window waits for its end and the work keeps its progress window; while
// the program is locked in the tray it waits for the unlock, and the
// program stays hidden. Each import then succeeds.
TEST_P(ProgramWindows, AHandedOverNzbWaitsForLongWorkAndTheTrayLock) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(Start());
    const fs::path first =
        test::WriteNzb(dir, "work.nzb",
                       {{"p <p@x>", "\"work.bin\" (1/1)", "1700000000", {"alt.test"}, {{"1", "10", "work1@x"}}}});
    const fs::path second =
        test::WriteNzb(dir, "lock.nzb",
                       {{"p <p@x>", "\"lock.bin\" (1/1)", "1700000000", {"alt.test"}, {{"1", "10", "lock1@x"}}}});
    // This window is the running instance.
    InstanceLock lock;
    ASSERT_TRUE(lock.Acquire(LockFilePath(dir / "run")));
    HandOverServer server(QString::fromStdString(HandOverSocketPath(dir / "run").string()),
                          [this](const std::string& path) { return window->ReceiveNzbPath(path); });
    ASSERT_TRUE(server.Listening());
    int opened = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* w = qobject_cast<FrmImportNzb*>(QApplication::activeModalWidget());
        if (!w)
            return;
        ++opened;
        w->btnOKClick();
        w->accept();
    });
    poll.start();
    const auto handOver = [&](const fs::path& nzb) {
        Process later({nzb.string()}, Env(), dir / "later.log");
        int status = -1;
        EXPECT_TRUE(test::WaitFor([&] { return (status = later.TryWait()) != -1; }, 30000));
        return status;
    };
    const auto progressShown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("FrmProgress") && w->isVisible())
                return true;
        return false;
    };

    // 1. Long work.
    Connection* gui = ProgramDialogContext().Gui;
    ASSERT_TRUE(gui);
    ShowProgress("Importing MBox File", "Please wait...", true);
    gui->StartTransaction();
    EXPECT_EQ(handOver(first), 0) << Log("later");
    QTest::qWait(500);
    EXPECT_EQ(opened, 0) << "the import window opened inside the long work";
    EXPECT_TRUE(ProgressWindowOpen());
    EXPECT_TRUE(progressShown());
    gui->Commit();
    CloseProgress();
    ASSERT_TRUE(test::WaitFor([&] { return opened == 1; }, 10000)) << "no import window after the long work";
    EXPECT_TRUE(test::WaitFor([&] { return Count("from wgheaders") == "1"; }, 10000));

    // 2. Locked in the tray (minimised, then hidden, as a real tray takes it).
    auto s = std::make_shared<Settings>(*CurrentSettings());
    s->TrayPassword = "secret";
    PublishSettings(s);
    auto* tray = window->findChild<TrayController*>();
    ASSERT_TRUE(tray);
    window->showMinimized();
    tray->CoolTrayIconMinimizeToTray();
    window->hide();
    EXPECT_EQ(handOver(second), 0) << Log("later");
    EXPECT_FALSE(window->isVisible()) << "the locked program came back without its password";
    QTest::qWait(500);
    EXPECT_EQ(opened, 1) << "the import window opened while the program was locked";
    tray->RunLogin = [](FrmLogin& login) {
        login.edtLogin->setText(QStringLiteral("secret"));
        login.btnOKClick();
        return login.result() == QDialog::Accepted;
    };
    tray->CoolTrayIconDblClick();
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(test::WaitFor([&] { return opened == 2; }, 10000)) << "no import window after the unlock";
    EXPECT_TRUE(test::WaitFor([&] { return Count("from wgheaders") == "2"; }, 10000));
    const QString errors = window->ErrorLogPane()->edtErrorLog->toPlainText();
    EXPECT_FALSE(errors.contains(QStringLiteral("Import NZB"))) << errors.toStdString();
}

// The message the user was on when the program ended is the one focused
// when the same list opens at the next start.
TEST_P(ProgramWindows, TheFocusedMessageIsFocusedAgainAtTheNextStart) {
    const std::string group = inn.NewGroup("focus");
    ASSERT_TRUE(inn.Feed(group, 6));
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_EQ(Run("groups", {"-autoquitwhenidle"}, 60), 0) << Log("groups");
    const int wg = AddWorkgroup("Focus", {group}, "Test INN");
    ASSERT_GT(wg, 0);
    ASSERT_EQ(Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 60), 0) << Log("headers");
    const int ng = std::stoi(One("select NewsgroupID from newsgroups where GroupName='" + group + "'"));
    ASSERT_EQ(Count("from wgheaders where WorkgroupID=" + std::to_string(wg)), "6");

    // Opens the subscription from the navigator and waits for its rows.
    const auto open = [&]() -> QWidget* {
        QTreeWidgetItem* node = nullptr;
        EXPECT_TRUE(
            test::WaitFor([&] { return (node = test::FindNavigatorItem(window->tvNavigator, 2, ng, wg)) != nullptr; },
                          10000));
        if (!node)
            return nullptr;
        window->tvNavigator->setCurrentItem(node->parent());
        window->tvNavigator->setCurrentItem(node);
        QWidget* view = window->ViewWidget(QStringLiteral("FrmMessages"));
        EXPECT_TRUE(test::WaitFor(
            [&] {
                return view && view->isVisible() && test::ShowsLoadedGroup(view, wg, ng) &&
                       test::MessageRows(view).size() == 6;
            },
            15000));
        return view;
    };
    const auto focused = [](QWidget* view) {
        const int row = test::MessagesTable(view)->currentIndex().row();
        const auto rows = test::MessageRows(view);
        return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row)].MessageRef
                                                               : std::string("<none>");
    };

    ASSERT_NO_FATAL_FAILURE(Start());
    QWidget* list = open();
    ASSERT_TRUE(list);
    QTableView* table = test::MessagesTable(list);
    const std::vector<test::ListRow> rows = test::MessageRows(list);
    // A row in the middle, clicked as a user picks it.
    const int pick = 2;
    const std::string picked = rows[pick].MessageRef;
    ASSERT_NE(picked, focused(list));
    const QModelIndex cell = test::MessagesModel(list)->index(pick, 2);
    table->scrollTo(cell);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
    ASSERT_EQ(focused(list), picked);
    ASSERT_NO_FATAL_FAILURE(Quit());

    ASSERT_NO_FATAL_FAILURE(Start());
    list = open();
    ASSERT_TRUE(list);
    EXPECT_EQ(focused(list), picked);
    EXPECT_EQ(ErrorLog(), "");
}

// The range dialog of a subscription never updated: "&Update Range" (Yes)
// queues the refresh, the program's header job asks the server for the
// group, and its group statistics fill the open dialog with the range the
// server reports (read here with GROUP by a client of its own).
TEST_P(ProgramWindows, UpdateRangeFillsTheDialogFromTheHeaderJob) {
    const std::string group = inn.NewGroup("range");
    ASSERT_TRUE(inn.Feed(group, 7));
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_EQ(Run("groups", {"-autoquitwhenidle"}, 60), 0) << Log("groups");
    const int wg = AddWorkgroup("Range", {group}, "Test INN");
    ASSERT_GT(wg, 0);
    const int ng = std::stoi(One("select NewsgroupID from newsgroups where GroupName='" + group + "'"));
    std::string reply;
    std::vector<std::string> overview;
    ASSERT_TRUE(inn.ReadOverview(group, "", reply, overview));
    std::istringstream fields(reply);  // "211 count low high group"
    std::string code, count, low, high;
    fields >> code >> count >> low >> high;
    ASSERT_EQ(code, "211") << reply;

    prompter->answers["Update range values?"] = kResultYes;
    ASSERT_NO_FATAL_FAILURE(Start({"-autostart"}));
    DataModule* dm = ActiveDataModule();
    ASSERT_TRUE(dm);
    FrmRequestRange range(dm->Conn(Role::GUI), ng, window.get());
    range.show();
    EXPECT_EQ(range.lblLastUpdated->text(), QStringLiteral("Range Last Updated: Never"));
    EXPECT_FALSE(range.btnOK->isEnabled());
    range.btnUpdate->click();
    ASSERT_TRUE(test::WaitFor([&] { return range.btnOK->isEnabled(); }, 30000))
        << Count("from queue") << " jobs " << ErrorLog();
    EXPECT_EQ(range.edtStart->text().toStdString(), low);
    EXPECT_EQ(range.edtEnd->text().toStdString(), high);
    EXPECT_EQ(std::to_string(range.MessageLow()) + "-" + std::to_string(range.MessageHigh()), low + "-" + high);
    EXPECT_NE(range.lblLastUpdated->text(), QStringLiteral("Range Last Updated: Never"));
    EXPECT_EQ(One("select MessageHigh from workgrpdtl where NewsgroupID=" + std::to_string(ng)), high);
    range.grab().save(QString::fromStdString((ArtefactFolder() / "update_range.png").string()));
    EXPECT_EQ(ErrorLog(), "");
}

// The trees that show the Vista look of the program: the navigator, the
// workgroups and the settings dialog's page tree draw triangles and no lines.
TEST_P(ProgramWindows, TheProgramsTreesHaveTheVistaGlyphs) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_TRUE(HasVistaTreeGlyphs(window->tvNavigator));
    EXPECT_TRUE(HasVistaTreeGlyphs(window->findChild<QTreeView*>(QStringLiteral("tvWorkgroups"))));
    EXPECT_TRUE(test::WhileOpen<QDialog>([&] { window->RunCommand(QStringLiteral("mnuSettings")); },
                                         [](QDialog& d) {
                                             EXPECT_TRUE(HasVistaTreeGlyphs(
                                                 d.findChild<QTreeView*>(QStringLiteral("tvSettingsNav"))));
                                             d.reject();
                                         }));
}

INSTANTIATE_TEST_SUITE_P(Engines, ProgramWindows, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
