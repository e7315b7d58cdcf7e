#pragma once

namespace cvp {

class ShellRegistry;

// Plugs the workgroup view ("FrmWorkgroups"), its commands, its mirror in
// the navigator and its services for the message list and the other
// threads into the main window.
void RegisterWorkgroupsUi(ShellRegistry& registry);

}  // namespace cvp
