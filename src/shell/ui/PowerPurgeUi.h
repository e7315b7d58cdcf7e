#pragma once
#include <functional>

#include "core/base/DatabaseEngine.h"

namespace cvp {

class ShellRegistry;
class ThreadSet;
struct ThreadControl;

// What `PowerPurgeExecute` works with.
struct PowerPurgeEnv {
    ThreadControl* Control = nullptr;
    ThreadSet* Threads = nullptr;     // runs the PowerPurge kind
    Engine DatabaseEngine = Engine::ADS;
    bool UseInnoDB = false;
    int TickMs = 50;                  // the bar's climb: one percent per tick
    int PauseTimeoutMs = 120000;      // the wait for the threads to pause
    // The trash panel's image (2 while the purge runs, 0 afterwards); may be empty.
    std::function<void(int image)> SetTrashImage;
};

// The launch of a PowerPurge on the GUI thread: refused on MariaDB with
// InnoDB tables; otherwise pauses the other threads (a cancelled pause
// resumes them at once), runs the purge thread while the progress window
// climbs one percent per tick towards its percent, and resumes the threads
// unless the program is shutting down. Returns when the purge has ended;
// the GUI keeps running meanwhile. False when no purge ran.
bool PowerPurgeExecute(const PowerPurgeEnv& env);
// PowerPurgeExecute with the main window's threads and the running engine;
// false when no main window exists or no purge ran.
bool PowerPurgeFromMain();

// "&Power Purge" and "Quick &PowerPurge" (which asks first), enabled once a
// PowerPurge thread is plugged into the main window's threads.
void RegisterPowerPurgeUi(ShellRegistry& registry);

}  // namespace cvp
