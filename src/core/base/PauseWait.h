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

// The pause wait without a window of its own: the shared progress window
// ("Pausing threads...", with Cancel) while the threads pause; events are
// processed through the progress window's steps. False on Cancel or after
// `timeoutMs`.
bool WaitForPause(ThreadControl& control, int tickMs, int timeoutMs);
// Asks the threads to pause (PauseWorkerThreads) and waits through the
// plugged-in pause window, else through WaitForPause. True when all
// paused: the caller then owns a Maintenance hold and gives it back
// (ResumeAfterPause). A failed wait has already given it back.
bool PauseForMaintenance(ThreadControl& control, int tickMs = 50, int timeoutMs = 60000);
// Gives the hold back and wakes the threads, unless shutting down.
void ResumeAfterPause(ThreadControl& control);

// The text a maintenance window shows when another maintenance holds the lock.
inline constexpr const char* kMaintenanceBusyText =
    "Database maintenance is running; try again when it has finished.";

}  // namespace cvp
