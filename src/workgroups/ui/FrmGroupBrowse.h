#pragma once
#include <QWidget>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/db/Connection.h"
#include "servers/GroupBrowse.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTreeView;

namespace cvp {

class ExplorerModel;

// "Newsgroup Explorer": every server's (or one server's) newsgroups as a
// tree, with a filter and a new-only switch, and the group-list, hide,
// unhide, subscribe and unsubscribe commands. One instance; while it is
// open a stored group list reloads it (unless the editor shows that
// server). Large lists live in a model over the loaded rows.
class FrmGroupBrowse : public QWidget {
    Q_OBJECT
public:
    FrmGroupBrowse(Connection& gui, bool bodiesAsFiles, std::filesystem::path bodiesPath, QWidget* parent = nullptr);
    ~FrmGroupBrowse() override;

    static FrmGroupBrowse* Instance();
    // `GroupBrowseRefresh`: set while an explorer is open.
    static bool RefreshWanted();

    int ServerID = 0;  // 0: every server
    QMenu* mnuServers = nullptr;
    QLineEdit* edtFilter = nullptr;
    QCheckBox* chkNew = nullptr;
    QTreeView* tvNewsgroups = nullptr;
    QLabel* StatusBar = nullptr;
    QMenu* popGroupContext = nullptr;

    void LoadGroupList();
    void RefreshGroupList();
    const std::vector<TExplorerServer>& Servers() const { return servers_; }

    // The commands on the selected rows.
    void mnuGetNewGroupsClick();
    void mnuGetAllNewGroupsClick();
    void mnuRefreshGroupListClick();
    void mnuUnHideClick();
    void mnuSubscribeClick();
    void mnuUnsubscribeClick();
    void mnuDeleteClick();
    // The workgroup for Subscribe; by default the workgroup picker.
    std::function<int()> PickWorkgroup;

private:
    void LoadServerMenu();
    // The server of the current row, and the selected group rows.
    int CurrentServer() const;
    std::vector<const TExplorerGroup*> SelectedGroups() const;
    void Guard(const std::function<void()>& fn);

    Connection& gui_;
    bool bodiesAsFiles_;
    std::filesystem::path bodiesPath_;
    std::vector<TExplorerServer> servers_;
    ExplorerModel* model_ = nullptr;
};

}  // namespace cvp
