#include "attachments/ui/FrmPPStepList.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "attachments/ui/FrmPPStepEditor.h"
#include "attachments/ui/UiText.h"

namespace cvp {

FrmPPStepList::FrmPPStepList(Connection& gui, QWidget* parent) : QDialog(parent), gui_(gui) {
    setObjectName(QStringLiteral("FrmPPStepList"));
    setWindowTitle(QStringLiteral("Post Processing Step Library"));
    tvPPSteps = new QTreeWidget;
    tvPPSteps->setObjectName(QStringLiteral("tvPPSteps"));
    tvPPSteps->setRootIsDecorated(false);
    tvPPSteps->setSelectionMode(QAbstractItemView::SingleSelection);
    tvPPSteps->setHeaderLabels(
        {QStringLiteral("Description"), QStringLiteral("Executable"), QStringLiteral("Parameters"), QStringLiteral("Wait")});
    tvPPSteps->setColumnWidth(0, 230);
    tvPPSteps->setColumnWidth(1, 220);
    tvPPSteps->setColumnWidth(2, 120);

    mnuPPStepList = new QMenu(this);
    QMenu* add = mnuPPStepList->addMenu(QStringLiteral("&Add"));
    // Every command stores at once; a failure is shown and changes nothing more.
    auto command = [this](void (FrmPPStepList::*handler)()) {
        return [this, handler] { RunCommand("Unable to change the step library", [&] { (this->*handler)(); }); };
    };
    add->addAction(QStringLiteral("&PAR2 Verification"), this, command(&FrmPPStepList::mnuPPStepListAddPar2Click));
    add->addAction(QStringLiteral("&Archive Extraction"), this, command(&FrmPPStepList::mnuPPStepListAddUnRarClick));
    add->addSeparator();
    add->addAction(QStringLiteral("&Add Custom Step"), this, command(&FrmPPStepList::mnuPPStepListAddClick));
    mnuEdit = mnuPPStepList->addAction(QStringLiteral("&Edit Step"), this, command(&FrmPPStepList::mnuPPStepListEditClick));
    mnuDelete =
        mnuPPStepList->addAction(QStringLiteral("&Delete Step"), this, command(&FrmPPStepList::mnuPPStepListDeleteClick));
    tvPPSteps->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tvPPSteps, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { mnuPPStepList->exec(tvPPSteps->viewport()->mapToGlobal(p)); });

    // The menu's commands as buttons too.
    btnAdd = new QPushButton(QStringLiteral("&Add"));
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnAdd->setMenu(add);
    btnEdit = new QPushButton(QStringLiteral("&Edit Step"));
    btnEdit->setObjectName(QStringLiteral("btnEdit"));
    btnDelete = new QPushButton(QStringLiteral("&Delete Step"));
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnClose = new QPushButton(QStringLiteral("&Close"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnEdit, &QPushButton::clicked, this, command(&FrmPPStepList::mnuPPStepListEditClick));
    connect(btnDelete, &QPushButton::clicked, this, command(&FrmPPStepList::mnuPPStepListDeleteClick));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(tvPPSteps, &QTreeWidget::itemSelectionChanged, this, &FrmPPStepList::UpdateButtons);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnEdit);
    buttons->addWidget(btnDelete);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* all = new QVBoxLayout(this);
    all->addWidget(tvPPSteps, 1);
    all->addLayout(buttons);
    resize(700, 320);

    RunCommand("Unable to read the step library", [this] { LoadSteps(); });
    if (tvPPSteps->topLevelItemCount() > 0)
        tvPPSteps->topLevelItem(0)->setSelected(true);
    UpdateButtons();
}

void FrmPPStepList::LoadSteps() {
    tvPPSteps->setUpdatesEnabled(false);
    tvPPSteps->clear();
    steps_ = cvp::LoadSteps(gui_);
    for (const PPStep& s : steps_)
        new QTreeWidgetItem(tvPPSteps, {Q(s.Description), Q(s.Executable), Q(s.Parameters), WaitText(s.WaitOnTerminate)});
    tvPPSteps->setUpdatesEnabled(true);
    tvPPSteps->clearSelection();
    tvPPSteps->setCurrentItem(nullptr);
}

const PPStep* FrmPPStepList::Selected() const {
    const auto items = tvPPSteps->selectedItems();
    if (items.isEmpty())
        return nullptr;
    const int row = tvPPSteps->indexOfTopLevelItem(items.front());
    return row >= 0 && static_cast<std::size_t>(row) < steps_.size() ? &steps_[static_cast<std::size_t>(row)] : nullptr;
}

void FrmPPStepList::UpdateButtons() {
    const bool selected = Selected() != nullptr;
    mnuEdit->setEnabled(selected);
    mnuDelete->setEnabled(selected);
    btnEdit->setEnabled(selected);
    btnDelete->setEnabled(selected);
}

void FrmPPStepList::mnuPPStepListAddClick() {
    FrmPPStepEditor editor(this);
    if (editor.exec() != QDialog::Accepted)
        return;
    AddStep(gui_, editor.Step());
    LoadSteps();
    UpdateButtons();
}

void FrmPPStepList::mnuPPStepListAddPar2Click() {
    AddBuiltInStep(gui_, BuiltInStep::Par2);
    LoadSteps();
    UpdateButtons();
}

void FrmPPStepList::mnuPPStepListAddUnRarClick() {
    AddBuiltInStep(gui_, BuiltInStep::Extraction);
    LoadSteps();
    UpdateButtons();
}

void FrmPPStepList::mnuPPStepListEditClick() {
    const PPStep* selected = Selected();
    if (!selected)
        return;
    if (IsBuiltInStep(selected->Description)) {
        ShowInfo("The selected step cannot be edited", "The step \"" + selected->Description +
                                                           "\" does not contain any user-modifiable parameters.");
        return;
    }
    FrmPPStepEditor editor(this);
    editor.SetStep(*selected);
    const std::int64_t id = selected->ScriptID;
    if (editor.exec() != QDialog::Accepted)
        return;
    PPStep step = editor.Step();
    step.ScriptID = id;
    UpdateStep(gui_, step);
    LoadSteps();
    UpdateButtons();
}

void FrmPPStepList::mnuPPStepListDeleteClick() {
    const PPStep* selected = Selected();
    if (!selected)
        return;
    const std::int64_t id = selected->ScriptID;
    if (!AskYesNo("Delete the selected step?", "Are you sure you want to delete the selected step?"))
        return;
    DeleteStep(gui_, id);
    LoadSteps();
    UpdateButtons();
}

}  // namespace cvp
