#pragma once

namespace cvp {

// Plugs Regroup Articles and Properties into the message window's command
// hooks.
void RegisterMiscMessageCommands();

namespace msgcmd {
inline constexpr const char* Properties = "Properties";
}  // namespace msgcmd

}  // namespace cvp
