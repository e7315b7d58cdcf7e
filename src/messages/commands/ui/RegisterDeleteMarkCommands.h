#pragma once

namespace cvp {

// Plugs the delete, move and mark commands into the message window's
// command hooks.
void RegisterDeleteMarkCommands();

// The names under which they are registered besides the window's own.
namespace msgcmd {
inline constexpr const char* DeleteUnavailable = "mnuDeleteUnavailableClick";
inline constexpr const char* MarkUnread = "MarkUnread";
inline constexpr const char* MarkNew = "MarkNew";
inline constexpr const char* MarkOld = "MarkOld";
inline constexpr const char* MarkAllUnread = "AllUnread";
inline constexpr const char* MoveToDefault = "MoveToDefault";
}  // namespace msgcmd

}  // namespace cvp
