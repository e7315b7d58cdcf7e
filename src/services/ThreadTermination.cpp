/*
 * Decides what happens when a long-running thread has ended: which running flag is cleared and
 * whether the end is worth an Error Log report. HandleTermination looks up the thread's row in a
 * fixed table and works on the shared ThreadControl through the member pointers in it.
 * AnyThreadRunning and ClearRunningFlags read and reset the same flags for shutdown.
 */
#include "services/ThreadTermination.h"

#include <stdexcept>

namespace cvp {

namespace {
using TC = ThreadControl;
// One row per ThreadKind, found by its kind, so the order of rows is free. A null module means no
// report, and a null running pointer means HandleTermination has no flag to clear through the row.
const ThreadInfo kInfos[] = {
    {ThreadKind::Delete, "TDelete", "Purge", &TC::DeleteThreadRunning, &TC::DeleteStatus, &TC::DeleteEvent},
    {ThreadKind::ThreadManager, "TThreadManager", "ThreadManager", &TC::ThreadManagerRunning,
     &TC::ThreadManagerStatus, &TC::ThreadManagerEvent},
    {ThreadKind::Queue, "TQueue", "Queue", &TC::QueueThreadRunning, &TC::QueueStatus, &TC::QueueEvent},
    {ThreadKind::HeaderParser, "THeaderParser", "Parser", &TC::HeaderParserRunning, &TC::HeaderParserStatus,
     &TC::HeaderParserEvent},
    {ThreadKind::AutoSave, "TAutoSaveThread", "Attachment Processing", &TC::AutoSaveThreadRunning,
     &TC::AutoSaveStatus, &TC::AutoSaveEvent},
    {ThreadKind::DBMaint, "TDBMaint", "DBMaintenance", &TC::DBMaintRunning, nullptr, &TC::DBMaintEvent},
    {ThreadKind::Cleanup, "TCleanup", "Cleanup", &TC::CleanupThreadRunning, &TC::CleanupStatus, &TC::CleanupEvent},
    {ThreadKind::BWUpdate, "TBWUpdate", nullptr, &TC::BWUpdateRunning, nullptr, nullptr},
    {ThreadKind::PowerPurge, "TPowerPurge", nullptr, nullptr, nullptr, nullptr},
    {ThreadKind::Scheduler, "TScheduler", "Scheduler", nullptr, nullptr, nullptr},
};
}  // namespace

const ThreadInfo& InfoOf(ThreadKind kind) {
    for (const ThreadInfo& i : kInfos)
        if (i.kind == kind)
            return i;
    // Reached when a ThreadKind has no row in kInfos, so a new kind needs one.
    throw std::logic_error("unknown thread kind");
}

std::optional<TerminationReport> HandleTermination(ThreadKind kind, ThreadControl& control,
                                                   const TerminationContext& context,
                                                   std::atomic<bool>* powerPurgeRunning) {
    const ThreadInfo& info = InfoOf(kind);
    // PowerPurge has no flag in its row because the caller may supply its own; it never reports.
    if (kind == ThreadKind::PowerPurge) {
        (powerPurgeRunning ? *powerPurgeRunning : control.PowerPurgeRunning).store(false);
        return std::nullopt;
    }
    // The flag is cleared before any of the returns below, so an end during shutdown also counts
    // for AnyThreadRunning.
    if (info.running)
        (control.*info.running).store(false);
    if (kind == ThreadKind::HeaderParser)
        control.HeaderParserStatus.Set(kStatusStopped);
    if (!info.module)
        return std::nullopt;
    // During a requested stop the end is expected and gives no report.
    if (control.TerminateThreads.load() || control.ShuttingDown.load())
        return std::nullopt;
    if (kind == ThreadKind::HeaderParser && context.ParserDisabled)
        return std::nullopt;

    TerminationReport r;
    r.Module = info.module;
    if (kind == ThreadKind::ThreadManager) {
        r.Description = context.OfflineMode ? "Running with -offline startup parameter" : "Abnormal thread shutdown...";
        r.ErrorText = context.StepTrace;
    } else {
        r.Description = "Abnormal shutdown";
        r.ErrorText = "n/a";
    }
    // An exception text replaces the step trace or "n/a". A Queue thread ended by "disk full"
    // outside shutdown reports module "Queue", "Abnormal shutdown" and "disk full".
    if (!context.Error.empty())
        r.ErrorText = context.Error;
    return r;
}

// Tests the same eight flags that ClearRunningFlags resets; a flag added to one belongs in the
// other. PowerPurgeRunning is in neither. The flags are read one after another, not as one
// snapshot.
bool AnyThreadRunning(const ThreadControl& c) {
    return c.ThreadManagerRunning || c.QueueThreadRunning || c.HeaderParserRunning || c.AutoSaveThreadRunning ||
           c.DeleteThreadRunning || c.CleanupThreadRunning || c.DBMaintRunning || c.BWUpdateRunning;
}

// Only the flags change here; no thread is stopped or waited for.
void ClearRunningFlags(ThreadControl& c) {
    for (auto flag : {&TC::ThreadManagerRunning, &TC::QueueThreadRunning, &TC::HeaderParserRunning,
                      &TC::AutoSaveThreadRunning, &TC::DeleteThreadRunning, &TC::CleanupThreadRunning,
                      &TC::DBMaintRunning, &TC::BWUpdateRunning})
        (c.*flag).store(false);
}

}  // namespace cvp
