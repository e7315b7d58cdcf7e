#pragma once
#include <QDialog>
#include <array>
#include <vector>

#include "attachments/PostProcessing.h"
#include "core/db/Connection.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace cvp {

// "Post Processing Script": one profile, up to five steps from the library
// with their file specs, and its extraction and download options. Opened
// for ProfileID 0 (a new profile) or an existing one; stores on "&OK".
class FrmPPAddSet : public QDialog {
    Q_OBJECT
public:
    FrmPPAddSet(Connection& gui, std::int64_t profileID, QWidget* parent = nullptr);

    std::int64_t ProfileID() const { return profileID_; }

    void LoadScripts();
    // The slot rule for slot 0..4, run when a step is picked in it.
    void cmbScriptSelect(int slot);
    void btnOKClick();
    void btnStepEditorClick();

    QLineEdit* edtName = nullptr;
    std::array<QComboBox*, 5> cmbScript{};
    std::array<QLineEdit*, 5> edtFile{};
    QCheckBox* chkUnRarToFolder = nullptr;
    QCheckBox* chkOverwrite = nullptr;
    QCheckBox* chkIgnoreDLErrors = nullptr;
    QPushButton* btnStepEditor = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void FormShow();
    Connection& gui_;
    std::int64_t profileID_;
    // Per slot: the ids of its list's entries and the step last chosen (0: none).
    std::array<std::vector<std::int64_t>, 5> ids_;
    std::array<std::int64_t, 5> chosen_{};
};

}  // namespace cvp
