#pragma once
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

#include "attachments/QueueFolders.h"
#include "queue/ui/QueueUi.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace cvp {

class PPProfileGroup;

// "Save attachment(s) to...": the folder already downloaded attachments are
// saved into, whether the saves get priority, regex subfolders and a
// post-processing profile. The callers write the attachment jobs.
class FrmSaveFileDirectory : public QDialog {
    Q_OBJECT
public:
    explicit FrmSaveFileDirectory(QueueDialogContext context, QWidget* parent = nullptr);

    QComboBox* cmbSaveDir = nullptr;
    QPushButton* btnBrowse = nullptr;
    QCheckBox* chkPriority = nullptr;
    QCheckBox* chkAutoGenSubfolder = nullptr;
    PPProfileGroup* grpPPProfile = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    int CurrentWorkgroupID = 0;  // its save folder is the preset
    std::string SampleSubject;   // the regex dialog's sample
    std::function<int(QDialog&)> ExecDialog = [](QDialog& d) { return d.exec(); };

    // Results after OK: the folder is the box's trimmed text.
    std::string Folder() const;
    std::string SubfolderSearchPattern;
    std::string SubfolderFormatPattern;
    std::int64_t ProfileID = 0;

    void FormShow();
    void btnOKClick();
    void chkAutoGenSubfolderClick(bool checked);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QueueDialogContext c_;
    FolderChoices choices_;
    bool shown_ = false;
};

}  // namespace cvp
