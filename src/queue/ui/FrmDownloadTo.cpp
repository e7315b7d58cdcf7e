/*
 * Asks for one folder, where an empty answer stands for the default folders. The list of earlier
 * folders is loaded at the first show, not in the constructor, and OK checks the typed path,
 * creates it where it is absolute, records it in the history and accepts. The caller reads
 * Folder() after acceptance.
 */
#include "queue/ui/FrmDownloadTo.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/Ascii.h"
#include "core/base/GuiCommand.h"
#include "core/ui/DialogButtons.h"
#include "services/ShellServices.h"
#include "settings/Settings.h"

namespace cvp {

using namespace queue_ui;

FrmDownloadTo::FrmDownloadTo(QueueDialogContext context, QWidget* parent) : QDialog(parent), c_(std::move(context)) {
    setObjectName(QStringLiteral("FrmDownloadTo"));
    setWindowTitle(QStringLiteral("Download attachments to..."));
    auto* note = new QLabel(
        QStringLiteral("(Leave blank to use the default folders for each file type or workgroup override)"));
    note->setObjectName(QStringLiteral("lblAutoSaveNote"));
    cmbSaveDir = NewFolderBox();
    btnBrowse = new QPushButton(QStringLiteral("&Browse"));
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(cmbSaveDir, 1);
    folderRow->addWidget(btnBrowse);
    auto* buttons = OkCancelRow(this, nullptr, btnOK, btnCAncel, {.cancelName = "btnCAncel"});
    auto* v = new QVBoxLayout(this);
    v->addWidget(note);
    v->addLayout(folderRow);
    v->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &FrmDownloadTo::btnOKClick);
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        BrowseForFolder(cmbSaveDir, QStringLiteral("Select a destination folder for any attachments "), this);
    });
}

std::string FrmDownloadTo::Folder() const { return Trim(S(cmbSaveDir->currentText())); }

void FrmDownloadTo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once; loading again would overwrite what the user has typed.
    if (!shown_)
        FormShow();
}

void FrmDownloadTo::FormShow() {
    shown_ = true;
    choices_ = LoadFolderBox(cmbSaveDir, c_, 0, "Download to");
}

void FrmDownloadTo::btnOKClick() {
    const std::string typed = S(cmbSaveDir->currentText());
    // An empty box is a valid answer and skips the path checks and the history.
    if (typed.empty()) {
        accept();
        return;
    }
    if (FolderTooShort(typed)) {
        ShowNotice("The path is not valid", "Corvane Pro requires that a download path be more than 3 characters long.");
        return;
    }
    if (FolderTooLong(typed)) {
        TellFolderTooLong();
        return;
    }
    std::string expanded;
    // Only an absolute path is created here; other text goes on to the history unchecked.
    // CreateSaveFolder fills expanded, which the error text names instead of the typed form. A
    // Today function in the context replaces the clock.
    if (IsAbsoluteTyped(typed) && !CreateSaveFolder(typed, c_.Today ? c_.Today() : Now(), expanded)) {
        ShowError("Could not create directory",
                  "Corvane Pro was not able to create the following directory:\r\r" + expanded +
                      "\r\rPlease ensure that the path is valid and Corvane Pro has sufficient rights.");
        return;
    }
    // The history is a convenience: a failure to write it is logged, and the folder is accepted
    // all the same.
    RunGuiCommand(
        "Download to", [&] { StoreFolderHistory(c_.DataFolder, choices_, typed, CurrentSettings()->MRULimit); }, {},
        LogReport("Queue", "Unable to write the folder history", LogError));
    accept();
}

}  // namespace cvp
