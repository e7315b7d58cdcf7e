#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/db/Connection.h"
#include "servers/ui/FrmServerStatus.h"

class QAction;
class QMenu;
class QPrinter;
class QToolBar;
class QTreeView;

namespace cvp {

class IniStore;
class ServerListModel;

// The docked list of news servers: one row per server with its connection
// summary, counters, allowance and state, and the server commands. Other
// threads reach it only through the sinks of services/ServerViews.h.
class FrmServers : public QWidget {
    Q_OBJECT
public:
    FrmServers(Connection& gui, std::shared_ptr<IniStore> ini, QWidget* parent = nullptr);
    ~FrmServers() override;

    QToolBar* TBXServersMenu = nullptr;
    QTreeView* tvServers = nullptr;
    QMenu* mnuServers = nullptr;
    // Toolbar.
    QAction* mnuServerNew = nullptr;
    QAction* mnuServerEdit = nullptr;
    QAction* mnuServerDelete = nullptr;
    QAction* mnuServerTools = nullptr;
    QAction* mnuServerStatus = nullptr;
    QAction* mnuServerEnableDisable = nullptr;
    QAction* mnuServerPrint = nullptr;
    QAction* mnuRefreshGroupList = nullptr;
    QAction* mnuNGExplorer = nullptr;
    QAction* mnuHelp = nullptr;
    // Popup menu of the tree.
    QAction* mNewServer1 = nullptr;
    QAction* mEditServer1 = nullptr;
    QAction* mnuEditCounters = nullptr;
    QAction* mDeleteServer1 = nullptr;
    QAction* mnuRefreshGroupList1 = nullptr;
    QAction* NewsgroupBrowser1 = nullptr;
    QAction* mStatus1 = nullptr;
    QAction* mnuDisableEnable = nullptr;
    QAction* mnuCommunicationLog = nullptr;

    ServerListModel* Model() const { return model_; }
    // The selected server, 0 when none.
    int SelectedServerID() const;
    QString SelectedServerName() const;
    void SelectServer(int serverId);
    // The status window while it is open.
    FrmServerStatus* StatusWindow() const { return status_; }

    // Rebuilds the rows (keeping the selected server), the enabled servers
    // for "Download From..." and wakes the scheduler.
    void LoadServerQuery();
    void ServerStatsUpdate(int serverId, bool stampOnly, double downloadedMB, double totalMB);
    void SetConnectionsCell(int serverId, const std::string& text);
    void UpdateButtons();
    void RestoreServerColumns();
    // The default column widths fit their texts at the list's font, and follow it.
    void FitServerColumns();

    // The commands.
    void mNewServer1Click();
    void mEditServer1Click();
    void mnuEditCountersClick();
    void mDeleteServer1Click();
    void mnuRefreshGroupListClick();
    void tvServersDblClick();
    void mnuDisableEnableClick();
    void mnuCommunicationLogClick();
    void mnuServerPrintClick();
    // The print-out of the selected server on `printer`.
    void PrintServer(QPrinter& printer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SaveColumnWidth(int column, int width);

    Connection& gui_;
    std::shared_ptr<IniStore> ini_;
    ServerListModel* model_ = nullptr;
    QPointer<FrmServerStatus> status_;
    bool busy_ = false;       // a reload or row update is running (re-entry guard)
    bool restoring_ = false;  // column widths are being restored
};

}  // namespace cvp
