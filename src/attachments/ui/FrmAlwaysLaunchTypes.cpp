#include "attachments/ui/FrmAlwaysLaunchTypes.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/AttachmentUtility.h"
#include "attachments/SaveNames.h"
#include "core/ui/FrmAddExclusion.h"
#include "attachments/ui/FrmLaunchOverride.h"
#include "attachments/ui/UiText.h"
#include "core/base/Ascii.h"
#include "core/db/DataModule.h"

namespace cvp {

FrmAlwaysLaunchTypes::FrmAlwaysLaunchTypes(Connection& gui, XdgDirs dirs, QWidget* parent)
    : QDialog(parent), gui_(gui), dirs_(std::move(dirs)) {
    setObjectName(QStringLiteral("FrmAlwaysLaunchTypes"));
    setWindowTitle(QStringLiteral("\"Always Launch\" Filetypes"));
    tvFileTypes = new QTreeWidget;
    tvFileTypes->setObjectName(QStringLiteral("tvFileTypes"));
    tvFileTypes->setRootIsDecorated(false);
    tvFileTypes->setSelectionMode(QAbstractItemView::SingleSelection);
    tvFileTypes->setMouseTracking(true);
    tvFileTypes->setHeaderLabels({QStringLiteral("File Extension"), QStringLiteral("Type"), QStringLiteral("Application")});
    tvFileTypes->setColumnWidth(0, 100);
    tvFileTypes->setColumnWidth(1, 180);
    btnAdd = new QPushButton(QStringLiteral("&Add"));
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnEdit = new QPushButton(QStringLiteral("&Edit"));
    btnEdit->setObjectName(QStringLiteral("btnEdit"));
    btnRemove = new QPushButton(QStringLiteral("&Remove"));
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    btnClose = new QPushButton(QStringLiteral("&Close"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnEdit);
    buttons->addWidget(btnRemove);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* all = new QVBoxLayout(this);
    all->addWidget(tvFileTypes, 1);
    all->addLayout(buttons);
    resize(600, 320);

    auto command = [this](void (FrmAlwaysLaunchTypes::*handler)()) {
        return [this, handler] { RunCommand("Unable to change the launch rules", [&] { (this->*handler)(); }); };
    };
    connect(btnAdd, &QPushButton::clicked, this, command(&FrmAlwaysLaunchTypes::btnAddClick));
    connect(btnEdit, &QPushButton::clicked, this, command(&FrmAlwaysLaunchTypes::btnEditClick));
    connect(btnRemove, &QPushButton::clicked, this, command(&FrmAlwaysLaunchTypes::btnRemoveClick));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(tvFileTypes, &QTreeWidget::itemSelectionChanged, this, &FrmAlwaysLaunchTypes::UpdateButtons);
    connect(tvFileTypes, &QTreeWidget::itemDoubleClicked, this, command(&FrmAlwaysLaunchTypes::btnEditClick));
    RunCommand("Unable to read the launch rules", [this] { LoadFileTypes(); });
    UpdateButtons();
    tvFileTypes->setFocus();
}

void FrmAlwaysLaunchTypes::LoadFileTypes() {
    tvFileTypes->setUpdatesEnabled(false);
    tvFileTypes->clear();
    rows_ = cvp::LoadFileTypes(gui_, dirs_);
    for (const FileTypeRow& r : rows_)
        new QTreeWidgetItem(tvFileTypes, {Q(r.Extension), Q(r.Type), Q(r.Application)});
    tvFileTypes->setUpdatesEnabled(true);
    if (tvFileTypes->topLevelItemCount() > 0) {
        tvFileTypes->setCurrentItem(tvFileTypes->topLevelItem(0));
        tvFileTypes->topLevelItem(0)->setSelected(true);
    }
    UpdateButtons();
}

const FileTypeRow* FrmAlwaysLaunchTypes::Selected() const {
    const auto items = tvFileTypes->selectedItems();
    if (items.isEmpty())
        return nullptr;
    const int row = tvFileTypes->indexOfTopLevelItem(items.front());
    return row >= 0 && static_cast<std::size_t>(row) < rows_.size() ? &rows_[static_cast<std::size_t>(row)] : nullptr;
}

void FrmAlwaysLaunchTypes::UpdateButtons() {
    const bool selected = Selected() != nullptr;
    btnEdit->setEnabled(selected);
    btnRemove->setEnabled(selected);
}

namespace {

// A program longer than its column is refused (with the reason), not cut.
bool ProgramFits(const std::string& program) {
    if (program.size() <= kMaxOverrideBytes)
        return true;
    ShowInfo("Executable path exceeds 250 characters",
             "The executable path exceeds 250 characters and cannot be stored in the database.");
    return false;
}

}  // namespace

void FrmAlwaysLaunchTypes::btnAddClick() {
    std::string ext;
    {
        FrmAddExclusion entry(this);
        entry.setWindowTitle(QStringLiteral("Add Filetype"));
        if (entry.exec() != QDialog::Accepted)
            return;
        ext = entry.Extension();
    }
    const std::string EXT = UpperCaseAscii(ext);
    if (ExtensionHasMark(gui_, EXT)) {
        ShowInfo("Duplicate file extension", "The selected file extension of \"" + ext +
                                                 "\" is already recognized as an \"Always Launch\" file type.");
        return;
    }
    const Association a = GetAssociation(ext, dirs_);
    // Programs and scripts always ask before they run.
    if (LaunchWithoutAskingRefused(ext, a.MimeType)) {
        ShowInfo("This file type cannot be launched without asking",
                 "Files of type \"" + ext + "\" can run programs. Corvane Pro always asks before it opens them.");
        return;
    }
    FrmLaunchOverride override(this);
    override.edtOldApp->setText(Q(a.Program));
    override.edtNewApp->setText(Q(a.Program));
    override.btnReset->setEnabled(false);
    if (override.exec() != QDialog::Accepted)
        return;
    const std::string program = S(override.edtNewApp->text());
    if (!ProgramFits(program))
        return;
    AddAlwaysLaunch(gui_, EXT, a.FileType, program);
    LoadFileTypes();
}

void FrmAlwaysLaunchTypes::btnEditClick() {
    const FileTypeRow* selected = Selected();
    if (!selected)
        return;
    const FileTypeRow row = *selected;
    FrmLaunchOverride override(this);
    override.edtOldApp->setText(Q(row.Application));
    override.edtNewApp->setText(Q(row.Application));
    override.btnReset->setEnabled(row.ExecID > 0);
    if (override.exec() != QDialog::Accepted)
        return;
    const std::string program = S(override.edtNewApp->text());
    if (!ProgramFits(program))
        return;
    ChangeOverride(gui_, row, row.Application, program, override.ResetRequested());
    LoadFileTypes();
}

void FrmAlwaysLaunchTypes::btnRemoveClick() {
    const FileTypeRow* selected = Selected();
    if (!selected)
        return;
    const std::string ext = selected->Extension;
    const std::int64_t execID = RemoveAlwaysLaunch(gui_, ext);
    delete tvFileTypes->selectedItems().front();
    rows_.erase(rows_.begin() + (selected - rows_.data()));
    UpdateButtons();
    if (execID > 0 &&
        AskYesNo("Do you also want to remove your application launch override?",
               "You have elected to remove an \"Always Launch\" entry for a file type that also has an application "
               "override defined. You can choose to remove the \"Always Launch\" entry and retain the application "
               "override, or remove both items."))
        DeleteOverride(gui_, execID);
}

void OpenAlwaysLaunchTypes(QWidget* parent) {
    Connection* gui = GuiConnection();
    if (!gui)
        return;
    FrmAlwaysLaunchTypes dialog(*gui, XdgDirs::FromEnvironment(), parent);
    dialog.exec();
}

}  // namespace cvp
