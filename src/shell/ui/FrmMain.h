#pragma once
#include <QMainWindow>
#include <QPointer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Paths.h"
#include "shell/CommandLine.h"
#include "shell/Logs.h"
#include "shell/QuitWhenIdle.h"
#include "shell/ShellThreads.h"
#include "shell/StartupServices.h"

class QDockWidget;
class QLabel;
class QSocketNotifier;
class QTimer;

namespace cvp {

class FrmErrorLog;
class FrmSplash;
class FrmNotices;
class QtProgressSink;

// What the program entry hands to the main window.
struct ShellOptions {
    std::vector<std::string> Args;  // without the program name
    bool SecondInstance = false;
    StartupServices Services;
    std::shared_ptr<IniStore> Ini;
    std::shared_ptr<PowerActions> Power;
    std::shared_ptr<SoundPlayer> Sounds;
    std::map<ThreadKind, ThreadFactory> Threads;  // missing kinds run a placeholder
    std::function<void()> CheckForUpdates;        // the update check; none yet
    int QuitWhenIdlePollMs = 10000;
    int TerminationPipeFd = -1;  // SIGTERM/SIGHUP arrive here
    std::string AppCaption = "Corvane Pro 3.0.7";
    std::string AppVersion = "3.0.7.6";
};

// The main window: the two-stage start-up, the docked views, the logging
// services, the threads' termination handlers and the shutdown sequence.
class FrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit FrmMain(ShellOptions options);
    ~FrmMain() override;

    static FrmMain* Instance();

    // Services that other parts call on the GUI thread.
    void LogError(const std::string& module, const std::string& source, const std::string& description,
                  const std::string& errorText);
    void LogEvent(const std::string& event, const std::string& detail);
    void LogFile(const std::string& text);
    void PlayEVSound(const std::string& waveFile);
    void ShowForm(const QString& formName);
    void UpdateStatusDelete(const std::string& text);
    void AppShutDown();
    // A path handed over by a later instance.
    void ReceiveNzbPath(const std::string& path);

    const CommandLine& Switches() const { return switches_; }
    const fs::path& DataFolder() const { return dataFolder_; }
    bool StartupComplete() const { return startupComplete_; }
    bool SecondInstance() const { return options_.SecondInstance; }
    int ExitCode() const { return exitCode_; }
    QDockWidget* View(const QString& formName) const;
    QWidget* ViewWidget(const QString& formName) const;
    FrmErrorLog* ErrorLogPane() const { return frmErrorLog_; }
    FrmNotices* NoticesPane() const { return frmNotices_; }
    ShellLogs* Logs() const { return logs_.get(); }
    ThreadSet& Threads() { return threads_; }

    std::string StartupNZBFile;
    bool SessionEnding = false;
    bool PurgeOnExit = false;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormShow();
    void TimerStartTimer();
    void EndStartup(int exitCode);
    void CreateViews();
    void StartThread(ThreadKind kind);
    void OnThreadEnd(ThreadKind kind, const std::string& error);
    void OnQuitReady(ThreadKind kind);
    void EmptyTempFolder();
    void AppUnload();
    void FinalAction();
    void OnTerminationSignal();
    void OfferUpdateCheck();
    void SplashText(const char* text);
    void FreeSplash();

    ShellOptions options_;
    CommandLine switches_;
    fs::path programFolder_, dataFolder_, documentsFolder_, tempFolder_;
    std::unique_ptr<ShellLogs> logs_;
    std::shared_ptr<QtProgressSink> progress_;
    std::shared_ptr<TempFiles> tempFiles_;
    ThreadSet threads_;
    ThreadHooks hooks_;
    AutoQuitReadiness readiness_;
    std::map<QString, QDockWidget*> views_;
    FrmErrorLog* frmErrorLog_ = nullptr;
    FrmNotices* frmNotices_ = nullptr;
    QLabel* statusTrash_ = nullptr;
    QTimer* timerStart_ = nullptr;
    QTimer* timerQuit_ = nullptr;
    QSocketNotifier* termNotifier_ = nullptr;
    QPointer<QDialog> shutdownDialog_;
    QPointer<FrmSplash> frmSplash_;
    std::string startupSound_, postErrorSound_;
    bool startingUp_ = true;
    bool formShown_ = false;
    bool startupComplete_ = false;
    bool inShutDown_ = false;
    bool unloading_ = false;
    bool exitShutdownWindows_ = false;
    int exitPowerAction_ = 0;
    std::string exitCommand_, exitCommandParams_;
    int exitCode_ = 0;
};

}  // namespace cvp
