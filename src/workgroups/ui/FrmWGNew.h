#pragma once
#include <QDialog>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/db/Connection.h"
#include "core/ui/EllipseEdit.h"
#include "servers/NewsgroupList.h"
#include "workgroups/WorkgroupEditor.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeView;

namespace cvp {

class NewsgroupModel;

// The workgroup editor (`TFrmWGNew`): a server's newsgroups on the left,
// the workgroup's subscriptions on the right, the workgroup's settings on
// the second tab. OK writes the row and the subscriptions; the window stays
// open on a refusal or a look-up error.
class FrmWGNew : public QDialog {
    Q_OBJECT
public:
    // editID: the workgroup to change; nullopt for a new one.
    FrmWGNew(Connection& gui, std::optional<int> editID, bool bodiesAsFiles, std::filesystem::path bodiesPath,
             QWidget* parent = nullptr);
    ~FrmWGNew() override;

    // The open editor, if any (group-list results reload it).
    static FrmWGNew* Instance();
    // A group list of the server was stored (the scheduler posts this to
    // the GUI thread): the open editor reloads only when it shows that
    // server.
    static void GroupListStored(int serverID);

    int ServerID() const { return listing_.ServerID; }
    void LoadNewsgroups();
    // The selected groups of the left list go to the subscribed list.
    void AddSelected();
    void RemoveCurrent();
    // The selected groups on several servers (each that lists the group).
    void SubscribeMultiServer();
    // The servers chosen for that; by default the "Servers" window.
    std::function<std::vector<int>()> PickServers;
    void UpdateButtons();
    // Shows the current subscribed entry's group in the left list.
    void LocateCurrent();
    // Cancel and Escape: the list is emptied behind "Closing newsgroups...".
    void reject() override;
    // The workgroup written by a finished OK (0 before).
    int SavedWorkgroupID() const { return savedID_; }

    QLineEdit* edtDescription = nullptr;
    QComboBox* cmbServers = nullptr;
    TEllipseEdit* edtFilter = nullptr;
    QCheckBox* chkNewGroups = nullptr;
    QLabel* gradCaptionAvailable = nullptr;
    QTreeView* tvNewsgroups = nullptr;
    QListWidget* lbSubscribed = nullptr;
    QPushButton* btnGetAll = nullptr;
    QPushButton* btnGetNew = nullptr;
    QPushButton* btnDeleteGroup = nullptr;
    QPushButton* btnCustom = nullptr;
    QPushButton* btnOK = nullptr;
    QTabWidget* tabs = nullptr;
    // Settings tab.
    QLineEdit* edtSaveFolder = nullptr;
    QCheckBox* chkSavePrompt = nullptr;
    QComboBox* cmbPaneOptions = nullptr;
    QComboBox* cmbAutoZoom = nullptr;
    QComboBox* cmbThreads = nullptr;
    QSpinBox* edtCrossPostLimit = nullptr;
    QSpinBox* edtMsgLimit = nullptr;
    QCheckBox* chkAutoQueueAllBodies = nullptr;
    QCheckBox* chkSkipGrouping = nullptr;
    QSpinBox* edtGroupLevel = nullptr;
    QComboBox* cmbGroupingStyle = nullptr;
    QSpinBox* edtGroupCharCount = nullptr;
    QLineEdit* edtGroupExclude = nullptr;
    QComboBox* cmbCharSet = nullptr;
    QComboBox* cmbLayoutName = nullptr;

protected:
    // Enter adds (left list) or removes (subscribed list); Del hides (left
    // list) or removes (subscribed list).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ClearGroupsList();
    void GetAll();
    void GetNew();
    void HideGroups();
    void Custom();
    void Ok();
    void ApplyEnabling();
    std::vector<std::string> Entries() const;
    std::vector<std::string> SelectedNames() const;
    bool ServerChosen(const char* content);
    // Enter in the filter box and its button: reload under the filter.
    void FilterList();

    Connection& gui_;
    std::optional<int> editID_;
    bool bodiesAsFiles_;
    std::filesystem::path bodiesPath_;
    TNewsgroupListing listing_;
    NewsgroupModel* model_ = nullptr;
    bool loading_ = false;
    bool byCount_ = false;
    QAction* mnuAddToSubscribed = nullptr;
    QAction* mnuSubscribeMultiServer = nullptr;
    QAction* mnuDeleteGroup = nullptr;
    QAction* mnuRemoveSubscribed = nullptr;
    QLabel* lblGroupLevel = nullptr;
    QLabel* lblGroupLevelNote = nullptr;
    QLabel* lblGroupCharCount = nullptr;
    QLabel* lblGroupExclude = nullptr;
    int savedID_ = 0;
    // A new workgroup whose subscription pass failed: OK goes on editing it.
    std::optional<int> createdID_;
};

}  // namespace cvp
