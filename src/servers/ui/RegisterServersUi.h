#pragma once

namespace cvp {

class ShellRegistry;

// Plugs the server list ("FrmServers") and the server commands into the
// main window.
void RegisterServersUi(ShellRegistry& registry);

}  // namespace cvp
