#pragma once
#include <filesystem>

namespace cvp {

class ShellRegistry;
class FrmMessages;
class FilterToolbars;

// The saved filters and the quick filter in the message window: both
// toolbars in its filter dock, the Tools items that show them, the filter
// pass behind its list and "Create Filter".
void RegisterSavedFiltersUi(ShellRegistry& registry);
// The same for one message window (the start-up hook; tests).
FilterToolbars* InstallSavedFilters(FrmMessages& messages, const std::filesystem::path& dataFolder);

}  // namespace cvp
