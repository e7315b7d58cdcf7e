#pragma once

namespace cvp {

// Plugs Regroup Articles, Properties and Create Kill Filter into the
// message window's command hooks.
void RegisterMiscMessageCommands();

namespace msgcmd {
inline constexpr const char* Properties = "Properties";
}  // namespace msgcmd

}  // namespace cvp
