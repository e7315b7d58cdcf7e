#pragma once
#include <filesystem>
#include <string>

#include "core/base/ThreadControl.h"
#include "shell/StartupLogic.h"
#include "services/StartupServices.h"
#include "services/ThreadTermination.h"

namespace cvp {

// What the start-up asks of the main window: its splash, panes, threads and
// logs. When it asks, and whether, is StartupSequence's.
class StartupWindow {
public:
    virtual ~StartupWindow() = default;
    virtual void SplashText(const char* text) = 0;
    virtual void FreeSplash() = 0;
    // The navigator's roots, the workspace views and the subsystems' start-up hooks.
    virtual void BuildViews() = 0;
    // The program's private temporary folder; a failure is logged, not fatal.
    virtual void PrepareTempFolder() = 0;
    // The process priority of `[System] Priority` (0 idle ... 5 real time).
    virtual void ApplyStartPriority(int level) = 0;
    virtual void StartThread(ThreadKind kind) = 0;
    virtual void PlayStartupSound() = 0;
    // Every thread runs: the start-up counts as complete.
    virtual void StartupComplete() = 0;
    virtual void RestoreLastView() = 0;
    virtual void SelectFirstNavigatorNode() = 0;
    // The form name of the view on show; empty when none is.
    virtual std::string CurrentView() = 0;
    virtual void ShowForm(const std::string& formName) = 0;
    virtual void RunCommand(const std::string& name) = 0;
    virtual void Minimize() = 0;
    // Whether the program has an update check to offer.
    virtual bool CanCheckForUpdates() = 0;
    virtual void OfferUpdateCheck() = 0;
    virtual void LogEvent(const std::string& event, const std::string& detail) = 0;
    // The subsystems' hooks after the settings load and after the first view.
    virtual void RunSettingsLoadedHooks() {}
    virtual void RunFirstViewHooks() {}
    // An end that nothing cancels (a termination signal) waits for the
    // start: stage 1 stops at its next step rather than building the views.
    virtual bool EndRequested() { return false; }
};

// The main window's two start-up stages, in their order. Stage 1 runs once
// the window is shown: the database, the crash marker, the views. Stage 2
// runs from the event loop after it: settings, the threads, the first view.
class StartupSequence {
public:
    StartupSequence(const StartupLogic& logic, StartupServices& services, IniStore& ini, ThreadControl& control,
                    std::filesystem::path dataFolder, StartupWindow& window);

    enum class Stage1End {
        ViewsBuilt,          // stage 2 follows
        DatabaseUnreadable,  // the user was told; stage 2 ends the program
        Failed,              // the program ends at once with exit code 1
        Stopped,             // the end asked for meanwhile follows; no stage 2, no views
    };
    Stage1End Stage1();
    // False when stage 1 found the database unreadable: the program ends
    // with exit code 1. `startupNzbFile` is dropped when it names no file.
    bool Stage2(std::string& startupNzbFile);

    // Old log files kept in the data folder, per kind.
    static constexpr std::size_t kKeptLogFiles = 20;

private:
    void CheckCrashMarker();
    void CheckStartupNzbFile(std::string& startupNzbFile);
    void ShowFirstView(const StartupLogic::FirstView& plan, const std::string& startupNzbFile);
    void NotAvailable(const std::string& what);

    const StartupLogic& logic_;
    StartupServices& services_;
    IniStore& ini_;
    ThreadControl& control_;
    std::filesystem::path dataFolder_;
    StartupWindow& window_;
};

}  // namespace cvp
