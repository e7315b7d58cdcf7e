/*
 * Shows the program a file type opens with and takes another one, typed or browsed for, or a
 * request to drop the override. The dialog stores nothing itself. OK and a confirmed Reset both
 * end in accept(), so the caller must ask ResetRequested() to tell them apart before using the new
 * program.
 */
#include "attachments/ui/FrmLaunchOverride.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "attachments/ui/UiText.h"
#include "core/ui/DialogButtons.h"

namespace cvp {

FrmLaunchOverride::FrmLaunchOverride(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("FrmLaunchOverride"));
    setWindowTitle(QStringLiteral("Application Launch Override"));
    edtOldApp = new QLineEdit;
    edtOldApp->setObjectName(QStringLiteral("edtOldApp"));
    edtOldApp->setReadOnly(true);
    edtNewApp = new QLineEdit;
    edtNewApp->setObjectName(QStringLiteral("edtNewApp"));
    btnBrowse = new QPushButton(QStringLiteral("..."));
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse->setToolTip(QStringLiteral("Browse"));
    btnBrowse->setFixedWidth(32);
    btnReset = new QPushButton(QStringLiteral("&Reset"));
    btnReset->setObjectName(QStringLiteral("btnReset"));
    btnReset->setEnabled(false);
    auto* newApp = new QHBoxLayout;
    newApp->addWidget(edtNewApp, 1);
    newApp->addWidget(btnBrowse);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Current:")), 0, 0);
    grid->addWidget(edtOldApp, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("New:")), 1, 0);
    grid->addLayout(newApp, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnReset);
    buttons->addStretch(1);
    AddOkCancel(buttons, this, nullptr, btnOK, btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addLayout(buttons);
    setFixedSize(520, sizeHint().height());
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnReset, &QPushButton::clicked, this, &FrmLaunchOverride::btnResetClick);
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Application"), edtNewApp->text());
        // A cancelled file dialog returns an empty string, which would otherwise wipe out the
        // program already entered.
        if (!file.isEmpty())
            edtNewApp->setText(file);
    });
}

// The same dialog object can be shown again after a Reset. Without clearing the flag, a later
// plain OK would still be reported as a reset.
void FrmLaunchOverride::showEvent(QShowEvent* event) {
    reset_ = false;
    QDialog::showEvent(event);
}

// Answering No leaves the dialog open with its entries untouched. On Yes the flag is set before
// accept(), so code that runs on acceptance already sees it.
void FrmLaunchOverride::btnResetClick() {
    if (!AskYesNo("Restore the desktop's file association?",
                "Do you want Corvane to use the existing file association of the desktop, if one exists?"))
        return;
    reset_ = true;
    accept();
}

}  // namespace cvp
