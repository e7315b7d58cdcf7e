#pragma once
#include <QString>
#include <functional>
#include <map>
#include <vector>

#include "settings/Settings.h"

class QPoint;
class QTreeWidgetItem;
class QWidget;

namespace cvp {

class ShellHost;

// A view that a subsystem docks into the main window under its form name
// ("FrmMessages", "FrmQueue", ...). The main window creates it once when it
// builds its views; a form name nobody registers shows a placeholder.
struct ViewPlugin {
    QString FormName;
    // Builds the view's widget; `main` is the window it is docked into.
    std::function<QWidget*(ShellHost& main, QWidget* parent)> Create;
    // The control that takes the focus when the view is shown; null: the view.
    std::function<QWidget*(QWidget* view)> FocusControl;
    // Brings the view's commands up to date (enabled, checked) when it is shown.
    std::function<void(QWidget* view)> UpdateButtons;
    // The dock's caption for a form name the main window does not know;
    // empty: the form name.
    QString Caption;
};

// A command of the main window's menus and toolbars, by its name (one of
// services/CommandNames.h). A command without a handler stays disabled.
struct CommandPlugin {
    QString Name;
    std::function<void()> Handler;
    // Null: enabled whenever it has a handler.
    std::function<bool()> Enabled;
    // Where a command the main window's menus do not list yet appears: the
    // top-level menu's caption ("&Tools"; a new menu when there is none) and
    // the entry's caption, short cut ("Ctrl+K") and hint. Without a Caption
    // such a command has no menu entry. Commands the menus list keep their
    // own entries.
    QString Menu;
    QString Caption;
    QString Shortcut;
    QString Hint;
};

// The nodes a subsystem keeps below one of the navigator's roots (the
// workgroup view's mirror below "Workgroups"), and what the navigator does
// with them. The main window handles its roots itself.
struct NavigatorBranch {
    int RootTag = 0;
    // The selection moved to the node (also by the arrow keys).
    std::function<void(QTreeWidgetItem* node)> Select;
    // A double click on the node, before the selection routine runs again.
    std::function<void(QTreeWidgetItem* node)> DoubleClick;
    // A right click on the node: the name of the main window's popup to show
    // ("popWorkgroups", ...), empty for none. The navigator's own selection
    // does not change.
    std::function<QString(QTreeWidgetItem* node)> RightClick;
    // The node that stands for what the view of that form name shows now
    // (the group the message list shows); null when none of this branch's does.
    std::function<QTreeWidgetItem*(const QString& formName)> NodeOnView;
};

// A widget of the main window's status bar at its panel number (panel 6:
// the transfer display). The main window places the panels it is given.
struct StatusPanelPlugin {
    int Panel = 0;
    std::function<QWidget*(ShellHost& main, QWidget* parent)> Create;
    // Shows picture `image` of the panel's set in the panel (`panel` the
    // status bar's slot that holds what Create made); null: it has none.
    std::function<void(QWidget* panel, int image)> ShowImage;
};

// The plug-in point of the main window: subsystems add their views and
// commands here (the program entry calls each subsystem's registration
// function) so that the main window never names a subsystem.
class ShellRegistry {
public:
    void AddView(ViewPlugin view) { views_[view.FormName] = std::move(view); }
    void AddCommand(CommandPlugin command) { commands_[command.Name] = std::move(command); }
    // Runs once the main window and its views exist (threads not yet started).
    void AddStartupHook(std::function<void(ShellHost&)> hook) { startupHooks_.push_back(std::move(hook)); }
    // Runs in the shutdown while the connections are still open (after the
    // queue is put on hold): views save what they show.
    void AddShutdownHook(std::function<void(ShellHost&)> hook) { shutdownHooks_.push_back(std::move(hook)); }
    // Runs after the settings dialog stored new settings (already
    // published): the views follow what changed between the two snapshots.
    void AddSettingsAppliedHook(std::function<void(const Settings& before, const Settings& after)> hook) {
        settingsAppliedHooks_.push_back(std::move(hook));
    }
    const std::vector<std::function<void(const Settings&, const Settings&)>>& SettingsAppliedHooks() const {
        return settingsAppliedHooks_;
    }
    // Runs at start-up right after the settings are loaded and published
    // (before the threads start and the first view is shown).
    void AddSettingsLoadedHook(std::function<void(ShellHost&)> hook) { settingsLoadedHooks_.push_back(std::move(hook)); }
    const std::vector<std::function<void(ShellHost&)>>& SettingsLoadedHooks() const { return settingsLoadedHooks_; }
    // Runs at start-up once the first view is on show, before new headers
    // are asked for.
    void AddFirstViewHook(std::function<void(ShellHost&)> hook) { firstViewHooks_.push_back(std::move(hook)); }
    const std::vector<std::function<void(ShellHost&)>>& FirstViewHooks() const { return firstViewHooks_; }
    void AddNavigatorBranch(NavigatorBranch branch) { branches_[branch.RootTag] = std::move(branch); }
    void AddStatusPanel(StatusPanelPlugin panel) { statusPanels_[panel.Panel] = std::move(panel); }

    const ViewPlugin* View(const QString& formName) const {
        auto it = views_.find(formName);
        return it == views_.end() ? nullptr : &it->second;
    }
    const CommandPlugin* Command(const QString& name) const {
        auto it = commands_.find(name);
        return it == commands_.end() || !it->second.Handler ? nullptr : &it->second;
    }
    const std::map<QString, ViewPlugin>& Views() const { return views_; }
    const std::map<QString, CommandPlugin>& Commands() const { return commands_; }
    const std::vector<std::function<void(ShellHost&)>>& StartupHooks() const { return startupHooks_; }
    const std::vector<std::function<void(ShellHost&)>>& ShutdownHooks() const { return shutdownHooks_; }
    const std::map<int, NavigatorBranch>& Branches() const { return branches_; }
    const NavigatorBranch* Branch(int rootTag) const {
        auto it = branches_.find(rootTag);
        return it == branches_.end() ? nullptr : &it->second;
    }
    const std::map<int, StatusPanelPlugin>& StatusPanels() const { return statusPanels_; }

private:
    std::map<QString, ViewPlugin> views_;
    std::map<QString, CommandPlugin> commands_;
    std::vector<std::function<void(ShellHost&)>> startupHooks_;
    std::vector<std::function<void(ShellHost&)>> shutdownHooks_;
    std::map<int, NavigatorBranch> branches_;
    std::map<int, StatusPanelPlugin> statusPanels_;
    std::vector<std::function<void(const Settings&, const Settings&)>> settingsAppliedHooks_;
    std::vector<std::function<void(ShellHost&)>> settingsLoadedHooks_;
    std::vector<std::function<void(ShellHost&)>> firstViewHooks_;
};

}  // namespace cvp
