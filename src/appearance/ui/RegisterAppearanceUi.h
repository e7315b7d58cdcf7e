#pragma once
#include <functional>

namespace cvp {

class Connection;
class ShellRegistry;

// The main window's look: the layouts toolbar and its commands, the
// window's place and theme at start and at shutdown, the score colours and
// list fonts after the settings load, the named layout after the first view.
// `gui` gives the GUI connection; empty: the active data module's.
void RegisterAppearanceUi(ShellRegistry& registry, std::function<Connection&()> gui = {});

}  // namespace cvp
