#pragma once
#include <QDialog>

#include "maintenance/StorageMaint.h"
#include "maintenance/ui/StorageWorker.h"

class QLineEdit;
class QPushButton;

namespace cvp {

// "MySQL Database Maintenance": optimize every table (after the sweep) or
// repair every table, quick or extended, one statement per table on the
// maintenance connection, with Cancel between tables.
class FrmMySqlMaint : public QDialog {
    Q_OBJECT
public:
    explicit FrmMySqlMaint(QWidget* parent = nullptr);
    ~FrmMySqlMaint() override;

    QPushButton* btnRepair = nullptr;
    QLineEdit* edtRepair = nullptr;
    QPushButton* btnOptimize = nullptr;
    QLineEdit* edtOptimize = nullptr;
    QPushButton* btnClose = nullptr;

    // The start-up repair: no pause (no thread runs yet).
    bool StartupRepair = false;
    MaintRunResult LastRun;

    void btnOptimizeClick();
    void btnRepairClick();
    void btnCloseClick();

private:
    void Run(MySqlMaintOp op);
};

// The repair options dialog: radios 200 "&Quick Repair" and 201
// "&Extended Repair" (preselected).
TaskDialog MySqlRepairOptionsDialog();

}  // namespace cvp
