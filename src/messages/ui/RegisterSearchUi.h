#pragma once

namespace cvp {

class ShellRegistry;

// Plugs "Header Search" and "Body Text Search" into the main window's
// Tools menu.
void RegisterSearchUi(ShellRegistry& registry);

}  // namespace cvp
