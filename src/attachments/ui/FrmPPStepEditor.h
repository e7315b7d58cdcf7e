#pragma once
#include <QDialog>

#include "attachments/PostProcessing.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace cvp {

// "Post Processing Step Editor": one custom step of the library. OK only
// with a description and an executable file that exists; every "~" is taken
// out of the description, so that no custom step passes for a built-in one.
class FrmPPStepEditor : public QDialog {
    Q_OBJECT
public:
    explicit FrmPPStepEditor(QWidget* parent = nullptr);

    // Fills the boxes from a stored step.
    void SetStep(const PPStep& step);
    // The step as entered (ScriptID 0).
    PPStep Step() const;

    void btnOKClick();

    QLineEdit* edtDescription = nullptr;
    QLineEdit* edtExecutable = nullptr;
    QPushButton* btnBrowse = nullptr;
    QLineEdit* edtParameters = nullptr;
    QCheckBox* chkWait = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

}  // namespace cvp
