#include "maintenance/ui/FrmMySqlMaint.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/GuiCommand.h"
#include "core/base/Progress.h"
#include "core/db/RunQuery.h"
#include "maintenance/Sweep.h"
#include "maintenance/ui/SweepDialog.h"

namespace cvp {

namespace {
QLineEdit* Line(QWidget* parent, const char* text) {
    auto* e = new QLineEdit(QString::fromLatin1(text), parent);
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setFrame(false);
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(e->text()) + 16);
    e->setCursorPosition(0);
    return e;
}
}  // namespace

TaskDialog MySqlRepairOptionsDialog() {
    TaskDialog d;
    d.id = "Storage.MySqlRepairOptions";
    d.icon = TaskIcon::Question;
    d.instruction = "MySQL Repair Options";
    d.content = "Select the repair option to use:";
    d.radios = {{200, "&Quick Repair"}, {201, "&Extended Repair"}};
    d.defaultRadio = 201;
    d.commonButtons = kButtonOK | kButtonCancel;
    return d;
}

FrmMySqlMaint::FrmMySqlMaint(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmMySqlMaint"));
    setWindowTitle(QStringLiteral("MySQL Database Maintenance"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    btnRepair = new QPushButton(QStringLiteral("&Repair"), this);
    btnRepair->setObjectName(QStringLiteral("btnRepair"));
    edtRepair = Line(this, "Fixes problems such as corrupted tables");
    btnOptimize = new QPushButton(QStringLiteral("&Optimize"), this);
    btnOptimize->setObjectName(QStringLiteral("btnOptimize"));
    edtOptimize = Line(this, "Improves performance by removing deleted records");
    grid->addWidget(btnRepair, 0, 0);
    grid->addWidget(edtRepair, 0, 1);
    grid->addWidget(btnOptimize, 1, 0);
    grid->addWidget(edtOptimize, 1, 1);
    top->addLayout(grid);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnClose = new QPushButton(QStringLiteral("C&lose"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    bottom->addWidget(btnClose);
    top->addLayout(bottom);
    connect(btnRepair, &QPushButton::clicked, this, [this] { btnRepairClick(); });
    connect(btnOptimize, &QPushButton::clicked, this, [this] { btnOptimizeClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
}

FrmMySqlMaint::~FrmMySqlMaint() = default;

void FrmMySqlMaint::btnOptimizeClick() {
    Run(MySqlMaintOp::Optimize);
}

void FrmMySqlMaint::btnRepairClick() {
    const TaskAnswer a = Prompts().Show(MySqlRepairOptionsDialog());
    if (a.result != kResultOK)
        return;
    Run(a.radio == 200 ? MySqlMaintOp::RepairQuick : MySqlMaintOp::RepairExtended);
}

void FrmMySqlMaint::Run(MySqlMaintOp op) {
    // Each operation pauses the threads when they run and gives its pause
    // back at its end, whatever way it ends.
    MaintenancePause pause;
    if (!StartupRepair && !pause.Take())
        return;
    // The clean-up thread's passes stay off for the whole operation, the
    // sweep included; a start-up repair leaves them alone.
    struct CleanupOff {
        bool on;
        explicit CleanupOff(bool o) : on(o) {
            if (on)
                CleanupAllowWork(false);
        }
        ~CleanupOff() {
            if (on)
                CleanupAllowWork(true);
        }
    } cleanupOff(!StartupRepair);
    Connection* maint = StorageMaintConnection();
    if (!maint)
        return;
    const bool optimize = op == MySqlMaintOp::Optimize;
    if (optimize)
        RunSweepDatabase(this);
    ShowProgress(optimize ? "Optimizing database..." : "Repairing database...", "Please wait...", true);
    RunGuiCommand(optimize ? "Optimize" : "Repair",
                  [&] { RunOffGui([&] { LastRun = RunMySqlMaint(*maint, op, GuiMaintSink()); }); }, {},
                  WindowCommandReport("Maintenance", "Corvane Pro encountered an unexpected error..."));
    MySQLRefresh();
    FinishMaintenanceQuietly(*maint);
    CloseProgress();
}

void FrmMySqlMaint::btnCloseClick() {
    reject();
}

}  // namespace cvp
