#pragma once
#include <QDialog>
#include <map>

#include "core/base/PauseWait.h"
#include "messages/MessageList.h"

class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace cvp {

// "Pausing threads": waits until the worker threads report that they have
// paused, adding a line for each as it does; OK once all have, Cancel after
// the user's Cancel or after about a minute (the error log then says that
// a thread looks crashed).
class TFrmPauseThreads : public QDialog {
    Q_OBJECT
public:
    explicit TFrmPauseThreads(ThreadControl& control, QWidget* parent = nullptr, int tickMs = 1000);
    ~TFrmPauseThreads() override;

    QPlainTextEdit* edtPauseList = nullptr;
    QWidget* Panel1 = nullptr;
    QPushButton* btnCancel = nullptr;
    QTimer* TimerPauseCheck = nullptr;

    int TickCount() const { return ticks_; }
    static constexpr int kGiveUpTicks = 60;

    void FormShow();
    void TimerPauseCheckTimer();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    ThreadControl& control_;
    int ticks_ = 0;
    std::map<PausedThread, bool> paused_;
};

// The instance while the dialog is shown (nullptr otherwise).
extern TFrmPauseThreads* FrmPauseThreads;

// Shows the dialog modally over the active window; true when every thread
// paused. Plugged in as the pause waiter by RegisterMaintenanceUi.
bool ShowPauseThreads(ThreadControl& control, int tickMs = 1000);

// Plugs the maintenance windows into the program: the pause waiter, and
// with the registry also status-bar panel 4 (the cleanup pass).
class ShellRegistry;
void RegisterMaintenanceUi();
void RegisterMaintenanceUi(ShellRegistry& registry);

// A body-search result as the message list's row (texts point into `found`).
struct FoundRow;
MessageList::RowData FoundRowData(const FoundRow& found);

}  // namespace cvp
