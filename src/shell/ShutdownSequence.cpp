#include "shell/ShutdownSequence.h"

#include <cstdio>

#include "core/base/Prompter.h"
#include "core/db/DMADS.h"
#include "services/Folders.h"

namespace cvp {

ShutdownSequence::ShutdownSequence(ShutdownLogic& logic, StartupServices& services, IniStore& ini,
                                   ThreadControl& control, PowerActions& power, std::filesystem::path dataFolder,
                                   ShutdownWindow& window)
    : logic_(logic), services_(services), ini_(ini), control_(control), power_(power),
      dataFolder_(std::move(dataFolder)), window_(window) {}

ShutdownSequence::Outcome ShutdownSequence::Shutdown(const Run& run) {
    // One shutdown at a time: a second request while its dialogs are open
    // (the quit timer, a signal) is ignored.
    if (!logic_.Begin())
        return Outcome::NotStarted;
    window_.StopQuitTimer();
    StartupServices& services = services_;

    ShutdownLogic::Request request;
    request.ConfirmOnExit = ini_.Read("Shutdown", "ConfirmOnExit", "1") == "1";
    request.AutoQuitWhenIdle = run.Switches.AutoQuitWhenIdle;
    request.SessionEnding = window_.SessionEnding();
    request.PauseAllThreads = control_.PauseAllThreads;
    request.QuitMode = run.Switches.QuitMode;
    std::function<std::optional<long long>()> countActive;
    if (services.Queue.CountActiveJobs.Available())
        countActive = [&services] { return services.Queue.CountActiveJobs(); };

    if (ShutdownLogic::AskExitOptions(request, countActive)) {
        if (!window_.AskExitOptions(choice_) && !window_.SessionEnding()) {
            logic_.Abandon();
            return Outcome::Abandoned;
        }
    } else {
        choice_ = ShutdownLogic::FromQuitMode(run.Switches.QuitMode);
    }

    window_.EmptyTempFolder();

    if (ShutdownLogic::WaitsForIdle(choice_, window_.SessionEnding())) {
        if (!window_.WaitUntilIdle()) {
            if (!window_.SessionEnding()) {
                // In auto-quit mode the quit timer may try again later.
                logic_.Abandon();
                return Outcome::Abandoned;
            }
        } else if (!window_.SessionEnding()) {
            // A termination signal ends the wait too, with work maybe left.
            control_.IdleConfirmed = true;
        }
    }

    // Nothing new is taken up from here on (the purge processes events).
    logic_.EndDecided();
    // The purge runs while its thread may still run: ShuttingDown would stop it.
    std::function<bool()> purgePending;
    if (services.Maintenance.PurgePending.Available())
        purgePending = [&services] { return services.Maintenance.PurgePending(); };
    switch (ShutdownLogic::PurgeOnExit(window_.PurgeOnExit(), window_.SessionEnding(),
                                       services.Maintenance.RunPurge.Available(), purgePending)) {
        case ShutdownLogic::Purge::Run: services.Maintenance.RunPurge(); break;
        case ShutdownLogic::Purge::NotAvailable:
            window_.LogEvent("Not available in this build", "Purge on exit: there is no purge to run");
            break;
        case ShutdownLogic::Purge::None: break;
    }

    return EndRun(run);
}

ShutdownSequence::Outcome ShutdownSequence::EndWithoutDisplay(const Run& run) {
    const ShutdownLogic::Stage stage = logic_.Current();
    if (stage != ShutdownLogic::Stage::Running && stage != ShutdownLogic::Stage::Asking)
        return Unload(run);  // past the views' last words: the threads are what is left
    window_.EmptyTempFolder();
    return EndRun(run);
}

ShutdownSequence::Outcome ShutdownSequence::EndRun(const Run& run) {
    window_.SaveLastView();
    logic_.PointOfNoReturn();
    control_.ShuttingDown = true;
    window_.StopStartTimer();
    window_.LogEvent("Shutting down", window_.SessionEnding() ? "Session ending" : "Exit requested");
    if (services_.Queue.HoldQueue.Available())
        services_.Queue.HoldQueue();
    // The views save their state (the focused message) before the threads stop.
    window_.RunShutdownHooks();
    return Unload(run);
}

ShutdownSequence::Outcome ShutdownSequence::Unload(const Run& run) {
    ThreadControl& c = control_;
    if (!run.SecondInstance && run.OwnsCrashMarker)
        DeleteCrashMarker(dataFolder_);
    logic_.BeginUnload();
    // From here on no thread may wait for the window (the window waits for
    // them): blocking calls into it are refused.
    c.TerminateThreads = true;
    for (Event* e : {&c.ThreadManagerEvent, &c.QueueEvent, &c.DeleteEvent, &c.HeaderParserEvent, &c.CleanupEvent,
                     &c.ResumeEvent, &c.DBMaintEvent, &c.AutoSaveEvent})
        e->Set();
    // A thread waiting for a lock that another program holds stops within
    // as long as a window's statement waits, not at the end of its own
    // time-out (half a minute): its statement fails as busy, and what it did
    // not write waits for the next run.
    CapSqliteLockWaits(kSqliteGuiBusyTimeoutMs);
    window_.TerminateThreads();
    window_.WaitForThreads();
    const bool joined = window_.JoinThreads();
    CapSqliteLockWaits(0);

    if (!joined) {
        // A thread still runs and may use its connection: write the logs and
        // end without closing anything under it.
        window_.LogError("Shutdown", "Terminated", "Threads still running at exit: " + window_.StillRunning(), "n/a");
        window_.WriteExitFiles();
        std::fflush(nullptr);
        return Outcome::ThreadsStuck;
    }
    if (services_.Data.CloseConnections.Available())
        services_.Data.CloseConnections();
    window_.RemoveTempFolder();
    if (!window_.WriteExitFiles())
        std::fprintf(stderr, "Corvane Pro: could not write the log files into %s\n", dataFolder_.c_str());
    FinalAction();
    return Outcome::Ended;
}

void ShutdownSequence::FinalAction() {
    std::string error;
    switch (ShutdownLogic::FinalAction(choice_, window_.SessionEnding())) {
        case ShutdownLogic::Final::PowerOff:
            if (!power_.CanPowerOff() || !power_.PowerOff(error))
                ShowMessage("Power off failed", error.empty() ? "Power off is not available on this system." : error,
                            TaskIcon::Warning);
            break;
        case ShutdownLogic::Final::Sleep:
            if (!power_.CanSuspend() || !power_.Suspend())
                ShowMessage("Sleep mode not supported on this system.", "", TaskIcon::Warning);
            break;
        case ShutdownLogic::Final::Hibernate:
            if (!power_.CanHibernate() || !power_.Hibernate())
                ShowMessage("System hibernate not supported on this system.", "", TaskIcon::Warning);
            break;
        case ShutdownLogic::Final::RunCommand:
            if (!LaunchExitCommand(choice_.Command, choice_.Params, error))
                ShowMessage("Could not execute OnExit command...", error, TaskIcon::Error);
            break;
        case ShutdownLogic::Final::None: break;
    }
}

}  // namespace cvp
