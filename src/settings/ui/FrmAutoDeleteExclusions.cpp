/*
 * Edits a working copy of the exclusion list and writes it back on OK alone. The constructor reads
 * the entries from the ini file into list_; Add and Remove change list_ and then redraw the list
 * box from it. btnOKClick is the one place that touches the file and the shared settings, so
 * closing the dialog any other way simply drops the edits.
 */
#include "settings/ui/FrmAutoDeleteExclusions.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/IniFile.h"
#include "core/ui/DialogButtons.h"
#include "core/ui/FrmAddExclusion.h"
#include "settings/FolderRules.h"
#include "settings/Settings.h"

namespace cvp {

FrmAutoDeleteExclusions::FrmAutoDeleteExclusions(std::filesystem::path cvpIni, QWidget* parent)
    : QDialog(parent), ini_(std::move(cvpIni)) {
    setObjectName(QStringLiteral("FrmAutoDeleteExclusions"));
    setWindowTitle(QStringLiteral("Auto-Delete Exclusions"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    lbExclusions = new QListWidget;
    lbExclusions->setObjectName(QStringLiteral("lbExclusions"));
    lbExclusions->setSelectionMode(QAbstractItemView::ExtendedSelection);
    btnAdd = new QPushButton(QStringLiteral("&Add"));
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnRemove = new QPushButton(QStringLiteral("&Remove"));
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    auto* side = new QVBoxLayout;
    side->addWidget(btnAdd);
    side->addWidget(btnRemove);
    side->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(lbExclusions, 1);
    top->addLayout(side);
    auto* bottom = OkCancelRow(this, nullptr, btnOK, btnClose, {.cancelName = "btnClose"});
    auto* all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addLayout(bottom);
    resize(320, 300);
    connect(btnAdd, &QPushButton::clicked, this, &FrmAutoDeleteExclusions::btnAddClick);
    connect(btnRemove, &QPushButton::clicked, this, &FrmAutoDeleteExclusions::btnRemoveClick);
    connect(btnOK, &QPushButton::clicked, this, &FrmAutoDeleteExclusions::btnOKClick);
    list_ = ReadExclusions(IniFile(ini_).ReadString("AutoDelete", "Exclusions", ""));
    Show();
}

// Rebuilds the box from list_ in the same order, so a row number in the box is also an index into
// list_. btnRemoveClick depends on that.
void FrmAutoDeleteExclusions::Show() {
    lbExclusions->clear();
    for (const std::string& e : list_)
        lbExclusions->addItem(QString::fromStdString(e));
}

void FrmAutoDeleteExclusions::btnAddClick() {
    FrmAddExclusion add(this);
    if (add.exec() != QDialog::Accepted)
        return;
    const std::string entry = ExclusionFromTyped(add.Extension());
    if (!entry.empty() && AddExclusion(list_, entry))
        Show();
}

void FrmAutoDeleteExclusions::btnRemoveClick() {
    // All rows are gathered before anything is removed, since a removal shifts the later ones:
    // with rows 1 and 3 selected, taking out 1 first would turn 3 into 2.
    std::vector<std::size_t> rows;
    for (QListWidgetItem* item : lbExclusions->selectedItems())
        rows.push_back(static_cast<std::size_t>(lbExclusions->row(item)));
    if (rows.empty())
        return;
    RemoveExclusions(list_, rows);
    Show();
}

void FrmAutoDeleteExclusions::btnOKClick() {
    IniFile ini(ini_);
    ini.WriteString("AutoDelete", "Exclusions", ExclusionsText(list_));
    // The shared settings are replaced, not edited: a copy of the current ones takes the new list
    // and is published.
    auto now = std::make_shared<Settings>(*CurrentSettings());
    now->AutoDeleteExclusions = ini.ReadString("AutoDelete", "Exclusions", "");
    PublishSettings(now);
    accept();
}

}  // namespace cvp
