#pragma once
#include <QDialog>
#include <QObject>
#include <functional>
#include <string>

#include "shell/TrayState.h"

class QLineEdit;
class QMainWindow;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

namespace cvp {

class ShellRegistry;

// "Locked": asks for the tray password before the program comes back.
class FrmLogin : public QDialog {
    Q_OBJECT
public:
    FrmLogin(std::string password, LockBackoff& backoff, QWidget* parent = nullptr);
    QLineEdit* edtLogin = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr;
    void btnOKClick();
    // Serves the wait before the next guess (default: OK refused until then).
    std::function<void(std::chrono::milliseconds)> Wait;

private:
    // Enables OK once the wait after a wrong guess has passed.
    void HoldOK();
    std::string password_;
    LockBackoff& backoff_;
};

// The tray icon: minimising with `MinToTray` on hides the program there;
// the icon's picture and hint follow the online state every second, and
// the way back can be locked by `TrayPassword`. Without a system tray the
// window minimises as usual.
class TrayController : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        std::function<bool()> MinToTray;
        std::function<std::string()> TrayPassword;
        std::function<TrayTick()> Tick;
        std::function<bool(const QString& name)> RunCommand;
        // The application's minimise and restore hooks: run when the program
        // goes to the tray or is minimised, and when it comes back.
        std::function<void()> AppMinimize;
        std::function<void()> AppRestore;
        std::string AppCaption = "Corvane Pro";
    };
    TrayController(QMainWindow& main, Inputs inputs);

    // False when the platform has no tray (the window minimises instead).
    bool TrayAvailable() const;
    bool InTray() const { return inTray_; }
    // Takes the program to the tray (the minimise with `MinToTray` on).
    void CoolTrayIconMinimizeToTray();
    void TrayTimerTimer();
    // The double click and "&Show Corvane Pro".
    void CoolTrayIconDblClick();
    bool PasswordOK();
    // In the tray behind the lock password.
    bool Locked() const;
    // Brings the program back for something that asks for the user (an NZB
    // handed over), as the double click does but never past the lock. False
    // when it stays in the tray.
    bool RestoreUnlocked();

    const TrayLook& Look() const { return look_; }
    QString Hint() const { return hint_; }
    QMenu* mnuTrayIcon = nullptr;
    QTimer* TrayTimer = nullptr;
    // Opens the lock dialog (tests replace the modal run).
    std::function<bool(FrmLogin&)> RunLogin;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply(const TrayLook& look);

    QMainWindow& main_;
    Inputs in_;
    QSystemTrayIcon* icon_ = nullptr;
    TrayLook look_;
    QString hint_;
    bool inTray_ = false;
    bool loginOpen_ = false;
    LockBackoff backoff_;
};

// The application's minimise hook: with `MinToTray` on, the detached
// connections window goes with the main window.
void AppMinimize(QWidget* connectionsWindow, bool minToTray);
// The restore hook: the progress, quit-when-idle and sweep windows that
// exist come back in their normal state, and with `MinToTray` on the
// detached connections window.
void AppRestore(QWidget* connectionsWindow, bool minToTray);

// Plugs the tray into the main window, the tray menu's commands, and the
// bandwidth limiter's two tray items.
void RegisterTrayUi(ShellRegistry& registry);

}  // namespace cvp
