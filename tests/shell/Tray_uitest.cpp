// The tray: the fallback without a system tray, the tick's look and the lock.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "shell/ui/TrayIcon.h"
#include "UiTestSupport.h"

namespace cvp {
namespace {

// Drives a TrayController on a plain QMainWindow, with callbacks in place of the program's
// settings, tick data and commands. The callbacks read the fixture's members when called, so a
// test changes password or tick and the next call into the controller sees it, while ran collects
// the command names. SetUp installs the scripted prompter, which is global, and TearDown removes
// it. The login tests use FrmLogin directly or through RunLogin, with a LockBackoff that carries
// the wait from one dialog to the next.
struct TrayUiTest : ::testing::Test {
    QMainWindow main;
    std::string password;
    TrayTick tick;
    QStringList ran;
    std::shared_ptr<ScriptedPrompter> prompts = std::make_shared<ScriptedPrompter>();
    // Declared last, so it is destroyed first, while main and the members its callbacks read still
    // exist.
    std::unique_ptr<TrayController> tray;
    void SetUp() override {
        SetPrompter(prompts);
        TrayController::Inputs in;
        in.MinToTray = [] { return true; };
        in.TrayPassword = [this] { return password; };
        in.Tick = [this] { return tick; };
        in.RunCommand = [this](const QString& name) {
            ran << name;
            return true;
        };
        tray = std::make_unique<TrayController>(main, std::move(in));
    }
    void TearDown() override { SetPrompter(nullptr); }
};

TEST_F(TrayUiTest, WithoutATrayTheWindowMinimisesNormally) {
    ASSERT_FALSE(tray->TrayAvailable());  // offscreen
    main.show();
    main.showMinimized();
    QApplication::processEvents();
    // Qt counts a minimised window as visible and a hidden one as not, so this tells a normal
    // minimise from a move to the tray.
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(tray->InTray());
}

TEST_F(TrayUiTest, HintAndIconFollowTheStateEverySecond) {
    tick.ActiveConnections = 2;
    tick.QueueHasErrors = true;
    tick.RateText = "1.2 MB/s";
    tray->CoolTrayIconMinimizeToTray();
    EXPECT_EQ(tray->Look().Icon, "ONLINE");  // going to the tray: the plain icon
    EXPECT_EQ(tray->Hint(), "Corvane Pro (Online)");
    EXPECT_TRUE(tray->TrayTimer->isActive());
    // The timer's handler is called directly, so the test need not wait for the timer to fire.
    tray->TrayTimerTimer();
    EXPECT_EQ(tray->Look().Icon, "ZONLINE");
    EXPECT_EQ(tray->Hint(), "Corvane Pro 1.2 MB/s");
    // With no connections the hint would turn to "(Offline)", as it does after the purge flag is
    // cleared; that makes the unchanged hint below meaningful.
    tick.ActiveConnections = 0;
    tick.PowerPurgeRunning = true;
    tray->TrayTimerTimer();
    EXPECT_EQ(tray->Hint(), "Corvane Pro 1.2 MB/s");  // unchanged during a PowerPurge
    tick.PowerPurgeRunning = false;
    tray->TrayTimerTimer();
    EXPECT_EQ(tray->Look().Icon, "ZOFFLINE");
    EXPECT_EQ(tray->Hint(), "Corvane Pro (Offline)");

    // The menu runs the queue and limiter commands by name.
    QStringList items;
    for (QAction* a : tray->mnuTrayIcon->actions())
        if (!a->isSeparator()) items << a->objectName();
    EXPECT_EQ(items, (QStringList{"mShowCorvanePro1", "PauseQueue1", "StartQueue1", "mnuEnableBandwidthLimiter",
                                  "mnuDisableBandwidthLimiter", "mnuTrayExit"}));
    for (QAction* a : tray->mnuTrayIcon->actions())
        if (a->objectName() == "PauseQueue1" || a->objectName() == "mnuDisableBandwidthLimiter") a->trigger();
    // An item's own name and the command it runs can differ: PauseQueue1 runs mnuConnPauseQueue,
    // while the limiter item passes its own name.
    EXPECT_EQ(ran, (QStringList{"mnuConnPauseQueue", "mnuDisableBandwidthLimiter"}));

    tray->CoolTrayIconDblClick();  // no password: straight back
    EXPECT_FALSE(tray->InTray());
    EXPECT_FALSE(tray->TrayTimer->isActive());
}

TEST_F(TrayUiTest, TheMenuIsDisabledWhileLongWorkRuns) {
    // "E&xit" from the tray during a purge ran the shutdown under it.
    const auto enabled = [&] {
        QStringList on;
        for (QAction* a : tray->mnuTrayIcon->actions())
            if (!a->isSeparator() && a->isEnabled())
                on << a->objectName();
        return on;
    };
    ShowProgress("Purging...", "", true);
    // The items are enabled or disabled when the menu is about to show, so the signal is sent by
    // hand without opening it.
    emit tray->mnuTrayIcon->aboutToShow();
    EXPECT_TRUE(enabled().isEmpty()) << enabled().join(' ').toStdString();
    CloseProgress();
    emit tray->mnuTrayIcon->aboutToShow();
    EXPECT_TRUE(enabled().contains("mnuTrayExit"));
    EXPECT_EQ(enabled().size(), 6);
}

TEST_F(TrayUiTest, AWrongGuessWaitsWithoutBlockingTheWindow) {
    // Lives outside both dialogs, because the wait after a wrong guess must outlast the dialog in
    // which it was made.
    LockBackoff backoff;
    {
        FrmLogin login("s3cret", backoff);  // the program's own wait
        login.edtLogin->setText("nope");
        QElapsedTimer clock;
        clock.start();
        // The click must return before the first wait of 1000 ms could have passed, hence the
        // limit of 900 below.
        login.btnOK->click();
        // The GUI thread slept a second here before: the window froze.
        EXPECT_LT(clock.elapsed(), 900);
        EXPECT_EQ(login.result(), QDialog::Rejected);
    }
    EXPECT_GT(backoff.Remaining().count(), 0);
    FrmLogin again("s3cret", backoff);
    EXPECT_FALSE(again.btnOK->isEnabled());  // no guess inside the wait
    again.edtLogin->setText("s3cret");
    // Calls the handler directly, since click() does nothing on a disabled button. The right
    // password must be refused here too while the wait runs.
    again.btnOKClick();
    EXPECT_NE(again.result(), QDialog::Accepted);
    EXPECT_TRUE(test::WaitFor([&] { return again.btnOK->isEnabled(); }, 3000));
    again.btnOK->click();
    EXPECT_EQ(again.result(), QDialog::Accepted);
    // A right password also clears the wait, so the next login starts without one.
    EXPECT_EQ(backoff.Remaining().count(), 0);
}

TEST_F(TrayUiTest, LockRightWrongAndBlanks) {
    int logins = 0;
    QString typed;
    std::vector<long long> waits;
    // Stands in for the modal dialog: it types, clicks and returns the result. Wait is replaced to
    // record the milliseconds, so wrong guesses cost the test no time.
    tray->RunLogin = [&](FrmLogin& login) {
        ++logins;
        login.Wait = [&waits](std::chrono::milliseconds ms) { waits.push_back(ms.count()); };
        login.edtLogin->setText(typed);
        login.btnOK->click();
        return login.result() == QDialog::Accepted;
    };
    password = "   ";
    EXPECT_TRUE(tray->PasswordOK());  // blanks: no lock
    EXPECT_EQ(logins, 0);

    // Blanks around the stored password do not count, so "s3cret" opens it below, but case does,
    // so "S3cret" fails.
    password = " s3cret ";
    typed = "S3cret";
    tray->CoolTrayIconMinimizeToTray();
    tray->CoolTrayIconDblClick();
    EXPECT_TRUE(tray->InTray());  // wrong: stays in the tray
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].instruction, "Invalid password...");
    typed = "nope";
    EXPECT_FALSE(tray->PasswordOK());
    // The wait grows with each wrong guess in a row: 1000 ms after "S3cret", 2000 ms after "nope".
    EXPECT_EQ(waits, (std::vector<long long>{1000, 2000}));
    typed = "s3cret";
    tray->CoolTrayIconDblClick();
    EXPECT_FALSE(tray->InTray());
    // Three guesses, three dialogs; the blank password opened none.
    EXPECT_EQ(logins, 3);

    if (const char* shots = std::getenv("CVP_SCREENSHOTS")) {
        LockBackoff backoff;
        FrmLogin login("x", backoff);
        login.show();
        login.grab().save(QString::fromLocal8Bit(shots) + "/locked.png");
    }
}

}  // namespace
}  // namespace cvp
