/*
 * Runs the embedded database's optimize and repair, either from a button or by itself as the
 * start-up repair. In normal use a pause of the other threads is taken first, the work runs off
 * the GUI thread behind a progress display, and the sweep and a finishing step follow. The
 * start-up repair skips the pause and those last steps, and closes the window when done.
 */
#include "maintenance/ui/FrmEmbeddedMaint.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/GuiCommand.h"
#include "core/base/Progress.h"
#include "maintenance/ui/FrmMySqlMaint.h"
#include "maintenance/ui/SweepDialog.h"

namespace cvp {

FrmEmbeddedMaint::FrmEmbeddedMaint(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmEmbeddedMaint"));
    setWindowTitle(QStringLiteral("Maintenance"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    btnOptimize = new QPushButton(QStringLiteral("&Optimize/Repair"), this);
    btnOptimize->setObjectName(QStringLiteral("btnOptimize"));
    btnOptimize->setMinimumWidth(130);
    edtOptimize = new QLineEdit(QStringLiteral("Improves performance by removing deleted records"), this);
    edtOptimize->setReadOnly(true);
    edtOptimize->setFocusPolicy(Qt::NoFocus);
    edtOptimize->setFrame(false);
    // Wide enough for the whole sentence plus 16 pixels, as the field has no frame and is not
    // meant for scrolling.
    edtOptimize->setMinimumWidth(edtOptimize->fontMetrics().horizontalAdvance(edtOptimize->text()) + 16);
    edtOptimize->setCursorPosition(0);
    row->addWidget(btnOptimize);
    row->addWidget(edtOptimize, 1);
    top->addLayout(row);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    Button1 = new QPushButton(QStringLiteral("C&lose"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    bottom->addWidget(Button1);
    top->addLayout(bottom);
    connect(btnOptimize, &QPushButton::clicked, this, [this] { btnOptimizeClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

FrmEmbeddedMaint::~FrmEmbeddedMaint() = default;

void FrmEmbeddedMaint::btnOptimizeClick() {
    // No thread runs yet in the start-up repair.
    if (!StartupRepair && !pause_.Take())
        return;
    Connection* maint = StorageMaintConnection();
    if (!maint) {
        ShowMessage("Corvane Pro encountered an unexpected error...", "The database is not open.", TaskIcon::Error);
        return;
    }
    // Disabled during the run, so that a second click cannot start another one.
    btnOptimize->setEnabled(false);
    ShowProgress("Optimizing tables...", "Please wait...", true);
    EmbeddedMaintOptions options;
    options.StartupRepair = StartupRepair;
    RunGuiCommand("Optimize/Repair", [&] { RunOffGui([&] { LastRun = RunEmbeddedMaint(*maint, options, GuiMaintSink()); }); },
                  {}, WindowCommandReport("Maintenance", "Corvane Pro encountered an unexpected error..."));
    CloseProgress();
    btnOptimize->setEnabled(true);
    // The flag must be set before this method runs: it decides about the pause above, is passed on
    // in the options, and ends the dialog here before the sweep.
    if (StartupRepair) {
        reject();
        return;
    }
    RunSweepDatabase(this);
    FinishMaintenanceQuietly(*maint);
}

void FrmEmbeddedMaint::Button1Click() {
    pause_.Release();
    reject();
}

void FrmEmbeddedMaint::closeEvent(QCloseEvent* e) {
    pause_.Release();
    QDialog::closeEvent(e);
}

// Returns when the repair window has closed, or at once for an engine other than these two.
void RunStartupRepair(QWidget* owner) {
    if (DatabaseEngine() == Engine::MySQL) {
        FrmMySqlMaint w(owner);
        w.StartupRepair = true;
        w.btnOptimize->setEnabled(false);
        w.exec();
        return;
    }
    if (DatabaseEngine() != Engine::ADS)
        return;
    FrmEmbeddedMaint w(owner);
    w.StartupRepair = true;
    // The repair starts by itself and the window closes when it is done.
    QMetaObject::invokeMethod(&w, [&w] { w.btnOptimizeClick(); }, Qt::QueuedConnection);
    w.exec();
}

}  // namespace cvp
