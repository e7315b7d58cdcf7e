#pragma once
#include <QMainWindow>
#include <QString>
#include <string>
#include <vector>

#include "core/base/Paths.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace cvp {

class IniStore;
class ShellLogs;
class ShellRegistry;
class TdcSplitter;

// The tags of the navigator's roots.
enum TNavigatorRoot : int {
    kNavServers = -100,
    kNavWorkgroups = -200,
    kNavScheduler = -300,
    kNavErrorLog = -400,
    kNavAutomation = -500,
    kNavEventLog = -600,
    kNavDownloadedFiles = -700,
    kNavQueue = -800,
};

// The form name of the view that fills the connections pane below the
// workspace (a placeholder until one is registered).
inline constexpr const char* kConnectionsFormName = "FrmConnections";

// The main window as the subsystems' windows see it: what a view, command
// or hook registered in the ShellRegistry may ask of the window it is docked
// into. The main window implements it; the subsystems never name the main
// window's own class, so they sit below it.
class ShellHost : public QMainWindow {
    Q_OBJECT
public:
    explicit ShellHost(QWidget* parent = nullptr);
    ~ShellHost() override;

    // The program's main window; null before it exists and after it is gone.
    static ShellHost* Instance();

    // The logging services (Error Log, Event Log, log file, event sounds).
    virtual void LogError(const std::string& module, const std::string& source, const std::string& description,
                          const std::string& errorText) = 0;
    virtual void LogEvent(const std::string& event, const std::string& detail) = 0;
    virtual void LogFile(const std::string& text) = 0;
    virtual void PlayEVSound(const std::string& waveFile) = 0;
    virtual ShellLogs* Logs() const = 0;

    // Views and commands of the registry.
    virtual void ShowForm(const QString& formName) = 0;
    virtual QWidget* ViewWidget(const QString& formName) const = 0;
    virtual bool RunCommand(const QString& name) = 0;
    virtual bool HasCommand(const QString& name) const = 0;
    virtual const ShellRegistry& Registry() const = 0;
    virtual void SetStatusPanel(int index, QWidget* content) = 0;
    // A line in the status bar that tells what a command did ("Export
    // complete: ..."): over the panels for a while, as a menu's hint shows.
    void ShowStatusLine(const QString& text);

    // The navigator and the panes around the workspace.
    virtual QTreeWidget* Navigator() const = 0;
    virtual QTreeWidgetItem* NavigatorRoot(int tag) const = 0;
    virtual void SelectNavigatorNode(QTreeWidgetItem* node) = 0;
    // Selects the navigator node that stands for the view on show and what
    // it shows (none: no node), without opening anything.
    virtual void NavigatorFollowView() {}
    virtual TdcSplitter* NavigatorSplitter() const = 0;
    virtual TdcSplitter* QueueSplitter() const = 0;

    // The run: data folder, cvp.ini, start-up state and the unattended run.
    virtual const fs::path& DataFolder() const = 0;
    virtual IniStore* Ini() const = 0;
    virtual bool StartupComplete() const = 0;
    // "-autoquitwhenidle": nobody is there to answer.
    virtual bool AutoQuitWhenIdle() const = 0;
    // "-noqueueview": the queue window starts without showing jobs.
    virtual bool NoQueueView() const = 0;
    // The NZB file named on the command line; empty when none was.
    virtual const std::string& StartupNzbPath() const = 0;
    // NZB files handed over by later starts before anything listened for
    // them (early in start-up), in their order; each is given out once.
    virtual std::vector<std::string> TakeEarlyHandOvers() { return {}; }
    virtual void SetExitCode(int code) = 0;
    virtual int ExitCode() const { return 0; }
    // An end that nothing cancels (a termination signal, the session's end)
    // was asked for: nothing more is taken up, and an open window is dropped.
    virtual bool EndPending() const { return false; }
    // True while the program waits in the tray behind its lock password:
    // nothing opens a window of its own until the user has unlocked it.
    virtual bool LockedInTray() const { return false; }
    // Ends the program in order without asking anything (a scheduled exit),
    // as "-quitnow" does whatever the exit settings say.
    virtual void QuitWithoutAsking() = 0;

signals:
    // A later start handed this NZB over. Without a receiver connected yet
    // (early in start-up) the path waits in TakeEarlyHandOvers instead.
    void NzbFileHandedOver(const QString& path);
};

}  // namespace cvp
