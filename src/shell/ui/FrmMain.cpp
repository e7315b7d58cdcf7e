#include "shell/ui/FrmMain.h"

#include <unistd.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/base/DatabaseEngine.h"
#include "core/base/DateTime.h"
#include "core/base/FileUtils.h"
#include "core/base/GuiCommand.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "core/ui/TdcSplitter.h"
#include "shell/CrashHandler.h"
#include "shell/Folders.h"
#include "shell/ListViewState.h"
#include "shell/ShellServices.h"
#include "shell/ui/FrmErrorLog.h"
#include "shell/ui/FrmProgress.h"
#include "shell/ui/FrmSplash.h"
#include "shell/ui/FrmShutDown.h"
#include "shell/ui/NavigatorImages.h"
#include "settings/Settings.h"

namespace cvp {

namespace {
FrmMain* g_instance = nullptr;

// Old log files kept in the data folder, per kind.
constexpr std::size_t kKeptLogFiles = 20;

// The workspace views in the order ShowForm treats them.
struct ViewDef {
    const char* name;
    const char* caption;  // the page's caption (View menu of later views)
    const char* title;    // the workspace title while it is shown
    const char* focus;    // the control that takes the focus
    const char* splash;   // the splash text while it is made, or null
};
const ViewDef kViews[] = {
    {"FrmServers", "Servers", "Workspace - Servers", "tvServers", "Loading Servers..."},
    {"FrmWorkgroups", "Workgroups", "Workspace - Workgroups", "tvWorkgroups", "Loading Workgroups..."},
    {"FrmQueue", "Queue", "Workspace - Queue", "tvQueue", nullptr},
    {"FrmMessages", "Messages", "Workspace - Messages", "tvMessages", "Creating views..."},
    {"FrmErrorLog", "Error Log", "Workspace - Error Log", "edtErrorLog", nullptr},
    {"FrmNotices", "Event Log", "Workspace - Event Log", "edtEventLog", nullptr},
    {"FrmDownloadedFiles", "Downloaded Files", "Workspace - Downloaded Files", "tvDLFiles", nullptr},
    {"FrmTrash", "Trash", "Workspace - Trash", "tvTrash", nullptr},
};
// The views ShowForm brings up to date after showing them.
constexpr int kViewsWithButtons = 4;
// The views of the Automation and Scheduler roots (placeholders until a
// subsystem registers them).
const ViewDef kExtraViews[] = {
    {"FrmAutomation", "Automation", "Workspace - Automation", nullptr, nullptr},
    {"FrmScheduler", "Scheduler", "Workspace - Scheduler", nullptr, nullptr},
};

// The navigator's roots: text, tag, image, the view a selection shows, the popup.
struct NavRootDef {
    const char* text;
    int tag;
    int image;
    const char* view;
    const char* popup;
};
const NavRootDef kNavRoots[] = {
    {"Servers", kNavServers, 8, "FrmServers", "popServers"},
    {"Workgroups", kNavWorkgroups, 10, "FrmWorkgroups", "popWGRoot"},
    {"Queue", kNavQueue, 14, "FrmQueue", nullptr},
    {"Automation", kNavAutomation, 12, "FrmAutomation", "popAutomation"},
    {"Scheduler", kNavScheduler, 9, "FrmScheduler", "popSchedule"},
    {"Downloaded Files", kNavDownloadedFiles, 4, "FrmDownloadedFiles", "popDownloadedFiles"},
    {"Event Log", kNavEventLog, 13, "FrmNotices", "popEvents"},
    {"Error Log", kNavErrorLog, 11, "FrmErrorLog", "popErrorLog"},
};

// The navigator's popups: each entry runs a command by name. A name of "-"
// is a separator; `sub` puts the entry into a submenu of that caption.
struct PopupDef {
    const char* popup;
    const char* sub;
    const char* item;     // the entry's object name
    const char* caption;
    const char* command;  // the command it runs
};
const PopupDef kPopups[] = {
    {"popServers", nullptr, "mnuViewServers", "&View Servers", "mnuShowServers"},
    {"popServers", nullptr, "mnuNewServer", "&New", "mnuNewServer"},
    {"popWGRoot", nullptr, "mnuViewWorkgroups", "&View", "mnuShowWorkgroups"},
    {"popWGRoot", nullptr, "mnuNewWorkgroup", "&New", "mNewWorkgroup1"},
    {"popWGRoot", nullptr, "-", nullptr, nullptr},
    {"popWGRoot", nullptr, "mnuWGRootMarkAllRead", "Mark all Workgroups &Read", "mnuWGRootMarkAllRead"},
    {"popAutomation", nullptr, "mnuViewAutomation", "&View", "mnuShowAutomation"},
    {"popSchedule", nullptr, "mnuViewSchedule", "&View", "mnuShowScheduler"},
    {"popDownloadedFiles", nullptr, "mnuViewDLFiles", "&View", "mnuShowDownloadedFiles"},
    {"popEvents", nullptr, "mnuViewEvents", "&View", "mnuShowNotices"},
    {"popErrorLog", nullptr, "mnuViewErrorLog", "&View", "mnuShowErrorLog"},
    {"popErrorLog", nullptr, "mnuClearErrorLog", "&Clear Error Log", "mnuClearErrorLog"},
    {"popWorkgroups", nullptr, "mnuBrowseWG", "&Browse", "mBrowseMessages1"},
    {"popWorkgroups", nullptr, "mnuWGGetHeaders", "Get &Headers...", "GetHeaders1"},
    {"popWorkgroups", nullptr, "mnuGetNewHeaders", "Get New Headers", "mnuGetNewHeadersSelected"},
    {"popWorkgroups", nullptr, "-", nullptr, nullptr},
    {"popWorkgroups", nullptr, "mnuWGGetNewHeaders", "Get New Headers for Multiple Workgroups",
     "mnuNewHeadersForWorkgroups"},
    {"popWorkgroups", nullptr, "mnuNGGetNewHeadersMulti", "Get New Headers for Multiple Newsgroups",
     "mnuNewHeadersForNewsgroups"},
    {"popWorkgroups", nullptr, "-", nullptr, nullptr},
    {"popWorkgroups", nullptr, "mnuWGMarkRead", "Mark &Read", "mnuWGMarkRead"},
    {"popWorkgroups", nullptr, "mnuWGDeleteAllMsgs", "Delete &All Messages", "mnuDeleteAllMessages"},
    {"popWorkgroups", nullptr, "-", nullptr, nullptr},
    {"popWorkgroups", nullptr, "mnuWGNewWorkgroup", "&New Workgroup", "mNewWorkgroup1"},
    {"popWorkgroups", nullptr, "mnuWGEditWorkgroup", "&Edit Workgroup", "mEditWorkgroup1"},
    {"popWorkgroups", nullptr, "mnuWGDeleteWorkgroup", "&Delete Workgroup", "mDeleteWorkgroup1"},
    {"popImportedMsgs", nullptr, "mnuImportedMsgsBrowse", "&Browse", "mBrowseMessages1"},
    {"popImportedMsgs", nullptr, "mnuIMDeleteAllMsgs", "Delete &All Messages", "mnuDeleteAllMessages"},
    {"popSavedItemsRoot", nullptr, "mnuSavedItemsRootNew", "&New Folder", "mNewFolder1"},
    {"popSavedItem", nullptr, "mnuSavedItemBrowse", "&Browse", "mBrowseMessages1"},
    {"popSavedItem", nullptr, "mnuFolderMarkRead", "Mark All &Read", "mnuNGMarkRead"},
    {"popSavedItem", nullptr, "mnuSIDeleteAllMsgs", "Delete &All Messages", "mnuDeleteAllMessages"},
    {"popSavedItem", nullptr, "-", nullptr, nullptr},
    {"popSavedItem", nullptr, "mnuSavedItemNew", "&New Folder", "mNewFolder1"},
    {"popSavedItem", nullptr, "mnuSavedItemRename", "&Modify Folder Settings", "mRenameFolder1"},
    {"popSavedItem", nullptr, "mnuSavedItemDelete", "&Delete Folder", "mRemoveFolder1"},
    {"popNewsgroup", nullptr, "mnuNGBrowse", "&Browse", "mBrowseMessages1"},
    {"popNewsgroup", nullptr, "mnuNGGetHeaders", "Get &Headers...", "GetHeaders1"},
    {"popNewsgroup", nullptr, "mnuNGGetNewHeaders", "Get New Headers", "mnuGetNewHeadersSelected"},
    {"popNewsgroup", nullptr, "-", nullptr, nullptr},
    {"popNewsgroup", nullptr, "mnuNGMarkRead", "Mark All &Read", "mnuNGMarkRead"},
    {"popNewsgroup", nullptr, "mnuNGDeleteAllMsgs", "Delete &All Messages", "mnuDeleteAllMessages"},
    {"popNewsgroup", nullptr, "-", nullptr, nullptr},
    {"popNewsgroup", nullptr, "mnuNGRemove", "Remove &Newsgroup", "mDeleteWorkgroup1"},
    {"popNewsgroup", nullptr, "mnuNGPostMessage", "&Post New Message", "mPosttoNewsgroup1"},
    {"popNewsgroup", nullptr, "-", nullptr, nullptr},
    {"popNewsgroup", nullptr, "mnuServerGroupList", "Manage server group access", "mnuServerGroupList"},
    {"popTrash", nullptr, "mnuTrashBrowse", "&Browse Deleted Messages", "BrowseDeletedMessages1"},
    {"popTrash", "&Purge Deleted Messages", "mnuTrashPurge", "&Background Purge", "PurgeDeletedMessages1"},
    {"popTrash", "&Purge Deleted Messages", "mnuPowerPurge2", "Quick &PowerPurge", "mnuPowerPurge"},
    {"popTrash", nullptr, "-", nullptr, nullptr},
    {"popTrash", nullptr, "mnuTrashCancelPurge", "&Cancel Purge", "CancelPurge1"},
};

// The main menu by command name. A name of "-" is a separator; `sub` puts
// the entry into a submenu of that caption. Only the commands the window
// itself carries out have handlers here; the others come from the
// subsystems through the registry and stay disabled until one registers.
struct MenuDef {
    const char* menu;
    const char* sub;
    const char* name;
    const char* caption;
    const char* hint;
    const char* shortcut;
};
const MenuDef kMenus[] = {
    {"&File", nullptr, "mnuSettings", "&Settings", "Program settings and preferences", nullptr},
    {"&File", nullptr, "mnuImportMBox", "Import &MBox File", "Import messages from other newsreaders in MBox format",
     nullptr},
    {"&File", nullptr, "mnuImportNZB", "&Import Message-ID (NZB) File", "Import the messages an NZB file lists",
     nullptr},
    {"&File", nullptr, "-", nullptr, nullptr, nullptr},
    {"&File", nullptr, "mnuExit", "E&xit", nullptr, nullptr},
    {"&Edit", nullptr, "mnuEditCut", "Cu&t", nullptr, "Ctrl+X"},
    {"&Edit", nullptr, "mnuEditCopy", "&Copy", nullptr, "Ctrl+C"},
    {"&Edit", nullptr, "mnuEditPaste", "&Paste", nullptr, "Ctrl+V"},
    {"&Edit", nullptr, "-", nullptr, nullptr, nullptr},
    {"&Edit", nullptr, "mnuEditSelectAll", "Select &All", nullptr, "Ctrl+A"},
    {"&View", nullptr, "mnuShowServers", "&Servers", "Show Servers", "F9"},
    {"&View", nullptr, "mnuShowWorkgroups", "&Workgroups", "Show Workgroups and Folders", "F10"},
    {"&View", nullptr, "-", nullptr, nullptr, nullptr},
    {"&View", nullptr, "mnuShowMessages", "&Messages", "Show Messages", "F6"},
    {"&View", nullptr, "mnuShowQueue", "&Queue", "Show Queue", "F7"},
    {"&View", nullptr, "mnuShowConnections", "&Connections", nullptr, "F8"},
    {"&View", nullptr, "-", nullptr, nullptr, nullptr},
    {"&View", nullptr, "mnuBandwidthMeter", "&Bandwidth Meter", "Show Bandwidth Meter", nullptr},
    {"&View", nullptr, "mnuShowErrorLog", "&Error Log", "Show Error Log", nullptr},
    {"&View", nullptr, "mnuShowLayouts", "&Layouts", "Show Layouts", nullptr},
    {"&View", nullptr, "mnuShowNavBar", "&Navigation Bar", "Show Navigation Bar", nullptr},
    {"&View", nullptr, "-", nullptr, nullptr, nullptr},
    {"&View", nullptr, "mnuShowNotices", "E&vent Log", "Show Event Log", nullptr},
    {"&View", nullptr, "mnuShowDownloadedFiles", "&Downloaded Files", "Show Downloaded Files", nullptr},
    {"&View", nullptr, "mnuShowTrash", "&Trash", "Show Trash", nullptr},
    {"&Tools", "Search", "mnyMyPosts", "&My Posts", nullptr, nullptr},
    {"&Tools", nullptr, "-", nullptr, nullptr, nullptr},
    {"&Tools", nullptr, "mnuStartQueue", "Start Queue", "Release all jobs in the Queue", "F2"},
    {"&Tools", nullptr, "mnuStopQueue", "Stop Queue", "Hold all jobs in the Queue", "F3"},
    {"&Tools", nullptr, "-", nullptr, nullptr, nullptr},
    {"&Tools", nullptr, "mnuDatabase", "&Database Maintenance", "Database Tools", nullptr},
    {"&Tools", nullptr, "mnuMainKillFilters", "&Kill Filters", "Maintain Kill Filters", nullptr},
    {"&Tools", nullptr, "mnuAlwaysLaunch", "&Manage \"Always Launch\" Filetypes", nullptr, nullptr},
    {"&Tools", nullptr, "mnuOutbox", "&Outbox", "Messages that you have posted", nullptr},
    {"&Tools", nullptr, "mnuProfiles", "P&rofiles (Usenet Identities)", "Manage Identities used for posting messages",
     nullptr},
    {"&Tools", "&Purge Trash", "mnuPurgeTrash", "&Background Purge", "Purge deleted messages using background processing",
     nullptr},
    {"&Tools", "&Purge Trash", "mnuPowerPurge", "&Power Purge",
     "Purge delete messages (all online activity will be stopped while this is running)", nullptr},
    {"&Tools", "&Purge Trash", "-", nullptr, nullptr, nullptr},
    {"&Tools", "&Purge Trash", "mnuPowerPurgeSettings", "Power Purge &Settings", "Configure Power Purge Settings",
     nullptr},
    {"&Tools", nullptr, "mnuSetSystemPriority", "Set S&ystem Priority", "Set Corvane Pro's operating system priority ",
     nullptr},
    {"&Help", nullptr, "mnuCVPManual", "Online &Documentation", nullptr, nullptr},
    {"&Help", nullptr, "-", nullptr, nullptr, nullptr},
    {"&Help", nullptr, "mnuCheckForUpdates", "Check for &Updates", nullptr, nullptr},
    {"&Help", nullptr, "mnuAbout", "&About", nullptr, nullptr},
};

// The radio buttons of "Set System Priority": ids 200..205 for the levels 5..0.
constexpr int kPriorityRadioFirst = 200;
const char* const kPriorityCaptions[] = {"&Realtime", "&High", "&Above Normal", "&Normal", "&Below Normal", "&Idle"};

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

FrmMain* FrmMain::Instance() { return g_instance; }

FrmMain::FrmMain(ShellOptions options) : options_(std::move(options)), threads_(Control()) {
    g_instance = this;
    setObjectName(QStringLiteral("FrmMain"));
    if (!options_.Ini)
        options_.Ini = std::make_shared<DefaultsIniStore>();
    if (!options_.Power)
        options_.Power = std::make_shared<NoPowerActions>();
    for (auto& [kind, factory] : options_.Threads)
        threads_.SetFactory(kind, factory);

    setWindowTitle(Q(options_.AppCaption));
    resize(1000, 700);

    // Folders and switches: everything after this reads them.
    switches_ = ParseCommandLine(options_.Args);
    programFolder_ = ProgramFolder();
    dataFolder_ = ChooseDataFolder(programFolder_, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                                   switches_.IniFolder);
    documentsFolder_ = DocumentsFolder(std::getenv("HOME"));
    StartupNZBFile = switches_.StartupNZBFile;
    PurgeOnExit = switches_.PurgeOnExit;
    InstallCrashHandler(dataFolder_ / "bugreport.txt");

    logs_ = std::make_unique<ShellLogs>(dataFolder_, options_.Sounds, [] { return Now(); });
    SetDataFolder(dataFolder_);
    QPointer<FrmMain> self(this);
    ShellSinks sinks;
    sinks.LogError = [self](const std::string& m, const std::string& s, const std::string& d, const std::string& e) {
        if (self)
            self->LogError(m, s, d, e);
    };
    sinks.LogEvent = [self](const std::string& e, const std::string& d) {
        if (self)
            self->LogEvent(e, d);
    };
    sinks.PlayEVSound = [self](const std::string& f) {
        if (self)
            self->PlayEVSound(f);
    };
    sinks.UpdateStatusDelete = [self](const std::string& t) {
        if (self)
            self->UpdateStatusDelete(t);
    };
    sinks.SplashText = [self](const std::string& t) {
        if (self && self->frmSplash_)
            self->frmSplash_->SetStatus(Q(t));
    };
    SetShellSinks(std::move(sinks));

    // What the program entry met before this window existed.
    for (const ShellReport& r : options_.EntryReports)
        logs_->LogError(r.Module, r.Source, r.Description, r.ErrorText);

    CreateLayout();
    CreateMenus();
    CreatePopups();
    // The Tab cycle between the panes sees the keys before the controls do.
    qApp->installEventFilter(this);
    paneMinimizedSound_ = options_.Ini->Read("Sounds", "PaneMinimized", "");
    paneRestoredSound_ = options_.Ini->Read("Sounds", "PaneRestored", "");

    CreateStatusPanels();
    // Panels of other subsystems take their numbered places.
    for (const auto& [panel, plugin] : options_.Registry.StatusPanels())
        if (plugin.Create)
            SetStatusPanel(panel, plugin.Create(*this, statusBar()));

    timerStart_ = new QTimer(this);
    timerStart_->setSingleShot(true);
    timerStart_->setInterval(100);
    connect(timerStart_, &QTimer::timeout, this, &FrmMain::TimerStartTimer);
    timerQuit_ = new QTimer(this);
    timerQuit_->setSingleShot(true);
    timerQuit_->setInterval(500);
    connect(timerQuit_, &QTimer::timeout, this, &FrmMain::AppShutDown);

    if (options_.TerminationPipeFd >= 0) {
        termNotifier_ = new QSocketNotifier(options_.TerminationPipeFd, QSocketNotifier::Read, this);
        connect(termNotifier_, &QSocketNotifier::activated, this, &FrmMain::OnTerminationSignal);
    }

    frmSplash_ = new FrmSplash;
    frmSplash_->Splash();

    progress_ = std::make_shared<QtProgressSink>([] { return static_cast<QWidget*>(g_instance); });
    SetProgressSink(progress_);
}

FrmMain::~FrmMain() {
    qApp->removeEventFilter(this);
    FreeSplash();
    SetShellSinks({});
    SetProgramTempFiles(nullptr);
    SetProgressSink(nullptr);
    if (g_instance == this)
        g_instance = nullptr;
}

void FrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!formShown_) {
        formShown_ = true;
        // Stage 1 runs from the event loop, so that ending start-up can end it.
        QTimer::singleShot(0, this, &FrmMain::FormShow);
    }
}

void FrmMain::closeEvent(QCloseEvent* event) {
    if (shutdown_.Current() == ShutdownLogic::Stage::Unloading) {
        event->accept();
        return;
    }
    event->ignore();
    QTimer::singleShot(0, this, &FrmMain::AppShutDown);
}

void FrmMain::SplashText(const char* text) {
    if (frmSplash_)
        frmSplash_->SetStatus(tr(text));
}

void FrmMain::FreeSplash() {
    if (frmSplash_) {
        frmSplash_->hide();
        delete frmSplash_;
    }
}

void FrmMain::EndStartup(int exitCode) {
    FreeSplash();
    exitCode_ = exitCode;
    shutdown_.BeginUnload();
    QApplication::exit(exitCode);
}

// ---- start-up stage 1 ----

void FrmMain::NotAvailable(const std::string& what) { LogEvent("Not available in this build", what); }

void FrmMain::FormShow() {
    if (!startingUp_)
        return;
    ThreadControl& c = Control();
    c.ShuttingDown = false;
    c.ClearAllPauses();
    c.TerminateThreads = false;
    tempFolder_ = Q(options_.Ini->Read("Folders", "TempFolder", (dataFolder_ / "Temp").string())).toStdString();

    DataServices& data = options_.Services.Data;
    if (!data.Ready()) {
        FreeSplash();
        ShowMessage("Unable to open the database", "This build of Corvane Pro has no database service.",
                    TaskIcon::Error);
        EndStartup(1);
        return;
    }
    if (!data.Connect()) {
        EndStartup(1);
        return;
    }

    // Crash marker: the last run did not end through the orderly shutdown.
    const StartupLogic startup = Startup();
    if (startup.UsesCrashMarker()) {
        if (auto lastStart = ReadCrashMarker(dataFolder_)) {
            if (StartupLogic::OnCrashMarker(DatabaseEngine(), data.Repair.Available()) ==
                StartupLogic::CrashAnswer::AskRepair) {
                TaskDialog d;
                d.id = "Startup.Repair";
                d.instruction = "Would you like to repair your database now?";
                d.content = "On " + *lastStart +
                            ", you last launched Corvane Pro and the program was terminated abnormally...\r\r"
                            "You should perform a full database repair to check and fix any database errors.";
                d.expandedText = "You can skip this if you know your database is okay.";
                d.expandButtonText = "More Information";
                d.collapseButtonText = "Hide";
                d.icon = TaskIcon::Question;
                d.commonButtons = 0;
                d.buttons = {{100, "&Yes"}, {101, "&No"}};
                d.defaultButton = 101;
                // An unattended run does not start a repair by itself.
                if (Prompts().Show(d).result == 100)
                    data.Repair();
            } else {
                LogEvent("The last run was terminated abnormally", "It was started on " + *lastStart);
            }
            DeleteCrashMarker(dataFolder_);
        }
        WriteCrashMarker(dataFolder_, DisplayStamp(Now()));
    }

    if (const int failed = data.CheckReadable(); failed > 0) {
        FreeSplash();
        // One message per read that failed.
        for (int i = 0; i < failed; ++i) {
            TaskDialog d;
            d.instruction = "Your database is damaged or incomplete...";
            d.content = "Please remove or archive the existing database and Corvane Pro will create a new one.";
            d.icon = TaskIcon::Error;
            Prompts().Show(d);
        }
        c.ShuttingDown = true;
        timerStart_->start();
        return;
    }
    SplashText("Checking database version...");
    if (!data.Upgrade()) {
        EndStartup(1);
        return;
    }

    SplashText("Connected...");
    LoadNavBar();
    CreateViews();
    RunStartupHooks();
    if (switches_.AutoStartQueue) {
        SplashText("Auto-Start Queue...");
        if (options_.Services.Queue.ReleaseHeldJobs.Available())
            options_.Services.Queue.ReleaseHeldJobs();
        else
            NotAvailable("-autostart: there is no download queue to start");
    }

    // The wake events start non-signalled.
    for (Event* e : {&c.DBMaintEvent, &c.ResumeEvent, &c.ThreadManagerEvent, &c.QueueEvent, &c.DeleteEvent,
                     &c.HeaderParserEvent, &c.CleanupEvent, &c.AutoSaveEvent})
        e->Reset();
    for (SyncString* s : {&c.ThreadManagerStatus, &c.CleanupStatus, &c.DeleteStatus, &c.HeaderParserStatus,
                          &c.QueueStatus, &c.AutoSaveStatus})
        s->Set("");
    FreeSplash();
    startingUp_ = false;
    timerStart_->start();
}

QWidget* FrmMain::AddView(const QString& name, const QString& caption) {
    auto* page = new QWidget(stkWorkspace_);
    page->setObjectName(name + QStringLiteral("Page"));
    page->setWindowTitle(caption);
    auto* lay = new QVBoxLayout(page);
    lay->setContentsMargins(0, 0, 0, 0);
    QWidget* content = nullptr;
    if (name == QLatin1String("FrmErrorLog")) {
        frmErrorLog_ = new FrmErrorLog(*logs_, page);
        frmErrorLog_->edtErrorLog->setObjectName(QStringLiteral("edtErrorLog"));
        content = frmErrorLog_;
    } else if (name == QLatin1String("FrmNotices")) {
        frmNotices_ = new FrmNotices(*logs_, *options_.Ini, page);
        frmNotices_->edtEventLog->setObjectName(QStringLiteral("edtEventLog"));
        content = frmNotices_;
    } else if (const ViewPlugin* plugin = options_.Registry.View(name); plugin && plugin->Create) {
        content = plugin->Create(*this, page);
        if (content)
            pluginViews_[name] = content;
    }
    if (!content) {
        // No subsystem has registered this view (yet).
        auto* label = new QLabel(tr("%1 is not available in this build.").arg(caption), page);
        label->setAlignment(Qt::AlignCenter);
        label->setObjectName(name);
        content = label;
    }
    lay->addWidget(content);
    stkWorkspace_->addWidget(page);
    views_[name] = page;
    return page;
}

void FrmMain::CreateViews() {
    for (const ViewDef& v : kViews) {
        if (v.splash)
            SplashText(v.splash);
        AddView(QString::fromLatin1(v.name), tr(v.caption));
    }
    for (const ViewDef& v : kExtraViews)
        AddView(QString::fromLatin1(v.name), tr(v.caption));
    // Views of form names this window does not know, after its own.
    for (const auto& [name, plugin] : options_.Registry.Views()) {
        if (views_.count(name) || name == QLatin1String(kConnectionsFormName))
            continue;
        AddView(name, plugin.Caption.isEmpty() ? name : plugin.Caption);
        QAction* show = viewMenu_->addAction(plugin.Caption.isEmpty() ? name : plugin.Caption);
        show->setObjectName(QStringLiteral("mnuShow") + name);
        connect(show, &QAction::triggered, this, [this, name = name] { ShowForm(name); });
    }
    // The connections pane below the workspace.
    if (const ViewPlugin* plugin = options_.Registry.View(QString::fromLatin1(kConnectionsFormName));
        plugin && plugin->Create) {
        if (QWidget* content = plugin->Create(*this, pnlConnectionOuter)) {
            if (QWidget* old = pnlConnectionOuter->findChild<QWidget*>(QStringLiteral("pnlConnectionsPlaceholder")))
                old->deleteLater();
            pnlConnectionOuter->layout()->addWidget(content);
            pluginViews_[QString::fromLatin1(kConnectionsFormName)] = content;
        }
    }
    logs_->OnErrorsChanged = [this](bool full) {
        if (frmErrorLog_)
            frmErrorLog_->Refresh(full);
    };
    logs_->OnEventsChanged = [this](bool full) {
        if (frmNotices_)
            frmNotices_->Refresh(full);
    };
    frmErrorLog_->Refresh(true);
    frmNotices_->Refresh(true);
}

void FrmMain::RunStartupHooks() {
    for (const auto& hook : options_.Registry.StartupHooks()) {
        try {
            hook(*this);
        } catch (const std::exception& e) {
            LogError("Main", "Startup", "A start-up step of a subsystem failed", e.what());
        }
    }
    UpdateCommands();
}

QWidget* FrmMain::View(const QString& formName) const {
    auto it = views_.find(formName);
    return it == views_.end() ? nullptr : it->second;
}

QWidget* FrmMain::ViewWidget(const QString& formName) const {
    if (auto it = pluginViews_.find(formName); it != pluginViews_.end())
        return it->second;
    QWidget* page = View(formName);
    if (!page || !page->layout() || page->layout()->count() == 0)
        return nullptr;
    return page->layout()->itemAt(0)->widget();
}

QString FrmMain::CurrentView() const {
    if (!stkWorkspace_)
        return {};
    QWidget* page = stkWorkspace_->currentWidget();
    for (const auto& [name, p] : views_)
        if (p == page)
            return name;
    return {};
}

void FrmMain::RegisterView(const QString& formName, QWidget* widget, QWidget* focusWidget,
                           std::function<void()> updateButtons) {
    if (!widget || !stkWorkspace_)
        return;
    QWidget* page = View(formName);
    if (!page) {
        page = new QWidget(stkWorkspace_);
        page->setObjectName(formName + QStringLiteral("Page"));
        page->setWindowTitle(formName);
        new QVBoxLayout(page);
        page->layout()->setContentsMargins(0, 0, 0, 0);
        stkWorkspace_->addWidget(page);
        views_[formName] = page;
    }
    // The placeholder (or the view it replaces) goes.
    while (QLayoutItem* item = page->layout()->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    widget->setParent(page);
    page->layout()->addWidget(widget);
    pluginViews_[formName] = widget;
    registeredFocus_[formName] = focusWidget;
    registeredUpdates_[formName] = std::move(updateButtons);
}

void FrmMain::RegisterCommand(const QString& name, std::function<void()> handler) {
    CommandPlugin c;
    c.Name = name;
    c.Handler = std::move(handler);
    options_.Registry.AddCommand(std::move(c));
    UpdateCommands();
}

void FrmMain::ShowForm(const QString& formName) {
    if (!stkWorkspace_)
        return;
    const auto def = [&]() -> const ViewDef* {
        for (const ViewDef& v : kViews)
            if (formName == QLatin1String(v.name))
                return &v;
        for (const ViewDef& v : kExtraViews)
            if (formName == QLatin1String(v.name))
                return &v;
        return nullptr;
    }();
    QWidget* page = View(formName);
    if (!page) {
        // A name that matches no view hides them all.
        stkWorkspace_->setCurrentWidget(pnlNoView_);
        return;
    }
    if (formName == QLatin1String("FrmMessages")) {
        ListViewState& list = ListView();
        if (!list.MessageViewName().empty())
            pnlWorkspaceTitle->setText(tr("Workspace - Messages - ") + QString::fromStdString(list.MessageViewName()));
        else if (!list.MyPostsView())
            pnlWorkspaceTitle->setText(tr("Workspace - Messages"));
        // The My Posts view keeps the title its loader set.
    } else {
        pnlWorkspaceTitle->setText(def ? tr(def->title) : tr("Workspace - ") + page->windowTitle());
    }
    stkWorkspace_->setCurrentWidget(page);
    QWidget* view = ViewWidget(formName);
    QWidget* focus = nullptr;
    const ViewPlugin* plugin = options_.Registry.View(formName);
    if (auto it = registeredFocus_.find(formName); it != registeredFocus_.end())
        focus = it->second;
    else if (plugin && plugin->FocusControl && view)
        focus = plugin->FocusControl(view);
    if (!focus && def && def->focus && view)
        focus = view->objectName() == QLatin1String(def->focus)
                    ? view
                    : view->findChild<QWidget*>(QString::fromLatin1(def->focus));
    if (!focus)
        focus = view;
    if (focus)
        focus->setFocus();
    const bool withButtons = def && (def - kViews) < kViewsWithButtons && (def - kViews) >= 0;
    if (withButtons) {
        if (auto it = registeredUpdates_.find(formName); it != registeredUpdates_.end() && it->second)
            it->second();
        else if (plugin && plugin->UpdateButtons && view)
            plugin->UpdateButtons(view);
        if (focus)
            focus->update();
    }
    UpdateCommands();
}

// ---- the navigator ----

void FrmMain::CreateLayout() {
    auto* pnlMain = new QWidget(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    auto* mainLay = new QVBoxLayout(pnlMain);
    mainLay->setContentsMargins(2, 2, 2, 2);
    dcSplitQueue = new TdcSplitter(Qt::Vertical, TdcSplitter::Collapse::Second, pnlMain);
    dcSplitQueue->setObjectName(QStringLiteral("dcSplitQueue"));
    mainLay->addWidget(dcSplitQueue);

    auto titled = [](QWidget* parent, const QString& objectName, const QString& caption) {
        auto* l = new QLabel(caption, parent);
        l->setObjectName(objectName);
        l->setTextFormat(Qt::PlainText);
        l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        l->setStyleSheet(QStringLiteral("QLabel { background: palette(dark); color: palette(bright-text); "
                                        "font-weight: bold; padding: 3px 6px; }"));
        return l;
    };

    auto* pnlTop = new QWidget(dcSplitQueue);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto* topLay = new QVBoxLayout(pnlTop);
    topLay->setContentsMargins(0, 0, 0, 0);
    dcSplitNav = new TdcSplitter(Qt::Horizontal, TdcSplitter::Collapse::First, pnlTop);
    dcSplitNav->setObjectName(QStringLiteral("dcSplitNav"));
    topLay->addWidget(dcSplitNav);

    pnlNavigator = new QWidget(dcSplitNav);
    pnlNavigator->setObjectName(QStringLiteral("pnlNavigator"));
    auto* navLay = new QVBoxLayout(pnlNavigator);
    navLay->setContentsMargins(0, 0, 0, 0);
    navLay->setSpacing(0);
    navLay->addWidget(titled(pnlNavigator, QStringLiteral("pnlNavigatorTitle"), tr("Navigator")));
    tvNavigator = new QTreeWidget(pnlNavigator);
    tvNavigator->setObjectName(QStringLiteral("tvNavigator"));
    tvNavigator->setHeaderHidden(true);
    tvNavigator->setColumnCount(1);
    tvNavigator->setSelectionMode(QAbstractItemView::SingleSelection);
    tvNavigator->setExpandsOnDoubleClick(false);
    tvNavigator->setContextMenuPolicy(Qt::CustomContextMenu);
    tvNavigator->setMouseTracking(true);
    navLay->addWidget(tvNavigator);
    connect(tvNavigator, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!navigatorSelecting_)
            tvNavigatorAfterSelectionChange();
    });
    connect(tvNavigator, &QTreeWidget::itemDoubleClicked, this, [this] { tvNavigatorDblClick(); });
    connect(tvNavigator, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        tvNavigatorRightClick(tvNavigator->itemAt(pos), tvNavigator->viewport()->mapToGlobal(pos));
    });

    auto* pnlWorkspace = new QWidget(dcSplitNav);
    pnlWorkspace->setObjectName(QStringLiteral("pnlWorkspace"));
    auto* wsLay = new QVBoxLayout(pnlWorkspace);
    wsLay->setContentsMargins(0, 0, 0, 0);
    wsLay->setSpacing(0);
    pnlWorkspaceTitle = titled(pnlWorkspace, QStringLiteral("pnlWorkspaceTitle"), tr("Workspace"));
    wsLay->addWidget(pnlWorkspaceTitle);
    stkWorkspace_ = new QStackedWidget(pnlWorkspace);
    stkWorkspace_->setObjectName(QStringLiteral("stkWorkspace"));
    // The widest view must not keep the navigator from growing.
    stkWorkspace_->setMinimumSize(40, 100);
    pnlWorkspace->setMinimumWidth(40);
    pnlNoView_ = new QWidget(stkWorkspace_);
    pnlNoView_->setObjectName(QStringLiteral("pnlNoView"));
    stkWorkspace_->addWidget(pnlNoView_);
    wsLay->addWidget(stkWorkspace_);
    dcSplitNav->addWidget(pnlNavigator);
    dcSplitNav->addWidget(pnlWorkspace);
    dcSplitNav->setStretchFactor(1, 1);
    dcSplitNav->setSizes({250, 750});

    pnlConnectionOuter = new QWidget(dcSplitQueue);
    pnlConnectionOuter->setObjectName(QStringLiteral("pnlConnectionOuter"));
    auto* connLay = new QVBoxLayout(pnlConnectionOuter);
    connLay->setContentsMargins(0, 0, 0, 0);
    connLay->setSpacing(0);
    connLay->addWidget(titled(pnlConnectionOuter, QStringLiteral("pnlConnectionsTitle"), tr("Connections")));
    auto* placeholder = new QLabel(tr("No connections."), pnlConnectionOuter);
    placeholder->setObjectName(QStringLiteral("pnlConnectionsPlaceholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    connLay->addWidget(placeholder);
    dcSplitQueue->addWidget(pnlTop);
    dcSplitQueue->addWidget(pnlConnectionOuter);
    dcSplitQueue->setStretchFactor(0, 1);
    dcSplitQueue->setSizes({520, 130});

    // The panes' sounds and the viewer zoom's flags.
    connect(dcSplitNav, &TdcSplitter::Minimize, this, [this] {
        // A navigator dragged almost to the right edge comes back at a quarter.
        if (dcSplitNav->RestorePos() > dcSplitNav->width() - 50)
            dcSplitNav->SetRestorePos(dcSplitNav->width() / 4);
        PlayEVSound(paneMinimizedSound_);
    });
    connect(dcSplitQueue, &TdcSplitter::Minimize, this, [this] {
        if (dcSplitQueue->RestorePos() > dcSplitQueue->height() - 50)
            dcSplitQueue->SetRestorePos(dcSplitQueue->height() / 4);
        PlayEVSound(paneMinimizedSound_);
    });
    connect(dcSplitNav, &TdcSplitter::Restore, this, [this] {
        ListView().ViewerZoomNav = false;
        PlayEVSound(paneRestoredSound_);
    });
    connect(dcSplitQueue, &TdcSplitter::Restore, this, [this] {
        ListView().ViewerZoomQueue = false;
        PlayEVSound(paneRestoredSound_);
    });
    setCentralWidget(pnlMain);
}

void FrmMain::LoadNavBar() {
    const bool was = navigatorSelecting_;
    navigatorSelecting_ = true;
    tvNavigator->setUpdatesEnabled(false);
    tvNavigator->clear();
    for (const NavRootDef& r : kNavRoots) {
        auto* item = new QTreeWidgetItem(tvNavigator, QStringList(tr(r.text)));
        item->setData(0, Qt::UserRole, r.tag);
        item->setIcon(0, NavBarImage(r.image));
    }
    tvNavigator->setUpdatesEnabled(true);
    navigatorSelecting_ = was;
}

QTreeWidgetItem* FrmMain::NavigatorRoot(int tag) const {
    for (int i = 0; i < tvNavigator->topLevelItemCount(); ++i)
        if (tvNavigator->topLevelItem(i)->data(0, Qt::UserRole).toInt() == tag)
            return tvNavigator->topLevelItem(i);
    return nullptr;
}

void FrmMain::SelectNavigatorNode(QTreeWidgetItem* node) {
    const bool was = navigatorSelecting_;
    navigatorSelecting_ = true;
    if (node) {
        tvNavigator->setCurrentItem(node);
        tvNavigator->scrollToItem(node);
    } else {
        tvNavigator->clearSelection();
    }
    navigatorSelecting_ = was;
}

QMenu* FrmMain::Popup(const QString& name) const {
    auto it = popups_.find(name);
    return it == popups_.end() ? nullptr : it->second;
}

bool FrmMain::ErrorsSeen() const { return logs_->ErrorsSeen; }
void FrmMain::SetErrorsSeen(bool seen) { logs_->ErrorsSeen = seen; }

namespace {
int Depth(const QTreeWidgetItem* item) {
    int d = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent())
        ++d;
    return d;
}
const QTreeWidgetItem* RootOf(const QTreeWidgetItem* item) {
    while (item->parent())
        item = item->parent();
    return item;
}
const NavRootDef* RootDef(int tag) {
    for (const NavRootDef& r : kNavRoots)
        if (r.tag == tag)
            return &r;
    return nullptr;
}
}  // namespace

void FrmMain::tvNavigatorAfterSelectionChange() {
    const QList<QTreeWidgetItem*> selected = tvNavigator->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* item = selected.front();
    if (!item->parent()) {
        const int tag = item->data(0, Qt::UserRole).toInt();
        if (const NavRootDef* r = RootDef(tag))
            ShowForm(QString::fromLatin1(r->view));
        if (tag == kNavErrorLog)
            SetErrorsSeen(true);
        return;
    }
    const int rootTag = RootOf(item)->data(0, Qt::UserRole).toInt();
    if (const NavigatorBranch* b = options_.Registry.Branch(rootTag); b && b->Select)
        b->Select(item);
}

void FrmMain::tvNavigatorDblClick() {
    const QList<QTreeWidgetItem*> selected = tvNavigator->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* item = selected.front();
    if (item->parent()) {
        const int rootTag = RootOf(item)->data(0, Qt::UserRole).toInt();
        if (const NavigatorBranch* b = options_.Registry.Branch(rootTag); b && b->DoubleClick && Depth(item) <= 2)
            b->DoubleClick(item);
    }
    tvNavigatorAfterSelectionChange();
}

void FrmMain::tvNavigatorRightClick(QTreeWidgetItem* item, const QPoint& globalPos) {
    if (!item)
        return;
    QString popup;
    if (!item->parent()) {
        if (const NavRootDef* r = RootDef(item->data(0, Qt::UserRole).toInt()); r && r->popup)
            popup = QString::fromLatin1(r->popup);
    } else {
        const int rootTag = RootOf(item)->data(0, Qt::UserRole).toInt();
        if (const NavigatorBranch* b = options_.Registry.Branch(rootTag); b && b->RightClick)
            popup = b->RightClick(item);
    }
    if (QMenu* menu = Popup(popup)) {
        UpdateCommands();
        menu->popup(globalPos);
    }
}

void FrmMain::SaveLastView() {
    int index = 0, at = 0;
    QTreeWidgetItem* selected = tvNavigator->selectedItems().isEmpty() ? nullptr : tvNavigator->selectedItems().front();
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* it) {
        if (it == selected)
            index = at;
        ++at;
        for (int i = 0; i < it->childCount(); ++i)
            walk(it->child(i));
    };
    for (int i = 0; i < tvNavigator->topLevelItemCount(); ++i)
        walk(tvNavigator->topLevelItem(i));
    try {
        options_.Ini->Write("Navigator", "LastView", std::to_string(index));
    } catch (const std::exception& e) {
        LogError("Main", "SaveWindow", "The last view could not be saved", e.what());
    }
}

void FrmMain::RestoreView() {
    const auto saved = ParseInteger(options_.Ini->Read("Navigator", "LastView", "0"));
    std::vector<QTreeWidgetItem*> order;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* it) {
        order.push_back(it);
        for (int i = 0; i < it->childCount(); ++i)
            walk(it->child(i));
    };
    for (int i = 0; i < tvNavigator->topLevelItemCount(); ++i)
        walk(tvNavigator->topLevelItem(i));
    if (order.empty())
        return;
    const long long index = saved && *saved >= 0 && *saved < static_cast<long long>(order.size()) ? *saved : 0;
    navigatorSelecting_ = true;
    tvNavigator->setCurrentItem(order[static_cast<std::size_t>(index)]);
    navigatorSelecting_ = false;
    tvNavigatorDblClick();
}

// ---- the keyboard cycle ----

namespace {
// The named control the focus is in: the focused widget or the item view
// (or pane) it belongs to.
QString ControlName(QWidget* w) {
    static const QStringList known{
        QStringLiteral("tvNavigator"), QStringLiteral("tvConnections"), QStringLiteral("tvServers"),
        QStringLiteral("tvWorkgroups"), QStringLiteral("tvQueue"),      QStringLiteral("tvMessages"),
        QStringLiteral("edtMessagePane"), QStringLiteral("edtErrorLog"), QStringLiteral("edtEventLog"),
        QStringLiteral("tvDLFiles"),    QStringLiteral("tvTrash")};
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (known.contains(p->objectName()))
            return p->objectName();
        if (qobject_cast<QAbstractItemView*>(p))
            return p->objectName().isEmpty() ? QStringLiteral("?tree") : p->objectName();
    }
    return {};
}
}  // namespace

QWidget* FrmMain::CycleTarget(QWidget* focused, bool backward) const {
    const QString name = ControlName(focused);
    if (name.isEmpty())
        return nullptr;
    auto find = [this](const char* objectName) -> QWidget* {
        return findChild<QWidget*>(QString::fromLatin1(objectName));
    };
    auto previewCollapsed = [this] {
        auto* split = findChild<QSplitter*>(QStringLiteral("tdcSplitMessage"));
        return split && split->sizes().size() >= 2 && split->sizes()[1] <= 2;  // a minimised pane keeps 2 pixels
    };
    // The control of the visible view, in a given order of the views.
    const QString current = CurrentView();
    auto visibleControl = [&](const std::vector<std::pair<const char*, const char*>>& order) -> QWidget* {
        for (const auto& [view, control] : order)
            if (current == QLatin1String(view)) {
                QWidget* v = ViewWidget(current);
                if (!v)
                    return nullptr;
                if (v->objectName() == QLatin1String(control))
                    return v;
                return v->findChild<QWidget*>(QString::fromLatin1(control));
            }
        return nullptr;
    };
    if (!backward) {
        if (name == QLatin1String("tvNavigator"))
            return visibleControl({{"FrmServers", "tvServers"},
                                   {"FrmWorkgroups", "tvWorkgroups"},
                                   {"FrmErrorLog", "edtErrorLog"},
                                   {"FrmNotices", "edtEventLog"},
                                   {"FrmQueue", "tvQueue"},
                                   {"FrmDownloadedFiles", "tvDLFiles"},
                                   {"FrmTrash", "tvTrash"},
                                   {"FrmMessages", "tvMessages"}});
        if (name == QLatin1String("tvConnections"))
            return tvNavigator;
        if (name == QLatin1String("tvMessages"))
            return previewCollapsed() ? find("tvConnections") : find("edtMessagePane");
        return find("tvConnections");
    }
    if (name == QLatin1String("edtMessagePane"))
        return find("tvMessages");
    if (name == QLatin1String("tvNavigator"))
        return find("tvConnections");
    if (name == QLatin1String("tvConnections"))
        return visibleControl({{"FrmServers", "tvServers"},
                               {"FrmWorkgroups", "tvWorkgroups"},
                               {"FrmErrorLog", "edtErrorLog"},
                               {"FrmMessages", previewCollapsed() ? "tvMessages" : "edtMessagePane"},
                               {"FrmNotices", "edtEventLog"},
                               {"FrmQueue", "tvQueue"},
                               {"FrmDownloadedFiles", "tvDLFiles"},
                               {"FrmTrash", "tvTrash"}});
    return tvNavigator;
}

bool FrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::ContextMenu) {
        if (const int panel = StatusPanelAt(watched); panel >= 0) {
            // A right click behaves as a left click; no other menu opens.
            const QPoint pos = event->type() == QEvent::ContextMenu
                                   ? static_cast<QContextMenuEvent*>(event)->globalPos()
                                   : static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            const bool left = event->type() == QEvent::ContextMenu ||
                              static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
            if (left)
                StatusBarMainPanelClick(panel, pos);
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // The key goes to the control that has the focus.
            auto* focused = qobject_cast<QWidget*>(watched);
            if (focused && focused->window() == this && !ControlName(focused).isEmpty()) {
                const bool backward = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
                if (QWidget* target = CycleTarget(focused, backward))
                    target->setFocus(Qt::TabFocusReason);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- menus and commands ----

void FrmMain::CreateMenus() {
    // The window's own commands.
    auto show = [this](const char* form) { return [this, form] { ShowForm(QString::fromLatin1(form)); }; };
    builtInCommands_ = {
        {QStringLiteral("mnuExit"), [this] { AppShutDown(); }},
        {QStringLiteral("mnuShowServers"), show("FrmServers")},
        {QStringLiteral("mnuShowWorkgroups"), show("FrmWorkgroups")},
        {QStringLiteral("mnuShowMessages"), show("FrmMessages")},
        {QStringLiteral("mnuShowQueue"), show("FrmQueue")},
        {QStringLiteral("mnuShowErrorLog"),
         [this] {
             ShowForm(QStringLiteral("FrmErrorLog"));
             // Viewing the Error Log marks its errors as seen.
             logs_->ErrorsSeen = true;
         }},
        {QStringLiteral("mnuShowNotices"), show("FrmNotices")},
        {QStringLiteral("mnuShowDownloadedFiles"), show("FrmDownloadedFiles")},
        {QStringLiteral("mnuShowTrash"), show("FrmTrash")},
        {QStringLiteral("mnuShowAutomation"), show("FrmAutomation")},
        {QStringLiteral("mnuShowScheduler"), show("FrmScheduler")},
        {QStringLiteral("mnuShowNavBar"),
         [this] {
             dcSplitNav->SetMinimized(false);
             dcSplitNav->SetPaneSize(width() / 4);
         }},
        {QStringLiteral("mnuClearErrorLog"),
         [this] {
             if (frmErrorLog_)
                 frmErrorLog_->Clear();
         }},
        {QStringLiteral("mnuServerGroupList"),
         [this] {
             // Only with a node chosen in the navigator.
             if (!tvNavigator->selectedItems().isEmpty())
                 RunCommand(QStringLiteral("mnuServerGroupAccess"));
         }},
        {QStringLiteral("mnuEditCut"), [this] { EditAction("cut"); }},
        {QStringLiteral("mnuEditCopy"), [this] { EditAction("copy"); }},
        {QStringLiteral("mnuEditPaste"), [this] { EditAction("paste"); }},
        {QStringLiteral("mnuEditSelectAll"), [this] { EditAction("selectAll"); }},
        {QStringLiteral("mnuAbout"), [this] { mnuAboutClick(); }},
        {QStringLiteral("mnuSetSystemPriority"), [this] { mnuSetSystemPriorityClick(); }},
    };
    if (const std::string site = options_.Ini->Read("Help", "Site", ""); !site.empty())
        builtInCommands_[QStringLiteral("mnuCVPManual")] = [site] {
            QDesktopServices::openUrl(QUrl(QString::fromStdString(site)));
        };
    if (options_.CheckForUpdates)
        builtInCommands_[QStringLiteral("mnuCheckForUpdates")] = options_.CheckForUpdates;

    std::map<QString, QMenu*> menus, subs;
    auto menuOf = [&](const QString& caption) {
        QMenu*& m = menus[caption];
        if (!m) {
            m = menuBar()->addMenu(tr(caption.toUtf8().constData()));
            connect(m, &QMenu::aboutToShow, this, &FrmMain::UpdateCommands);
        }
        return m;
    };
    for (const MenuDef& def : kMenus) {
        QMenu* menu = menuOf(QString::fromLatin1(def.menu));
        if (def.sub) {
            QMenu*& sub = subs[QString::fromLatin1(def.menu) + QLatin1Char('/') + QString::fromLatin1(def.sub)];
            if (!sub)
                sub = menu->addMenu(tr(def.sub));
            menu = sub;
        }
        if (std::string_view(def.name) == "-") {
            menu->addSeparator();
            continue;
        }
        AddCommand(menu, QString::fromLatin1(def.name), tr(def.caption), def.hint ? tr(def.hint) : QString(),
                   def.shortcut ? QString::fromLatin1(def.shortcut) : QString());
    }
    viewMenu_ = menus[QStringLiteral("&View")];

    // Commands of the subsystems that the menus above do not list.
    QMenu* help = menus[QStringLiteral("&Help")];
    for (const auto& [name, command] : options_.Registry.Commands()) {
        if (commands_.count(name) || command.Caption.isEmpty())
            continue;
        const QString where = command.Menu.isEmpty() ? QStringLiteral("&Tools") : command.Menu;
        QMenu*& menu = menus[where];
        if (!menu) {
            // A new top-level menu goes before Help.
            menu = new QMenu(where, menuBar());
            menuBar()->insertMenu(help->menuAction(), menu);
            connect(menu, &QMenu::aboutToShow, this, &FrmMain::UpdateCommands);
        }
        AddCommand(menu, name, command.Caption, command.Hint, command.Shortcut);
    }
    UpdateCommands();
}

QAction* FrmMain::AddCommand(QMenu* menu, const QString& name, const QString& caption, const QString& hint,
                             const QString& shortcut) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    if (!hint.isEmpty()) {
        a->setToolTip(hint);
        a->setStatusTip(hint);
    }
    if (!shortcut.isEmpty())
        a->setShortcut(QKeySequence(shortcut));
    connect(a, &QAction::triggered, this, [this, name] { RunCommand(name); });
    commands_[name] = a;
    return a;
}

QAction* FrmMain::CommandAction(const QString& name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : it->second;
}

bool FrmMain::RunCommand(const QString& name) {
    if (auto it = builtInCommands_.find(name); it != builtInCommands_.end()) {
        RunGuiCommand(name.toStdString(), it->second);
        return true;
    }
    const CommandPlugin* command = options_.Registry.Command(name);
    if (!command || (command->Enabled && !command->Enabled()))
        return false;
    RunGuiCommand(name.toStdString(), [command] { command->Handler(); });
    return true;
}

bool FrmMain::HasCommand(const QString& name) const {
    if (builtInCommands_.count(name))
        return true;
    const CommandPlugin* command = options_.Registry.Command(name);
    return command && (!command->Enabled || command->Enabled());
}

void FrmMain::UpdateCommands() {
    for (auto& [name, action] : commands_)
        action->setEnabled(HasCommand(name));
    for (auto& [name, menu] : popups_)
        for (QAction* a : menu->findChildren<QAction*>())
            if (a->property("command").isValid())
                a->setEnabled(HasCommand(a->property("command").toString()));
}

void FrmMain::CreatePopups() {
    for (const PopupDef& def : kPopups) {
        const QString name = QString::fromLatin1(def.popup);
        QMenu*& menu = popups_[name];
        if (!menu) {
            menu = new QMenu(this);
            menu->setObjectName(name);
        }
        QMenu* target = menu;
        if (def.sub) {
            const QString subName = name + QLatin1Char('/') + QString::fromLatin1(def.sub);
            target = menu->findChild<QMenu*>(subName);
            if (!target) {
                target = menu->addMenu(tr(def.sub));
                target->setObjectName(subName);
            }
        }
        if (std::string_view(def.item) == "-") {
            target->addSeparator();
            continue;
        }
        QAction* a = target->addAction(tr(def.caption));
        a->setParent(menu);  // found through the popup
        a->setObjectName(QString::fromLatin1(def.item));
        const QString command = QString::fromLatin1(def.command);
        a->setProperty("command", command);
        connect(a, &QAction::triggered, this, [this, command] { RunCommand(command); });
    }
}

void FrmMain::EditAction(const char* what) {
    QWidget* f = QApplication::focusWidget();
    const std::string_view w(what);
    // The three edit controls share the four actions but no base class.
    auto act = [w](auto* edit) {
        if (w == "cut")
            edit->cut();
        else if (w == "copy")
            edit->copy();
        else if (w == "paste")
            edit->paste();
        else
            edit->selectAll();
    };
    if (auto* line = qobject_cast<QLineEdit*>(f))
        act(line);
    else if (auto* text = qobject_cast<QTextEdit*>(f))
        act(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(f))
        act(plain);
}

void FrmMain::mnuAboutClick() {
    QDialog d(this);
    d.setObjectName(QStringLiteral("FrmAbout"));
    d.setWindowTitle(tr("About"));
    auto* lay = new QVBoxLayout(&d);
    auto* lblProgName = new QLabel(Q(options_.AppCaption), &d);
    lblProgName->setObjectName(QStringLiteral("lblProgName"));
    QFont big = lblProgName->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    lblProgName->setFont(big);
    auto* lblBuild = new QLabel(tr("Build ") + Q(options_.AppVersion), &d);
    lblBuild->setObjectName(QStringLiteral("lblBuild"));
    lay->addWidget(lblProgName);
    lay->addWidget(lblBuild);
    const std::string site = options_.Ini->Read("Help", "Site", "");
    if (!site.empty()) {
        auto* web = new QLabel(tr("Web site: ") + QStringLiteral("<a href=\"%1\">%1</a>").arg(Q(site).toHtmlEscaped()), &d);
        web->setTextFormat(Qt::RichText);
        web->setOpenExternalLinks(true);
        lay->addWidget(web);
    }
    auto* box = new QDialogButtonBox(&d);
    QPushButton* close = box->addButton(tr("&Close"), QDialogButtonBox::RejectRole);
    QPushButton* info = box->addButton(tr("&Info"), QDialogButtonBox::ActionRole);
    close->setObjectName(QStringLiteral("Button1"));
    info->setObjectName(QStringLiteral("Button2"));
    connect(close, &QPushButton::clicked, &d, &QDialog::reject);
    connect(info, &QPushButton::clicked, &d, [] {
        TaskDialog t;
        t.instruction = "Corvane Pro";
        t.content = "Networking: POSIX sockets with OpenSSL (TLS 1.2 and later, certificates verified).\r"
                    "Windows: Qt.\rDatabases: SQLite, MariaDB Connector/C, unixODBC.";
        t.icon = TaskIcon::Information;
        Prompts().Show(t);
    });
    lay->addWidget(box);
    d.exec();
}

void FrmMain::mnuSetSystemPriorityClick() {
    TaskDialog d;
    d.id = "Main.SetSystemPriority";
    d.instruction = "Set System Priority";
    d.content =
        "Generally, you should not change the priority of an application. However, in certain circumstances it may be "
        "beneficial, or even necessary to do so.";
    d.footer = "Setting the priority too high or too low can cause system instability";
    d.footerIcon = TaskIcon::Warning;
    for (int i = 0; i < 6; ++i)
        d.radios.push_back({kPriorityRadioFirst + i, kPriorityCaptions[i]});
    if (systemPriority_ >= 0 && systemPriority_ <= 5)
        d.defaultRadio = kPriorityRadioFirst + 5 - systemPriority_;
    d.commonButtons = kButtonOK | kButtonCancel;
    const TaskAnswer a = Prompts().Show(d);
    if (a.result != kResultOK)
        return;
    int chosen = systemPriority_;
    if (a.radio >= kPriorityRadioFirst && a.radio <= kPriorityRadioFirst + 5)
        chosen = 5 - (a.radio - kPriorityRadioFirst);
    // A refused level is reported and never forced: the level in force and
    // the stored one stay.
    if (!ApplyPriority(chosen, true))
        return;
    systemPriority_ = chosen;
    options_.Ini->Write("System", "Priority", std::to_string(systemPriority_));
}

bool FrmMain::ApplyPriority(int level, bool tellUser) {
    auto applied = StartupLogic::AppliedPriority(level);
    if (!applied || (options_.SetPriority ? options_.SetPriority(*applied) : SetProcessPriority(*applied)))
        return true;
    const std::string why = "A higher priority than before needs a privilege that the program does not have "
                            "(CAP_SYS_NICE or a raised RLIMIT_NICE).";
    LogError("Main", "SetProcessPriority", "The system refused the priority " + std::to_string(level), why);
    if (tellUser)
        ShowMessage("Cannot set the system priority", "The system refused the priority. " + why, TaskIcon::Information);
    return false;
}

// ---- start-up stage 2 ----

void FrmMain::StartThread(ThreadKind kind) {
    QPointer<FrmMain> self(this);
    threads_.Start(kind, hooks_, [self](const ThreadEnd& end) {
        Ui().Post([self, end] {
            if (self)
                self->OnThreadEnd(end);
        });
    });
}

void FrmMain::TimerStartTimer() {
    timerStart_->stop();
    ThreadControl& c = Control();
    if (c.ShuttingDown) {
        // The database could not be read: end without the shutdown sequence.
        EndStartup(1);
        return;
    }
    ShowProgress("Loading settings...", "Please wait...", false);
    // Logs of earlier runs are kept, up to a number of files.
    PruneOldLogs(dataFolder_, "EventLog", kKeptLogFiles);
    PruneOldLogs(dataFolder_, "ErrorLog", kKeptLogFiles);
    StepProgress("*", "*", 2);

    if (options_.Services.Settings.Load.Available())
        options_.Services.Settings.Load();
    else
        NotAvailable("Settings: the defaults are used");
    StepProgress("*", "*", 100);

    try {
        tempFiles_ = std::make_shared<TempFiles>(tempFolder_);
        SetProgramTempFiles(tempFiles_);
    } catch (const std::exception& e) {
        LogError("Startup", tempFolder_.string(), "Could not create the temporary folder", e.what());
    }

    // Before the threads start, so that they run at the chosen priority.
    systemPriority_ = StartupLogic::PriorityLevel(options_.Ini->Read("System", "Priority", "2"));
    ApplyPriority(systemPriority_, false);

    hooks_.control = &c;
    hooks_.OfflineMode = switches_.OfflineMode;
    hooks_.ParserDisabled = switches_.ParserDisabled;
    hooks_.AutoQuitWhenIdle = switches_.AutoQuitWhenIdle;
    hooks_.SchedulerCycle = switches_.SchedulerCycle;
    QPointer<FrmMain> self(this);
    hooks_.QuitReady = [self](ThreadKind k) {
        Ui().Post([self, k] {
            if (self)
                self->OnQuitReady(k);
        });
    };

    c.ClearAllPauses();
    c.TerminateThreads = false;
    StartThread(ThreadKind::Delete);
    StartThread(ThreadKind::ThreadManager);
    StartThread(ThreadKind::Queue);
    StartThread(ThreadKind::HeaderParser);
    StartThread(ThreadKind::AutoSave);
    CloseProgress();

    startupSound_ = options_.Ini->Read("Sounds", "CVPStartup", "");
    postErrorSound_ = options_.Ini->Read("Sounds", "PostError", "");
    logs_->PostErrorSound = postErrorSound_;
    PlayEVSound(startupSound_);

    StartThread(ThreadKind::DBMaint);
    StartThread(ThreadKind::Cleanup);
    StartThread(ThreadKind::BWUpdate);
    StartThread(ThreadKind::Scheduler);

    startupComplete_ = true;
    LogEvent("Corvane Pro started", "Data folder: " + dataFolder_.string());

    CheckStartupNzbFile();
    const auto lastCheck = TextToDateTime(options_.Ini->Read("Updates", "LastCheck", "0")).value_or(0);
    const StartupLogic::FirstView plan = Startup().PlanFirstView(StartupNZBFile, lastCheck, Now());
    if (plan.View == "FrmServers") {
        // A normal start: the last view, or the navigator's first node.
        const auto settings = CurrentSettings();
        if (settings && settings->LoadLastView) {
            RestoreView();
        } else if (tvNavigator->topLevelItemCount() > 0) {
            tvNavigator->setCurrentItem(tvNavigator->topLevelItem(0));
            tvNavigatorAfterSelectionChange();
        }
        if (CurrentView().isEmpty())
            ShowForm(QStringLiteral("FrmServers"));
    } else {
        ShowForm(QString::fromStdString(plan.View));
    }
    if (plan.GetNewHeaders) {
        if (options_.Services.Headers.AutoGetNewHeaders.Available())
            options_.Services.Headers.AutoGetNewHeaders();
        else
            NotAvailable("-getnewheaders: there are no header requests");
    }
    if (plan.Minimize)
        showMinimized();
    // A user without a server is led to add one.
    if (options_.Services.Servers.CountServers.Available()) {
        const auto settings = CurrentSettings();
        if (Startup().NewServerDialogDue(StartupNZBFile, settings && settings->LoadLastView,
                                         options_.Services.Servers.CountServers())) {
            ShowForm(QStringLiteral("FrmServers"));
            RunCommand(QStringLiteral("mNewServer1"));
        }
    }
    // No question that could never be answered: without an update address
    // the check is not offered.
    if (plan.OfferUpdateCheck && options_.CheckForUpdates)
        OfferUpdateCheck();
}

void FrmMain::CheckStartupNzbFile() {
    if (StartupLogic::CheckStartupNzb(StartupNZBFile) != StartupLogic::NzbPath::Missing)
        return;
    LogEvent("NZB file not found", StartupNZBFile);
    const TaskDialog d = StartupLogic::MissingNzbDialog(StartupNZBFile);
    StartupNZBFile.clear();
    Prompts().Show(d);
}

void FrmMain::OfferUpdateCheck() {
    TaskDialog d;
    d.id = "Startup.UpdateCheck";
    d.instruction = "Would you like to check for updates to Corvane Pro now?";
    d.content =
        "Corvane Pro will download a small file from our website to see if the version you are running is the "
        "latest available.\r\rNo information from your computer is transmitted during this check.";
    d.icon = TaskIcon::Question;
    d.commonButtons = 0;
    d.buttons = {{100, "Check &Now"}, {101, "&Remind Me Later"}};
    if (Prompts().Show(d).result == 100 && options_.CheckForUpdates)
        options_.CheckForUpdates();
    else
        options_.Ini->Write("Updates", "LastCheck", DateTimeToText(Now()));
}

void FrmMain::ReceiveNzbPath(const std::string& path) {
    // Only a start-up still in progress uses a handed-over path.
    if (!startupComplete_)
        StartupNZBFile = path;
    LogEvent("NZB file handed over by another instance", path);
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

// ---- threads ----

void FrmMain::OnThreadEnd(const ThreadEnd& end) {
    TerminationContext ctx;
    ctx.OfflineMode = switches_.OfflineMode;
    ctx.ParserDisabled = switches_.ParserDisabled;
    ctx.Error = end.Error;
    ctx.StepTrace = end.Step;
    if (auto report = HandleTermination(end.Kind, Control(), ctx))
        LogError(report->Module, report->Source, report->Description, report->ErrorText);
    // A manager that has stopped will never report ready: count it as ready.
    if (end.Kind == ThreadKind::ThreadManager && switches_.AutoQuitWhenIdle)
        OnQuitReady(end.Kind);
}

void FrmMain::OnQuitReady(ThreadKind kind) {
    if (!switches_.AutoQuitWhenIdle)
        return;
    bool fire = kind == ThreadKind::ThreadManager ? readiness_.ReportManagerReady() : readiness_.ReportQueueReady();
    if (fire && shutdown_.Current() == ShutdownLogic::Stage::Running)
        timerQuit_->start();
}

// ---- logs ----

void FrmMain::LogError(const std::string& module, const std::string& source, const std::string& description,
                       const std::string& errorText) {
    logs_->LogError(module, source, description, errorText);
}

void FrmMain::LogEvent(const std::string& event, const std::string& detail) { logs_->LogEvent(event, detail); }

void FrmMain::LogFile(const std::string& text) {
    const DataServices& data = options_.Services.Data;
    if (data.RefreshConnection.Available())
        data.RefreshConnection();
    if (switches_.LoggingEnabled && data.LogFile.Available())
        data.LogFile(text);
}

void FrmMain::PlayEVSound(const std::string& waveFile) { logs_->PlayEVSound(waveFile); }

void FrmMain::UpdateStatusDelete(const std::string& text) { statusTrash_->setText(Q(text)); }

// ---- status bar ----

namespace {
struct StatusPanelForm {
    int Width;  // 0: stretches
    const char* Caption;
    const char* Hint;
    Qt::Alignment Align;
};
// Panels 0 to 6: message counts, trash, header processing, queue, scheduler,
// attachment processing, online state.
const StatusPanelForm kStatusPanels[] = {
    {200, "0 Messages, 0 Unread", "", Qt::AlignLeft},
    {100, "0", "Trash", Qt::AlignLeft},
    {290, "", "Header Processing", Qt::AlignLeft},
    {25, "", "Queue", Qt::AlignCenter},
    {25, "", "Scheduler", Qt::AlignCenter},
    {25, "", "Attachment Processing", Qt::AlignCenter},
    {0, "Offline", "", Qt::AlignLeft},
};
}  // namespace

void FrmMain::CreateStatusPanels() {
    for (int i = 0; i < kStatusPanelCount; ++i) {
        const StatusPanelForm& form = kStatusPanels[i];
        auto* slot = new QWidget;
        slot->setObjectName(QStringLiteral("StatusBarMainPanel%1").arg(i));
        auto* lay = new QHBoxLayout(slot);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(tr(form.Caption), slot);
        label->setObjectName(QStringLiteral("StatusBarMainText%1").arg(i));
        label->setAlignment(form.Align | Qt::AlignVCenter);
        label->setToolTip(tr(form.Hint));
        lay->addWidget(label);
        if (form.Width > 0)
            slot->setFixedWidth(form.Width);
        slot->setCursor(Qt::PointingHandCursor);
        slot->installEventFilter(this);
        label->installEventFilter(this);
        statusBar()->addWidget(slot, form.Width > 0 ? 0 : 1);
        statusPanels_[static_cast<std::size_t>(i)] = slot;
    }
    statusTrash_ = statusPanels_[1]->findChild<QLabel*>();
}

QWidget* FrmMain::StatusPanel(int index) const {
    return index >= 0 && index < kStatusPanelCount ? statusPanels_[static_cast<std::size_t>(index)] : nullptr;
}

void FrmMain::SetStatusPanel(int index, QWidget* content) {
    QWidget* slot = StatusPanel(index);
    if (!slot || !content)
        return;
    for (QLabel* old : slot->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        old->hide();
    content->setParent(slot);
    content->installEventFilter(this);
    slot->layout()->addWidget(content);
    content->show();
}

int FrmMain::StatusPanelAt(QObject* watched) const {
    for (int i = 0; i < kStatusPanelCount; ++i)
        for (QObject* o = watched; o; o = o->parent())
            if (o == statusPanels_[static_cast<std::size_t>(i)])
                return i;
    return -1;
}

void FrmMain::StatusBarMainPanelClick(int panel, const QPoint& globalPos) {
    // 1: the trash commands; 2: the header parser's switch; others: nothing.
    const QString name = panel == 1 ? QStringLiteral("popTrash") : panel == 2 ? QStringLiteral("popHeaderParser") : QString();
    if (name.isEmpty())
        return;
    if (QMenu* menu = Popup(name)) {
        lastStatusPopup_ = name;
        menu->popup(globalPos);
    }
}

// ---- shutdown ----

void FrmMain::OnTerminationSignal() {
    char buf[16];
    while (read(options_.TerminationPipeFd, buf, sizeof buf) > 0) {
    }
    // Once the threads are being stopped, the shutdown is already under way.
    if (shutdown_.Current() == ShutdownLogic::Stage::Unloading)
        return;
    SessionEnding = true;
    LogEvent("Termination signal received", "Shutting down");
    // Questions on top of the shutdown's own windows are dropped.
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (modal && modal != shutdownDialog_)
        modal->reject();
    switch (shutdown_.OnTerminationSignal(shutdownDialog_ != nullptr)) {
        case ShutdownLogic::Signal::EndShutdownWait:
            // The shutdown waiting in its window goes on at once.
            shutdownDialog_->accept();
            break;
        case ShutdownLogic::Signal::StartShutdown: QTimer::singleShot(0, this, &FrmMain::AppShutDown); break;
        case ShutdownLogic::Signal::Ignore: break;
    }
}

void FrmMain::EmptyTempFolder() {
    if (!tempFiles_)
        return;
    std::vector<fs::path> guarded{dataFolder_, programFolder_, documentsFolder_};
    if (const char* home = std::getenv("HOME"))
        guarded.push_back(fs::path(home) / "Downloads");
    if (TempFolderIsProtected(tempFiles_->Folder(), guarded) || TempFolderIsProtected(tempFolder_, guarded))
        return;
    tempFiles_->RemoveMadeFiles();
}

void FrmMain::AppShutDown() {
    // Asked for inside long work (a signal or the tray's Exit while a purge
    // processes events): the work is told to stop and the shutdown runs
    // once it has returned to the main loop, never under its feet.
    if (shutdown_.Current() != ShutdownLogic::Stage::Unloading && ShutdownMustWait()) {
        if (!shutdownDeferred_)
            LogEvent("Shutdown requested", "It starts when the running command has ended");
        shutdownDeferred_ = true;
        RequestProgressCancel(true);
        QTimer::singleShot(kDeferredShutdownMs, this, &FrmMain::AppShutDown);
        return;
    }
    if (shutdownDeferred_) {
        shutdownDeferred_ = false;
        RequestProgressCancel(false);  // the shutdown's own progress (the purge) runs
    }
    // One shutdown at a time: a second request while its dialogs are open
    // (the quit timer, a signal) is ignored.
    if (!shutdown_.Begin())
        return;
    timerQuit_->stop();
    ThreadControl& c = Control();
    const StartupServices& services = options_.Services;

    ShutdownLogic::Request request;
    request.ConfirmOnExit = options_.Ini->Read("Shutdown", "ConfirmOnExit", "1") == "1";
    request.AutoQuitWhenIdle = switches_.AutoQuitWhenIdle;
    request.SessionEnding = SessionEnding;
    request.PauseAllThreads = c.PauseAllThreads;
    request.QuitMode = switches_.QuitMode;
    std::function<std::optional<long long>()> countActive;
    if (services.Queue.CountActiveJobs.Available())
        countActive = [&services] { return services.Queue.CountActiveJobs(); };

    if (ShutdownLogic::AskExitOptions(request, countActive)) {
        FrmExitOptions dialog(*options_.Ini, PurgeOnExit, options_.Power.get(), this);
        shutdownDialog_ = &dialog;
        int r = dialog.exec();
        shutdownDialog_ = nullptr;
        if (r != QDialog::Accepted && !SessionEnding) {
            shutdown_.Abandon();
            return;
        }
        exitChoice_ = ShutdownLogic::FromExitOptions(dialog.ExitOptionIndex(), dialog.ShutdownIndex(),
                                                     dialog.chkExecOnExit->isChecked(),
                                                     dialog.edtAppPath->text().trimmed().toStdString(),
                                                     dialog.edtParams->text().trimmed().toStdString());
    } else {
        exitChoice_ = ShutdownLogic::FromQuitMode(switches_.QuitMode);
    }

    EmptyTempFolder();

    if (ShutdownLogic::WaitsForIdle(exitChoice_, SessionEnding)) {
        FrmQuitWhenIdle::Sources sources;
        // A source that no subsystem provides: no count (the wait says so),
        // and no thread of that kind to be busy.
        if (services.Queue.CountWaitingJobs.Available())
            sources.CountWaitingJobs = [&services] { return services.Queue.CountWaitingJobs(); };
        if (services.Parser.Status.Available())
            sources.HeaderParserStatus = [&services] { return services.Parser.Status(); };
        if (services.Attachments.Status.Available())
            sources.AutoSaveStatus = [&services] { return services.Attachments.Status(); };
        if (services.Maintenance.CleanupCycles.Available())
            sources.CleanupCycles = [&services] { return services.Maintenance.CleanupCycles(); };
        FrmQuitWhenIdle dialog(sources, [] { return Now(); }, options_.QuitWhenIdlePollMs, this);
        shutdownDialog_ = &dialog;
        int r = dialog.exec();
        shutdownDialog_ = nullptr;
        if (r != QDialog::Accepted && !SessionEnding) {
            // In auto-quit mode the quit timer may try again later.
            shutdown_.Abandon();
            return;
        }
    }

    // The purge runs while its thread may still run: ShuttingDown would stop it.
    std::function<bool()> purgePending;
    if (services.Maintenance.PurgePending.Available())
        purgePending = [&services] { return services.Maintenance.PurgePending(); };
    switch (ShutdownLogic::PurgeOnExit(PurgeOnExit, SessionEnding, services.Maintenance.RunPurge.Available(),
                                       purgePending)) {
        case ShutdownLogic::Purge::Run: services.Maintenance.RunPurge(); break;
        case ShutdownLogic::Purge::NotAvailable: NotAvailable("Purge on exit: there is no purge to run"); break;
        case ShutdownLogic::Purge::None: break;
    }

    SaveLastView();
    shutdown_.PointOfNoReturn();
    c.ShuttingDown = true;
    timerStart_->stop();
    LogEvent("Shutting down", SessionEnding ? "Session ending" : "Exit requested");
    if (services.Queue.HoldQueue.Available())
        services.Queue.HoldQueue();
    // The views save their state (the focused message) before the threads stop.
    for (const auto& hook : options_.Registry.ShutdownHooks())
        RunGuiCommand("Shutdown", [&] { hook(*this); }, {}, [] {
            GuiCommandReport r;
            r.tellUser = false;  // exiting goes on
            return r;
        }());
    AppUnload();
}

bool FrmMain::ShutdownMustWait() const {
    // A progress window means long work on this thread; a nested event loop
    // (a modal window, a context menu) is still in a command's call.
    return ProgressWindowOpen() || QThread::currentThread()->loopLevel() > 1;
}

void FrmMain::AppUnload() {
    ThreadControl& c = Control();
    if (!options_.SecondInstance)
        DeleteCrashMarker(dataFolder_);
    shutdown_.BeginUnload();
    // From here on no thread may wait for the window (the window waits for
    // them): blocking calls into it are refused.
    c.TerminateThreads = true;
    for (Event* e : {&c.ThreadManagerEvent, &c.QueueEvent, &c.DeleteEvent, &c.HeaderParserEvent, &c.CleanupEvent,
                     &c.ResumeEvent, &c.DBMaintEvent, &c.AutoSaveEvent})
        e->Set();
    threads_.TerminateAll();

    {
        FrmShutDown wait([this] { return AnyThreadRunning(Control()) || !threads_.AllEnded(); }, this);
        if (!threads_.AllEnded())
            wait.exec();
        if (wait.ClosedByUser)
            ClearRunningFlags(c);
    }
    // Let the termination handlers that were posted last run.
    QApplication::processEvents();

    if (!threads_.JoinEnded()) {
        // A thread still runs and may use its connection: write the logs and
        // end the process without closing anything under it.
        LogError("Shutdown", "Terminated", "Threads still running at exit: " + threads_.StillRunning(), "n/a");
        logs_->WriteExitFiles();
        std::fflush(nullptr);
        threads_.Abandon();
        _exit(2);
    }
    if (options_.Services.Data.CloseConnections.Available())
        options_.Services.Data.CloseConnections();
    if (tempFiles_) {
        std::error_code ec;
        fs::remove(tempFiles_->Folder(), ec);  // only when empty
    }
    if (!logs_->WriteExitFiles())
        std::fprintf(stderr, "Corvane Pro: could not write the log files into %s\n", dataFolder_.c_str());
    FinalAction();
    QApplication::exit(exitCode_);
}

void FrmMain::FinalAction() {
    PowerActions& power = *options_.Power;
    std::string error;
    switch (ShutdownLogic::FinalAction(exitChoice_, SessionEnding)) {
        case ShutdownLogic::Final::PowerOff:
            if (!power.CanPowerOff() || !power.PowerOff(error))
                ShowMessage("Power off failed", error.empty() ? "Power off is not available on this system." : error,
                            TaskIcon::Warning);
            break;
        case ShutdownLogic::Final::Sleep:
            if (!power.CanSuspend() || !power.Suspend())
                ShowMessage("Sleep mode not supported on this system.", "", TaskIcon::Warning);
            break;
        case ShutdownLogic::Final::Hibernate:
            if (!power.CanHibernate() || !power.Hibernate())
                ShowMessage("System hibernate not supported on this system.", "", TaskIcon::Warning);
            break;
        case ShutdownLogic::Final::RunCommand:
            if (!LaunchExitCommand(exitChoice_.Command, exitChoice_.Params, error))
                ShowMessage("Could not execute OnExit command...", error, TaskIcon::Error);
            break;
        case ShutdownLogic::Final::None: break;
    }
}

}  // namespace cvp
