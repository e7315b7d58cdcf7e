#include "attachments/ui/FrmPPProfiles.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "attachments/ui/FrmPPAddSet.h"
#include "attachments/ui/UiText.h"
#include "core/db/DataModule.h"
#include "core/ui/DialogButtons.h"

namespace cvp {

FrmPPProfiles::FrmPPProfiles(Connection& gui, QWidget* parent) : QDialog(parent), gui_(gui) {
    setObjectName(QStringLiteral("FrmPPProfiles"));
    setWindowTitle(QStringLiteral("Post Processing Profiles"));
    tvPPProfiles = new QTreeWidget;
    tvPPProfiles->setObjectName(QStringLiteral("tvPPProfiles"));
    tvPPProfiles->setRootIsDecorated(false);
    tvPPProfiles->setSelectionMode(QAbstractItemView::SingleSelection);
    tvPPProfiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvPPProfiles->setHeaderLabels({QStringLiteral("Description"), QStringLiteral("Step 1"), QStringLiteral("Step 2"),
                                   QStringLiteral("Step 3"), QStringLiteral("Step 4"), QStringLiteral("Step 5")});
    tvPPProfiles->setColumnWidth(0, 140);
    for (int c = 1; c < 6; ++c)
        tvPPProfiles->setColumnWidth(c, 145);
    btnAdd = new QPushButton(QStringLiteral("&Add"));
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnEdit = new QPushButton(QStringLiteral("&Edit"));
    btnEdit->setObjectName(QStringLiteral("btnEdit"));
    btnDelete = new QPushButton(QStringLiteral("&Delete"));
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnEdit);
    buttons->addWidget(btnDelete);
    buttons->addStretch(1);
    AddOkCancel(buttons, this, nullptr, btnOK, btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addWidget(tvPPProfiles, 1);
    all->addLayout(buttons);
    resize(900, 320);

    auto command = [this](void (FrmPPProfiles::*handler)()) {
        return [this, handler] { RunCommand("Unable to change the profiles", [&] { (this->*handler)(); }); };
    };
    connect(btnAdd, &QPushButton::clicked, this, command(&FrmPPProfiles::btnAddClick));
    connect(btnEdit, &QPushButton::clicked, this, command(&FrmPPProfiles::btnEditClick));
    connect(btnDelete, &QPushButton::clicked, this, command(&FrmPPProfiles::btnDeleteClick));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(tvPPProfiles, &QTreeWidget::itemSelectionChanged, this, &FrmPPProfiles::UpdateButtons);
    RunCommand("Unable to read the profiles", [this] { LoadProfiles(); });
    UpdateButtons();
}

void FrmPPProfiles::LoadProfiles() {
    QTreeWidgetItem* current = tvPPProfiles->selectedItems().isEmpty() ? nullptr : tvPPProfiles->selectedItems().front();
    const int position = current ? tvPPProfiles->indexOfTopLevelItem(current) : 0;
    tvPPProfiles->setUpdatesEnabled(false);
    tvPPProfiles->clear();
    ids_.clear();
    for (const PPProfileRow& row : LoadProfileRows(gui_)) {
        QStringList cells{Q(row.Description)};
        for (const std::string& step : row.Steps)
            cells << Q(step);
        new QTreeWidgetItem(tvPPProfiles, cells);
        ids_.push_back(row.ProfileID);
    }
    tvPPProfiles->setUpdatesEnabled(true);
    const int count = tvPPProfiles->topLevelItemCount();
    if (count > 0) {
        QTreeWidgetItem* pick = tvPPProfiles->topLevelItem(std::min(position, count - 1));
        tvPPProfiles->setCurrentItem(pick);
        pick->setSelected(true);
        tvPPProfiles->scrollToItem(pick);
    }
    UpdateButtons();
}

std::int64_t FrmPPProfiles::SelectedID() const {
    const auto items = tvPPProfiles->selectedItems();
    if (items.isEmpty())
        return 0;
    const int row = tvPPProfiles->indexOfTopLevelItem(items.front());
    return row >= 0 && static_cast<std::size_t>(row) < ids_.size() ? ids_[static_cast<std::size_t>(row)] : 0;
}

void FrmPPProfiles::UpdateButtons() {
    const bool selected = SelectedID() > 0;
    btnEdit->setEnabled(selected);
    btnDelete->setEnabled(selected);
    btnOK->setEnabled(selected);
}

void FrmPPProfiles::btnAddClick() {
    {
        FrmPPAddSet editor(gui_, 0, this);
        editor.exec();
    }
    LoadProfiles();
}

void FrmPPProfiles::btnEditClick() {
    const std::int64_t id = SelectedID();
    if (id <= 0)
        return;
    {
        FrmPPAddSet editor(gui_, id, this);
        editor.exec();
    }
    LoadProfiles();
}

void FrmPPProfiles::btnDeleteClick() {
    const std::int64_t id = SelectedID();
    if (id <= 0)
        return;
    if (!AskYesNo("Delete the selected profile?",
                "Deleting a profile that is currently assigned to jobs in the Queue will cause post processing to fail. "
                "Are you sure you want to delete this profile?"))
        return;
    DeleteProfile(gui_, id);
    LoadProfiles();
}

void OpenPPProfiles(Connection& gui, QWidget* parent) {
    FrmPPProfiles dialog(gui, parent);
    dialog.exec();
}

void OpenPPProfiles(QWidget* parent) {
    if (Connection* gui = GuiConnection())
        OpenPPProfiles(*gui, parent);
}

}  // namespace cvp
