#pragma once
#include <QDialog>
#include <filesystem>

#include "queue/ui/QueueUi.h"

class QLineEdit;
class QPushButton;

namespace cvp {

// "Auto Subfolder Regex ": a search pattern and a format pattern that turn a
// subject into a subfolder, tried on a sample subject, kept in cvp.ini
// [SubfolderAutoGen] and in pattern files (".rgx").
class FrmSubfolderAutoGen : public QDialog {
    Q_OBJECT
public:
    explicit FrmSubfolderAutoGen(QueueDialogContext context, QWidget* parent = nullptr);

    QLineEdit* edtSubject = nullptr;  // the sample subject; the caller sets it
    QLineEdit* edtSearchPattern = nullptr;
    QLineEdit* edtFormatPattern = nullptr;
    QPushButton* btnTest = nullptr;
    QLineEdit* edtTestResults = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnLoad = nullptr;

    void FormShow();
    void btnTestClick();
    void btnOKClick();
    void btnSaveClick();
    void btnLoadClick();
    // The file steps of Save and Load, with their error messages.
    bool SavePatterns(const std::filesystem::path& file);
    bool LoadPatterns(const std::filesystem::path& file);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QueueDialogContext c_;
    bool caseless_ = true;
    bool shown_ = false;
};

}  // namespace cvp
