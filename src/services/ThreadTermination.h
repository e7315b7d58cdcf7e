#pragma once
#include <atomic>
#include <optional>
#include <string>

#include "core/base/ThreadControl.h"

namespace cvp {

// The long-running threads, in their start order.
enum class ThreadKind { Delete, ThreadManager, Queue, HeaderParser, AutoSave, DBMaint, Cleanup, BWUpdate, PowerPurge, Scheduler };

inline constexpr ThreadKind kStartOrder[] = {ThreadKind::Delete,   ThreadKind::ThreadManager, ThreadKind::Queue,
                                             ThreadKind::HeaderParser, ThreadKind::AutoSave, ThreadKind::DBMaint,
                                             ThreadKind::Cleanup,  ThreadKind::BWUpdate};

struct ThreadInfo {
    ThreadKind kind;
    const char* className;  // "TDelete", ...
    const char* module;     // module name of its error report; nullptr: never reports
    std::atomic<bool> ThreadControl::*running;  // nullptr: none
    SyncString ThreadControl::*status;          // nullptr: none
    Event ThreadControl::*wake;                 // nullptr: none
};

const ThreadInfo& InfoOf(ThreadKind kind);

// The block a termination handler adds to the Error Log.
struct TerminationReport {
    std::string Module;
    std::string Source = "Terminated";
    std::string Description;
    std::string ErrorText;
};

struct TerminationContext {
    bool OfflineMode = false;
    bool ParserDisabled = false;
    std::string StepTrace;  // the manager's last step
    std::string Error;      // the exception text that ended Execute, if any
};

// The termination handler of a thread (runs on the GUI thread once its
// Execute has returned): clears the running flag and returns the Error Log
// report for an end nobody asked for. A PowerPurge's end clears
// `powerPurgeRunning` (null: the control state's PowerPurgeRunning).
std::optional<TerminationReport> HandleTermination(ThreadKind kind, ThreadControl& control,
                                                   const TerminationContext& context,
                                                   std::atomic<bool>* powerPurgeRunning = nullptr);

// True while any of the running flags that shutdown waits for is set
// (every long-running thread, including maintenance and the status display).
bool AnyThreadRunning(const ThreadControl& control);

// Clears every running flag (the wait window's "Close").
void ClearRunningFlags(ThreadControl& control);

}  // namespace cvp
