// Faults of the shell's windows: the log panes' keys, Esc in the progress
// window, task dialog links, blocking calls into a window that no longer
// answers, the power actions over logind and the printer list.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "services/Logs.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmErrorLog.h"
#include "shell/ui/FrmProgress.h"
#include "shell/ui/FrmShutDown.h"
#include "shell/ui/LogindPower.h"
#include "services/ui/Printers.h"
#include "services/ui/QtUiBridge.h"
#include "services/ui/TaskDialogPrompter.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using namespace std::chrono_literals;
using test::MapIni;
using test::TempDir;
using test::WaitFor;

// Both panes answer to the same keys. Qt triggers neither of two equal shortcuts that are active
// at once, so each pane's keys must be limited to the pane with the focus.
TEST(LogPanesTest, CtrlSAndCtrlDActInThePaneThatHasTheFocus) {
    TempDir dir;
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    ShellLogs logs(dir.Path(), nullptr, [] { return 46000.5; });
    logs.LogError("Queue", "Terminated", "Abnormal shutdown", "n/a");
    logs.LogEvent("Something", "happened");
    MapIni ini;
    // Both panes in one window, as the main window docks them.
    QMainWindow w;
    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    auto* errors = new FrmErrorLog(logs);
    auto* notices = new FrmNotices(logs, ini);
    row->addWidget(errors);
    row->addWidget(notices);
    w.setCentralWidget(central);
    w.show();
    // A widget gets the keyboard focus only in the active window, so the setFocus calls below
    // depend on this.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    // Queued for the first question only: the No must leave the error log as it is. The second
    // question finds the queue empty and gets the prompter's default.
    prompter->answers.push_back({kResultNo, 0, false});
    errors->edtErrorLog->setFocus();
    QTest::keyClick(errors->edtErrorLog, Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Clear the Error Log?");

    notices->edtEventLog->setFocus();
    QTest::keyClick(notices->edtEventLog, Qt::Key_D, Qt::ControlModifier);  // answered Yes
    ASSERT_EQ(prompter->shown.size(), 2u);
    EXPECT_EQ(prompter->shown[1].instruction, "Clear the event log?");
    EXPECT_TRUE(logs.EventLines().empty());
    // Holds for two reasons: the first question was answered No, and the Ctrl+D in the other pane
    // cleared only the events.
    EXPECT_FALSE(logs.ErrorLines().empty());

    errors->edtErrorLog->setFocus();
    QTest::keyClick(errors->edtErrorLog, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(prompter->shown.size(), 3u);
    EXPECT_EQ(prompter->shown[2].instruction, "Error Log has been saved to file");
    // The prompter is shared by the whole process, so it is taken out before this test's objects
    // go.
    SetPrompter(nullptr);
}

TEST(ProgressWindowTest, EscapeDoesWhatCancelDoesAndNothingWithoutIt) {
    QMainWindow main;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    auto sink = std::make_shared<QtProgressSink>([&] { return static_cast<QWidget*>(&main); });
    SetProgressSink(sink);

    ShowProgress("Loading settings...", "Please wait...", false);
    FrmProgress* w = sink->Window();
    ASSERT_TRUE(w);
    QTest::keyClick(w, Qt::Key_Escape);
    // Closing the window by other means than Esc must be refused too. The events are processed
    // afterwards so that a hide or delete that was only queued would show up in the checks.
    w->close();
    QApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(main.isEnabled());  // the work still runs
    EXPECT_TRUE(StepProgress("*", "*", 10));
    CloseProgress();
    EXPECT_TRUE(main.isEnabled());

    ShowProgress("Exporting...", "Please wait...", true);
    w = sink->Window();
    ASSERT_TRUE(w);
    QTest::keyClick(w, Qt::Key_Escape);
    // Cancelling only sets the flag and disables the button. The work learns of it from the next
    // StepProgress, which returns false, and the window goes when the work calls CloseProgress.
    EXPECT_TRUE(w->Cancelled);
    EXPECT_FALSE(w->btnCancel->isEnabled());
    EXPECT_TRUE(w->isVisible());  // until the work sees it and closes
    EXPECT_FALSE(StepProgress("*", "*", 20));
    CloseProgress();
    EXPECT_TRUE(main.isEnabled());
    SetProgressSink(nullptr);
}

// With hyperlinks on, the text becomes rich text: each \r turns into <br>, a bare & into &amp;,
// and the anchor is kept as it is. A click ends in OpenLink, which is replaced here so that no
// browser starts.
TEST(TaskDialogWindowTest, LinksKeepTheParagraphsAndOpenOnlyWebAddresses) {
    TaskDialog d;
    d.id = "Test.Links";
    d.instruction = "Select a database engine";
    d.content = "First paragraph.\r\rSee <a href=\"https://example.org/dl\">Downloads</a> & more.";
    d.footer = "Footer <a href=\"file:///etc/passwd\">file</a>";
    d.hyperlinks = true;
    TaskDialogWindow w(d);
    std::vector<std::string> opened;
    w.OpenLink = [&](const std::string& url) { opened.push_back(url); };
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* content = w.findChild<QLabel*>(QStringLiteral("content"));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->textFormat(), Qt::RichText);
    EXPECT_EQ(content->text(),
              QStringLiteral("First paragraph.<br><br>See <a href=\"https://example.org/dl\">Downloads</a> &amp; more."));
    EXPECT_TRUE(content->textInteractionFlags() & Qt::LinksAccessibleByMouse);
    // If the label opened links by itself, the check of the address before OpenLink would be
    // passed by.
    EXPECT_FALSE(content->openExternalLinks());
    // The signal is emitted directly, which spares the test from finding the link's place on the
    // screen. Of the two addresses sent, the https one arrives and the file one is dropped.
    emit content->linkActivated(QStringLiteral("https://example.org/dl"));
    auto* footer = w.findChild<QLabel*>(QStringLiteral("footer"));
    ASSERT_TRUE(footer);
    emit footer->linkActivated(QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/dl"});
    EXPECT_EQ(w.property("dialogId").toString(), QStringLiteral("Test.Links"));

    // Without links a text stays plain, "<" and all.
    TaskDialog plain;
    // The same \r becomes a newline here, since <br> would be shown literally in plain text.
    plain.content = "a <b>\rc";
    TaskDialogWindow p(plain);
    auto* pc = p.findChild<QLabel*>(QStringLiteral("content"));
    ASSERT_TRUE(pc);
    EXPECT_EQ(pc->textFormat(), Qt::PlainText);
    EXPECT_EQ(pc->text(), QStringLiteral("a <b>\nc"));
}

TEST(QtUiBridgeTest, ABlockedCallGivesUpWhenTheWindowStopsAnswering) {
    auto bridge = std::make_shared<QtUiBridge>();
    SetUiBridge(bridge);
    ThreadControl& c = Control();
    // A thread calls while the GUI thread is busy and does not turn its loop
    // (as when it waits for the threads at shutdown).
    std::atomic<bool> ran{false};
    // The test's own thread is the GUI thread. It does not process events while it sleeps and
    // waits below, so the call stays queued and its caller blocked.
    auto call = std::async(std::launch::async, [&] { return Ui().Call([&] { ran = true; }); });
    // Gives the other thread time to get into the wait, so that the flag set next has to release a
    // call already under way.
    std::this_thread::sleep_for(100ms);
    c.TerminateThreads = true;
    const bool finished = call.wait_for(5s) == std::future_status::ready;
    // A future from std::async waits in its destructor. Leaving through the ASSERT with the call
    // still stuck would hang the test instead of failing it.
    if (!finished)
        QApplication::processEvents();  // let the hung call go, then fail
    ASSERT_TRUE(finished) << "the call waits for a window that does not answer";
    EXPECT_FALSE(call.get());
    // A call that was given up must not run later when the loop turns again: its caller has
    // returned, and what the function captured by reference may be gone.
    QApplication::processEvents();
    EXPECT_FALSE(ran);
    // This flag is shared by the whole process; left set, it would make later calls give up as
    // well.
    c.TerminateThreads = false;

    // A loop that has ended takes no call at all.
    bridge->MarkLoopEnded();
    auto late = std::async(std::launch::async, [&] { return Ui().Call([&] { ran = true; }); });
    ASSERT_EQ(late.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(late.get());
    QApplication::processEvents();
    EXPECT_FALSE(ran);

    // The window answers while its loop turns.
    auto fresh = std::make_shared<QtUiBridge>();
    // A new bridge is needed because the first one has been told that its loop is over.
    SetUiBridge(fresh);
    auto ok = std::async(std::launch::async, [&] { return Ui().Call([&] { ran = true; }); });
    // The zero wait only asks whether the call is done, so this thread is free to process events
    // between the questions, and the call needs that to run.
    ASSERT_TRUE(WaitFor([&] { return ok.wait_for(0s) == std::future_status::ready; }));
    EXPECT_TRUE(ok.get());
    EXPECT_TRUE(ran);
    SetUiBridge(nullptr);
}

// logind as far as the exit options use it, on a bus of the test's own.
class FakeLogin1 : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Both fields are atomic because the slots run in the service thread while the test reads them
    // from its own.
    std::atomic<int> powerOffs{0};
    std::atomic<bool> interactive{false};
public slots:
    // The three answers cover the cases a caller must tell apart: allowed, allowed after
    // authentication, and not available.
    QString CanPowerOff() { return QStringLiteral("yes"); }
    QString CanSuspend() { return QStringLiteral("challenge"); }
    QString CanHibernate() { return QStringLiteral("na"); }
    void PowerOff(bool askPassword) {
        interactive = askPassword;
        ++powerOffs;
    }
};

TEST(PowerActionsTest, OnlyWhatLogindOffersIsShownAndPowerOffGoesThroughIt) {
    TempDir dir;
    MapIni ini;
    bool purge = false;

    // No logind at all: no power action is offered.
    LogindPowerActions none(QStringLiteral("unix:path=") + QString::fromStdString((dir / "nobus").string()));
    EXPECT_FALSE(none.CanPowerOff() || none.CanSuspend() || none.CanHibernate());
    std::string error;
    EXPECT_FALSE(none.PowerOff(error));
    EXPECT_FALSE(error.empty());
    {
        FrmExitOptions d(ini, purge, &none);
        // The dialog is never shown, so isVisible would be false for all its widgets. isHidden
        // tells whether the group itself was hidden.
        EXPECT_TRUE(d.grpSystem->isHidden());
        EXPECT_EQ(d.ShutdownIndex(), 0);
    }
    {
        NoPowerActions nothing;
        FrmExitOptions d(ini, purge, &nothing);
        EXPECT_TRUE(d.grpSystem->isHidden());
    }

    // A private bus with a logind that can power off and suspend.
    const std::string conf = (dir / "bus.conf").string();
    // The policy lets anyone own any name, which the fake needs to claim logind's well-known name.
    // The machine's real logind is not on this bus, so PowerOff cannot reach it.
    test::WriteFile(dir / "bus.conf",
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:path=" +
                        (dir / "bus").string() +
                        "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                        "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                        "<allow own=\"*\"/></policy></busconfig>\n");
    QProcess daemon;
    // Without forking, the daemon stays the process that QProcess started, so terminate() at the
    // end reaches it. The address goes to descriptor 1, the standard output read below.
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + QString::fromStdString(conf),
                                                 QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(daemon.waitForStarted(5000)) << "dbus-daemon (Debian package dbus-daemon) is needed";
    ASSERT_TRUE(daemon.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    ASSERT_TRUE(address.startsWith(QStringLiteral("unix:")));

    // The fake needs an event loop of its own. The calls below block the test's thread until they
    // are answered, so slots living in that thread could not run and the calls would time out.
    QThread serviceThread;
    auto* fake = new FakeLogin1;
    fake->moveToThread(&serviceThread);
    serviceThread.start();
    {
        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("fake-login1"));
        ASSERT_TRUE(service.isConnected());
        // The object is registered before the name is claimed, so whoever finds the service on the
        // bus finds the object too.
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), fake,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));

        LogindPowerActions power(address);
        EXPECT_TRUE(power.CanPowerOff());
        EXPECT_TRUE(power.CanSuspend());  // after the user's password
        EXPECT_FALSE(power.CanHibernate());
        {
            FrmExitOptions d(ini, purge, &power);
            EXPECT_FALSE(d.grpSystem->isHidden());
            EXPECT_FALSE(d.rbShutdown[1]->isHidden());
            EXPECT_FALSE(d.rbShutdown[2]->isHidden());
            // Button 3 is the hibernate choice, the one answered with "na"; a "challenge" is
            // enough for a button to stay.
            EXPECT_TRUE(d.rbShutdown[3]->isHidden());
        }
        error.clear();
        EXPECT_TRUE(power.PowerOff(error)) << error;
        EXPECT_EQ(fake->powerOffs.load(), 1);
        // The flag must arrive as true: it allows logind to ask for a password where a plain call
        // would be refused.
        EXPECT_TRUE(fake->interactive.load());
        // Hibernate is no method of this logind: a failure, not a hang.
        EXPECT_FALSE(power.Hibernate());
        service.unregisterService(QStringLiteral("org.freedesktop.login1"));
    }
    // Comes after the block, so that the local connection handle is gone by the time the named
    // connection is closed.
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-login1"));
    serviceThread.quit();
    // The fake belongs to the service thread, so it may be deleted from here only once that thread
    // has ended.
    serviceThread.wait();
    delete fake;
    daemon.terminate();
    daemon.waitForFinished(5000);
}

TEST(PrintersTest, PrinterIndexOfComparesWithoutCase) {
    // This form takes no list, so the result may depend on the machine's printers; only names that
    // should match nowhere are tried. The matches themselves are checked on a fixed list with
    // PrinterIndexIn.
    EXPECT_EQ(PrinterIndexOf(QString()), -1);
    EXPECT_EQ(PrinterIndexOf(QStringLiteral("No such printer 7f3a")), -1);
    const QStringList list{QStringLiteral("Office"), QStringLiteral("PDF Writer"), QStringLiteral("pdf writer")};
    // Entries 1 and 2 both match when case is ignored, and the first one wins. The whole name has
    // to match, so "Offic" does not find "Office".
    EXPECT_EQ(PrinterIndexIn(list, QStringLiteral("pdf WRITER")), 1);
    EXPECT_EQ(PrinterIndexIn(list, QStringLiteral("office")), 0);
    EXPECT_EQ(PrinterIndexIn(list, QStringLiteral("Offic")), -1);
    EXPECT_EQ(PrinterIndexIn(list, QString()), -1);
}

}  // namespace
}  // namespace cvp

#include "ShellHardening_uitest.moc"
