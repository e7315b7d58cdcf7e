// The message list's exports ("Save to NZB File", "Save to MBox File") and
// the mbox import dialog ("Import MBox File").
#pragma once
#include <QDialog>
#include <QString>
#include <functional>
#include <string>

#include "core/db/Connection.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

namespace cvp {

class MessageListController;
class TEllipseEdit;

// Save and open pickers of these dialogs; tests replace them.
struct MessageFilePickers {
    std::function<QString(QWidget*, const QString& title, const QString& start, const QString& filter)> Save;
    std::function<QString(QWidget*, const QString& title, const QString& start, const QString& filter)> Open;
};
MessageFilePickers& MessageExportPickers();

// The common frame: a label, an ellipsis edit, OK and Cancel.
class FrmFileDialog : public QDialog {
    Q_OBJECT
public:
    QLabel* Label1 = nullptr;
    TEllipseEdit* edtFile = nullptr;
    QWidget* Panel1 = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    // The folder of the last export: preset by the opener, set by OK.
    std::string LastFolder;

protected:
    FrmFileDialog(const QString& caption, const QString& label, const QString& editName, QWidget* parent);
    void showEvent(QShowEvent* event) override;
    // The checked target, or false after a refusal box.
    bool TakeTarget(const char* extension, const char* what, std::string& file);
    QString filter_;
    bool saving_ = true;

private:
    bool shown_ = false;
};

class FrmExportNZB : public FrmFileDialog {
    Q_OBJECT
public:
    FrmExportNZB(MessageListController& list, Connection& conn, QWidget* parent = nullptr);
    TEllipseEdit* edtNZBFile = nullptr;
    void btnOKClick();

private:
    MessageListController& list_;
    Connection& conn_;
};

class FrmExportMBox : public FrmFileDialog {
    Q_OBJECT
public:
    FrmExportMBox(MessageListController& list, Connection& conn, QWidget* parent = nullptr);
    TEllipseEdit* edtMBoxFile = nullptr;
    void btnOKClick();

private:
    MessageListController& list_;
    Connection& conn_;
};

class FrmImportMBox : public FrmFileDialog {
    Q_OBJECT
public:
    explicit FrmImportMBox(QWidget* parent = nullptr);
    TEllipseEdit* edtImport = nullptr;
    QWidget* Panel2 = nullptr;
    QLabel* Label2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    void btnOKClick();
};

// Imports the file into the message store with the progress window and a
// closing box; false when the file could not be read.
bool RunMboxImport(Connection& conn, const std::string& file, bool mapSubscriptions);

}  // namespace cvp
