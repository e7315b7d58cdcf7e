#pragma once

namespace cvp {

class ShellRegistry;

// The main window's look: the layouts toolbar and its commands, the
// window's place and theme at start and at shutdown, the score colours and
// list fonts after the settings load, the named layout after the first view.
void RegisterAppearanceUi(ShellRegistry& registry);

}  // namespace cvp
