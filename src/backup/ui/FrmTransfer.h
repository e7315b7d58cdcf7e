// The export and import dialogs of the configuration text files: a folder,
// a level, OK and Cancel.
#pragma once
#include <QDialog>
#include <filesystem>
#include <functional>
#include <string>

#include "backup/ConfigTransfer.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;

namespace cvp {

class TEllipseEdit;

// What the dialogs work on.
struct BackupUiContext {
    Connection* Gui = nullptr;
    std::filesystem::path DataFolder;
    ThreadControl* Control = nullptr;
    std::function<bool()> WaitForPause;
    std::function<void(const std::string&, const std::string&, const std::string&)> LogError;
};

// Folder and file pickers of the dialogs; tests replace them.
struct BackupPickers {
    std::function<QString(QWidget* parent, const QString& title, const QString& start)> Folder;
    std::function<QString(QWidget* parent, const QString& title, const QString& start, const QString& filter)> File;
};
BackupPickers& Pickers();

class FrmTransfer : public QDialog {
    Q_OBJECT
public:
    QLabel* Label1 = nullptr;
    TEllipseEdit* edtFolder = nullptr;
    QGroupBox* rgrpOptions = nullptr;
    QRadioButton* rbLevel[3] = {};
    QWidget* Panel1 = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    ExportLevel Level() const;
    void SetLevel(ExportLevel level);

protected:
    FrmTransfer(BackupUiContext context, bool importing, QWidget* parent);
    void showEvent(QShowEvent* event) override;
    // The folder as typed, without a trailing "/", also kept as LastPath.
    std::filesystem::path TakeFolder();
    TransferEnv Env() const;
    BackupUiContext context_;

private:
    void EllipsisClick();
    bool importing_;
    bool shown_ = false;
};

class FrmExport : public FrmTransfer {
    Q_OBJECT
public:
    explicit FrmExport(BackupUiContext context, QWidget* parent = nullptr);
    TEllipseEdit* edtExportFolder = nullptr;
    void btnOKClick();
    // What the export did, for the status line.
    std::string Summary;
};

class FrmImport : public FrmTransfer {
    Q_OBJECT
public:
    explicit FrmImport(BackupUiContext context, QWidget* parent = nullptr);
    TEllipseEdit* edtImportFolder = nullptr;
    void btnOKClick();
};

// Shown modally; true when the dialog closed with OK. After an import that
// closed with OK the caller refreshes its views.
// `summary` (when given) gets what the export did, for the status line.
bool RunExportDialog(const BackupUiContext& context, QWidget* parent, std::string* summary = nullptr);
bool RunImportDialog(const BackupUiContext& context, QWidget* parent);

}  // namespace cvp
