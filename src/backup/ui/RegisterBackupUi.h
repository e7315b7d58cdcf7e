#pragma once

namespace cvp {

class ShellRegistry;

// The File menu's "E&xport Data..." and "&Import Data..." and the Tools
// menu's "&Auto-Watch Folders...".
void RegisterBackupUi(ShellRegistry& registry);

}  // namespace cvp
