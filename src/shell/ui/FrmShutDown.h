#pragma once
#include <QDialog>
#include <functional>
#include <memory>

#include "shell/QuitWhenIdle.h"
#include "services/StartupServices.h"

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class QTimer;

namespace cvp {

// How to end: now or when the queue is idle, a power action, a program to
// run, purge on exit. OK stores [ExecOnShutdown] and sets PurgeOnExit. Only
// the power actions that `power` can do are offered (none without it).
class FrmExitOptions : public QDialog {
    Q_OBJECT
public:
    FrmExitOptions(IniStore& ini, bool& purgeOnExit, PowerActions* power, QWidget* parent = nullptr);
    QGroupBox* grpSystem = nullptr;
    QCheckBox* chkPurgeOnExit = nullptr;
    QRadioButton* rbNow = nullptr;
    QRadioButton* rbWhenComplete = nullptr;
    QRadioButton* rbShutdown[4] = {};  // Leave On, Power Off, Sleep, Hibernate
    QCheckBox* chkExecOnExit = nullptr;
    QLineEdit* edtAppPath = nullptr;
    QLineEdit* edtParams = nullptr;
    int ExitOptionIndex() const;
    int ShutdownIndex() const;
    void btnOKClick();

private:
    IniStore& ini_;
    bool& purgeOnExit_;
};

// Waits until the download queue is idle, until a chosen time, or either.
class FrmQuitWhenIdle : public QDialog {
    Q_OBJECT
public:
    struct Sources {
        std::function<std::optional<long long>()> CountWaitingJobs;
        std::function<std::string()> HeaderParserStatus;
        std::function<std::string()> AutoSaveStatus;
        std::function<int()> CleanupCycles;
    };
    FrmQuitWhenIdle(Sources sources, QuitWhenIdleLogic::Clock clock, int pollMs, QWidget* parent = nullptr);
    QLabel* lblMessage = nullptr;
    QLineEdit* edtStatus = nullptr;
    QRadioButton* rbtnOpt[3] = {};
    QDateEdit* dtpOptDate = nullptr;
    QTimeEdit* dtpOptTime = nullptr;
    QuitWhenIdleLogic& Logic() { return logic_; }
    void PollOnce();

protected:
    void changeEvent(QEvent* event) override;

private:
    void OptionClicked();
    void ShowTarget();
    TDateTime PickedTarget() const;
    Sources sources_;
    QuitWhenIdleLogic logic_;
    QTimer* timerQueue_ = nullptr;
    int pollMs_;
};

// "Shutting down threads...please wait...": closes when no thread runs any
// more, after the countdown, or on "Close".
class FrmShutDown : public QDialog {
    Q_OBJECT
public:
    FrmShutDown(std::function<bool()> anyRunning, QWidget* parent = nullptr);
    QLabel* lblCounter = nullptr;
    bool ClosedByUser = false;
    bool TimedOut = false;
    void Tick();

private:
    void EndWait();
    std::function<bool()> anyRunning_;
    ShutdownCountdown countdown_;
    QTimer* timer_ = nullptr;
    QTimer* endPoll_ = nullptr;
};

TDateTime FromQDateTime(const class QDateTime& dt);
class QDateTime ToQDateTime(TDateTime t);

}  // namespace cvp
