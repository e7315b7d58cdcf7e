#pragma once
#include <filesystem>
#include <string>

#include "core/base/ThreadControl.h"
#include "shell/CommandLine.h"
#include "shell/ShutdownLogic.h"
#include "services/StartupServices.h"

namespace cvp {

// What the shutdown asks of the main window: its dialogs, timers, views,
// threads and logs. When it asks, and whether, is ShutdownSequence's.
class ShutdownWindow {
public:
    virtual ~ShutdownWindow() = default;
    virtual void StopQuitTimer() = 0;
    virtual void StopStartTimer() = 0;
    // The exit options dialog; false when it was cancelled. `choice` holds
    // what the dialog showed when it closed.
    virtual bool AskExitOptions(ShutdownLogic::Choice& choice) = 0;
    // The quit-when-idle wait; false when it was cancelled.
    virtual bool WaitUntilIdle() = 0;
    // Removes the files the program made in its temporary folder.
    virtual void EmptyTempFolder() = 0;
    virtual void SaveLastView() = 0;
    // The views save what they show (the subsystems' shutdown hooks).
    virtual void RunShutdownHooks() = 0;
    // Asks every thread to end; waits (in a window the user may close)
    // while any still runs.
    virtual void TerminateThreads() = 0;
    virtual void WaitForThreads() = 0;
    // Joins every thread that ended; false when one still runs.
    virtual bool JoinThreads() = 0;
    // The class names of the threads still running.
    virtual std::string StillRunning() = 0;
    // Removes the temporary folder when it is empty.
    virtual void RemoveTempFolder() = 0;
    // The Error and Event Log files of this run; false when they could not
    // be written.
    virtual bool WriteExitFiles() = 0;
    // Both may change while a dialog is open: the session ends (a
    // termination signal), the exit options turn the purge on or off.
    virtual bool SessionEnding() = 0;
    virtual bool PurgeOnExit() = 0;
    virtual void LogEvent(const std::string& event, const std::string& detail) = 0;
    virtual void LogError(const std::string& module, const std::string& source, const std::string& description,
                          const std::string& errorText) = 0;
};

// The main window's shutdown: the questions, the waits, the purge, the
// views' last words, the threads, the connections, the logs and the final
// action, in that order. One object follows one run (its ShutdownLogic
// refuses a second shutdown while the first one's dialogs are open).
class ShutdownSequence {
public:
    // What the run knows when the shutdown starts.
    struct Run {
        CommandLine Switches;
        bool SecondInstance = false;
        // The start wrote the crash marker (its first stage ran): a run
        // ended before that leaves an earlier run's marker for the next one.
        bool OwnsCrashMarker = true;
    };
    enum class Outcome {
        NotStarted,    // one runs already
        Abandoned,     // a dialog was cancelled: the program goes on
        Ended,         // everything is closed: the program may end
        ThreadsStuck,  // a thread still runs: the process must end without closing anything
    };

    ShutdownSequence(ShutdownLogic& logic, StartupServices& services, IniStore& ini, ThreadControl& control,
                     PowerActions& power, std::filesystem::path dataFolder, ShutdownWindow& window);

    Outcome Shutdown(const Run& run);
    // The display is gone (the session ends under the program): nothing can
    // be shown or asked, and the event loop must not turn again. Wherever a
    // shutdown stands (none, its questions open, its threads being awaited),
    // it ends from there as a session's end does, without a question or a
    // wait: the threads are stopped and joined, the connections closed and
    // the logs written. Ended, or ThreadsStuck as Shutdown says it.
    Outcome EndWithoutDisplay(const Run& run);

private:
    // From the point of no return: the queue held, the views' last words,
    // then Unload.
    Outcome EndRun(const Run& run);
    Outcome Unload(const Run& run);
    void FinalAction();

    ShutdownLogic& logic_;
    StartupServices& services_;
    IniStore& ini_;
    ThreadControl& control_;
    PowerActions& power_;
    std::filesystem::path dataFolder_;
    ShutdownWindow& window_;
    ShutdownLogic::Choice choice_;
};

}  // namespace cvp
