#pragma once
#include <exception>
#include <string>

namespace cvp {

class ShellHost;
class ShellRegistry;

// Plugs the NZB import into the main window: the File menu's "Import
// Message-ID (NZB) File" and the queue toolbar's button, and an NZB path
// from the command line or handed over by a later start: the import window
// once start-up has ended, or, unattended, an import and queue with the
// window's defaults (before the threads start for the command line's file).
void RegisterNzbImportUi(ShellRegistry& registry);

// The unattended import of an NZB: imports and queues it with the window's
// defaults and its remembered post-processing profile. False (with the
// reason logged) when it fails. With `outOfReach`, a database out of reach
// (TroubleOf) is not logged: its error comes back there, to be waited for.
bool ImportStartupNzbUnattended(ShellHost& main, const std::string& path, std::exception_ptr* outOfReach = nullptr);

}  // namespace cvp
