/*
 * Registers the server list with the shell: a view factory, a set of named commands and three
 * modal dialogs. The factory records the list it builds in one shared guarded pointer, and command
 * handlers look that pointer up when they run, not when they are registered. Registration can
 * therefore happen before a list exists, and commands go quiet once the list is destroyed. The
 * dialog hooks don't use that pointer; they work on the connection their caller passes in.
 */
#include "servers/ui/RegisterServersUi.h"

#include <QLabel>
#include <QPointer>
#include <QTreeView>

#include "core/db/DataModule.h"
#include "servers/ui/FrmGetNewHeaders.h"
#include "servers/ui/FrmGroupRequest.h"
#include "servers/ui/FrmServerGroupAccess.h"
#include "servers/ui/FrmServers.h"
#include "services/CommandNames.h"
#include "services/IniFileStore.h"
#include "services/ShellServices.h"
#include "services/ui/ServerDialogHooks.h"
#include "services/ui/ShellRegistry.h"
#include "settings/CvpIni.h"

namespace cvp {

namespace {
// QPointer turns null by itself when the widget is deleted, so no code has to clear it. It holds
// one list: a later Create replaces the earlier entry, and commands then act on the newer list.
QPointer<FrmServers>& Instance() {
    static QPointer<FrmServers> instance;
    return instance;
}

// A command of the server list by its name; enabled while the list exists
// (and, for the commands on a server, while one is selected).
void AddServerCommand(ShellRegistry& registry, const char* name, void (FrmServers::*handler)(), bool needsServer) {
    CommandPlugin c;
    c.Name = QString::fromLatin1(name);
    // The member pointer is captured by value because the handler outlives this call. The null
    // test is repeated here, as a command may be run without Enabled being asked first.
    c.Handler = [handler] {
        if (FrmServers* w = Instance())
            (w->*handler)();
    };
    c.Enabled = [needsServer] {
        FrmServers* w = Instance();
        return w && (!needsServer || w->SelectedServerID() != 0);
    };
    registry.AddCommand(std::move(c));
}
}  // namespace

void RegisterServersUi(ShellRegistry& registry) {
    ViewPlugin view;
    view.FormName = QStringLiteral("FrmServers");
    view.Create = [](ShellHost&, QWidget* parent) -> QWidget* {
        Connection* gui = GuiConnection();
        // The label stands in for the list and Instance() is not set, so the view callbacks below
        // must cope with a widget that is not a FrmServers.
        if (!gui)
            return new QLabel(QStringLiteral("No database connection"), parent);
        auto ini = std::make_shared<IniFileStore>(CvpIniPath(DataFolder()));
        auto* list = new FrmServers(*gui, ini, parent);
        list->LoadServerQuery();
        list->RestoreServerColumns();
        // Published last, so a command that arrives while rows and columns are loading cannot
        // reach this list half prepared.
        Instance() = list;
        return list;
    };
    view.FocusControl = [](QWidget* v) -> QWidget* {
        // The cast gives null for the placeholder label, which then takes the focus itself.
        auto* list = qobject_cast<FrmServers*>(v);
        return list ? static_cast<QWidget*>(list->tvServers) : v;
    };
    view.UpdateButtons = [](QWidget* v) {
        if (auto* list = qobject_cast<FrmServers*>(v))
            list->UpdateButtons();
    };
    registry.AddView(std::move(view));

    // The main window's own New Server item and the list's commands.
    AddServerCommand(registry, cmd::NewServer, &FrmServers::mNewServer1Click, false);
    // The list read again, after an import replaced the servers.
    AddServerCommand(registry, cmd::ReloadServerList, &FrmServers::LoadServerQuery, false);
    AddServerCommand(registry, cmd::ServerListNew, &FrmServers::mNewServer1Click, false);
    AddServerCommand(registry, cmd::ServerListEdit, &FrmServers::mEditServer1Click, true);
    AddServerCommand(registry, cmd::ServerEditCounters, &FrmServers::mnuEditCountersClick, true);
    AddServerCommand(registry, cmd::ServerListDelete, &FrmServers::mDeleteServer1Click, true);
    // Status shares the double-click handler, so a change to one changes both.
    AddServerCommand(registry, cmd::ServerListStatus, &FrmServers::tvServersDblClick, true);
    AddServerCommand(registry, cmd::ServerDisableEnable, &FrmServers::mnuDisableEnableClick, true);
    AddServerCommand(registry, cmd::ServerCommunicationLog, &FrmServers::mnuCommunicationLogClick, true);
    AddServerCommand(registry, cmd::ServerRefreshGroupList, &FrmServers::mnuRefreshGroupListClick, true);
    AddServerCommand(registry, cmd::ServerPrint, &FrmServers::mnuServerPrintClick, true);

    // The dialogs the workgroup view's commands open.
    ServerDialogHooks& dialogs = ServerDialogs();
    dialogs.PickForNewHeaders = [](Connection& gui, int workgroupID, const std::optional<TWorkgroupNodeRef>& focused,
                                   QWidget* parent) -> std::optional<std::vector<std::pair<int, std::string>>> {
        FrmGetNewHeaders picker(gui, workgroupID, focused, parent);
        // Cancel gives nullopt, whereas accepting with nothing chosen gives an empty vector;
        // callers can tell the two apart.
        if (picker.exec() != QDialog::Accepted)
            return std::nullopt;
        std::vector<std::pair<int, std::string>> chosen;
        for (const auto& [tag, text] : picker.Chosen())
            chosen.emplace_back(tag, text.toStdString());
        return chosen;
    };
    dialogs.RequestHeaders = [](Connection& gui, std::shared_ptr<IniStore> ini, const TWorkgroupNodeRef& node,
                                QWidget* parent) {
        FrmGroupRequest dialog(gui, std::move(ini), node, parent);
        return dialog.exec() == QDialog::Accepted;
    };
    dialogs.ServerGroupAccess = [](Connection& gui, int newsgroupID, QWidget* parent) {
        FrmServerGroupAccess dialog(gui, newsgroupID, parent);
        dialog.exec();
    };
}

}  // namespace cvp
