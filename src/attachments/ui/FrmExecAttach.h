#pragma once
#include <QDialog>
#include <functional>
#include <string>

#include "core/db/Connection.h"
#include "settings/Settings.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace cvp {

struct LaunchContext;

// "Corvane Pro - Launch attachment...": the warning before a saved file is
// opened, with the type, the program and "Always launch files of this
// type" (never offered for programs, scripts and other executable types).
class FrmExecAttach : public QDialog {
    Q_OBJECT
public:
    // `fileExt`: the upper-case extension with its dot.
    FrmExecAttach(Connection& gui, const std::string& fileExt, const LaunchContext& context, QWidget* parent = nullptr);

    std::string FileExt;
    // The program the type opens with (override, else the desktop's);
    // empty when none is known.
    std::string KnownProgram;
    // What "Open with:" holds when it differs from the known program: the
    // program the user typed for this launch (empty: the type's own).
    std::string TypedProgram() const;
    // The saved file, when it is there before the launch: Launch with
    // "Open with:" empty hands it to the desktop's opener, and the question
    // stays only when that opens nothing. OpenedByDesktop tells that it did.
    std::string SavedPath;
    bool OpenedByDesktop = false;
    QLineEdit* edtFileType = nullptr;
    QLineEdit* edtOpenWith = nullptr;
    QCheckBox* chkAlways = nullptr;
    QPushButton* btnLaunch = nullptr;
    QPushButton* btnCancel = nullptr;
};

// Asks when the launch rule says so (`LaunchMustAsk`: the type is not
// marked "Always launch", or the saved file at `savedPath` is executable)
// and stores the mark when the box is ticked (with the program typed in
// "Open with:", which becomes the type's program). False when the user
// cancelled. `exec` shows the dialog (a window's own modal runner), else
// QDialog::exec. `program` receives the program typed for this launch
// (empty: the type's own); `opened` whether the question itself had the
// desktop's opener open the file (nothing is left to launch then).
bool ConfirmLaunch(Connection& gui, const std::string& fileName, const std::string& savedPath,
                   const LaunchContext& context, QWidget* parent, const std::function<int(QDialog&)>& exec = {},
                   std::string* program = nullptr, bool* opened = nullptr);

// `LaunchAttachment`: the message list's launch of one attachment of a
// message (FileName as wgattach names it). Quiet: no progress window, for
// a row of launches. A failure is shown, never raised.
void LaunchAttachment(Connection& gui, const Settings& settings, const std::string& FileName,
                      const std::string& MessageRef, std::int64_t WorkgroupID, bool Quiet, QWidget* parent = nullptr);
// The same on the running program's GUI connection and settings.
void LaunchAttachment(const std::string& FileName, const std::string& MessageRef, std::int64_t WorkgroupID, bool Quiet,
                      QWidget* parent = nullptr);

}  // namespace cvp
