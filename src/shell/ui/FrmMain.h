#pragma once
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/Paths.h"
#include "core/base/Version.h"
#include "services/Logs.h"
#include "services/ShellThreads.h"
#include "services/StartupServices.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"
#include "shell/CommandLine.h"
#include "shell/QuitWhenIdle.h"
#include "shell/ShutdownLogic.h"
#include "shell/StartupLogic.h"
#include "shell/ui/Navigator.h"

class QAction;
class QLabel;
class QMenu;
class QSocketNotifier;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace cvp {

class FrmErrorLog;
class FrmSplash;
class TdcSplitter;
class FrmNotices;
class MainCommands;
class OwnKeysFirst;
class MainStatusBar;
class QtProgressSink;
class StartupSequence;
class StartupWindow;
class TabCycle;
class Workspace;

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
    // Applies a priority level 0..5 to the process; false when the system
    // refused it. Empty: SetProcessPriority.
    std::function<bool(int level)> SetPriority;
    int QuitWhenIdlePollMs = 10000;
    // The same polls in an unattended run (-autoquitwhenidle): nobody reads
    // the window, and the run should end soon after its work.
    int UnattendedIdlePollMs = 50;
    int TerminationPipeFd = -1;  // SIGTERM, SIGINT and SIGHUP arrive here
    std::string AppCaption = ProgramCaption();
    std::string AppVersion = ProgramVersion();
};

// The main window: the two-stage start-up, the navigator beside the
// workspace views above the connections pane, the menus, the logging
// services, the threads' termination handlers and the shutdown sequence.
// Its panes and bars are classes of their own (Navigator, Workspace,
// MainStatusBar, MainCommands, TabCycle); the window puts them together and
// keeps the calls the subsystems make.
//
// Layout (object names in brackets):
//
//   menu bar
//   pnlMain
//   +- dcSplitQueue (vertical; its second pane collapses)
//      +- pnlTop
//      |  +- dcSplitNav (horizontal; its first pane collapses)
//      |     +- pnlNavigator: "Navigator" title, tvNavigator
//      |     +- pnlWorkspace: pnlWorkspaceTitle over stkWorkspace, one page
//      |        per view ("<form name>Page"), at most one on show (ShowForm)
//      +- pnlConnectionOuter: "Connections" title over the view registered
//         as kConnectionsFormName (a placeholder label until there is one)
//   status bar
//
// How later subsystems plug in, without editing this window:
//  - a workspace view: ShellRegistry::AddView under its form name before the
//    window exists (the program entry calls the subsystem's Register*Ui), or
//    RegisterView afterwards; the eight form names of kViews keep their
//    place, title and Tab-cycle control, other names get a page and a View
//    menu entry of their own;
//  - a menu command: ShellRegistry::AddCommand (or RegisterCommand) under its
//    name in services/CommandNames.h (cmd::Settings, cmd::ShowConnections,
//    cmd::BandwidthMeter, ...): its entry is enabled from then on; a name the
//    menus do not list appears where CommandPlugin::Menu says;
//  - nodes below a navigator root: ShellRegistry::AddNavigatorBranch (the
//    workgroup view's mirror under "Workgroups" is one), and the root's
//    popup through Popup();
//  - set-up after the views exist: ShellRegistry::AddStartupHook, which may
//    add status bar panels (statusBar()) or a tray icon.
class FrmMain : public ShellHost {
    Q_OBJECT
    friend class MainStartupSteps;
    friend class MainShutdownSteps;

public:
    explicit FrmMain(ShellOptions options);
    ~FrmMain() override;

    static FrmMain* Instance();

    // Services that other parts call on the GUI thread.
    void LogError(const std::string& module, const std::string& source, const std::string& description,
                  const std::string& errorText) override;
    void LogEvent(const std::string& event, const std::string& detail) override;
    void LogFile(const std::string& text) override;
    void PlayEVSound(const std::string& waveFile) override;
    // Shows the workspace view of that form name and hides the others; a
    // name no view has hides them all.
    void ShowForm(const QString& formName) override;
    // Lets waiting window messages run; nothing to do here (threads post).
    void Unfreeze() {}
    void UpdateStatusDelete(const std::string& text);
    void AppShutDown();
    // The display is gone: the run ends at once, without a window or another
    // turn of the event loop (see DisplayLoss.h), its threads joined first.
    void EndWithoutDisplay();
    void QuitWithoutAsking() override;
    // A path handed over by a later instance; false when the program is
    // ending and takes nothing more.
    bool ReceiveNzbPath(const std::string& path);
    bool LockedInTray() const override;

    const CommandLine& Switches() const { return switches_; }
    const fs::path& DataFolder() const override { return dataFolder_; }
    bool StartupComplete() const override { return startupComplete_; }
    bool SecondInstance() const { return options_.SecondInstance; }
    int ExitCode() const override { return exitCode_; }
    // An end that nothing cancels (a termination signal, the display gone)
    // was asked for: the start stops at its next step, and nothing more is
    // taken up.
    bool EndPending() const override { return SessionEnding; }
    // The shutdown has closed everything (the run has ended).
    bool RunEnded() const { return runEnded_; }
    // The code the program ends with (an unattended step that failed).
    void SetExitCode(int code) override { exitCode_ = code; }
    // The workspace page of a view (its window title is the view's caption)
    // and the view's own widget; null before the views exist.
    QWidget* View(const QString& formName) const;
    QWidget* ViewWidget(const QString& formName) const override;
    // The form name of the view on show; empty when none is.
    QString CurrentView() const;
    // A view of a later subsystem, after the views were built: it takes the
    // place of the placeholder (or gets a page of its own).
    void RegisterView(const QString& formName, QWidget* widget, QWidget* focusWidget,
                      std::function<void()> updateButtons);
    void RegisterCommand(const QString& name, std::function<void()> handler);
    // Runs a command by its name: the window's own, else a subsystem's.
    // False when there is none (or it is disabled).
    bool RunCommand(const QString& name) override;
    bool HasCommand(const QString& name) const override;
    // The menu entry of a command by its name ("mnuExit", "mnuOutbox", ...),
    // null when no menu lists it. Entries whose command has no handler are
    // disabled.
    QAction* CommandAction(const QString& name) const;
    // Brings the command entries' enabled state up to date.
    void UpdateCommands();
    const ShellRegistry& Registry() const override { return options_.Registry; }
    // The status bar's panels 0 to 6 (message counts, trash, header
    // processing, queue, scheduler, attachment processing, online state).
    // SetStatusPanel puts a subsystem's widget into panel `index` in place
    // of the form's text.
    static constexpr int kStatusPanelCount = 7;  // MainStatusBar::kPanelCount
    QWidget* StatusPanel(int index) const;
    void SetStatusPanel(int index, QWidget* content) override;
    // A click (or right click) on a panel: 1 opens the trash popup, 2 the
    // header parser's popup; others do nothing.
    void StatusBarMainPanelClick(int panel, const QPoint& globalPos);
    QString LastStatusPopup() const;
    // cvp.ini of the data folder.
    IniStore* Ini() const override { return options_.Ini.get(); }
    int SystemPriority() const { return systemPriority_; }
    // "Set S&ystem Priority".
    void mnuSetSystemPriorityClick();
    // The navigator.
    QTreeWidget* tvNavigator = nullptr;
    QLabel* pnlWorkspaceTitle = nullptr;
    TdcSplitter* dcSplitNav = nullptr;
    TdcSplitter* dcSplitQueue = nullptr;
    QWidget* pnlNavigator = nullptr;
    QWidget* pnlConnectionOuter = nullptr;
    void LoadNavBar();
    QTreeWidgetItem* NavigatorRoot(int tag) const override;
    // Selects a node (null: none) and scrolls it into view without running
    // the selection routine: for subsystems that follow their own selection.
    void SelectNavigatorNode(QTreeWidgetItem* node) override;
    void NavigatorFollowView() override;
    // The navigator's popups by name ("popServers", "popWorkgroups", ...).
    QMenu* Popup(const QString& name) const;
    void tvNavigatorAfterSelectionChange();
    void tvNavigatorDblClick();
    // A right click on a node at a point of the screen.
    void tvNavigatorRightClick(QTreeWidgetItem* node, const QPoint& globalPos);
    // Selects the node saved as the last view and opens it.
    void RestoreView();
    // Writes the selected node's absolute index as the last view.
    void SaveLastView();
    // Whether the Error Log's errors were looked at.
    bool ErrorsSeen() const;
    void SetErrorsSeen(bool seen);
    // The Tab and Shift+Tab cycle: the control that takes the focus from
    // `focused`; null when the key is left to the control.
    QWidget* CycleTarget(QWidget* focused, bool backward) const;
    FrmErrorLog* ErrorLogPane() const { return frmErrorLog_; }
    FrmNotices* NoticesPane() const { return frmNotices_; }
    ShellLogs* Logs() const override { return logs_.get(); }
    ThreadSet& Threads() { return threads_; }
    QTreeWidget* Navigator() const override { return tvNavigator; }
    TdcSplitter* NavigatorSplitter() const override { return dcSplitNav; }
    TdcSplitter* QueueSplitter() const override { return dcSplitQueue; }
    bool AutoQuitWhenIdle() const override { return switches_.AutoQuitWhenIdle; }
    bool NoQueueView() const override { return switches_.NoQueueView; }
    const std::string& StartupNzbPath() const override { return StartupNZBFile; }
    std::vector<std::string> TakeEarlyHandOvers() override { return std::exchange(earlyHandOvers_, {}); }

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
    void CreateLayout();
    void CreateViews();
    QWidget* ViewContent(const QString& name, const QString& caption, QWidget* page);
    void CreateMenus();
    bool ShowPopup(const QString& name, const QPoint& globalPos);
    void RunStartupHooks();
    // False (and reported) when the system refused the level.
    bool ApplyPriority(int level, bool tellUser);
    StartupSequence Sequence(StartupWindow& steps);
    void OnThreadEnd(const ThreadEnd& end);
    void OnQuitReady(ThreadKind kind);
    void OnTerminationSignal();
    // Ends the run as a termination signal does: every window dropped, the
    // shutdown started (or a waiting one let go on) without a question.
    void EndRunNow(const std::string& event, const std::string& detail);
    void OfferUpdateCheck();
    // The web site of Help › Online Documentation and the About window.
    std::string HelpSite() const;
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
    cvp::Navigator* navigator_ = nullptr;
    Workspace* workspace_ = nullptr;
    MainStatusBar* statusBar_ = nullptr;
    MainCommands* commands_ = nullptr;
    TabCycle* tabCycle_ = nullptr;
    OwnKeysFirst* ownKeys_ = nullptr;
    std::string paneMinimizedSound_, paneRestoredSound_;
    FrmErrorLog* frmErrorLog_ = nullptr;
    FrmNotices* frmNotices_ = nullptr;
    QTimer* timerStart_ = nullptr;
    QTimer* timerQuit_ = nullptr;
    QSocketNotifier* termNotifier_ = nullptr;
    QPointer<QDialog> shutdownDialog_;
    QPointer<FrmSplash> frmSplash_;
    std::string startupSound_, postErrorSound_;
    bool startingUp_ = true;
    bool formShown_ = false;
    bool startupComplete_ = false;
    bool stage1Running_ = false;
    bool stage2Running_ = false;
    bool quitReadyDuringStage2_ = false;
    // A shutdown asked for while a command still runs waits for its end.
    bool ShutdownMustWait() const;
    // Closes the open popup menus and rejects the modal dialogs (not the
    // shutdown's own window), ending the nested loops they run.
    void EndModalLevels();
    bool shutdownDeferred_ = false;
    // The shutdown that waits tries again on this timer (one at a time).
    QTimer* deferredShutdown_ = nullptr;
    // Stage 1 has begun (it may have been skipped): until then the event
    // loop may not even run, and nothing of the start exists to end.
    bool startBegun_ = false;
    // Stage 1 ran, so the crash marker is this run's.
    bool stage1Entered_ = false;
    // Stage 1 built the views and stage 2 has not run yet.
    bool stage2Due_ = false;
    // The exit options are open: stage 2 waits for the answer.
    bool askingExitOptions_ = false;
    bool quitWithoutAsking_ = false;
    bool displayLost_ = false;
    bool runEnded_ = false;  // the shutdown has closed everything
    static constexpr int kDeferredShutdownMs = 100;
    ShutdownLogic shutdown_;
    StartupLogic startupLogic_;
    int systemPriority_ = 2;
    int exitCode_ = 0;
    // NZB files handed over before the import listened (TakeEarlyHandOvers).
    std::vector<std::string> earlyHandOvers_;
};

}  // namespace cvp
