#pragma once
#include <QDialog>

#include "maintenance/StorageMaint.h"
#include "maintenance/ui/StorageWorker.h"

class QLineEdit;
class QPushButton;

namespace cvp {

// "Maintenance" of the embedded database: checks every table, rebuilds a
// damaged one, renews the statistics and compacts the file; then the sweep
// and the clean-up. In the start-up repair it only repairs and closes
// itself.
class FrmEmbeddedMaint : public QDialog {
    Q_OBJECT
public:
    explicit FrmEmbeddedMaint(QWidget* parent = nullptr);
    ~FrmEmbeddedMaint() override;

    QPushButton* btnOptimize = nullptr;
    QLineEdit* edtOptimize = nullptr;
    QPushButton* Button1 = nullptr;

    bool StartupRepair = false;
    // This window holds a pause of its own (given back on Close).
    bool PausedThreads() const { return pause_.Held(); }
    // What the last run did (tests).
    MaintRunResult LastRun;

    void btnOptimizeClick();
    void Button1Click();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    MaintenancePause pause_;
};

// The start-up repair of the engine in use: its maintenance window in
// start-up mode (the MariaDB window with Optimize disabled).
void RunStartupRepair(QWidget* owner);

}  // namespace cvp
