/*
 * Brings the worker threads to rest before maintenance and lets them go afterwards.
 * PauseForMaintenance passes PauseWorkerThreads a wait step: the plugged-in waiter if one is set,
 * otherwise WaitForPause, which polls under the shared progress window. Whether a thread rests is
 * read from the status texts and running flags in ThreadControl. After a successful pause the
 * caller holds the Maintenance pause until it calls ResumeAfterPause.
 */
#include "core/base/PauseWait.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "core/base/FileUtils.h"
#include "core/base/Progress.h"

namespace cvp {

const std::vector<PausedThread>& PauseWaitOrder() {
    static const std::vector<PausedThread> order{PausedThread::Queue,  PausedThread::Cleanup,   PausedThread::Purge,
                                                 PausedThread::Parser, PausedThread::Scheduler, PausedThread::Attachments};
    return order;
}

std::string PausedLine(PausedThread thread) {
    switch (thread) {
    case PausedThread::Queue: return "Queue successfully paused.";
    case PausedThread::Cleanup: return "Cleanup successfully paused.";
    case PausedThread::Purge: return "Purge successfully paused.";
    case PausedThread::Parser: return "Parser successfully paused.";
    case PausedThread::Scheduler: return "Scheduler successfully paused.";
    case PausedThread::Attachments: return "Attachments successfully paused.";
    }
    return {};
}

namespace {
bool PausedOrStopped(const std::string& s) { return s == kStatusPaused || s == kStatusStopped; }
}  // namespace

bool ThreadPaused(const ThreadControl& c, PausedThread thread) {
    switch (thread) {
    case PausedThread::Queue: return PausedOrStopped(c.QueueStatus.Get());
    case PausedThread::Cleanup: return PausedOrStopped(c.CleanupStatus.Get());
    case PausedThread::Purge: return PausedOrStopped(c.DeleteStatus.Get());
    case PausedThread::Parser: return PausedOrStopped(c.HeaderParserStatus.Get());
    // The running flag is tested first, so a scheduler that does not run counts as paused whatever
    // its status text says.
    case PausedThread::Scheduler:
        return !c.ThreadManagerRunning.load() || PausedOrStopped(c.ThreadManagerStatus.Get());
    case PausedThread::Attachments: {
        if (!c.AutoSaveThreadRunning.load())
            return true;
        const std::string s = c.AutoSaveStatus.Get();
        return s == "Idle" || PausedOrStopped(s);
    }
    }
    return false;
}

namespace {
std::mutex g_waiterMutex;
PauseWaiter g_waiter;
}  // namespace

void SetPauseWaiter(PauseWaiter waiter) {
    std::lock_guard lock(g_waiterMutex);
    g_waiter = std::move(waiter);
}

// Returns a copy made under the lock, so the caller runs the waiter with the mutex free; a long
// wait does not block SetPauseWaiter.
PauseWaiter CurrentPauseWaiter() {
    std::lock_guard lock(g_waiterMutex);
    return g_waiter;
}

bool AllThreadsPaused(const ThreadControl& c) {
    for (PausedThread t : PauseWaitOrder())
        if (!ThreadPaused(c, t))
            return false;
    return true;
}

bool WaitForPause(ThreadControl& control, int tickMs, int timeoutMs) {
    ShowProgress("Pausing threads...", "Please wait...", true);
    const auto start = std::chrono::steady_clock::now();
    bool paused = false;
    for (;;) {
        paused = WaitForThreadsPaused(control, std::chrono::milliseconds(tickMs));
        // A completed pause is tested before Cancel, so it wins when both fall in one round. "*"
        // and -1 leave the texts and the bar as they are.
        if (paused || !StepProgress("*", "*", -1))
            break;
        // Tested after a wait, so even a timeoutMs of 0 gives the threads one tick.
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs))
            break;
    }
    CloseProgress();
    return paused;
}

bool PauseForMaintenance(ThreadControl& control, int tickMs, int timeoutMs) {
    const PauseWaiter waiter = CurrentPauseWaiter();
    return PauseWorkerThreads(control, [&] {
        // Only the fallback uses tickMs and timeoutMs; a tick of 0 or less becomes 1 ms.
        return waiter ? waiter(control) : WaitForPause(control, std::max(tickMs, 1), timeoutMs);
    });
}

void ResumeAfterPause(ThreadControl& control) {
    if (control.GivePause(PauseHold::Maintenance))
        control.WakeResumed();
}

}  // namespace cvp
