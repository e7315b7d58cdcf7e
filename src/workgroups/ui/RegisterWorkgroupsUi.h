#pragma once
#include <functional>
#include <memory>

namespace cvp {

class Connection;
class FrmMain;
class IniStore;
class ShellRegistry;

// Where the workgroup view takes its database connection and cvp.ini from;
// empty: the data module's GUI connection and cvp.ini of the data folder.
struct WorkgroupsUiOptions {
    std::function<Connection&()> Gui;
    std::function<std::shared_ptr<IniStore>(FrmMain&)> Ini;
};

// Plugs the workgroup view ("FrmWorkgroups"), its commands, its mirror in
// the navigator and its services for the message list and the other
// threads into the main window.
void RegisterWorkgroupsUi(ShellRegistry& registry, WorkgroupsUiOptions options = {});

}  // namespace cvp
