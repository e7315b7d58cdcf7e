#pragma once
#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

namespace cvp {

// The small extension dialog of the auto-delete exclusions ("Attachment
// Extension:"), also used to add a launch rule under another caption. What is typed is
// lower-cased; "&OK" with text (trimmed: an extension never holds blanks) closes with Accepted and the text with a
// leading "." (added when missing); "&OK" without text closes as Cancel.
class FrmAddExclusion : public QDialog {
    Q_OBJECT
public:
    explicit FrmAddExclusion(QWidget* parent = nullptr);

    // The extension entered, with its dot (valid after Accepted).
    std::string Extension() const;
    void btnOKClick();

    QLineEdit* edtExtension = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

}  // namespace cvp
