#pragma once
#include <QDialog>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "core/db/Connection.h"
#include "workgroups/MoveFolders.h"
#include "workgroups/ui/FrmWorkgroups.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace cvp {

class IniStore;

// The names of the message-list layouts, for the layout boxes of the folder
// and workgroup dialogs (an old database without the table gives none).
QStringList LayoutNameItems(Connection& gui);

// `TFrmFolderNew` (no id) and `TFrmFolderRename` (the folder's id and name):
// a Saved Items folder's name, save folder, pane behaviour, layout and
// message limiter. OK checks and writes; the dialog stays open on a refusal.
class FrmFolderDialog : public QDialog {
    Q_OBJECT
public:
    FrmFolderDialog(Connection& gui, std::optional<int> folderID, const std::string& oldName,
                    QWidget* parent = nullptr);
    QLineEdit* edtDescription = nullptr;  // new: "Name:"
    QLineEdit* edtOldName = nullptr;      // modify: "Old Name:"
    QLineEdit* edtNewName = nullptr;      // modify: "New Name:"
    QLineEdit* edtSaveFolder = nullptr;
    QComboBox* cmbPaneOptions = nullptr;
    QComboBox* cmbAutoZoom = nullptr;
    QComboBox* cmbLayoutName = nullptr;
    QSpinBox* edtMsgLimit = nullptr;
    QPushButton* btnOK = nullptr;
    // The id of the folder a new dialog created.
    int CreatedID() const { return createdID_; }
    void btnOKClick();

private:
    void PaneRule();
    Connection& gui_;
    std::optional<int> folderID_;
    int createdID_ = 0;
};

// `TFrmSavedItem`: the folder the selected messages go to (FolderID, 0 for
// back to their newsgroup), with the folder and default buttons.
class FrmSavedItem : public QDialog {
    Q_OBJECT
public:
    FrmSavedItem(Connection& gui, IniStore& ini, bool fromQueue, QWidget* parent = nullptr);
    int FolderID = 0;
    bool FromQueue = false;
    std::string LastUsedFolder;
    std::vector<int> FolderIDs;

    QListWidget* lbFolders = nullptr;
    QCheckBox* chkLastUsed = nullptr;
    QPushButton *btnNew = nullptr, *btnRemove = nullptr, *btnDefault = nullptr, *btnWGDefault = nullptr,
                *btnClearWG = nullptr, *btnOK = nullptr, *btnCancel = nullptr;

    void LoadFolders();
    void btnNewClick();
    void btnRemoveClick();
    void btnOKClick();
    void btnDefaultClick();
    void btnWGDefaultClick();
    void btnClearWGClick();

private:
    int SelectedID() const;
    void DefaultsChanged();
    Connection& gui_;
    IniStore& ini_;
};

// Registers FrmSavedItem as the "Move message(s)" folder picker and
// FrmWGSelect as the workgroup picker of the other subsystems' windows
// (services/ui/WorkgroupPrompts.h).
void RegisterWorkgroupPrompts();

// `TFrmPurgeSet`: how much of the Trash to purge, and optimising afterwards.
class FrmPurgeSet : public QDialog {
    Q_OBJECT
public:
    FrmPurgeSet(IniStore& ini, Engine engine, QWidget* parent = nullptr);
    QRadioButton* rgrpPurge[3] = {};
    QCheckBox* chkOptimize = nullptr;
    QLabel* lblBanner = nullptr;
    int Option() const;
    void btnOKClick();

private:
    IniStore& ini_;
    Engine engine_;
};

// `TFrmWGSelect`: picks one workgroup (no folder); Cancel ("&Clear") picks none.
class FrmWGSelect : public QDialog {
    Q_OBJECT
public:
    explicit FrmWGSelect(Connection& gui, QWidget* parent = nullptr);
    QListWidget* grdWGSelect = nullptr;
    QPushButton* btnSelect = nullptr;
    QPushButton* btnClear = nullptr;
    int WorkgroupID = 0;
    std::string Description;

private:
    std::vector<TWorkgroupChoice> rows_;
};

// `TFrmSubscriptionHelper`: the first-run guide.
class FrmSubscriptionHelper : public QDialog {
    Q_OBJECT
public:
    explicit FrmSubscriptionHelper(QWidget* parent = nullptr);
    QRadioButton* rgrpOptions[2] = {};
    // The option chosen: 0 a new workgroup, 1 another news server.
    int ChosenIndex() const;
};

}  // namespace cvp
