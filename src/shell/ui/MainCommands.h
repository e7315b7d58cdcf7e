#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <map>

#include "services/ui/ShellRegistry.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace cvp {

// The main window's commands by name: the menu bar, the navigator's and the
// status bar's popups, and which handler a name runs. The window's own
// handlers go first; the others come from the subsystems through the
// registry, and an entry whose command has no handler is disabled.
class MainCommands : public QObject {
    Q_OBJECT
public:
    // `window` parents the popups.
    MainCommands(ShellRegistry& registry, QWidget* window);

    // A handler of the window itself; with `enabled`, its entry is enabled
    // only while that holds (asked again whenever the focus moves, the
    // focused text field's selection changes or the clipboard changes).
    void SetBuiltIn(const QString& name, std::function<void()> handler, std::function<bool()> enabled = {});
    // The menus of the menu table, then the registry's commands the table
    // does not list, under the menu each names (a new one goes before Help).
    void BuildMenus(QMenuBar* bar);
    void BuildPopups();
    // A subsystem's command after the menus exist.
    void Register(const QString& name, std::function<void()> handler);

    bool Run(const QString& name);
    bool Has(const QString& name) const;
    // Brings every entry's enabled state up to date.
    void Update();
    QAction* Action(const QString& name) const;
    QMenu* Popup(const QString& name) const;
    QMenu* ViewMenu() const { return viewMenu_; }

private:
    QAction* AddEntry(QMenu* menu, const QString& name, const QString& caption, const QString& hint,
                      const QString& shortcut);
    // The entries whose built-in handler has a condition.
    void UpdateConditional();
    // The focus moved: the conditions again, and again whenever the text
    // field that now has it changes its selection.
    void FollowFocus(QWidget* old, QWidget* now);

    ShellRegistry& registry_;
    QWidget* window_;
    std::map<QString, QAction*> actions_;
    std::map<QString, std::function<void()>> builtIn_;
    std::map<QString, std::function<bool()>> builtInEnabled_;
    QMetaObject::Connection fieldSelection_;
    std::map<QString, QMenu*> popups_;
    QMenu* viewMenu_ = nullptr;
};

// Cut, copy, paste or select all ("cut", "copy", "paste", "selectAll") in
// the text control that has the focus; select all in a list too (its
// `selectAll`, where several rows can be selected).
void EditFocused(const char* what);
// Whether EditFocused(what) would cut, copy or paste ("cut", "copy",
// "paste") anything now: a text control has the focus and, to cut or copy,
// a selection it shows (not a password's), to cut or paste, text it may
// change, and to paste, text on the clipboard.
bool EditFocusedActs(const char* what);

}  // namespace cvp
