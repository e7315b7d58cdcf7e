/*
 * Turns a hold box and a size in megabytes into one run of RunAutoQueue over the scope given at
 * construction. OK collects the options, runs the queuing as a GUI command and closes the dialog;
 * the caller then reads the outcome from Result.
 */
#include "queue/ui/FrmAutoQueue.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/base/GuiCommand.h"
#include "core/base/ThreadControl.h"
#include "core/ui/DialogButtons.h"
#include "settings/Settings.h"

namespace cvp {

using namespace queue_ui;

FrmAutoQueue::FrmAutoQueue(QueueDialogContext context, AutoQueueScope scope, QWidget* parent)
    : QDialog(parent), c_(std::move(context)), scope_(scope) {
    setObjectName(QStringLiteral("FrmAutoQueue"));
    setWindowTitle(QStringLiteral("Auto-Queue Messages"));
    chkHold = new QCheckBox(QStringLiteral("Queue and &Hold"));
    chkHold->setObjectName(QStringLiteral("chkHold"));
    edtLimit = new QSpinBox;
    edtLimit->setObjectName(QStringLiteral("edtLimit"));
    // Zero or less is no budget at all.
    edtLimit->setRange(1, 100'000'000);
    edtLimit->setValue(1000);
    auto* limitRow = new QHBoxLayout;
    limitRow->addWidget(new QLabel(QStringLiteral("Queue up to")));
    limitRow->addWidget(edtLimit);
    limitRow->addWidget(new QLabel(QStringLiteral("MB")));
    limitRow->addStretch(1);
    // OkCancelRow fills in btnOK and btnCancel, which are null until then, so it has to come
    // before the connect below.
    auto* buttons = OkCancelRow(this, nullptr, btnOK, btnCancel);
    auto* v = new QVBoxLayout(this);
    v->addWidget(chkHold);
    v->addLayout(limitRow);
    v->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &FrmAutoQueue::btnOKClick);
}

void FrmAutoQueue::btnOKClick() {
    // Without a database connection OK does nothing and the dialog stays open.
    if (!c_.Gui)
        return;
    AutoQueueOptions o;
    o.Hold = chkHold->isChecked();
    o.LimitMB = edtLimit->value();
    o.Par2VolOption = CurrentSettings()->Par2VolOption;
    if (o.LimitMB <= 0) {
        ShowNotice("Invalid size limit", "Please enter a size of at least 1 MB.");
        return;
    }
    // Result is assigned only when RunAutoQueue returns. After a reported failure it keeps its
    // earlier value, and the dialog is still accepted.
    RunGuiCommand(
        "btnOKClick", [&] { Result = RunAutoQueue(*c_.Gui, scope_, o, Control()); }, {},
        PromptReport("The messages could not be queued"));
    accept();
}

}  // namespace cvp
