#pragma once
#include <string>

namespace cvp {

class ShellRegistry;

struct SettingsUiOptions {
    // The program's documents folder with its trailing "/": the default
    // parent of the download folders.
    std::string DocumentsFolder;
};

// The "&Settings" command (the settings dialog), the settings-applied
// hooks of the queue and the message list menu, and the first-run question.
void RegisterSettingsUi(ShellRegistry& registry, SettingsUiOptions options = {});

}  // namespace cvp
