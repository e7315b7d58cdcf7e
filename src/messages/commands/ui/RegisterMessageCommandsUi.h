#pragma once

namespace cvp {

class ShellRegistry;

// Plugs the queue commands of the message list (queueing, the Queue Wizard,
// Quick Queue, Auto-Queue, Download Again, Dequeue, View in Queue, Force
// Complete, the double-click) into the message window's command hooks.
void RegisterMessageCommandsUi(ShellRegistry& registry);

}  // namespace cvp
