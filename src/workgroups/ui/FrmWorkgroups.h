#pragma once
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/db/Connection.h"
#include "services/ui/FrmPrinterSelect.h"
#include "workgroups/MoveToMenu.h"
#include "workgroups/Navigator.h"
#include "workgroups/PrintOut.h"

class QAction;
class QMenu;
class QPrinter;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace cvp {

class IniStore;

// The role of a main-navigator node's "new headers" mark (a bool): the node
// shows its text in its own colour instead of its parent's.
inline constexpr int kNewMarkRole = Qt::UserRole + 1;

// What the workgroup view needs of the main window.
class WorkgroupsHost {
public:
    virtual ~WorkgroupsHost() = default;
    virtual void ShowForm(const QString& formName) {}
    // The commands of other subsystems (the workgroup editor, the header
    // requests, ...), by name; false when none is there.
    virtual bool RunCommand(const QString& name) { return false; }
    virtual bool HasCommand(const QString& name) const { return false; }
    // The navigator's Workgroups root, under which the mirror lives; null: none.
    virtual QTreeWidgetItem* MirrorRoot() { return nullptr; }
    // Selects a navigator node without opening it.
    virtual void SelectNavigatorNode(QTreeWidgetItem* node) {}
    // Selects the navigator node that stands for the view on show; false
    // when the host has no such rule (the mirror then keeps the selection's node).
    virtual bool NavigatorFollowView() { return false; }
    // The main window's first showing is over (column widths are stored
    // only afterwards).
    virtual bool StartupComplete() const { return true; }
};

// The workgroup view `TFrmWorkgroups`: its toolbar, the tree of workgroups,
// subscriptions, Imported Messages, Saved Items and Trash, the tree's menus
// and keys, and the mirror of the tree under the main navigator's
// Workgroups root. The nodes come from the plain navigator core.
class FrmWorkgroups : public QWidget {
    Q_OBJECT
public:
    FrmWorkgroups(std::function<Connection&()> gui, std::shared_ptr<IniStore> ini, WorkgroupsHost* host,
                  QWidget* parent = nullptr);
    ~FrmWorkgroups() override;

    static FrmWorkgroups* Instance();

    QToolBar* TBXWGMenu = nullptr;
    QTreeWidget* tvWorkgroups = nullptr;
    QMenu* mnuWorkgroups = nullptr;
    QMenu* mnuTrash = nullptr;
    QMenu* mnuTools = nullptr;
    QMenu* popWorkgroupsToolbar = nullptr;

    TNavigatorCore& Core() { return core_; }
    // A toolbar or menu item by its name (several items may share a command).
    QAction* Action(const QString& name) const;
    std::vector<QAction*> Actions(const QString& name) const;
    // The tree item of a node of the core's tree, and the reverse.
    QTreeWidgetItem* Item(int index) const;
    int IndexOf(QTreeWidgetItem* item) const;
    int MirrorIndexOf(QTreeWidgetItem* item) const;
    QTreeWidgetItem* MirrorItem(int index) const;
    // Selects a node of the tree (-1: none), as a click would.
    void SelectNode(int index);

    // The navigator's routines.
    void LoadWorkgroups();
    void UpdateGroups(int workgroupID, int newsgroupID);
    void UpdateWorkgroup(int workgroupID);
    void UnboldGroup(int workgroupID, int newsgroupID);
    void UpdateTrash();
    // The header parser's new-data mark on a subscription's mirror node and
    // its workgroup's; the message list clears it when it opens the group.
    void MarkNewData(int workgroupID, const std::vector<int>& newsgroupIDs);
    void ClearNewDataMark(QTreeWidgetItem* mirrorItem);
    // The marks in the colour of the settings now in force.
    void RepaintNewDataMarks();
    void RestoreWGColumns();
    void UpdateButtons();
    void MessageView();
    void SKReadFromWG();
    void ExpandAll();
    void CollapseAll();
    // The tree's selection moved (also run once after start-up's first load).
    void tvWorkgroupsAfterSelectionChange();

    // Dragging a subscription (node index) onto a workgroup's node: whether
    // the drop is taken, and the move after asking.
    bool DropAccepted(int dragged, int target) const;
    void tvWorkgroupsDragDrop(int dragged, int target);

    // The view's commands by name (the own ones and those of other
    // subsystems); false when the command is not there.
    bool Run(const QString& name);
    // The names of the commands this view carries out itself.
    static const std::vector<const char*>& OwnCommands();

    // The main navigator's nodes below its Workgroups root.
    void NavigatorSelect(QTreeWidgetItem* node);
    void NavigatorDoubleClick(QTreeWidgetItem* node);
    QString NavigatorRightClick(QTreeWidgetItem* node);
    // The first-run helper: with no workgroup, offers to create one or to
    // add another news server.
    void HelpFirstWorkgroup();

    // The default move-to folder of a group (`GetDefaultSubFolder`) on this
    // view's connection; 0 for none.
    int GetDefaultSubFolder(int workgroupID);
    // The folder items and default caption of the message list's "Move to".
    TMoveToMenu MoveToMenuOf(int workgroupID);

    // The print-out's target; by default the printer chooser.
    std::function<std::optional<TPrintTarget>()> ChoosePrinter;
    // The body-file root, for the folders' kept messages.
    std::function<std::string()> BodiesPath;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The main navigator selects the node standing for that node of the tree.
    void FollowInNavigator(int treeIndex);
    void BuildToolbar();
    void BuildMenus();
    void BuildTree();
    void SyncTrees();
    void FillItem(QTreeWidgetItem* item, const TNavNode& node, bool mirror);
    void OnItemExpanded(QTreeWidgetItem* item, bool expanded);
    void ShowContextMenu(const QPoint& pos);
    void Guard(const char* source, const std::function<void()>& fn);
    // The other subsystem's command that a general toolbar command hands
    // over to in a tree state; null when it does the work itself.
    static const char* DispatchTarget(const QString& command, TNavState state);
    Connection& Gui();
    std::optional<TWorkgroupNodeRef> Selected() const;

    // The commands.
    void mnuNewClick();
    void mnuEditClick();
    void mnuDeleteClick();
    void mBrowseMessages1Click();
    void mnuWGMarkReadClick();
    void mnuNGMarkReadClick();
    void mnuWGRootMarkAllReadClick();
    void mnuDeleteAllMessagesClick();
    void mNewFolder1Click();
    void mRenameFolder1Click();
    void mRemoveFolder1Click();
    void BrowseDeletedMessages1Click();
    void PurgeDeletedMessages1Click();
    void CancelPurge1Click();
    void mnuPrintClick();
    void mnuHelpClick();
    void PrintReport(const TGroupReport& report, const TPrintTarget& target, int job);

    std::function<Connection&()> gui_;
    std::shared_ptr<IniStore> ini_;
    WorkgroupsHost* host_;
    TNavigatorCore core_;
    std::vector<QTreeWidgetItem*> items_;
    std::vector<QTreeWidgetItem*> mirrorItems_;
    std::uint64_t treeStructure_ = ~0ull;
    std::uint64_t mirrorStructure_ = ~0ull;
    QTreeWidgetItem* mirrorRootSeen_ = nullptr;
    std::multimap<QString, QAction*> actions_;
    std::map<QString, int> tableState_;  // the last value the command table gave for a node
    bool syncing_ = false;
    bool trackWidths_ = false;
};

}  // namespace cvp
