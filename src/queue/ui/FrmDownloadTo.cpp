#include "queue/ui/FrmDownloadTo.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/Ascii.h"
#include "settings/Settings.h"
#include "shell/ShellServices.h"

namespace cvp {

using namespace queue_ui;

FrmDownloadTo::FrmDownloadTo(QueueDialogContext context, QWidget* parent) : QDialog(parent), c_(std::move(context)) {
    setObjectName(QStringLiteral("FrmDownloadTo"));
    setWindowTitle(QStringLiteral("Download attachments to..."));
    auto* note = new QLabel(
        QStringLiteral("(Leave blank to use the default folders for each file type or workgroup override)"));
    note->setObjectName(QStringLiteral("lblAutoSaveNote"));
    cmbSaveDir = new QComboBox;
    cmbSaveDir->setObjectName(QStringLiteral("cmbSaveDir"));
    cmbSaveDir->setEditable(true);
    cmbSaveDir->setCompleter(nullptr);
    cmbSaveDir->setMinimumWidth(360);
    btnBrowse = new QPushButton(QStringLiteral("&Browse"));
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnOK = new QPushButton(QStringLiteral("&OK"));
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCAncel = new QPushButton(QStringLiteral("&Cancel"));
    btnCAncel->setObjectName(QStringLiteral("btnCAncel"));
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(cmbSaveDir, 1);
    folderRow->addWidget(btnBrowse);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCAncel);
    auto* v = new QVBoxLayout(this);
    v->addWidget(note);
    v->addLayout(folderRow);
    v->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &FrmDownloadTo::btnOKClick);
    connect(btnCAncel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        BrowseForFolder(cmbSaveDir, QStringLiteral("Select a destination folder for any attachments "), this);
    });
}

std::string FrmDownloadTo::Folder() const { return Trim(S(cmbSaveDir->currentText())); }

void FrmDownloadTo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown_)
        FormShow();
}

void FrmDownloadTo::FormShow() {
    shown_ = true;
    auto s = CurrentSettings();
    try {
        choices_ = LoadFolderChoices(c_.Gui, c_.DataFolder, {s->PicFolder, s->AudFolder, s->VidFolder, s->GenFolder});
    } catch (const std::exception& e) {
        choices_ = {};
        LogError("Queue", "Download to", "Unable to read the workgroups' save folders", e.what());
    }
    FillFolderBox(cmbSaveDir, choices_);
    cmbSaveDir->setEditText(QString());
}

void FrmDownloadTo::btnOKClick() {
    const std::string typed = S(cmbSaveDir->currentText());
    if (typed.empty()) {
        accept();
        return;
    }
    if (FolderTooShort(typed)) {
        ShowNotice("The path is not valid", "Corvane Pro requires that a download path be more than 3 characters long.");
        return;
    }
    if (FolderTooLong(typed)) {
        ShowNotice("The path is not valid",
                   "Corvane Pro requires that a download path be less than 200 characters in length.");
        return;
    }
    std::string expanded;
    if (IsAbsoluteTyped(typed) && !CreateSaveFolder(typed, c_.Today ? c_.Today() : Now(), expanded)) {
        ShowError("Could not create directory",
                  "Corvane Pro was not able to create the following directory:\r\r" + expanded +
                      "\r\rPlease ensure that the path is valid and Corvane Pro has sufficient rights.");
        return;
    }
    try {
        StoreFolderHistory(c_.DataFolder, choices_, typed, CurrentSettings()->MRULimit);
    } catch (const std::exception& e) {
        LogError("Queue", "Download to", "Unable to write the folder history", e.what());
    }
    accept();
}

}  // namespace cvp
