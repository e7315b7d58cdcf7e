#include "shell/ui/MainCommands.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <string_view>

#include "core/base/GuiCommand.h"
#include "services/CommandNames.h"

namespace cvp {

namespace {

// The navigator's popups: each entry runs a command by name. A name of "-"
// is a separator; `sub` puts the entry into a submenu of that caption.
struct PopupDef {
    const char* popup;
    const char* sub;
    const char* item;     // the entry's object name
    const char* caption;
    const char* command;  // the command it runs
};
const PopupDef kPopups[] = {
    {"popServers", nullptr, "mnuViewServers", "&View Servers", "mnuShowServers"},
    {"popServers", nullptr, "mnuNewServer", "&New", "mnuNewServer"},
    {"popWGRoot", nullptr, "mnuViewWorkgroups", "&View", "mnuShowWorkgroups"},
    {"popWGRoot", nullptr, "mnuNewWorkgroup", "&New", "mNewWorkgroup1"},
    {"popWGRoot", nullptr, "-", nullptr, nullptr},
    {"popWGRoot", nullptr, "mnuWGRootMarkAllRead", "Mark all Workgroups &Read", "mnuWGRootMarkAllRead"},
    {"popAutomation", nullptr, "mnuViewAutomation", "&View", "mnuShowAutomation"},
    {"popSchedule", nullptr, "mnuViewSchedule", "&View", "mnuShowScheduler"},
    {"popDownloadedFiles", nullptr, "mnuViewDLFiles", "&View", "mnuShowDownloadedFiles"},
    {"popEvents", nullptr, "mnuViewEvents", "&View", "mnuShowNotices"},
    {"popErrorLog", nullptr, "mnuViewErrorLog", "&View", "mnuShowErrorLog"},
    {"popErrorLog", nullptr, "mnuClearErrorLog", "&Clear Error Log", "mnuClearErrorLog"},
    {"popWorkgroups", nullptr, "mnuBrowseWG", "&Browse", "mBrowseMessages1"},
    {"popWorkgroups", nullptr, "mnuWGGetHeaders", "Get &Headers...", "GetHeaders1"},
    {"popWorkgroups", nullptr, "mnuGetNewHeaders", "Get New Headers", "mnuGetNewHeadersSelected"},
    {"popWorkgroups", nullptr, "-", nullptr, nullptr},
    {"popWorkgroups", nullptr, "mnuWGGetNewHeaders", "Get New Headers for Multiple Workgroups",
     "mnuNewHeadersForWorkgroups"},
    {"popWorkgroups", nullptr, "mnuNGGetNewHeadersMulti", "Get New Headers for Multiple Newsgroups",
     "mnuNewHeadersForNewsgroups"},
    {"popWorkgroups", nullptr, "-", nullptr, nullptr},
    {"popWorkgroups", nullptr, "mnuWGMarkRead", "Mark &Read", "mnuWGMarkRead"},
    {"popWorkgroups", nullptr, "mnuWGDeleteAllMsgs", "Delete &All Messages", "mnuDeleteAllMessages"},
    {"popWorkgroups", nullptr, "-", nullptr, nullptr},
    {"popWorkgroups", nullptr, "mnuWGNewWorkgroup", "&New Workgroup", "mNewWorkgroup1"},
    {"popWorkgroups", nullptr, "mnuWGEditWorkgroup", "&Edit Workgroup", "mEditWorkgroup1"},
    {"popWorkgroups", nullptr, "mnuWGDeleteWorkgroup", "&Delete Workgroup", "mDeleteWorkgroup1"},
    {"popImportedMsgs", nullptr, "mnuImportedMsgsBrowse", "&Browse", "mBrowseMessages1"},
    {"popImportedMsgs", nullptr, "mnuIMDeleteAllMsgs", "Delete &All Messages", "mnuDeleteAllMessages"},
    {"popSavedItemsRoot", nullptr, "mnuSavedItemsRootNew", "&New Folder", "mNewFolder1"},
    {"popSavedItem", nullptr, "mnuSavedItemBrowse", "&Browse", "mBrowseMessages1"},
    {"popSavedItem", nullptr, "mnuFolderMarkRead", "Mark All &Read", "mnuNGMarkRead"},
    {"popSavedItem", nullptr, "mnuSIDeleteAllMsgs", "Delete &All Messages", "mnuDeleteAllMessages"},
    {"popSavedItem", nullptr, "-", nullptr, nullptr},
    {"popSavedItem", nullptr, "mnuSavedItemNew", "&New Folder", "mNewFolder1"},
    {"popSavedItem", nullptr, "mnuSavedItemRename", "&Modify Folder Settings", "mRenameFolder1"},
    {"popSavedItem", nullptr, "mnuSavedItemDelete", "&Delete Folder", "mRemoveFolder1"},
    {"popNewsgroup", nullptr, "mnuNGBrowse", "&Browse", "mBrowseMessages1"},
    {"popNewsgroup", nullptr, "mnuNGGetHeaders", "Get &Headers...", "GetHeaders1"},
    {"popNewsgroup", nullptr, "mnuNGGetNewHeaders", "Get New Headers", "mnuGetNewHeadersSelected"},
    {"popNewsgroup", nullptr, "-", nullptr, nullptr},
    {"popNewsgroup", nullptr, "mnuNGMarkRead", "Mark All &Read", "mnuNGMarkRead"},
    {"popNewsgroup", nullptr, "mnuNGDeleteAllMsgs", "Delete &All Messages", "mnuDeleteAllMessages"},
    {"popNewsgroup", nullptr, "-", nullptr, nullptr},
    {"popNewsgroup", nullptr, "mnuNGRemove", "Remove &Newsgroup", "mDeleteWorkgroup1"},
    {"popNewsgroup", nullptr, "mnuNGPostMessage", "&Post New Message", "mPosttoNewsgroup1"},
    {"popNewsgroup", nullptr, "-", nullptr, nullptr},
    {"popNewsgroup", nullptr, "mnuServerGroupList", "Manage server group access", "mnuServerGroupList"},
    {"popTrash", nullptr, "mnuTrashBrowse", "&Browse Deleted Messages", "BrowseDeletedMessages1"},
    {"popTrash", "&Purge Deleted Messages", "mnuTrashPurge", "&Background Purge", "PurgeDeletedMessages1"},
    {"popTrash", "&Purge Deleted Messages", "mnuPowerPurge2", "Quick &PowerPurge", "mnuPowerPurge"},
    {"popTrash", nullptr, "-", nullptr, nullptr},
    {"popTrash", nullptr, "mnuTrashCancelPurge", "&Cancel Purge", "CancelPurge1"},
};

// The main menu by command name. A name of "-" is a separator; `sub` puts
// the entry into a submenu of that caption. Only the commands the window
// itself carries out have handlers here; the others come from the
// subsystems through the registry and stay disabled until one registers.
struct MenuDef {
    const char* menu;
    const char* sub;
    const char* name;
    const char* caption;
    const char* hint;
    const char* shortcut;
};
const MenuDef kMenus[] = {
    {"&File", nullptr, "mnuSettings", "&Settings", "Program settings and preferences", nullptr},
    {"&File", nullptr, "mnuImportMBox", "Import &MBox File", "Import messages from other newsreaders in MBox format",
     nullptr},
    {"&File", nullptr, "mnuImportNZB", "&Import Message-ID (NZB) File", "Import the messages an NZB file lists",
     nullptr},
    {"&File", nullptr, "-", nullptr, nullptr, nullptr},
    {"&File", nullptr, "mnuExit", "E&xit", nullptr, nullptr},
    {"&Edit", nullptr, "mnuEditCut", "Cu&t", nullptr, "Ctrl+X"},
    {"&Edit", nullptr, "mnuEditCopy", "&Copy", nullptr, "Ctrl+C"},
    {"&Edit", nullptr, "mnuEditPaste", "&Paste", nullptr, "Ctrl+V"},
    {"&Edit", nullptr, "-", nullptr, nullptr, nullptr},
    {"&Edit", nullptr, "mnuEditSelectAll", "Select &All", nullptr, "Ctrl+A"},
    {"&View", nullptr, "mnuShowServers", "&Servers", "Show Servers", "F9"},
    {"&View", nullptr, "mnuShowWorkgroups", "&Workgroups", "Show Workgroups and Folders", "F10"},
    {"&View", nullptr, "-", nullptr, nullptr, nullptr},
    {"&View", nullptr, "mnuShowMessages", "&Messages", "Show Messages", "F6"},
    {"&View", nullptr, "mnuShowQueue", "&Queue", "Show Queue", "F7"},
    {"&View", nullptr, "mnuShowConnections", "&Connections", nullptr, "F8"},
    {"&View", nullptr, "-", nullptr, nullptr, nullptr},
    {"&View", nullptr, "mnuBandwidthMeter", "&Bandwidth Meter", "Show Bandwidth Meter", nullptr},
    {"&View", nullptr, "mnuShowErrorLog", "&Error Log", "Show Error Log", nullptr},
    {"&View", nullptr, "mnuShowLayouts", "&Layouts", "Show Layouts", nullptr},
    {"&View", nullptr, "mnuShowNavBar", "&Navigation Bar", "Show Navigation Bar", nullptr},
    {"&View", nullptr, "-", nullptr, nullptr, nullptr},
    {"&View", nullptr, "mnuShowNotices", "E&vent Log", "Show Event Log", nullptr},
    {"&View", nullptr, "mnuShowDownloadedFiles", "&Downloaded Files", "Show Downloaded Files", nullptr},
    {"&View", nullptr, "mnuShowTrash", "&Trash", "Show Trash", nullptr},
    {"&Tools", "Search", "mnyMyPosts", "&My Posts", nullptr, nullptr},
    {"&Tools", nullptr, "-", nullptr, nullptr, nullptr},
    {"&Tools", nullptr, "mnuStartQueue", "Start Queue", "Release all jobs in the Queue", "F2"},
    {"&Tools", nullptr, "mnuStopQueue", "Stop Queue", "Hold all jobs in the Queue", "F3"},
    {"&Tools", nullptr, "-", nullptr, nullptr, nullptr},
    {"&Tools", nullptr, "mnuDatabase", "&Database Maintenance", "Database Tools", nullptr},
    {"&Tools", nullptr, "mnuMainKillFilters", "&Kill Filters", "Maintain Kill Filters", nullptr},
    {"&Tools", nullptr, "mnuAlwaysLaunch", "&Manage \"Always Launch\" Filetypes", nullptr, nullptr},
    {"&Tools", nullptr, "mnuOutbox", "&Outbox", "Messages that you have posted", nullptr},
    {"&Tools", nullptr, "mnuProfiles", "P&rofiles (Usenet Identities)", "Manage Identities used for posting messages",
     nullptr},
    {"&Tools", "&Purge Trash", "mnuPurgeTrash", "&Background Purge", "Purge deleted messages using background processing",
     nullptr},
    {"&Tools", "&Purge Trash", "mnuPowerPurge", "&Power Purge",
     "Purge delete messages (all online activity will be stopped while this is running)", nullptr},
    {"&Tools", "&Purge Trash", "-", nullptr, nullptr, nullptr},
    {"&Tools", "&Purge Trash", "mnuPowerPurgeSettings", "Power Purge &Settings", "Configure Power Purge Settings",
     nullptr},
    {"&Tools", nullptr, "mnuSetSystemPriority", "Set S&ystem Priority", "Set Corvane Pro's operating system priority ",
     nullptr},
    {"&Help", nullptr, "mnuCVPManual", "Online &Documentation", nullptr, nullptr},
    {"&Help", nullptr, "-", nullptr, nullptr, nullptr},
    {"&Help", nullptr, "mnuCheckForUpdates", "Check for &Updates", nullptr, nullptr},
    {"&Help", nullptr, "mnuAbout", "&About", nullptr, nullptr},
};

}  // namespace

MainCommands::MainCommands(ShellRegistry& registry, QWidget* window)
    : QObject(window), registry_(registry), window_(window) {}

void MainCommands::SetBuiltIn(const QString& name, std::function<void()> handler) {
    builtIn_[name] = std::move(handler);
}

void MainCommands::BuildMenus(QMenuBar* bar) {
    std::map<QString, QMenu*> menus, subs;
    auto menuOf = [&](const QString& caption) {
        QMenu*& m = menus[caption];
        if (!m) {
            m = bar->addMenu(tr(caption.toUtf8().constData()));
            connect(m, &QMenu::aboutToShow, this, &MainCommands::Update);
        }
        return m;
    };
    for (const MenuDef& def : kMenus) {
        QMenu* menu = menuOf(QString::fromLatin1(def.menu));
        if (def.sub) {
            QMenu*& sub = subs[QString::fromLatin1(def.menu) + QLatin1Char('/') + QString::fromLatin1(def.sub)];
            if (!sub)
                sub = menu->addMenu(tr(def.sub));
            menu = sub;
        }
        if (std::string_view(def.name) == "-") {
            menu->addSeparator();
            continue;
        }
        AddEntry(menu, QString::fromLatin1(def.name), tr(def.caption), def.hint ? tr(def.hint) : QString(),
                 def.shortcut ? QString::fromLatin1(def.shortcut) : QString());
    }
    viewMenu_ = menus[QStringLiteral("&View")];

    // Commands of the subsystems that the menus above do not list.
    QMenu* help = menus[QStringLiteral("&Help")];
    for (const auto& [name, command] : registry_.Commands()) {
        if (actions_.count(name) || command.Caption.isEmpty())
            continue;
        const QString where = command.Menu.isEmpty() ? QStringLiteral("&Tools") : command.Menu;
        QMenu*& menu = menus[where];
        if (!menu) {
            // A new top-level menu goes before Help.
            menu = new QMenu(where, bar);
            bar->insertMenu(help->menuAction(), menu);
            connect(menu, &QMenu::aboutToShow, this, &MainCommands::Update);
        }
        QAction* a = AddEntry(menu, name, command.Caption, command.Hint, command.Shortcut);
        // Exit (and the separator above it) stays the last entry of its menu.
        if (auto exit = actions_.find(QStringLiteral("mnuExit")); exit != actions_.end()) {
            const QList<QAction*> entries = menu->actions();
            const qsizetype at = entries.indexOf(exit->second);
            if (at >= 0) {
                QAction* before = at > 0 && entries[at - 1]->isSeparator() ? entries[at - 1] : exit->second;
                menu->removeAction(a);
                menu->insertAction(before, a);
            }
        }
    }
    Update();
}

QAction* MainCommands::AddEntry(QMenu* menu, const QString& name, const QString& caption, const QString& hint,
                                const QString& shortcut) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    a->setProperty(kCommandProperty, name);
    if (!hint.isEmpty()) {
        a->setToolTip(hint);
        a->setStatusTip(hint);
    }
    if (!shortcut.isEmpty())
        a->setShortcut(QKeySequence(shortcut));
    connect(a, &QAction::triggered, this, [this, name] { Run(name); });
    actions_[name] = a;
    return a;
}

void MainCommands::BuildPopups() {
    for (const PopupDef& def : kPopups) {
        const QString name = QString::fromLatin1(def.popup);
        QMenu*& menu = popups_[name];
        if (!menu) {
            menu = new QMenu(window_);
            menu->setObjectName(name);
        }
        QMenu* target = menu;
        if (def.sub) {
            const QString subName = name + QLatin1Char('/') + QString::fromLatin1(def.sub);
            target = menu->findChild<QMenu*>(subName);
            if (!target) {
                target = menu->addMenu(tr(def.sub));
                target->setObjectName(subName);
            }
        }
        if (std::string_view(def.item) == "-") {
            target->addSeparator();
            continue;
        }
        QAction* a = target->addAction(tr(def.caption));
        a->setParent(menu);  // found through the popup
        a->setObjectName(QString::fromLatin1(def.item));
        const QString command = QString::fromLatin1(def.command);
        a->setProperty(kCommandProperty, command);
        connect(a, &QAction::triggered, this, [this, command] { Run(command); });
    }
}

void MainCommands::Register(const QString& name, std::function<void()> handler) {
    CommandPlugin c;
    c.Name = name;
    c.Handler = std::move(handler);
    registry_.AddCommand(std::move(c));
    Update();
}

QAction* MainCommands::Action(const QString& name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

QMenu* MainCommands::Popup(const QString& name) const {
    auto it = popups_.find(name);
    return it == popups_.end() ? nullptr : it->second;
}

bool MainCommands::Run(const QString& name) {
    if (auto it = builtIn_.find(name); it != builtIn_.end()) {
        RunGuiCommand(name.toStdString(), it->second);
        return true;
    }
    const CommandPlugin* command = registry_.Command(name);
    if (!command || (command->Enabled && !command->Enabled()))
        return false;
    RunGuiCommand(name.toStdString(), [command] { command->Handler(); });
    return true;
}

bool MainCommands::Has(const QString& name) const {
    if (builtIn_.count(name))
        return true;
    const CommandPlugin* command = registry_.Command(name);
    return command && (!command->Enabled || command->Enabled());
}

void MainCommands::Update() {
    for (auto& [name, action] : actions_)
        action->setEnabled(Has(name));
    for (auto& [name, menu] : popups_)
        for (QAction* a : menu->findChildren<QAction*>())
            if (a->property(kCommandProperty).isValid())
                a->setEnabled(Has(a->property(kCommandProperty).toString()));
}

void EditFocused(const char* what) {
    QWidget* f = QApplication::focusWidget();
    const std::string_view w(what);
    // The three edit controls share the four actions but no base class.
    auto act = [w](auto* edit) {
        if (w == "cut")
            edit->cut();
        else if (w == "copy")
            edit->copy();
        else if (w == "paste")
            edit->paste();
        else
            edit->selectAll();
    };
    if (auto* line = qobject_cast<QLineEdit*>(f))
        act(line);
    else if (auto* text = qobject_cast<QTextEdit*>(f))
        act(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(f))
        act(plain);
}

}  // namespace cvp
