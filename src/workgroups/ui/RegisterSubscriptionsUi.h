#pragma once

namespace cvp {

class ShellRegistry;

// Plugs the workgroup editor into the main window: the commands
// "mNewWorkgroup1", "mEditWorkgroup1" and "mDeleteWorkgroup1".
void RegisterSubscriptionsUi(ShellRegistry& registry);

}  // namespace cvp
