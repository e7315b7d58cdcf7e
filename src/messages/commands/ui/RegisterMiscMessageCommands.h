#pragma once

namespace cvp {

// Plugs Regroup Articles and Properties into the message window's command
// hooks.
void RegisterMiscMessageCommands();

}  // namespace cvp
