#pragma once

namespace cvp {

class ShellRegistry;

// Plugs the queue commands of the message list (queueing, the Queue Wizard,
// Quick Queue, Auto-Queue, Download Again, Dequeue, View in Queue, Force
// Complete, the double-click) into the message window's command hooks.
void RegisterMessageCommandsUi(ShellRegistry& registry);

// The names under which they are registered besides the window's own.
namespace msgcmd {
inline constexpr const char* QuickQueue = "QuickQueue";
inline constexpr const char* ViewInQueue = "ViewInQueue";
inline constexpr const char* ForceComplete = "ForceComplete";
}  // namespace msgcmd

}  // namespace cvp
