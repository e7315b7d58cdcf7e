#pragma once

namespace cvp {

class ShellRegistry;

// Starts the watch folders once the main window exists: autowatch.ini of
// the data folder is read at every look, every 10 seconds (the environment's
// CVP_AUTOWATCH_POLL_MS, for tests, may shorten that).
void RegisterAutoWatchUi(ShellRegistry& registry);

}  // namespace cvp
