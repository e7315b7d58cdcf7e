#include "shell/ui/MainCommands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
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
    {"popServers", nullptr, "mnuViewServers", "&View Servers", cmd::ShowServers},
    {"popServers", nullptr, "mnuNewServer", "&New", cmd::NewServer},
    {"popWGRoot", nullptr, "mnuViewWorkgroups", "&View", cmd::ShowWorkgroups},
    {"popWGRoot", nullptr, "mnuNewWorkgroup", "&New", cmd::NewWorkgroup},
    {"popWGRoot", nullptr, "-", nullptr, nullptr},
    {"popWGRoot", nullptr, "mnuWGRootMarkAllRead", "Mark all Workgroups &Read", cmd::MarkAllWorkgroupsRead},
    {"popAutomation", nullptr, "mnuViewAutomation", "&View", cmd::ShowAutomation},
    {"popSchedule", nullptr, "mnuViewSchedule", "&View", cmd::ShowScheduler},
    {"popDownloadedFiles", nullptr, "mnuViewDLFiles", "&View", cmd::ShowDownloadedFiles},
    {"popEvents", nullptr, "mnuViewEvents", "&View", cmd::ShowEventLog},
    {"popErrorLog", nullptr, "mnuViewErrorLog", "&View", cmd::ShowErrorLog},
    {"popErrorLog", nullptr, "mnuClearErrorLog", "&Clear Error Log", cmd::ClearErrorLog},
    {"popWorkgroups", nullptr, "mnuBrowseWG", "&Browse", cmd::BrowseMessages},
    {"popWorkgroups", nullptr, "mnuWGGetHeaders", "Get &Headers...", cmd::GetHeaders},
    {"popWorkgroups", nullptr, "mnuGetNewHeaders", "Get New Headers", cmd::GetNewHeadersSelected},
    {"popWorkgroups", nullptr, "-", nullptr, nullptr},
    {"popWorkgroups", nullptr, "mnuWGGetNewHeaders", "Get New Headers for Multiple Workgroups",
     cmd::NewHeadersForWorkgroups},
    {"popWorkgroups", nullptr, "mnuNGGetNewHeadersMulti", "Get New Headers for Multiple Newsgroups",
     cmd::NewHeadersForNewsgroups},
    {"popWorkgroups", nullptr, "-", nullptr, nullptr},
    {"popWorkgroups", nullptr, "mnuWGMarkRead", "Mark &Read", cmd::WorkgroupMarkRead},
    {"popWorkgroups", nullptr, "mnuWGDeleteAllMsgs", "Delete &All Messages", cmd::DeleteAllMessages},
    {"popWorkgroups", nullptr, "-", nullptr, nullptr},
    {"popWorkgroups", nullptr, "mnuWGNewWorkgroup", "&New Workgroup", cmd::NewWorkgroup},
    {"popWorkgroups", nullptr, "mnuWGEditWorkgroup", "&Edit Workgroup", cmd::EditWorkgroup},
    {"popWorkgroups", nullptr, "mnuWGDeleteWorkgroup", "&Delete Workgroup", cmd::DeleteWorkgroup},
    {"popImportedMsgs", nullptr, "mnuImportedMsgsBrowse", "&Browse", cmd::BrowseMessages},
    {"popImportedMsgs", nullptr, "mnuIMDeleteAllMsgs", "Delete &All Messages", cmd::DeleteAllMessages},
    {"popSavedItemsRoot", nullptr, "mnuSavedItemsRootNew", "&New Folder", cmd::NewFolder},
    {"popSavedItem", nullptr, "mnuSavedItemBrowse", "&Browse", cmd::BrowseMessages},
    {"popSavedItem", nullptr, "mnuFolderMarkRead", "Mark All &Read", cmd::NewsgroupMarkRead},
    {"popSavedItem", nullptr, "mnuSIDeleteAllMsgs", "Delete &All Messages", cmd::DeleteAllMessages},
    {"popSavedItem", nullptr, "-", nullptr, nullptr},
    {"popSavedItem", nullptr, "mnuSavedItemNew", "&New Folder", cmd::NewFolder},
    {"popSavedItem", nullptr, "mnuSavedItemRename", "&Modify Folder Settings", cmd::RenameFolder},
    {"popSavedItem", nullptr, "mnuSavedItemDelete", "&Delete Folder", cmd::RemoveFolder},
    {"popNewsgroup", nullptr, "mnuNGBrowse", "&Browse", cmd::BrowseMessages},
    {"popNewsgroup", nullptr, "mnuNGGetHeaders", "Get &Headers...", cmd::GetHeaders},
    {"popNewsgroup", nullptr, "mnuNGGetNewHeaders", "Get New Headers", cmd::GetNewHeadersSelected},
    {"popNewsgroup", nullptr, "-", nullptr, nullptr},
    {"popNewsgroup", nullptr, "mnuNGMarkRead", "Mark All &Read", cmd::NewsgroupMarkRead},
    {"popNewsgroup", nullptr, "mnuNGDeleteAllMsgs", "Delete &All Messages", cmd::DeleteAllMessages},
    {"popNewsgroup", nullptr, "-", nullptr, nullptr},
    {"popNewsgroup", nullptr, "mnuNGRemove", "Remove &Newsgroup", cmd::DeleteWorkgroup},
    {"popNewsgroup", nullptr, "mnuNGPostMessage", "&Post New Message", cmd::PostToNewsgroup},
    {"popNewsgroup", nullptr, "-", nullptr, nullptr},
    {"popNewsgroup", nullptr, "mnuServerGroupList", "Manage server group access", cmd::ServerGroupList},
    {"popTrash", nullptr, "mnuTrashBrowse", "&Browse Deleted Messages", cmd::BrowseDeletedMessages},
    {"popTrash", "&Purge Deleted Messages", "mnuTrashPurge", "&Background Purge", cmd::PurgeDeletedMessages},
    {"popTrash", "&Purge Deleted Messages", "mnuPowerPurge2", "Quick &PowerPurge", cmd::QuickPowerPurge},
    {"popTrash", nullptr, "-", nullptr, nullptr},
    {"popTrash", nullptr, "mnuTrashCancelPurge", "&Cancel Purge", cmd::CancelPurge},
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
    {"&File", nullptr, cmd::Settings, "&Settings", "Program settings and preferences", nullptr},
    {"&File", nullptr, cmd::ImportMBox, "Import &MBox File", "Import messages from other newsreaders in MBox format",
     nullptr},
    {"&File", nullptr, cmd::ImportNzb, "&Import Message-ID (NZB) File", "Import the messages an NZB file lists",
     nullptr},
    {"&File", nullptr, "-", nullptr, nullptr, nullptr},
    {"&File", nullptr, cmd::Exit, "E&xit", nullptr, nullptr},
    {"&Edit", nullptr, cmd::EditCut, "Cu&t", nullptr, "Ctrl+X"},
    {"&Edit", nullptr, cmd::EditCopy, "&Copy", nullptr, "Ctrl+C"},
    {"&Edit", nullptr, cmd::EditPaste, "&Paste", nullptr, "Ctrl+V"},
    {"&Edit", nullptr, "-", nullptr, nullptr, nullptr},
    {"&Edit", nullptr, cmd::EditSelectAll, "Select &All", nullptr, "Ctrl+A"},
    {"&View", nullptr, cmd::ShowServers, "&Servers", "Show Servers", "F9"},
    {"&View", nullptr, cmd::ShowWorkgroups, "&Workgroups", "Show Workgroups and Folders", "F10"},
    {"&View", nullptr, "-", nullptr, nullptr, nullptr},
    {"&View", nullptr, cmd::ShowMessages, "&Messages", "Show Messages", "F6"},
    {"&View", nullptr, cmd::ShowQueue, "&Queue", "Show Queue", "F7"},
    {"&View", nullptr, cmd::ShowConnections, "&Connections", nullptr, "F8"},
    {"&View", nullptr, "-", nullptr, nullptr, nullptr},
    {"&View", nullptr, cmd::BandwidthMeter, "&Bandwidth Meter", "Show Bandwidth Meter", nullptr},
    {"&View", nullptr, cmd::ShowErrorLog, "&Error Log", "Show Error Log", nullptr},
    {"&View", nullptr, cmd::ShowLayouts, "&Layouts", "Show Layouts", nullptr},
    {"&View", nullptr, cmd::ShowNavigationBar, "&Navigation Bar", "Show Navigation Bar", nullptr},
    {"&View", nullptr, "-", nullptr, nullptr, nullptr},
    {"&View", nullptr, cmd::ShowEventLog, "E&vent Log", "Show Event Log", nullptr},
    {"&View", nullptr, cmd::ShowDownloadedFiles, "&Downloaded Files", "Show Downloaded Files", nullptr},
    {"&View", nullptr, cmd::ShowTrash, "&Trash", "Show Trash", nullptr},
    {"&Tools", "Search", cmd::MyPosts, "&My Posts", nullptr, nullptr},
    {"&Tools", nullptr, "-", nullptr, nullptr, nullptr},
    {"&Tools", nullptr, cmd::StartQueue, "Start Queue", "Release all jobs in the Queue", "F2"},
    {"&Tools", nullptr, cmd::StopQueue, "Stop Queue", "Hold all jobs in the Queue", "F3"},
    {"&Tools", nullptr, "-", nullptr, nullptr, nullptr},
    {"&Tools", nullptr, cmd::Database, "&Database Maintenance", "Database Tools", nullptr},
    {"&Tools", nullptr, cmd::KillFilters, "&Kill Filters", "Maintain Kill Filters", nullptr},
    {"&Tools", nullptr, cmd::AlwaysLaunch, "&Manage \"Always Launch\" Filetypes", nullptr, nullptr},
    {"&Tools", nullptr, cmd::Outbox, "&Outbox", "Messages that you have posted", nullptr},
    {"&Tools", nullptr, cmd::Profiles, "P&rofiles (Usenet Identities)", "Manage Identities used for posting messages",
     nullptr},
    {"&Tools", "&Purge Trash", cmd::PurgeTrash, "&Background Purge",
     "Purge deleted messages using background processing", nullptr},
    {"&Tools", "&Purge Trash", cmd::PowerPurge, "&Power Purge",
     "Purge delete messages (all online activity will be stopped while this is running)", nullptr},
    {"&Tools", "&Purge Trash", "-", nullptr, nullptr, nullptr},
    {"&Tools", "&Purge Trash", cmd::PowerPurgeSettings, "Power Purge &Settings", "Configure Power Purge Settings",
     nullptr},
    {"&Tools", nullptr, cmd::SetSystemPriority, "Set S&ystem Priority", "Set Corvane Pro's operating system priority ",
     nullptr},
    {"&Help", nullptr, cmd::OnlineDocumentation, "Online &Documentation", nullptr, nullptr},
    {"&Help", nullptr, "-", nullptr, nullptr, nullptr},
    {"&Help", nullptr, cmd::CheckForUpdates, "Check for &Updates", nullptr, nullptr},
    {"&Help", nullptr, cmd::About, "&About", nullptr, nullptr},
};

}  // namespace

MainCommands::MainCommands(ShellRegistry& registry, QWidget* window)
    : QObject(window), registry_(registry), window_(window) {
    // Edit's entries follow the control that has the focus, and Paste what
    // the clipboard holds: a key of theirs reaches a list only while they
    // would act nowhere.
    connect(qApp, &QApplication::focusChanged, this, &MainCommands::FollowFocus);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &MainCommands::UpdateConditional);
}

void MainCommands::FollowFocus(QWidget*, QWidget* now) {
    // Cut and Copy also follow a selection made in the field by mouse or
    // keys while it keeps the focus.
    disconnect(fieldSelection_);
    fieldSelection_ = {};
    if (auto* line = qobject_cast<QLineEdit*>(now))
        fieldSelection_ = connect(line, &QLineEdit::selectionChanged, this, &MainCommands::UpdateConditional);
    else if (auto* text = qobject_cast<QTextEdit*>(now))
        fieldSelection_ = connect(text, &QTextEdit::selectionChanged, this, &MainCommands::UpdateConditional);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(now))
        fieldSelection_ = connect(plain, &QPlainTextEdit::selectionChanged, this, &MainCommands::UpdateConditional);
    UpdateConditional();
}

void MainCommands::SetBuiltIn(const QString& name, std::function<void()> handler, std::function<bool()> enabled) {
    builtIn_[name] = std::move(handler);
    if (enabled)
        builtInEnabled_[name] = std::move(enabled);
    else
        builtInEnabled_.erase(name);
}

void MainCommands::UpdateConditional() {
    for (const auto& [name, enabled] : builtInEnabled_)
        if (auto it = actions_.find(name); it != actions_.end())
            it->second->setEnabled(enabled());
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
        if (auto exit = actions_.find(QString::fromLatin1(cmd::Exit)); exit != actions_.end()) {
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
    if (builtIn_.count(name)) {
        const auto enabled = builtInEnabled_.find(name);
        return enabled == builtInEnabled_.end() || enabled->second();
    }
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
    else if (auto* list = qobject_cast<QAbstractItemView*>(f); list && w == "selectAll")
        list->selectAll();  // every row, where the list lets several be selected
}

bool EditFocusedActs(const char* what) {
    QWidget* f = QApplication::focusWidget();
    const std::string_view w(what);
    const auto acts = [w](bool selection, bool writable, bool canPaste) {
        if (w == "cut")
            return selection && writable;
        if (w == "copy")
            return selection;
        return w == "paste" && writable && canPaste;
    };
    if (auto* line = qobject_cast<QLineEdit*>(f)) {
        const QMimeData* clip = QApplication::clipboard()->mimeData();
        // A password field neither cuts nor copies.
        return acts(line->hasSelectedText() && line->echoMode() == QLineEdit::Normal, !line->isReadOnly(),
                    clip && clip->hasText());
    }
    if (auto* text = qobject_cast<QTextEdit*>(f))
        return acts(text->textCursor().hasSelection(), !text->isReadOnly(), text->canPaste());
    if (auto* plain = qobject_cast<QPlainTextEdit*>(f))
        return acts(plain->textCursor().hasSelection(), !plain->isReadOnly(), plain->canPaste());
    return false;
}

}  // namespace cvp
