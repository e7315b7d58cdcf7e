#pragma once
#include <QWidget>
#include <functional>
#include <string>

#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace cvp {

class IniStore;

// The caption bar over each of the main window's panes ("Navigator",
// "Workspace - ...", "Connections").
QLabel* PaneTitle(QWidget* parent, const QString& objectName, const QString& caption);

// The navigator pane (`pnlNavigator`: the "Navigator" title over
// `tvNavigator`). Its roots are its own; the nodes below a root belong to the
// subsystem that registered a NavigatorBranch for it. It reaches the rest of
// the program only by command and popup names: a root shows its view through
// the View menu's command ("mnuShowServers", ...) and a right click asks for
// a popup ("popServers", ...).
class Navigator : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Runs a command of the main window by its name.
        std::function<void(const QString& command)> RunCommand;
        // Shows a popup of the main window by its name at a point of the screen.
        std::function<void(const QString& popup, const QPoint& globalPos)> ShowPopup;
        // The last view could not be saved.
        std::function<void(const std::string& description, const std::string& errorText)> ReportError;
    };

    Navigator(const ShellRegistry& registry, IniStore& ini, Hooks hooks, QWidget* parent = nullptr);

    QTreeWidget* tvNavigator = nullptr;

    // Puts the roots in place (and drops every other node).
    void LoadNavBar();
    QTreeWidgetItem* NavigatorRoot(int tag) const;
    // Selects a node (null: none) and scrolls it into view without running
    // the selection routine.
    void SelectNavigatorNode(QTreeWidgetItem* node);
    // Selects the node that stands for the view of that form name, as a
    // click there would have (its root, or the node a branch names for what
    // the view shows), without opening anything; none stands for it: no
    // node is selected, so that a click on any node acts.
    void FollowView(const QString& formName);
    void tvNavigatorAfterSelectionChange();
    void tvNavigatorDblClick();
    void tvNavigatorRightClick(QTreeWidgetItem* node, const QPoint& globalPos);
    // `[Navigator] LastView`: the selected node's index counted over the
    // whole tree, depth first.
    void SaveLastView();
    // Selects the saved node (the first when the saved index is no longer
    // there) and opens it.
    void RestoreView();
    // The popup a right click on a node asks for; empty for none.
    QString PopupOf(QTreeWidgetItem* node) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int RootTagOf(const QTreeWidgetItem* node) const;

    const ShellRegistry& registry_;
    IniStore& ini_;
    Hooks hooks_;
    bool selecting_ = false;
};

}  // namespace cvp
