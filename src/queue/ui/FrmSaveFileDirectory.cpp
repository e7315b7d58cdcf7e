#include "queue/ui/FrmSaveFileDirectory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/Ascii.h"
#include "core/base/GuiCommand.h"
#include "core/ui/DialogButtons.h"
#include "queue/ui/FrmSubfolderAutoGen.h"
#include "queue/ui/PPProfileGroup.h"
#include "services/ShellServices.h"
#include "settings/Settings.h"

namespace cvp {

using namespace queue_ui;

FrmSaveFileDirectory::FrmSaveFileDirectory(QueueDialogContext context, QWidget* parent)
    : QDialog(parent), c_(std::move(context)) {
    setObjectName(QStringLiteral("FrmSaveFileDirectory"));
    setWindowTitle(QStringLiteral("Save attachment(s) to..."));
    auto* label1 = new QLabel(
        QStringLiteral("(Leave blank to use the default folders for each file type or workgroup override)"));
    label1->setObjectName(QStringLiteral("Label1"));
    cmbSaveDir = NewFolderBox();
    btnBrowse = new QPushButton(QStringLiteral("&Browse"));
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    chkPriority = new QCheckBox(QStringLiteral("&Priority"));
    chkPriority->setObjectName(QStringLiteral("chkPriority"));
    chkAutoGenSubfolder = new QCheckBox(QStringLiteral("&Automatically generate subfolders using regex"));
    chkAutoGenSubfolder->setObjectName(QStringLiteral("chkAutoGenSubfolder"));
    grpPPProfile = new PPProfileGroup(c_.Gui);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(cmbSaveDir, 1);
    folderRow->addWidget(btnBrowse);
    auto* buttons = OkCancelRow(this, nullptr, btnOK, btnCancel);
    auto* v = new QVBoxLayout(this);
    v->addWidget(label1);
    v->addLayout(folderRow);
    v->addWidget(chkPriority);
    v->addWidget(chkAutoGenSubfolder);
    v->addWidget(grpPPProfile);
    v->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &FrmSaveFileDirectory::btnOKClick);
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        BrowseForFolder(cmbSaveDir, QStringLiteral("Select a destination folder for attachments to be saved"), this);
    });
    connect(chkAutoGenSubfolder, &QCheckBox::clicked, this, &FrmSaveFileDirectory::chkAutoGenSubfolderClick);
}

std::string FrmSaveFileDirectory::Folder() const { return Trim(S(cmbSaveDir->currentText())); }

void FrmSaveFileDirectory::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown_)
        FormShow();
}

void FrmSaveFileDirectory::FormShow() {
    shown_ = true;
    choices_ = LoadFolderBox(cmbSaveDir, c_, CurrentWorkgroupID, "Save attachments");
    // No remembered profile here: the list starts at "<No Post Processing>".
    grpPPProfile->LoadProfiles();
}

void FrmSaveFileDirectory::chkAutoGenSubfolderClick(bool checked) {
    if (!checked)
        return;
    FrmSubfolderAutoGen dlg(c_, this);
    dlg.edtSubject->setText(WireText(SampleSubject));
    if (ExecDialog(dlg) == QDialog::Accepted) {
        SubfolderSearchPattern = S(dlg.edtSearchPattern->text());
        SubfolderFormatPattern = S(dlg.edtFormatPattern->text());
    } else {
        chkAutoGenSubfolder->setChecked(false);
    }
}

void FrmSaveFileDirectory::btnOKClick() {
    const std::string typed = S(cmbSaveDir->currentText());
    if (!typed.empty()) {
        if (FolderTooShort(typed)) {
            ShowNotice("Invalid destination directory",
                       "The specified destination directory \"" + typed +
                           "\" is not valid because it is too short. Corvane Pro requires that destination paths be "
                           "at least 3 characters in length.");
            return;
        }
        // The save jobs keep at most 200 bytes of folder: a longer one would be cut.
        if (FolderTooLong(Trim(typed))) {
            ShowNotice("Invalid destination directory", "The destination path must be at most 200 bytes long.");
            return;
        }
        std::string expanded;
        if (IsAbsoluteTyped(typed) && !CreateSaveFolder(typed, c_.Today ? c_.Today() : Now(), expanded)) {
            ShowNotice("Unable to create destination directory",
                       "Corvane Pro was not able to create the directoy:\r\r" + expanded +
                           "\r\rPlease ensure that there are no invalid characters in the directory path and that you "
                           "have sufficient rights to create the directory.");
            return;
        }
        RunGuiCommand(
            "Save attachments",
            [&] { StoreFolderHistory(c_.DataFolder, choices_, typed, CurrentSettings()->MRULimit); }, {},
            LogReport("Queue", "Unable to write the folder history", LogError));
    }
    ProfileID = grpPPProfile->ChosenProfileID();
    if (c_.Ini)
        grpPPProfile->StoreRemembered(*c_.Ini, "SaveAttachments");
    accept();
}

}  // namespace cvp
