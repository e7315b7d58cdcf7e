#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/base/ThreadControl.h"

namespace cvp {

// The threads a maintenance pause waits for, in the order the pause window
// lists them: queue, cleanup, purge, parser, then the scheduler and the
// attachment thread, which also write to the database.
enum class PausedThread { Queue, Cleanup, Purge, Parser, Scheduler, Attachments };
const std::vector<PausedThread>& PauseWaitOrder();

// The line the pause window adds once the thread has paused.
std::string PausedLine(PausedThread thread);

// True when the thread no longer writes: "PAUSED" or "STOPPED" (the
// attachment thread also "Idle"); the scheduler and the attachment thread
// also when they do not run at all.
bool ThreadPaused(const ThreadControl& control, PausedThread thread);
bool AllThreadsPaused(const ThreadControl& control);

// The window that waits for the threads to pause (the pause-threads dialog),
// plugged in by the maintenance windows at start-up; empty until then, and
// callers then wait their own way. True when every thread paused.
using PauseWaiter = std::function<bool(ThreadControl&)>;
void SetPauseWaiter(PauseWaiter waiter);
PauseWaiter CurrentPauseWaiter();

// The text a maintenance window shows when another maintenance holds the lock.
inline constexpr const char* kMaintenanceBusyText =
    "Database maintenance is running; try again when it has finished.";

}  // namespace cvp
