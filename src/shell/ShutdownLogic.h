#pragma once
#include <functional>
#include <optional>
#include <string>

namespace cvp {

// The decisions of the shutdown sequence, free of any window so that they
// can be tested on their own. One object follows one program run: its stage
// guards against a second shutdown while the first one's dialogs are open.
class ShutdownLogic {
public:
    enum class Stage {
        Running,       // no shutdown under way
        Asking,        // the exit options or the quit-when-idle wait are open
        ShuttingDown,  // past the point of no return; threads still run
        Unloading,     // threads asked to end; connections close next
    };

    // The state a shutdown request is judged by.
    struct Request {
        bool ConfirmOnExit = true;  // cvp.ini [Shutdown] ConfirmOnExit
        bool AutoQuitWhenIdle = false;
        bool SessionEnding = false;
        bool PauseAllThreads = false;
        int QuitMode = -1;  // -1 none, 0 quit now, 1 quit when idle
    };

    enum class PowerAction { None, PowerOff, Sleep, Hibernate };

    // How the user (or the command line) chose to end.
    struct Choice {
        bool WaitForIdle = false;
        PowerAction Power = PowerAction::None;
        std::string Command;  // program to start at exit, empty: none
        std::string Params;
    };

    enum class Final { None, PowerOff, Sleep, Hibernate, RunCommand };
    enum class Purge { None, Run, NotAvailable };
    enum class Signal { Ignore, EndShutdownWait, StartShutdown };

    Stage Current() const { return stage_; }
    // Starts a shutdown; false when one is already under way.
    bool Begin();
    // Cancel in a dialog: the program goes on.
    void Abandon();
    // The program ends: past the exit options and the wait for idle, only
    // the purge on exit is left before the point of no return.
    void EndDecided() { endDecided_ = true; }
    // Whether new work (an NZB handed over) can still be taken up: not once
    // the end is decided, so that a later start runs it itself.
    bool TakesNewWork() const { return stage_ == Stage::Running || (stage_ == Stage::Asking && !endDecided_); }
    // ShuttingDown: nothing cancels the shutdown from here on.
    void PointOfNoReturn();
    // TerminateThreads: the threads are asked to end.
    void BeginUnload();

    // Whether to show the exit options dialog. The active jobs are counted
    // only when the answer depends on them; a count that failed (nullopt)
    // asks nothing. A session that ends gives no time for questions.
    static bool AskExitOptions(const Request& request, const std::function<std::optional<long long>()>& countActiveJobs);
    // The choice of the exit options dialog: its two radio groups' indices
    // ("&Now" 0 / "&When queued jobs are complete" 1; "&Leave On" 0, then
    // the power actions) and the program to start.
    static Choice FromExitOptions(int exitOptionIndex, int shutdownIndex, bool execOnExit, std::string appPath,
                                  std::string params);
    // Without the dialog: "-quitwhenidle" and "-autoquitwhenidle" wait.
    static Choice FromQuitMode(int quitMode);
    static bool WaitsForIdle(const Choice& choice, bool sessionEnding) { return choice.WaitForIdle && !sessionEnding; }
    // The purge on exit: only with purge work and never while the session ends.
    static Purge PurgeOnExit(bool purgeOnExit, bool sessionEnding, bool purgeAvailable,
                             const std::function<bool()>& purgePending);
    // What happens after the logs are written. A session that ends does none of it.
    static Final FinalAction(const Choice& choice, bool sessionEnding);
    // A termination signal (SIGTERM, SIGINT, SIGHUP): end an open shutdown
    // dialog at once, start the shutdown, or nothing when one runs already.
    Signal OnTerminationSignal(bool shutdownDialogOpen) const;

private:
    Stage stage_ = Stage::Running;
    bool endDecided_ = false;
};

}  // namespace cvp
