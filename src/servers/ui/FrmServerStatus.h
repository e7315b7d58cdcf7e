#pragma once
#include <QDialog>
#include <QWidget>
#include <functional>

#include "core/db/Connection.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace cvp {

// A small window on top of the others with one server's download counters,
// refreshed one second after its previous refresh, and their reset.
class FrmServerStatus : public QWidget {
    Q_OBJECT
public:
    // `countersReset` runs after a reset (the server list reloads).
    FrmServerStatus(Connection& gui, int serverId, const QString& serverName, std::function<void()> countersReset,
                    QWidget* parent = nullptr);

    QCheckBox* chkTransparent = nullptr;
    QLabel* lbldownloaded = nullptr;
    QLabel* lblRemaining = nullptr;
    QProgressBar* pbUsed = nullptr;
    QLabel* lblUsed = nullptr;
    QLabel* lblTotal = nullptr;
    QPushButton* btnReset = nullptr;
    QPushButton* btnClose = nullptr;
    QTimer* TimerStatus = nullptr;

    int ServerID() const { return serverId_; }
    // Re-reads the row and rewrites the labels and the bar.
    void UpdateStatus();
    void btnResetClick();
    void chkTransparentClick();
    // Places the window at the top right of `main`.
    void PlaceBeside(const QWidget* main);

private:
    Connection& gui_;
    int serverId_;
    std::function<void()> countersReset_;
};

// The two counters typed in MB.
class FrmServerCountersEdit : public QDialog {
    Q_OBJECT
public:
    FrmServerCountersEdit(Connection& gui, int serverId, QWidget* parent = nullptr);
    QLineEdit* edtBytesPerLimit = nullptr;
    QLineEdit* edtTotalBytes = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    void btnOKClick();

private:
    Connection& gui_;
    int serverId_;
};

}  // namespace cvp
