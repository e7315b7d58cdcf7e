#pragma once
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

#include "attachments/QueueFolders.h"
#include "queue/ui/QueueUi.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cvp {

class PPProfileGroup;

// The Queue Wizard: where the attachments of the messages being queued go,
// their priority, hold, source server only, newsgroup and subject
// subfolders, auto-saving of text messages, regex subfolders and a
// post-processing profile. It writes nothing into the database; the caller
// reads its controls and result fields after OK.
class FrmSaveDir : public QDialog {
    Q_OBJECT
public:
    explicit FrmSaveDir(QueueDialogContext context, QWidget* parent = nullptr);

    QComboBox* cmbSaveDir = nullptr;
    QPushButton* btnBrowse = nullptr;
    QComboBox* cmbPriority = nullptr;
    QCheckBox* chkHold = nullptr;
    QCheckBox* chkSourceOnly = nullptr;
    QCheckBox* chkAddNewsgroup = nullptr;
    QLineEdit* edtNewsgroup = nullptr;  // the caller presets it
    QCheckBox* chkAddSubject = nullptr;
    QLineEdit* edtSubject = nullptr;    // the caller presets it (file-name safe)
    QCheckBox* chkAutoSaveText = nullptr;
    QCheckBox* chkAutoGenSubfolder = nullptr;
    PPProfileGroup* grpPPProfile = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // What the caller sets: the workgroup on view (its save folder is the
    // preset) and the focused row's subject (the regex dialog's sample).
    int CurrentWorkgroupID = 0;
    std::string SampleSubject;
    // Runs the regex sub-dialog (tests answer it themselves).
    std::function<int(QDialog&)> ExecDialog = [](QDialog& d) { return d.exec(); };

    // Results after OK.
    std::string SaveDir;
    std::string SubfolderSearchPattern;
    std::string SubfolderFormatPattern;
    std::int64_t ProfileID = 0;
    int Priority() const;  // 1..9

    void FormShow();
    void btnOKClick();
    void btnBrowseClick();
    void chkAddSubjectClick(bool checked);
    void chkAutoGenSubfolderClick(bool checked);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QueueDialogContext c_;
    FolderChoices choices_;
    bool shown_ = false;
};

}  // namespace cvp
