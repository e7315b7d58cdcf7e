#pragma once
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace cvp {

// "Application Launch Override": the program of a file type, current and
// new; "&Reset" (when the creator enables it) asks whether to go back to
// the desktop's own choice.
class FrmLaunchOverride : public QDialog {
    Q_OBJECT
public:
    explicit FrmLaunchOverride(QWidget* parent = nullptr);

    bool ResetRequested() const { return reset_; }
    void btnResetClick();

    QLineEdit* edtOldApp = nullptr;
    QLineEdit* edtNewApp = nullptr;
    QPushButton* btnBrowse = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnReset = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool reset_ = false;
};

}  // namespace cvp
