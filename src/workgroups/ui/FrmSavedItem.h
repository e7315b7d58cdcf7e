#pragma once
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "core/db/Connection.h"
#include "shell/StartupServices.h"

class QCheckBox;
class QListWidget;
class QPushButton;

namespace cvp {

// "Move message(s)": the Saved Items folder that messages are filed into,
// or "<Original Workgroup>" (folder 0) for the way back to their
// newsgroups. The dialog only chooses; the caller moves the messages.
class FrmSavedItem : public QDialog {
    Q_OBJECT
public:
    FrmSavedItem(Connection& gui, std::shared_ptr<IniStore> ini, QWidget* parent = nullptr);

    QListWidget* lbFolders = nullptr;
    QCheckBox* chkLastUsed = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // Set by the queue window before showing: "<Original Workgroup>" first.
    bool FromQueue = false;
    // The message list shows a folder (then "<Original Workgroup>" is offered too).
    bool FolderViewActive = false;
    // The default folder of the group on view (its entry is drawn bold).
    int DefaultMoveFolderID = 0;
    // After OK: the chosen folder's WorkgroupID, 0 for "<Original Workgroup>".
    int FolderID = 0;
    std::string LastUsedFolder;
    std::vector<int> FolderIDs;

    void FormShow();
    void LoadFolders();
    void btnOKClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Connection& gui_;
    std::shared_ptr<IniStore> ini_;
    bool shown_ = false;
};

}  // namespace cvp
