#pragma once

namespace cvp {

class ShellRegistry;

// Plugs the message window ("FrmMessages") into the main window.
void RegisterMessagesUi(ShellRegistry& registry);

}  // namespace cvp
