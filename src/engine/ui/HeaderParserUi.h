#pragma once
#include <functional>
#include <memory>
#include <string>

#include "core/base/Thread.h"
#include "nntp/ParserContext.h"
#include "services/ShellThreads.h"

class QLabel;
class QWidget;

namespace cvp {

class ShellRegistry;
struct StartupServices;

// The header parser thread on the parser's connection (a placeholder when
// no database module is open), its hooks posting to the main window.
std::unique_ptr<Thread> MakeHeaderParserThread(const ThreadHooks& hooks);
// The hooks it runs with: the status panel, the logs, and the navigator's
// refreshes and new-data marks, all posted to the GUI thread.
HeaderParserHooks ProgramParserHooks();

// The parser's status-bar panel with its menu ("&Enable Header
// Processing"), and the parser's state for the quit-when-idle wait.
void RegisterHeaderParserUi(ShellRegistry& registry, StartupServices& services);

// The panel itself (the start-up hook puts it into the status bar) and the
// parser's status hook that reports to the panel of the moment from any
// thread through the UiBridge.
QLabel* NewHeaderParserPanel(QWidget* parent);
std::function<void(int kind, const std::string& text)> HeaderParserPanelReporter();

}  // namespace cvp
