#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/base/Paths.h"

namespace cvp {

// The main window's services as plain code sees them. The window registers
// its handlers at start-up; the calls below may come from any thread and run
// the handler on the GUI thread (posted through Ui()). Without a window they
// write to stderr (errors) or do nothing.
struct ShellSinks {
    std::function<void(const std::string& module, const std::string& source, const std::string& description,
                       const std::string& errorText)>
        LogError;
    std::function<void(const std::string& event, const std::string& detail)> LogEvent;
    std::function<void(const std::string& waveFile)> PlayEVSound;
    std::function<void(const std::string& text)> UpdateStatusDelete;
    std::function<void(const std::string& text)> SplashText;
    // The same for long work that the user may stop there (its Cancel);
    // false once stopped.
    std::function<bool(const std::string& text)> SplashProgress;
    // Ends the run at once and in order, as a termination signal does (an
    // unattended run that cannot go on).
    std::function<void(const std::string& reason)> EndRun;
};

void SetShellSinks(ShellSinks sinks);

void LogError(const std::string& module, const std::string& source, const std::string& description,
              const std::string& errorText);
void LogEvent(const std::string& event, const std::string& detail);
void PlayEVSound(const std::string& waveFile);
void UpdateStatusDelete(const std::string& text);
void EndRun(const std::string& reason);
// The status line of the start-up splash window while it exists ("Updating
// database to version <n>..."). Runs on the GUI thread before it returns.
void SplashStatus(const std::string& text);
// The same for long work of the start that may stop early (the splash
// shows its Cancel): false once the user pressed it. Without a splash: true.
// (A shutdown that waits for the work asks it to stop through
// RequestProgressCancel.)
bool SplashProgress(const std::string& text);

// The data folder and the program's own temporary files, once start-up has
// settled them (empty / null before).
std::filesystem::path DataFolder();
std::shared_ptr<TempFiles> ProgramTempFiles();
void SetDataFolder(std::filesystem::path folder);
void SetProgramTempFiles(std::shared_ptr<TempFiles> files);

}  // namespace cvp
