#pragma once
#include <functional>
#include <memory>

namespace cvp {

class Connection;
class ShellHost;
class IniStore;
class ShellRegistry;

// Where the workgroup view takes its database connection and cvp.ini from;
// empty: the data module's GUI connection and cvp.ini of the data folder.
struct WorkgroupsUiOptions {
    std::function<Connection&()> Gui;
    std::function<std::shared_ptr<IniStore>(ShellHost&)> Ini;
};

// Plugs the workgroup view ("FrmWorkgroups"), its commands, its mirror in
// the navigator and its services for the message list and the other
// threads into the main window.
//
// The view handles the folders, Mark Read, Delete All, the Trash commands,
// the print-out and the opening of nodes itself. Its other toolbar and popup
// entries run these main-window commands (services/CommandNames.h), and stay
// disabled until a subsystem registers them (ShellRegistry::AddCommand):
//  - the workgroup editor and the subscription commands: cmd::NewWorkgroup
//    (also the toolbar's New and the first-run helper), cmd::EditWorkgroup
//    (Edit), cmd::DeleteWorkgroup (Delete; also "Remove Newsgroup"),
//    cmd::AddSubscriptionFromServer, cmd::ServerConversion,
//    cmd::WorkgroupProperties (also the Trash's Properties);
//  - posting: cmd::PostToNewsgroup;
//  - header requests: cmd::GetHeaders, cmd::GetNewHeadersSelected,
//    cmd::NewHeadersForWorkgroups, cmd::NewHeadersForNewsgroups;
//  - cmd::ServerGroupAccess.
// Such a handler reads the selected node from
// FrmWorkgroups::Instance()->Core().SelectedRef() and, after changing
// workgroups or subscriptions, rebuilds the trees with
// FrmWorkgroups::Instance()->LoadWorkgroups() (or the servers' hook,
// LoadWorkgroupsHook()). Threads refresh one subscription with
// PostUpdateGroups (services/WorkgroupViews.h).
void RegisterWorkgroupsUi(ShellRegistry& registry, WorkgroupsUiOptions options = {});

}  // namespace cvp
