#pragma once

namespace cvp {

class ShellRegistry;

// Plugs the workgroup editor into the main window: the commands
// cmd::NewWorkgroup, cmd::EditWorkgroup and cmd::DeleteWorkgroup.
void RegisterSubscriptionsUi(ShellRegistry& registry);

}  // namespace cvp
