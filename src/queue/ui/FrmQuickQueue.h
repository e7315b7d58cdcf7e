#pragma once
#include <QDialog>
#include <cstdint>

#include "queue/ui/QueueUi.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace cvp {

class PPProfileGroup;

// Quick Queue: the auto-save path format, auto-saving of text messages and a
// post-processing profile; the caller queues with priority 5, not held.
class FrmQuickQueue : public QDialog {
    Q_OBJECT
public:
    explicit FrmQuickQueue(QueueDialogContext context, QWidget* parent = nullptr);

    QGroupBox* rgrpPathOptions = nullptr;
    QButtonGroup* pathOptions = nullptr;  // ids 0, 1, 2
    QCheckBox* chkAutoSaveText = nullptr;
    PPProfileGroup* grpPPProfile = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // The chosen path format: 0 none, 1 "%SUBJECT%", 2 "%GROUP%/%SUBJECT%".
    int PathOption() const;
    void SetPathOption(int option);
    std::int64_t ProfileID = 0;

    void FormShow();
    void btnOKClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QueueDialogContext c_;
    bool shown_ = false;
};

}  // namespace cvp
