#pragma once
#include <memory>

#include "automation/ScheduleRunner.h"
#include "services/ShellThreads.h"

namespace cvp {

class ShellRegistry;

// The Scheduler view ("FrmScheduler") and the main menu's "&Scheduler".
void RegisterSchedulerUi(ShellRegistry& registry);

// The scheduler thread of the thread set: each pass runs on the GUI thread,
// where the commands it starts live.
std::unique_ptr<Thread> MakeSchedulerThread(const ThreadHooks& hooks);

// What the program's scheduled tasks run (GUI thread): the navigator's
// new-headers path, the queue's Start and Stop commands and the orderly
// shutdown; the filters' delete, the background purge and the rules runner
// as those features lend them (ScheduledTaskPlugins), else empty.
SchedulerActions ProgramSchedulerActions();

// One pass over the schedule on the GUI connection (GUI thread).
void RunScheduledTasks();

}  // namespace cvp
