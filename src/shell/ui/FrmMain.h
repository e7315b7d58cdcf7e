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
#include "shell/ShutdownLogic.h"
#include "shell/StartupLogic.h"
#include "shell/StartupServices.h"
#include "shell/ui/ShellRegistry.h"

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QSocketNotifier;
class QTimer;

namespace cvp {

class FrmErrorLog;
class FrmSplash;
class FrmNotices;
class QtProgressSink;

// An Error Log block of something the program entry met before the window
// existed.
struct ShellReport {
    std::string Module;
    std::string Source;
    std::string Description;
    std::string ErrorText;
};

// What the program entry hands to the main window.
struct ShellOptions {
    std::vector<std::string> Args;  // without the program name
    bool SecondInstance = false;
    StartupServices Services;
    // The views, commands and start-up hooks of the subsystems (each
    // subsystem's registration function fills it).
    ShellRegistry Registry;
    std::vector<ShellReport> EntryReports;
    std::shared_ptr<IniStore> Ini;
    std::shared_ptr<PowerActions> Power;
    std::shared_ptr<SoundPlayer> Sounds;
    std::map<ThreadKind, ThreadFactory> Threads;  // missing kinds run a placeholder
    std::function<void()> CheckForUpdates;        // the update check; none yet
    int QuitWhenIdlePollMs = 10000;
    int TerminationPipeFd = -1;  // SIGTERM, SIGINT and SIGHUP arrive here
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
    // The menu entry of a command by its name ("mnuExit", "mnuOutbox", ...),
    // null when no menu lists it. Entries whose command has no handler are
    // disabled.
    QAction* CommandAction(const QString& name) const;
    // Brings the command entries' enabled state up to date.
    void UpdateCommands();
    const ShellRegistry& Registry() const { return options_.Registry; }
    int SystemPriority() const { return systemPriority_; }
    // "Set S&ystem Priority".
    void mnuSetSystemPriorityClick();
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
    QDockWidget* AddView(const QString& name, const QString& caption, QDockWidget* tabWith);
    void CreateMenus();
    QAction* AddCommand(QMenu* menu, const QString& name, const QString& caption, const QString& hint,
                        const QString& shortcut);
    void RunCommand(const QString& name);
    void RunStartupHooks();
    void NotAvailable(const std::string& what);
    void ApplyPriority(int level);
    void CheckStartupNzbFile();
    StartupLogic Startup() const { return StartupLogic(switches_, options_.SecondInstance); }
    void StartThread(ThreadKind kind);
    void OnThreadEnd(const ThreadEnd& end);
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
    std::map<QString, QWidget*> pluginViews_;  // views a subsystem made
    std::map<QString, QAction*> commands_;
    std::map<QString, std::function<void()>> builtInCommands_;
    QMenu* viewMenu_ = nullptr;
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
    ShutdownLogic shutdown_;
    ShutdownLogic::Choice exitChoice_;
    int systemPriority_ = 2;
    int exitCode_ = 0;
};

}  // namespace cvp
