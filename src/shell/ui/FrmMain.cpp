#include "shell/ui/FrmMain.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdlib>

#include "core/base/Ascii.h"
#include "core/base/DateTime.h"
#include "core/base/FileUtils.h"
#include "core/base/GuiCommand.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "core/ui/ShortcutRules.h"
#include "core/ui/TdcSplitter.h"
#include "services/CommandNames.h"
#include "services/Folders.h"
#include "services/ListViewState.h"
#include "services/ShellServices.h"
#include "services/ui/HelpFile.h"
#include "shell/CrashHandler.h"
#include "shell/StartupSequence.h"
#include "shell/ui/AboutDialog.h"
#include "shell/ui/FrmErrorLog.h"
#include "shell/ui/FrmProgress.h"
#include "shell/ui/FrmShutDown.h"
#include "shell/ui/FrmSplash.h"
#include "shell/ui/MainCommands.h"
#include "shell/ui/MainStatusBar.h"
#include "shell/ui/MainWindowSteps.h"
#include "shell/ui/TabCycle.h"
#include "shell/ui/TrayIcon.h"
#include "shell/ui/Workspace.h"

namespace cvp {

namespace {
FrmMain* g_instance = nullptr;

// The radio buttons of "Set System Priority": ids 200..205 for the levels 5..0.
constexpr int kPriorityRadioFirst = 200;
const char* const kPriorityCaptions[] = {"&Realtime", "&High", "&Above Normal", "&Normal", "&Below Normal", "&Idle"};

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

static_assert(FrmMain::kStatusPanelCount == MainStatusBar::kPanelCount);

FrmMain* FrmMain::Instance() { return g_instance; }

FrmMain::FrmMain(ShellOptions options)
    : options_(std::move(options)), threads_(Control()), startupLogic_(CommandLine{}, false) {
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
    startupLogic_ = StartupLogic(switches_, options_.SecondInstance);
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
    sinks.SplashProgress = [self](const std::string& t) {
        return !self || !self->frmSplash_ || self->frmSplash_->Progress(Q(t));
    };
    sinks.EndRun = [self](const std::string& reason) {
        if (self)
            self->EndRunNow("Run ended", reason);
    };
    SetShellSinks(std::move(sinks));

    // What the program entry met before this window existed.
    for (const ShellReport& r : options_.EntryReports)
        logs_->LogError(r.Module, r.Source, r.Description, r.ErrorText);

    commands_ = new MainCommands(options_.Registry, this);
    CreateLayout();
    CreateMenus();
    commands_->BuildPopups();
    tabCycle_ = new TabCycle(
        this, [this] { return CurrentView(); }, [this](const QString& name) { return ViewWidget(name); });
    // A view's own keys go before the menus' while the focus is in it.
    ownKeys_ = new OwnKeysFirst(this);
    qApp->installEventFilter(ownKeys_);
    paneMinimizedSound_ = options_.Ini->Read("Sounds", "PaneMinimized", "");
    paneRestoredSound_ = options_.Ini->Read("Sounds", "PaneRestored", "");

    statusBar_ = new MainStatusBar([this](const QString& name, const QPoint& pos) { return ShowPopup(name, pos); }, this);
    setStatusBar(statusBar_);
    // Panels of other subsystems take their numbered places.
    for (const auto& [panel, plugin] : options_.Registry.StatusPanels())
        if (plugin.Create)
            SetStatusPanel(panel, plugin.Create(*this, statusBar_));

    timerStart_ = new QTimer(this);
    timerStart_->setSingleShot(true);
    // Stage 2 follows stage 1 from the event loop, after what stage 1 left
    // for it (the first paint among them), without a pause: the threads and
    // the first download's connection wait for nothing else.
    timerStart_->setInterval(0);
    connect(timerStart_, &QTimer::timeout, this, &FrmMain::TimerStartTimer);
    timerQuit_ = new QTimer(this);
    timerQuit_->setSingleShot(true);
    // Fired once the manager and the queue thread have made their first pass:
    // the quit-when-idle wait that follows decides when the work is done, so
    // it starts from the event loop at once rather than half a second later.
    timerQuit_->setInterval(0);
    connect(timerQuit_, &QTimer::timeout, this, &FrmMain::AppShutDown);
    deferredShutdown_ = new QTimer(this);
    deferredShutdown_->setSingleShot(true);
    deferredShutdown_->setInterval(kDeferredShutdownMs);
    connect(deferredShutdown_, &QTimer::timeout, this, &FrmMain::AppShutDown);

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
    delete tabCycle_;  // no keys for a window that goes away
    delete ownKeys_;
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

StartupSequence FrmMain::Sequence(StartupWindow& steps) {
    return StartupSequence(startupLogic_, options_.Services, *options_.Ini, Control(), dataFolder_, steps);
}

void FrmMain::FormShow() {
    if (!startingUp_)
        return;
    startBegun_ = true;
    if (EndPending()) {
        // Ended before the start began (a termination signal while the
        // program set itself up): nothing is connected or started, and the
        // shutdown that waits ends the run from here.
        startingUp_ = false;
        FreeSplash();
        return;
    }
    tempFolder_ = Q(options_.Ini->Read("Folders", "TempFolder", (dataFolder_ / "Temp").string())).toStdString();
    MainStartupSteps steps(*this);
    stage1Entered_ = true;
    stage1Running_ = true;
    const StartupSequence::Stage1End end = Sequence(steps).Stage1();
    stage1Running_ = false;
    switch (end) {
        case StartupSequence::Stage1End::Failed: EndStartup(1); return;
        // Stage 2 ends the program.
        case StartupSequence::Stage1End::DatabaseUnreadable: timerStart_->start(); return;
        // The shutdown that waits follows.
        case StartupSequence::Stage1End::Stopped: startingUp_ = false; return;
        case StartupSequence::Stage1End::ViewsBuilt: break;
    }
    startingUp_ = false;
    stage2Due_ = true;
    timerStart_->start();
}

QWidget* FrmMain::ViewContent(const QString& name, const QString& caption, QWidget* page) {
    if (name == QLatin1String("FrmErrorLog")) {
        frmErrorLog_ = new FrmErrorLog(*logs_, options_.Ini.get(), page);
        frmErrorLog_->edtErrorLog->setObjectName(QStringLiteral("edtErrorLog"));
        return frmErrorLog_;
    }
    if (name == QLatin1String("FrmNotices")) {
        frmNotices_ = new FrmNotices(*logs_, *options_.Ini, page);
        frmNotices_->edtEventLog->setObjectName(QStringLiteral("edtEventLog"));
        return frmNotices_;
    }
    if (const ViewPlugin* plugin = options_.Registry.View(name); plugin && plugin->Create)
        return plugin->Create(*this, page);
    return nullptr;
}

void FrmMain::CreateViews() {
    const auto content = [this](const QString& name, const QString& caption, QWidget* page) {
        return ViewContent(name, caption, page);
    };
    workspace_->CreateKnownViews(content, [this](const char* text) { SplashText(text); });
    // Views of form names this window does not know, after its own.
    for (const auto& [name, plugin] : options_.Registry.Views()) {
        if (View(name) || name == QLatin1String(kConnectionsFormName))
            continue;
        workspace_->AddView(name, plugin.Caption.isEmpty() ? name : plugin.Caption, content);
        QAction* show = commands_->ViewMenu()->addAction(plugin.Caption.isEmpty() ? name : plugin.Caption);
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
            workspace_->AddOutsideView(QString::fromLatin1(kConnectionsFormName), content);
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
    for (const auto& hook : options_.Registry.StartupHooks())
        RunGuiCommand(
            "Startup", [&] { hook(*this); }, {},
            LogReport("Main", "A start-up step of a subsystem failed", LogThrough(this)));
    UpdateCommands();
}

QWidget* FrmMain::View(const QString& formName) const { return workspace_ ? workspace_->View(formName) : nullptr; }

QWidget* FrmMain::ViewWidget(const QString& formName) const {
    return workspace_ ? workspace_->ViewWidget(formName) : nullptr;
}

QString FrmMain::CurrentView() const { return workspace_ ? workspace_->CurrentView() : QString(); }

void FrmMain::RegisterView(const QString& formName, QWidget* widget, QWidget* focusWidget,
                           std::function<void()> updateButtons) {
    if (workspace_)
        workspace_->RegisterView(formName, widget, focusWidget, std::move(updateButtons));
}

void FrmMain::RegisterCommand(const QString& name, std::function<void()> handler) {
    commands_->Register(name, std::move(handler));
}

void FrmMain::ShowForm(const QString& formName) {
    if (!workspace_)
        return;
    workspace_->ShowForm(formName);
    if (View(formName)) {
        UpdateCommands();
        // The navigator follows, however the view was opened.
        navigator_->FollowView(formName);
    }
}

void FrmMain::NavigatorFollowView() { navigator_->FollowView(CurrentView()); }

// ---- the navigator ----

void FrmMain::CreateLayout() {
    auto* pnlMain = new QWidget(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    auto* mainLay = new QVBoxLayout(pnlMain);
    mainLay->setContentsMargins(2, 2, 2, 2);
    dcSplitQueue = new TdcSplitter(Qt::Vertical, TdcSplitter::Collapse::Second, pnlMain);
    dcSplitQueue->setObjectName(QStringLiteral("dcSplitQueue"));
    mainLay->addWidget(dcSplitQueue);

    auto* pnlTop = new QWidget(dcSplitQueue);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto* topLay = new QVBoxLayout(pnlTop);
    topLay->setContentsMargins(0, 0, 0, 0);
    dcSplitNav = new TdcSplitter(Qt::Horizontal, TdcSplitter::Collapse::First, pnlTop);
    dcSplitNav->setObjectName(QStringLiteral("dcSplitNav"));
    topLay->addWidget(dcSplitNav);

    cvp::Navigator::Hooks hooks;
    hooks.RunCommand = [this](const QString& command) { RunCommand(command); };
    hooks.ShowPopup = [this](const QString& popup, const QPoint& pos) {
        if (QMenu* menu = Popup(popup)) {
            UpdateCommands();
            menu->popup(pos);
        }
    };
    hooks.ReportError = [this](const std::string& description, const std::string& errorText) {
        LogError("Main", "SaveWindow", description, errorText);
    };
    navigator_ = new cvp::Navigator(options_.Registry, *options_.Ini, std::move(hooks), dcSplitNav);
    pnlNavigator = navigator_;
    tvNavigator = navigator_->tvNavigator;
    workspace_ = new Workspace(options_.Registry, dcSplitNav);
    pnlWorkspaceTitle = workspace_->pnlWorkspaceTitle;
    dcSplitNav->addWidget(pnlNavigator);
    dcSplitNav->addWidget(workspace_);
    dcSplitNav->setStretchFactor(1, 1);
    dcSplitNav->setSizes({250, 750});

    pnlConnectionOuter = new QWidget(dcSplitQueue);
    pnlConnectionOuter->setObjectName(QStringLiteral("pnlConnectionOuter"));
    auto* connLay = new QVBoxLayout(pnlConnectionOuter);
    connLay->setContentsMargins(0, 0, 0, 0);
    connLay->setSpacing(0);
    connLay->addWidget(PaneTitle(pnlConnectionOuter, QStringLiteral("pnlConnectionsTitle"), tr("Connections")));
    auto* placeholder = new QLabel(tr("No connections."), pnlConnectionOuter);
    placeholder->setObjectName(QStringLiteral("pnlConnectionsPlaceholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    connLay->addWidget(placeholder);
    dcSplitQueue->addWidget(pnlTop);
    dcSplitQueue->addWidget(pnlConnectionOuter);
    dcSplitQueue->setStretchFactor(0, 1);
    dcSplitQueue->setSizes({520, 130});
    // While the views above want more room than they have, the connections
    // pane gives up what it does not need first.
    dcSplitQueue->SetYieldFirst(true);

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

void FrmMain::LoadNavBar() { navigator_->LoadNavBar(); }
QTreeWidgetItem* FrmMain::NavigatorRoot(int tag) const { return navigator_->NavigatorRoot(tag); }
void FrmMain::SelectNavigatorNode(QTreeWidgetItem* node) { navigator_->SelectNavigatorNode(node); }
void FrmMain::tvNavigatorAfterSelectionChange() { navigator_->tvNavigatorAfterSelectionChange(); }
void FrmMain::tvNavigatorDblClick() { navigator_->tvNavigatorDblClick(); }
void FrmMain::tvNavigatorRightClick(QTreeWidgetItem* node, const QPoint& globalPos) {
    navigator_->tvNavigatorRightClick(node, globalPos);
}
void FrmMain::SaveLastView() { navigator_->SaveLastView(); }
void FrmMain::RestoreView() { navigator_->RestoreView(); }
bool FrmMain::ErrorsSeen() const { return logs_->ErrorsSeen; }
void FrmMain::SetErrorsSeen(bool seen) { logs_->ErrorsSeen = seen; }
QWidget* FrmMain::CycleTarget(QWidget* focused, bool backward) const { return tabCycle_->Target(focused, backward); }

// ---- menus and commands ----

void FrmMain::CreateMenus() {
    // The window's own commands.
    auto show = [this](const char* form) { return [this, form] { ShowForm(QString::fromLatin1(form)); }; };
    const std::pair<const char*, std::function<void()>> builtIn[] = {
        {cmd::Exit, [this] { AppShutDown(); }},
        {cmd::ShowServers, show("FrmServers")},
        {cmd::ShowWorkgroups, show("FrmWorkgroups")},
        {cmd::ShowMessages, show("FrmMessages")},
        {cmd::ShowQueue, show("FrmQueue")},
        {cmd::ShowErrorLog,
         [this] {
             ShowForm(QStringLiteral("FrmErrorLog"));
             // Viewing the Error Log marks its errors as seen.
             logs_->ErrorsSeen = true;
         }},
        {cmd::ShowEventLog, show("FrmNotices")},
        {cmd::ShowDownloadedFiles, show("FrmDownloadedFiles")},
        {cmd::ShowTrash, show("FrmTrash")},
        {cmd::ShowAutomation, show("FrmAutomation")},
        {cmd::ShowScheduler, show("FrmScheduler")},
        {cmd::ShowNavigationBar,
         [this] {
             dcSplitNav->SetMinimized(false);
             dcSplitNav->SetPaneSize(width() / 4);
         }},
        {cmd::ClearErrorLog,
         [this] {
             if (frmErrorLog_)
                 frmErrorLog_->ClearErrorLogClick();
         }},
        {cmd::ServerGroupList,
         [this] {
             // Only with a node chosen in the navigator.
             if (!tvNavigator->selectedItems().isEmpty())
                 RunCommand(QString::fromLatin1(cmd::ServerGroupAccess));
         }},
        {cmd::EditSelectAll, [] { EditFocused("selectAll"); }},
        {cmd::About, [this] { ShowAboutDialog(this, Q(options_.AppCaption), Q(options_.AppVersion), HelpSite()); }},
        {cmd::OnlineDocumentation, [this] { OpenHelpSite(HelpSite()); }},
        {cmd::SetSystemPriority, [this] { mnuSetSystemPriorityClick(); }},
    };
    for (const auto& [name, handler] : builtIn)
        commands_->SetBuiltIn(QString::fromLatin1(name), handler);
    // Cut, Copy and Paste only where they act: a list's own keys are free.
    for (const auto& [name, what] :
         {std::pair{cmd::EditCut, "cut"}, std::pair{cmd::EditCopy, "copy"}, std::pair{cmd::EditPaste, "paste"}})
        commands_->SetBuiltIn(
            QString::fromLatin1(name), [what] { EditFocused(what); }, [what] { return EditFocusedActs(what); });
    if (options_.CheckForUpdates)
        commands_->SetBuiltIn(QString::fromLatin1(cmd::CheckForUpdates), options_.CheckForUpdates);

    commands_->BuildMenus(menuBar());
}

QMenu* FrmMain::Popup(const QString& name) const { return commands_->Popup(name); }
QAction* FrmMain::CommandAction(const QString& name) const { return commands_->Action(name); }
bool FrmMain::RunCommand(const QString& name) { return commands_->Run(name); }
bool FrmMain::HasCommand(const QString& name) const { return commands_->Has(name); }
void FrmMain::UpdateCommands() { commands_->Update(); }

bool FrmMain::ShowPopup(const QString& name, const QPoint& globalPos) {
    QMenu* menu = Popup(name);
    if (menu)
        menu->popup(globalPos);
    return menu;
}

std::string FrmMain::HelpSite() const {
    const std::string site = Trim(options_.Ini->Read("Help", "Site", ""));
    return site.empty() ? kDefaultHelpSite : site;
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

void FrmMain::TimerStartTimer() {
    timerStart_->stop();
    // A shutdown asked for during stage 1 goes first, also when its question
    // is open already (this timer fires in the question's loop): no thread
    // is started for it. Cancelled, or waiting for the queued work to be
    // done, it starts stage 2 then.
    if (stage2Due_ && (shutdownDeferred_ || EndPending() || askingExitOptions_))
        return;
    stage2Due_ = false;
    hooks_.control = &Control();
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
    MainStartupSteps steps(*this);
    // The threads report their first pass while the first view is still
    // being shown (a view or a question may run the event loop); the
    // unattended quit waits for the work that view asks for (-getnewheaders).
    stage2Running_ = true;
    const bool started = Sequence(steps).Stage2(StartupNZBFile);
    stage2Running_ = false;
    if (!started) {
        EndStartup(1);
        return;
    }
    if (quitReadyDuringStage2_ && shutdown_.Current() == ShutdownLogic::Stage::Running)
        timerQuit_->start();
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

bool FrmMain::ReceiveNzbPath(const std::string& path) {
    // Once the end is decided (the purge on exit runs, or the point of no
    // return is past) nothing would import it: the later start waits and
    // runs in this one's place.
    if (Control().ShuttingDown || EndPending() || !shutdown_.TakesNewWork())
        return false;
    LogEvent("NZB file handed over by another instance", path);
    // Once the NZB import listens it takes the file over; before that it
    // waits for the import, still a file handed over: not the start-up NZB,
    // whose failure would be this run's own.
    if (isSignalConnected(QMetaMethod::fromSignal(&ShellHost::NzbFileHandedOver)))
        emit NzbFileHandedOver(Q(path));
    else
        earlyHandOvers_.push_back(path);
    // Back from the tray the tray's own way, so that the next minimise goes
    // there again; a locked program stays locked (the import waits).
    if (auto* tray = findChild<TrayController*>(); tray && tray->InTray()) {
        if (!tray->RestoreUnlocked())
            return true;
    } else if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
    return true;
}

bool FrmMain::LockedInTray() const {
    const auto* tray = findChild<TrayController*>();
    return tray && tray->Locked();
}

// ---- threads ----

void FrmMain::OnThreadEnd(const ThreadEnd& end) {
    TerminationContext ctx;
    ctx.OfflineMode = switches_.OfflineMode;
    ctx.ParserDisabled = switches_.ParserDisabled;
    ctx.Error = end.Error;
    ctx.StepTrace = end.Step;
    if (auto report = HandleTermination(end.Kind, Control(), ctx)) {
        LogError(report->Module, report->Source, report->Description, report->ErrorText);
        // The thread's work is left undone: an unattended run says so (a
        // scheduler that -offline ended has none).
        if (switches_.AutoQuitWhenIdle && !(end.Kind == ThreadKind::ThreadManager && switches_.OfflineMode))
            ++Control().RunFailures;
    }
    // A failure stopped every thread before the run's end: nothing in this
    // run will do the work that is left (the parser's status and the queue
    // count would keep the wait for idle waiting for ever). An unattended
    // run ends in order, its jobs kept for the next run, and says it failed.
    ThreadControl& c = Control();
    if (switches_.AutoQuitWhenIdle && c.TerminateThreads && !c.ShuttingDown &&
        shutdown_.Current() != ShutdownLogic::Stage::Unloading) {
        if (c.RunFailures == 0)
            ++c.RunFailures;
        EndRunNow("Run ended", "A failure stopped the threads; the jobs stay for the next run");
        return;
    }
    // A manager or a queue thread that has stopped will never report ready:
    // count it as ready. The requests the queue thread left wait for the
    // next run (the wait for idle no longer counts them).
    if ((end.Kind == ThreadKind::ThreadManager || end.Kind == ThreadKind::Queue) && switches_.AutoQuitWhenIdle)
        OnQuitReady(end.Kind);
}

void FrmMain::OnQuitReady(ThreadKind kind) {
    if (!switches_.AutoQuitWhenIdle)
        return;
    bool fire = kind == ThreadKind::ThreadManager ? readiness_.ReportManagerReady() : readiness_.ReportQueueReady();
    if (fire && stage2Running_)
        quitReadyDuringStage2_ = true;
    else if (fire && shutdown_.Current() == ShutdownLogic::Stage::Running)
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

void FrmMain::UpdateStatusDelete(const std::string& text) { statusBar_->SetTrashText(Q(text)); }

// ---- status bar ----

QWidget* FrmMain::StatusPanel(int index) const { return statusBar_->Panel(index); }
void FrmMain::SetStatusPanel(int index, QWidget* content) { statusBar_->SetPanel(index, content); }
void FrmMain::StatusBarMainPanelClick(int panel, const QPoint& globalPos) { statusBar_->PanelClick(panel, globalPos); }
QString FrmMain::LastStatusPopup() const { return statusBar_->LastPopup(); }

// ---- shutdown ----

void FrmMain::OnTerminationSignal() {
    char buf[16];
    while (read(options_.TerminationPipeFd, buf, sizeof buf) > 0) {
    }
    EndRunNow("Termination signal received", "Shutting down");
}

void FrmMain::EndRunNow(const std::string& event, const std::string& detail) {
    // Once the threads are being stopped, the shutdown is already under way.
    if (shutdown_.Current() == ShutdownLogic::Stage::Unloading)
        return;
    SessionEnding = true;
    LogEvent(event, detail);
    // Every window open in a nested loop is dropped (the shutdown's own
    // window excepted), so that the shutdown can run in the main loop.
    EndModalLevels();
    switch (shutdown_.OnTerminationSignal(shutdownDialog_ != nullptr)) {
        case ShutdownLogic::Signal::EndShutdownWait:
            // The shutdown waiting in its window goes on at once.
            shutdownDialog_->accept();
            break;
        case ShutdownLogic::Signal::StartShutdown: QTimer::singleShot(0, this, &FrmMain::AppShutDown); break;
        case ShutdownLogic::Signal::Ignore: break;
    }
}

void FrmMain::AppShutDown() {
    // Asked for inside long work (a signal or the tray's Exit while a purge
    // processes events): the work is told to stop and the shutdown runs
    // once it has returned to the main loop, never under its feet.
    if (shutdown_.Current() != ShutdownLogic::Stage::Unloading && ShutdownMustWait()) {
        if (!shutdownDeferred_)
            LogEvent("Shutdown requested", startingUp_ || stage2Due_ || stage2Running_
                                               ? "It starts when the start-up has come to a step where it can stop"
                                               : "It starts when the running command has ended");
        shutdownDeferred_ = true;
        RequestProgressCancel(true);
        // Nobody may be there to answer after a termination signal or at a
        // scheduled exit: every open window is dropped, and so is one the
        // command opens once its last one has gone.
        if (SessionEnding || quitWithoutAsking_)
            EndModalLevels();
        deferredShutdown_->start();
        return;
    }
    if (shutdownDeferred_) {
        shutdownDeferred_ = false;
        RequestProgressCancel(false);  // the shutdown's own progress (the purge) runs
    }
    MainShutdownSteps steps(*this);
    ShutdownSequence::Run run;
    run.Switches = switches_;
    if (quitWithoutAsking_)
        run.Switches.QuitMode = 0;
    run.SecondInstance = options_.SecondInstance;
    run.OwnsCrashMarker = stage1Entered_;
    ShutdownSequence sequence(shutdown_, options_.Services, *options_.Ini, Control(), *options_.Power, dataFolder_,
                              steps);
    switch (sequence.Shutdown(run)) {
        case ShutdownSequence::Outcome::Ended:
            runEnded_ = true;
            QApplication::exit(exitCode_);
            break;
        case ShutdownSequence::Outcome::ThreadsStuck:
            // A thread still runs and may use its connection: nothing is
            // closed under it.
            threads_.Abandon();
            _exit(2);
        case ShutdownSequence::Outcome::NotStarted: quitWithoutAsking_ = false; break;
        case ShutdownSequence::Outcome::Abandoned:
            quitWithoutAsking_ = false;
            // Asked for during the start and cancelled: the start goes on.
            if (stage2Due_)
                timerStart_->start();
            break;
    }
}

void FrmMain::EndWithoutDisplay() {
    if (runEnded_)
        return;  // everything is closed already
    displayLost_ = true;
    SessionEnding = true;
    LogEvent("Display lost", "Shutting down");
    MainShutdownSteps steps(*this);
    ShutdownSequence::Run run;
    run.Switches = switches_;
    run.SecondInstance = options_.SecondInstance;
    run.OwnsCrashMarker = stage1Entered_;
    ShutdownSequence sequence(shutdown_, options_.Services, *options_.Ini, Control(), *options_.Power, dataFolder_,
                              steps);
    if (sequence.EndWithoutDisplay(run) == ShutdownSequence::Outcome::ThreadsStuck) {
        threads_.Abandon();
        _exit(2);
    }
    // The platform's exit follows, with every thread joined.
}

void FrmMain::QuitWithoutAsking() {
    quitWithoutAsking_ = true;
    AppShutDown();
}

void FrmMain::EndModalLevels() {
    // Open popup menus first (a menu's own loop ends when it closes), one
    // on top of the other at most a few deep.
    for (int i = 0; i < 16; ++i) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        popup->close();
    }
    // Then every modal dialog: each one's loop ends once those above it have
    // returned. The progress window is the long work's, which is told to
    // stop instead.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog != shutdownDialog_ && !qobject_cast<FrmProgress*>(dialog) && dialog->isVisible() &&
            dialog->isModal())
            dialog->reject();
    }
}

bool FrmMain::ShutdownMustWait() const {
    // A progress window means long work on this thread; a nested event loop
    // (a modal window, a context menu) is still in a command's call. The
    // start-up's stages let events through (the splash's repaint) while they
    // hold the database connection and build the views: a shutdown run from
    // there would free them under their feet. Before stage 1 has begun the
    // main loop may not run yet (the splash lets events through while the
    // window is made), and its end would be lost.
    return !startBegun_ || ProgressWindowOpen() || QThread::currentThread()->loopLevel() > 1 || stage1Running_ ||
           stage2Running_;
}

}  // namespace cvp
