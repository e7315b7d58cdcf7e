#pragma once
#include "shell/ShutdownSequence.h"
#include "shell/StartupSequence.h"

namespace cvp {

class FrmMain;

// The main window's side of the start-up: each step the sequence asks for,
// done with the window's splash, panes and threads.
class MainStartupSteps final : public StartupWindow {
public:
    explicit MainStartupSteps(FrmMain& main) : main_(main) {}
    void SplashText(const char* text) override;
    void FreeSplash() override;
    void BuildViews() override;
    void PrepareTempFolder() override;
    void ApplyStartPriority(int level) override;
    void StartThread(ThreadKind kind) override;
    void PlayStartupSound() override;
    void StartupComplete() override;
    void RestoreLastView() override;
    void SelectFirstNavigatorNode() override;
    std::string CurrentView() override;
    void ShowForm(const std::string& formName) override;
    void RunCommand(const std::string& name) override;
    void Minimize() override;
    bool CanCheckForUpdates() override;
    void OfferUpdateCheck() override;
    void LogEvent(const std::string& event, const std::string& detail) override;
    void RunSettingsLoadedHooks() override;
    void RunFirstViewHooks() override;
    bool EndRequested() override;

private:
    FrmMain& main_;
};

// The main window's side of the shutdown: its dialogs, timers and threads.
class MainShutdownSteps final : public ShutdownWindow {
public:
    explicit MainShutdownSteps(FrmMain& main) : main_(main) {}
    void StopQuitTimer() override;
    void StopStartTimer() override;
    bool AskExitOptions(ShutdownLogic::Choice& choice) override;
    bool WaitUntilIdle() override;
    void EmptyTempFolder() override;
    void SaveLastView() override;
    void RunShutdownHooks() override;
    void TerminateThreads() override;
    void WaitForThreads() override;
    bool JoinThreads() override;
    std::string StillRunning() override;
    void RemoveTempFolder() override;
    bool WriteExitFiles() override;
    bool SessionEnding() override;
    bool PurgeOnExit() override;
    void LogEvent(const std::string& event, const std::string& detail) override;
    void LogError(const std::string& module, const std::string& source, const std::string& description,
                  const std::string& errorText) override;

private:
    FrmMain& main_;
};

}  // namespace cvp
