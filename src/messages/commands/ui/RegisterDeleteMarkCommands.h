#pragma once

namespace cvp {

// Plugs the delete, move and mark commands into the message window's
// command hooks.
void RegisterDeleteMarkCommands();

}  // namespace cvp
