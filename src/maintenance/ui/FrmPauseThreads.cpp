#include "maintenance/ui/FrmPauseThreads.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "services/ShellServices.h"

namespace cvp {

TFrmPauseThreads* FrmPauseThreads = nullptr;

TFrmPauseThreads::TFrmPauseThreads(ThreadControl& control, QWidget* parent, int tickMs)
    : QDialog(parent), control_(control) {
    setObjectName("FrmPauseThreads");
    setWindowTitle("Pausing threads");
    auto* layout = new QVBoxLayout(this);
    edtPauseList = new QPlainTextEdit(this);
    edtPauseList->setObjectName("edtPauseList");
    edtPauseList->setReadOnly(true);
    layout->addWidget(edtPauseList);
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    auto* row = new QHBoxLayout(Panel1);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    btnCancel = new QPushButton("&Cancel", Panel1);
    btnCancel->setObjectName("btnCancel");
    row->addWidget(btnCancel);
    layout->addWidget(Panel1);
    resize(320, 200);
    TimerPauseCheck = new QTimer(this);
    TimerPauseCheck->setObjectName("TimerPauseCheck");
    TimerPauseCheck->setInterval(tickMs);
    TimerPauseCheck->setSingleShot(true);
    connect(TimerPauseCheck, &QTimer::timeout, this, &TFrmPauseThreads::TimerPauseCheckTimer);
    connect(btnCancel, &QPushButton::clicked, this, &TFrmPauseThreads::btnCancelClick);
    for (PausedThread t : PauseWaitOrder())
        paused_[t] = false;
}

TFrmPauseThreads::~TFrmPauseThreads() = default;

void TFrmPauseThreads::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TFrmPauseThreads::FormShow() {
    ticks_ = 0;
    TimerPauseCheck->start();
}

void TFrmPauseThreads::TimerPauseCheckTimer() {
    TimerPauseCheck->stop();
    bool allPaused = true;
    // Each thread is listed once, the first time it reports paused.
    for (PausedThread t : PauseWaitOrder()) {
        if (paused_[t])
            continue;
        if (ThreadPaused(control_, t)) {
            paused_[t] = true;
            edtPauseList->appendPlainText(QString::fromStdString(PausedLine(t)));
        } else {
            allPaused = false;
        }
    }
    if (allPaused) {
        accept();
        return;
    }
    if (ticks_ >= kGiveUpTicks) {
        LogError("PauseThreads", "Wait Timer", "One or more threads are crashed...", "Restart Corvane");
        reject();
        return;
    }
    ++ticks_;
    TimerPauseCheck->start();
}

void TFrmPauseThreads::btnCancelClick() {
    TimerPauseCheck->stop();
    reject();
}

bool ShowPauseThreads(ThreadControl& control, int tickMs) {
    TFrmPauseThreads dialog(control, QApplication::activeWindow(), tickMs);
    FrmPauseThreads = &dialog;
    const int result = dialog.exec();
    FrmPauseThreads = nullptr;
    return result == QDialog::Accepted;
}

void RegisterMaintenanceUi() {
    SetPauseWaiter([](ThreadControl& control) { return ShowPauseThreads(control); });
}

}  // namespace cvp
