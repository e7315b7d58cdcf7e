/*
 * Moves the main window into the system tray and back, with an optional password on the way out. A
 * minimise caught by eventFilter leads to CoolTrayIconMinimizeToTray, which hides the window and
 * starts a one-second timer that keeps icon and hint current; CoolTrayIconDblClick reverses this
 * once PasswordOK agrees. inTray_ marks the time in between and makes eventFilter ignore state
 * changes. RegisterTrayUi wires the controller to the settings, the thread counters and the main
 * window through callbacks that read their values at each call.
 */
#include "shell/ui/TrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/ui/DialogButtons.h"
#include "services/CommandNames.h"
#include "services/ui/ShellRegistry.h"
#include "settings/Settings.h"
#include "shell/ui/ConnectionsWindow.h"
#include "shell/ui/FrmMain.h"

namespace cvp {

namespace {
// The four tray pictures: green online, grey offline; the "Z" pair carries a
// red mark for a queue with errors.
QIcon TrayPicture(const std::string& name) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const bool online = name.find("ONLINE") != std::string::npos && name.find("OFFLINE") == std::string::npos;
    p.setBrush(online ? QColor(40, 170, 60) : QColor(130, 130, 130));
    p.setPen(Qt::black);
    p.drawEllipse(3, 3, 26, 26);
    // The empty test comes first because front() needs at least one character; an empty name gives
    // the plain grey disc.
    if (!name.empty() && name.front() == 'Z') {
        p.setBrush(QColor(220, 30, 30));
        p.drawEllipse(17, 17, 13, 13);
    }
    return QIcon(pixmap);
}
}  // namespace

FrmLogin::FrmLogin(std::string password, LockBackoff& backoff, QWidget* parent)
    : QDialog(parent), password_(std::move(password)), backoff_(backoff) {
    setObjectName(QStringLiteral("FrmLogin"));
    setWindowTitle(tr("Locked"));
    edtLogin = new QLineEdit(this);
    edtLogin->setObjectName(QStringLiteral("edtLogin"));
    edtLogin->setEchoMode(QLineEdit::Password);
    auto* buttons = OkCancelRow(this, this, btnOK, btnCancel);
    connect(btnOK, &QPushButton::clicked, this, &FrmLogin::btnOKClick);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edtLogin);
    layout->addLayout(buttons);
    // A wrong guess locks the OK button for the wait; the program goes on.
    Wait = [this](std::chrono::milliseconds ms) { backoff_.HoldFor(ms); };
    // The backoff belongs to the caller and outlives the dialog, so a login reopened during a wait
    // starts with OK disabled.
    HoldOK();
}

// Enables OK when the wait is over, or else calls itself again just after it should end: with 1500
// ms left the next check comes after 1501 ms. Each check measures the wait anew, and the timer is
// dropped with the dialog.
void FrmLogin::HoldOK() {
    const auto left = backoff_.Remaining();
    if (left.count() <= 0) {
        btnOK->setEnabled(true);
        return;
    }
    btnOK->setEnabled(false);
    QTimer::singleShot(static_cast<int>(left.count()) + 1, this, [this] { HoldOK(); });
}

void FrmLogin::btnOKClick() {
    if (backoff_.Remaining().count() > 0)
        return;  // still inside the wait after a wrong guess
    if (TrayPasswordMatches(edtLogin->text().toStdString(), password_)) {
        backoff_.Succeeded();
        accept();
        return;
    }
    // Each wrong guess costs more time before the next one.
    if (Wait)
        Wait(backoff_.Failed());
    // The wait is already running while this message is up. Afterwards the dialog closes, so each
    // login window takes one wrong guess.
    TaskDialog d;
    d.id = "Main.InvalidTrayPassword";
    d.icon = TaskIcon::Information;
    d.instruction = "Invalid password...";
    Prompts().Show(d);
    reject();
}

TrayController::TrayController(QMainWindow& main, Inputs inputs) : QObject(&main), main_(main), in_(std::move(inputs)) {
    mnuTrayIcon = new QMenu(&main);
    mnuTrayIcon->setObjectName(QStringLiteral("mnuTrayIcon"));
    auto add = [this](const char* name, const QString& caption, std::function<void()> run) {
        QAction* a = mnuTrayIcon->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, std::move(run));
        return a;
    };
    // An entry that runs a main-window command.
    auto command = [this, add](const char* name, const QString& caption, const char* command) {
        // The lambda keeps the bare pointer, so the command name has to be text that outlives the
        // menu.
        QAction* a = add(name, caption, [this, command] {
            if (in_.RunCommand)
                in_.RunCommand(QString::fromLatin1(command));
        });
        a->setProperty(kCommandProperty, QString::fromLatin1(command));
    };
    add("mShowCorvanePro1", tr("&Show Corvane Pro"), [this] { CoolTrayIconDblClick(); });
    mnuTrayIcon->addSeparator();
    command("PauseQueue1", tr("&Pause Queue"), cmd::ConnectionsPauseQueue);
    command("StartQueue1", tr("S&tart Queue"), cmd::ConnectionsStartQueue);
    mnuTrayIcon->addSeparator();
    command("mnuEnableBandwidthLimiter", tr("&Enable Bandwidth Limiter"), cmd::EnableBandwidthLimiter);
    command("mnuDisableBandwidthLimiter", tr("&Disable Bandwidth Limiter"), cmd::DisableBandwidthLimiter);
    mnuTrayIcon->addSeparator();
    command("mnuTrayExit", tr("E&xit"), cmd::Exit);
    // Nothing starts from the tray while long work runs under a progress window.
    connect(mnuTrayIcon, &QMenu::aboutToShow, this, [this] {
        const bool idle = !ProgressWindowOpen();
        for (QAction* a : mnuTrayIcon->actions())
            a->setEnabled(idle);
    });

    TrayTimer = new QTimer(this);
    TrayTimer->setInterval(1000);
    connect(TrayTimer, &QTimer::timeout, this, &TrayController::TrayTimerTimer);
    // Without a tray icon_ stays null, which is why its later uses test it first.
    if (TrayAvailable()) {
        icon_ = new QSystemTrayIcon(this);
        icon_->setContextMenu(mnuTrayIcon);
        connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // A double click may report Trigger before DoubleClick; if the first opened the login,
            // loginOpen_ turns the second away.
            if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                CoolTrayIconDblClick();
        });
    }
    RunLogin = [](FrmLogin& login) { return login.exec() == QDialog::Accepted; };
    main.installEventFilter(this);
}

bool TrayController::TrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TrayController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &main_ && event->type() == QEvent::WindowStateChange && !inTray_) {
        // Comparing with the old state picks out real minimises and restores: going from normal to
        // maximised runs neither branch.
        const bool wasMinimized = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
        if (main_.isMinimized() && !wasMinimized) {
            if (TrayAvailable() && in_.MinToTray && in_.MinToTray()) {
                // Leave the state change to finish before the window goes.
                QTimer::singleShot(0, this, &TrayController::CoolTrayIconMinimizeToTray);
            } else if (in_.AppMinimize) {
                in_.AppMinimize();
            }
        } else if (!main_.isMinimized() && wasMinimized && in_.AppRestore) {
            in_.AppRestore();
        }
    }
    return QObject::eventFilter(watched, event);
}

void TrayController::Apply(const TrayLook& look) {
    look_ = look;
    hint_ = QString::fromStdString(TrayHint(in_.AppCaption, look));
    if (icon_) {
        icon_->setIcon(TrayPicture(look.Icon));
        icon_->setToolTip(hint_);
    }
}

void TrayController::CoolTrayIconMinimizeToTray() {
    // The picture is set before the icon is shown, as Qt wants one in place when a tray icon
    // appears.
    const TrayTick tick = in_.Tick ? in_.Tick() : TrayTick{};
    Apply(TrayLookOnMinimize(TrayStateOf(tick.ActiveConnections, tick.PauseAllThreads)));
    // From here on eventFilter ignores the window's state changes, so none of them can start a
    // second minimise.
    inTray_ = true;
    if (in_.AppMinimize)
        in_.AppMinimize();
    if (TrayAvailable()) {
        main_.hide();
        if (icon_)
            icon_->show();
    }
    TrayTimer->start();
}

void TrayController::TrayTimerTimer() {
    // An empty result means the look on show stays.
    if (const auto look = TrayLookOnTick(in_.Tick ? in_.Tick() : TrayTick{}))
        Apply(*look);
}

bool TrayController::PasswordOK() {
    const std::string password = in_.TrayPassword ? in_.TrayPassword() : std::string();
    if (!TrayLocked(password))
        return true;
    // The login's nested event loop still delivers tray clicks; a second request is refused
    // instead of opening another login.
    if (loginOpen_)
        return false;
    loginOpen_ = true;
    FrmLogin login(password, backoff_, &main_);
    const bool ok = RunLogin(login);
    loginOpen_ = false;
    return ok;
}

bool TrayController::Locked() const {
    return inTray_ && TrayLocked(in_.TrayPassword ? in_.TrayPassword() : std::string());
}

// Restores the window without ever asking: a locked tray gives false at once, and with no lock
// PasswordOK lets the double-click routine straight through. True also when the window was not in
// the tray.
bool TrayController::RestoreUnlocked() {
    if (Locked())
        return false;
    if (inTray_)
        CoolTrayIconDblClick();
    return !inTray_;
}

// A refused password returns before anything changes, so the window stays hidden with its timer
// running.
void TrayController::CoolTrayIconDblClick() {
    if (!PasswordOK())
        return;
    TrayTimer->stop();
    main_.showNormal();
    main_.raise();
    main_.activateWindow();
    // Cleared after showNormal, so that a state change sent during that call is ignored by
    // eventFilter and does not run AppRestore in addition to the call below.
    inTray_ = false;
    if (icon_)
        icon_->hide();
    if (in_.AppRestore)
        in_.AppRestore();
}

void AppMinimize(QWidget* connectionsWindow, bool minToTray) {
    if (connectionsWindow && minToTray)
        connectionsWindow->hide();
}

void AppRestore(QWidget* connectionsWindow, bool minToTray) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const QString name = w->objectName();
        // A window of these kinds that was closed and not yet freed stays closed.
        if ((name != QLatin1String("FrmProgress") && name != QLatin1String("FrmQuitWhenIdle") &&
             name != QLatin1String("FrmSweepDatabase")) ||
            w->isHidden())
            continue;
        try {
            w->show();
            // Both flags go, so such a window comes back at its normal size.
            w->setWindowState(w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        } catch (...) {
            // The next window still comes back.
        }
    }
    if (connectionsWindow && minToTray) {
        connectionsWindow->show();
        // Only the minimised flag is cleared; a maximised window stays maximised.
        connectionsWindow->setWindowState(connectionsWindow->windowState() & ~Qt::WindowMinimized);
    }
}

void RegisterTrayUi(ShellRegistry& registry) {
    // The cast is unchecked, so the hook may only run with a host that is a FrmMain.
    registry.AddStartupHook([](ShellHost& host) {
        FrmMain& main = static_cast<FrmMain&>(host);
        TrayController::Inputs in;
        in.MinToTray = [] {
            // Read at each call, so a changed setting counts from the next minimise; without
            // settings there is no tray minimise.
            const auto s = CurrentSettings();
            return s && s->MinToTray;
        };
        in.TrayPassword = [] {
            const auto s = CurrentSettings();
            return s ? s->TrayPassword : std::string();
        };
        // Turns null when the window is destroyed; the callbacks test it before use.
        QPointer<FrmMain> m(&main);
        in.Tick = [m] {
            TrayTick t;
            ThreadControl& c = Control();
            t.ActiveConnections = c.ActiveConnections.load();
            t.PauseAllThreads = c.PauseAllThreads.load();
            t.QueueHasErrors = c.QueueHasErrors.load();
            t.PowerPurgeRunning = c.PowerPurgeRunning.load();
            if (m)
                if (auto* rate = m->findChild<QLabel*>(QStringLiteral("stBandWidth")))
                    t.RateText = rate->text().toStdString();
            return t;
        };
        in.RunCommand = [m](const QString& name) { return m && m->RunCommand(name); };
        // The detached connections window, when the pane is detached.
        auto detached = [m]() -> QWidget* {
            // Looked up at each call because the pane may have been docked or detached since the
            // last one; null while docked.
            auto* d = m ? m->findChild<ConnectionsDetacher*>(QStringLiteral("ConnectionsDetacher")) : nullptr;
            return d && d->Undocked() ? d->Window() : nullptr;
        };
        // MinToTray is copied into both lambdas, since the inputs themselves are moved into the
        // controller below.
        in.AppMinimize = [detached, minToTray = in.MinToTray] { AppMinimize(detached(), minToTray()); };
        in.AppRestore = [detached, minToTray = in.MinToTray] { AppRestore(detached(), minToTray()); };
        new TrayController(main, std::move(in));
    });
}

}  // namespace cvp
