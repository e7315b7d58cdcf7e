#pragma once

namespace cvp {

class ShellRegistry;

// The message list's "To &NZB File" and "To M&box File", and the File
// menu's "Import &MBox File".
void RegisterMessageExportsUi(ShellRegistry& registry);

}  // namespace cvp
