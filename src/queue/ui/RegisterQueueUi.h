#pragma once

namespace cvp {

class ShellRegistry;

// Plugs the queue window "FrmQueue" and its commands into the main window.
void RegisterQueueUi(ShellRegistry& registry);

}  // namespace cvp
