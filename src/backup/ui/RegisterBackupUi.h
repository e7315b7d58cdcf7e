#pragma once

namespace cvp {

class ShellRegistry;

// The File menu's "&Export Data..." and "Im&port Data..." and the Tools
// menu's "Auto-&Watch Folders...".
void RegisterBackupUi(ShellRegistry& registry);

}  // namespace cvp
