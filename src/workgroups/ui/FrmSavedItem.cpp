/*
 * A modal chooser fills a list of folders, preselects one and hands back the ID of the accepted
 * row. The caller sets the context flags and the default folder before the first show, because
 * that is when the stored preferences are read and the list is built. A list of IDs runs parallel
 * to the rows and turns the chosen row into the result. The last choice is remembered only when
 * the dialog is accepted.
 */
#include "workgroups/ui/FrmSavedItem.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/Prompter.h"
#include "workgroups/SavedFolders.h"

namespace cvp {

namespace {
constexpr const char* kSection = "MoveMessages";
// This caption is also what gets stored as the last used folder when the entry is chosen, and it
// is found again by comparing text. Changing it makes a stored choice of this entry unmatchable.
constexpr const char* kOriginal = "<Original Workgroup>";
}  // namespace

FrmSavedItem::FrmSavedItem(Connection& gui, std::shared_ptr<IniStore> ini, QWidget* parent)
    : QDialog(parent), gui_(gui), ini_(std::move(ini)) {
    setObjectName(QStringLiteral("FrmSavedItem"));
    setWindowTitle(QStringLiteral("Move message(s)"));
    // The widgets are created without a parent; they become children of the dialog, which then
    // owns them, through the layout installed on it below.
    auto* label = new QLabel(QStringLiteral("Select or create a \"Saved Items\" folder for\nstoring the selected messages..."));
    chkLastUsed = new QCheckBox(QStringLiteral("Select last used folder"));
    chkLastUsed->setObjectName(QStringLiteral("chkLastUsed"));
    lbFolders = new QListWidget;
    lbFolders->setObjectName(QStringLiteral("lbFolders"));
    btnOK = new QPushButton(QStringLiteral("&OK"));
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addStretch(1);
    auto* body = new QHBoxLayout;
    body->addWidget(lbFolders, 1);
    body->addLayout(buttons);
    auto* v = new QVBoxLayout(this);
    v->addWidget(label);
    v->addWidget(chkLastUsed);
    v->addLayout(body, 1);
    resize(420, 300);
    connect(btnOK, &QPushButton::clicked, this, &FrmSavedItem::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(lbFolders, &QListWidget::itemDoubleClicked, this, [this] { btnOKClick(); });
}

void FrmSavedItem::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window can receive several show events, for example when it is restored after being
    // minimized. Running FormShow again would reload the list and lose the user's selection.
    if (!shown_)
        FormShow();
}

void FrmSavedItem::FormShow() {
    shown_ = true;
    // Without a store, the checkbox and LastUsedFolder keep whatever they already hold.
    if (ini_) {
        LastUsedFolder = ini_->Read(kSection, "LastUsed", "");
        chkLastUsed->setChecked(ini_->Read(kSection, "SelectLast", "0") == "1");
    }
    // 0 is also the ID of "<Original Workgroup>", so a caller must tell a cancel from that choice
    // by the dialog's result, not by this value.
    FolderID = 0;
    LoadFolders();
}

// Each row added gets its ID pushed in the same step, so row i and FolderIDs[i] belong together;
// btnOKClick depends on that.
void FrmSavedItem::LoadFolders() {
    lbFolders->clear();
    FolderIDs.clear();
    int candidate = -1;
    const bool original = FolderViewActive || FromQueue;
    if (original) {
        lbFolders->addItem(QString::fromLatin1(kOriginal));
        FolderIDs.push_back(0);
        candidate = 0;
    }
    for (const SavedFolder& f : LoadSavedFolders(gui_)) {
        auto* item = new QListWidgetItem(QString::fromStdString(f.Description));
        if (f.WorkgroupID == DefaultMoveFolderID) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
            // Taken before the item is added, so the count equals its future row: with the
            // original entry at 0 and one folder at 1, the count is 2 and the default lands in row
            // 2.
            candidate = lbFolders->count();
        }
        lbFolders->addItem(item);
        FolderIDs.push_back(f.WorkgroupID);
    }
    btnOK->setEnabled(lbFolders->count() > 0);
    if (lbFolders->count() == 0)
        return;
    // In a folder view outside the queue, the original entry in row 0 wins over both the last used
    // and the default folder.
    if (FolderViewActive && !FromQueue) {
        lbFolders->setCurrentRow(0);
        return;
    }
    // Row 0 is the fallback when the last used folder is empty or no longer listed. The match is
    // by description, and the first of several equal names wins.
    lbFolders->setCurrentRow(0);
    if (chkLastUsed->isChecked()) {
        if (!LastUsedFolder.empty())
            for (int i = 0; i < lbFolders->count(); ++i)
                if (lbFolders->item(i)->text().toStdString() == LastUsedFolder) {
                    lbFolders->setCurrentRow(i);
                    break;
                }
    } else {
        // If neither the original entry nor a default folder was found, candidate is still -1,
        // which leaves no row current; OK then asks for a selection.
        lbFolders->setCurrentRow(candidate);
    }
}

void FrmSavedItem::btnOKClick() {
    const int row = lbFolders->currentRow();
    // A row can be current without being selected, so both are checked before the ID is looked up.
    if (row < 0 || static_cast<std::size_t>(row) >= FolderIDs.size() || !lbFolders->item(row)->isSelected()) {
        ShowMessage("No folder selected", "You have not selected a destination folder.", TaskIcon::Information);
        return;
    }
    LastUsedFolder = lbFolders->item(row)->text().toStdString();
    if (ini_) {
        ini_->Write(kSection, "LastUsed", LastUsedFolder);
        ini_->Write(kSection, "SelectLast", chkLastUsed->isChecked() ? "1" : "0");
    }
    FolderID = FolderIDs[static_cast<std::size_t>(row)];
    accept();
}

}  // namespace cvp
