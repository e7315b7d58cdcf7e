#pragma once
#include <memory>

#include "core/base/Thread.h"
#include "shell/ShellThreads.h"

namespace cvp {

class ShellRegistry;
struct StartupServices;

// The header parser thread on the parser's connection (a placeholder when
// no database module is open), its hooks posting to the main window.
std::unique_ptr<Thread> MakeHeaderParserThread(const ThreadHooks& hooks);

// The parser's status-bar panel with its menu ("&Enable Header
// Processing"), and the parser's state for the quit-when-idle wait.
void RegisterHeaderParserUi(ShellRegistry& registry, StartupServices& services);

}  // namespace cvp
