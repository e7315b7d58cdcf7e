#include "shell/ui/FrmMain.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "core/base/DatabaseEngine.h"
#include "core/base/DateTime.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "shell/CrashHandler.h"
#include "shell/Folders.h"
#include "shell/ShellServices.h"
#include "shell/ui/FrmErrorLog.h"
#include "shell/ui/FrmProgress.h"
#include "shell/ui/FrmSplash.h"
#include "shell/ui/FrmShutDown.h"

namespace cvp {

namespace {
FrmMain* g_instance = nullptr;

// Old log files kept in the data folder, per kind.
constexpr std::size_t kKeptLogFiles = 20;

struct ViewDef {
    const char* name;
    const char* caption;
};
const ViewDef kViews[] = {
    {"FrmQueue", "Queue"},       {"FrmServers", "Servers"},   {"FrmWorkgroups", "Workgroups"},
    {"FrmMessages", "Messages"}, {"FrmErrorLog", "Error Log"}, {"FrmNotices", "Notifications"},
    {"FrmDownloadedFiles", "Downloaded Files"}, {"FrmTrash", "Trash"},
};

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

    auto* fileMenu = menuBar()->addMenu(tr("&File"));
    QAction* exit = fileMenu->addAction(tr("E&xit"));
    exit->setObjectName(QStringLiteral("mnuExit"));
    connect(exit, &QAction::triggered, this, &FrmMain::AppShutDown);
    auto* viewMenu = menuBar()->addMenu(tr("&View"));
    for (const ViewDef& v : kViews)
        viewMenu->addAction(tr(v.caption), this, [this, name = QString::fromLatin1(v.name)] {
            ShowForm(name);
            // Viewing the Error Log marks its errors as seen.
            if (name == QLatin1String("FrmErrorLog"))
                logs_->ErrorsSeen = true;
        });

    auto* first = new QLabel;
    first->setMinimumWidth(250);
    statusBar()->addWidget(first);
    statusTrash_ = new QLabel;
    statusTrash_->setToolTip(tr("Trash"));
    statusBar()->addWidget(statusTrash_, 1);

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
    if (unloading_) {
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
    unloading_ = true;
    QApplication::exit(exitCode);
}

// ---- start-up stage 1 ----

void FrmMain::FormShow() {
    if (!startingUp_)
        return;
    ThreadControl& c = Control();
    c.ShuttingDown = false;
    c.PauseAllThreads = false;
    c.TerminateThreads = false;
    tempFolder_ = Q(options_.Ini->Read("Folders", "TempFolder", (dataFolder_ / "Temp").string())).toStdString();

    if (!options_.Services.DataConnect()) {
        EndStartup(1);
        return;
    }

    // Crash marker: the last run did not end through the orderly shutdown.
    if (!options_.SecondInstance) {
        if (auto lastStart = ReadCrashMarker(dataFolder_)) {
            if (DatabaseEngine() != Engine::MSSQL) {
                TaskDialog d;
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
                    options_.Services.RepairDatabase();
            }
            DeleteCrashMarker(dataFolder_);
        }
        WriteCrashMarker(dataFolder_, DisplayStamp(Now()));
    }

    if (const int failed = options_.Services.CheckReadable(); failed > 0) {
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
    if (!options_.Services.UpdDatabase()) {
        EndStartup(1);
        return;
    }

    SplashText("Connected...");
    CreateViews();
    if (switches_.AutoStartQueue) {
        SplashText("Auto-Start Queue...");
        options_.Services.ReleaseHeldJobs();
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

void FrmMain::CreateViews() {
    setDockNestingEnabled(true);
    QDockWidget* firstDock = nullptr;
    for (const ViewDef& v : kViews) {
        const QString name = QString::fromLatin1(v.name);
        if (name == QLatin1String("FrmServers"))
            SplashText("Loading Servers...");
        else if (name == QLatin1String("FrmWorkgroups"))
            SplashText("Loading Workgroups...");
        else if (name == QLatin1String("FrmMessages"))
            SplashText("Creating views...");
        auto* dock = new QDockWidget(tr(v.caption), this);
        dock->setObjectName(name + QStringLiteral("Dock"));
        dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
        QWidget* content = nullptr;
        if (name == QLatin1String("FrmErrorLog")) {
            frmErrorLog_ = new FrmErrorLog(*logs_, dock);
            content = frmErrorLog_;
        } else if (name == QLatin1String("FrmNotices")) {
            frmNotices_ = new FrmNotices(*logs_, *options_.Ini, dock);
            content = frmNotices_;
        } else {
            // Filled by the subsystem that owns the view.
            content = new QWidget(dock);
            content->setObjectName(name);
        }
        dock->setWidget(content);
        addDockWidget(Qt::RightDockWidgetArea, dock);
        if (firstDock)
            tabifyDockWidget(firstDock, dock);
        else
            firstDock = dock;
        views_[name] = dock;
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

QDockWidget* FrmMain::View(const QString& formName) const {
    auto it = views_.find(formName);
    return it == views_.end() ? nullptr : it->second;
}

QWidget* FrmMain::ViewWidget(const QString& formName) const {
    QDockWidget* d = View(formName);
    return d ? d->widget() : nullptr;
}

void FrmMain::ShowForm(const QString& formName) {
    if (QDockWidget* d = View(formName)) {
        d->show();
        d->raise();
    }
}

// ---- start-up stage 2 ----

void FrmMain::StartThread(ThreadKind kind) {
    QPointer<FrmMain> self(this);
    threads_.Start(kind, hooks_, [self](ThreadKind k, const std::string& error) {
        Ui().Post([self, k, error] {
            if (self)
                self->OnThreadEnd(k, error);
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

    options_.Services.LoadSettings();
    StepProgress("*", "*", 100);

    try {
        tempFiles_ = std::make_shared<TempFiles>(tempFolder_);
        SetProgramTempFiles(tempFiles_);
    } catch (const std::exception& e) {
        LogError("Startup", tempFolder_.string(), "Could not create the temporary folder", e.what());
    }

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

    c.PauseAllThreads = false;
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

    startupComplete_ = true;
    LogEvent("Corvane Pro started", "Data folder: " + dataFolder_.string());

    if (switches_.AutoQuitWhenIdle) {
        ShowForm(QStringLiteral("FrmQueue"));
        // The unattended run also fetches new headers when asked to.
        if (switches_.GetNewHeadersAtStart)
            options_.Services.AutoGetNewHeaders();
        if (switches_.StartMinimized)
            showMinimized();
    } else {
        ShowForm(StartupNZBFile.empty() ? QStringLiteral("FrmServers") : QStringLiteral("FrmQueue"));
        if (switches_.GetNewHeadersAtStart)
            options_.Services.AutoGetNewHeaders();
        if (switches_.StartMinimized && StartupNZBFile.empty())
            showMinimized();
        OfferUpdateCheck();
    }
}

void FrmMain::OfferUpdateCheck() {
    auto last = TextToDateTime(options_.Ini->Read("Updates", "LastCheck", "0")).value_or(0);
    if (last != 0 && Now() - 14 <= last)
        return;
    TaskDialog d;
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

void FrmMain::OnThreadEnd(ThreadKind kind, const std::string& error) {
    TerminationContext ctx;
    ctx.OfflineMode = switches_.OfflineMode;
    ctx.ParserDisabled = switches_.ParserDisabled;
    ctx.Error = error;
    if (auto report = HandleTermination(kind, Control(), ctx))
        LogError(report->Module, report->Source, report->Description, report->ErrorText);
    // A manager that has stopped will never report ready: count it as ready.
    if (kind == ThreadKind::ThreadManager && switches_.AutoQuitWhenIdle)
        OnQuitReady(kind);
}

void FrmMain::OnQuitReady(ThreadKind kind) {
    if (!switches_.AutoQuitWhenIdle)
        return;
    bool fire = kind == ThreadKind::ThreadManager ? readiness_.ReportManagerReady() : readiness_.ReportQueueReady();
    if (fire && !inShutDown_)
        timerQuit_->start();
}

// ---- logs ----

void FrmMain::LogError(const std::string& module, const std::string& source, const std::string& description,
                       const std::string& errorText) {
    logs_->LogError(module, source, description, errorText);
}

void FrmMain::LogEvent(const std::string& event, const std::string& detail) { logs_->LogEvent(event, detail); }

void FrmMain::LogFile(const std::string& text) {
    options_.Services.RefreshConnection();
    if (switches_.LoggingEnabled)
        options_.Services.LogFile(text);
}

void FrmMain::PlayEVSound(const std::string& waveFile) { logs_->PlayEVSound(waveFile); }

void FrmMain::UpdateStatusDelete(const std::string& text) { statusTrash_->setText(Q(text)); }

// ---- shutdown ----

void FrmMain::OnTerminationSignal() {
    char buf[16];
    while (read(options_.TerminationPipeFd, buf, sizeof buf) > 0) {
    }
    // Once the threads are being stopped, the shutdown is already under way.
    if (unloading_)
        return;
    SessionEnding = true;
    LogEvent("Termination signal received", "Shutting down");
    // A shutdown wait in progress goes on at once; other questions are dropped.
    if (shutdownDialog_) {
        shutdownDialog_->accept();
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->reject();
    if (!inShutDown_)
        QTimer::singleShot(0, this, &FrmMain::AppShutDown);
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
    // One shutdown at a time: a second request while its dialogs are open
    // (the quit timer, a signal) is ignored.
    if (inShutDown_ || unloading_)
        return;
    inShutDown_ = true;
    timerQuit_->stop();
    ThreadControl& c = Control();

    exitShutdownWindows_ = false;
    exitPowerAction_ = 0;
    exitCommand_.clear();
    exitCommandParams_.clear();
    bool waitForIdle = false;
    bool ask = options_.Ini->Read("Shutdown", "ConfirmOnExit", "1") == "1";
    if (switches_.AutoQuitWhenIdle || SessionEnding)
        ask = false;
    if (!ask && !c.PauseAllThreads && !SessionEnding) {
        auto active = options_.Services.CountActiveJobs();
        if (active && *active > 0)
            ask = true;
    }
    // A session that ends gives no time for questions.
    if (ask && switches_.QuitMode < 0 && !SessionEnding) {
        FrmExitOptions dialog(*options_.Ini, PurgeOnExit, this);
        shutdownDialog_ = &dialog;
        int r = dialog.exec();
        shutdownDialog_ = nullptr;
        if (r != QDialog::Accepted && !SessionEnding) {
            inShutDown_ = false;
            return;
        }
        waitForIdle = dialog.ExitOptionIndex() > 0;
        if (dialog.ShutdownIndex() > 0) {
            exitShutdownWindows_ = true;
            exitPowerAction_ = dialog.ShutdownIndex() - 1;
        }
        if (dialog.chkExecOnExit->isChecked()) {
            exitCommand_ = dialog.edtAppPath->text().trimmed().toStdString();
            exitCommandParams_ = dialog.edtParams->text().trimmed().toStdString();
        }
    } else {
        waitForIdle = switches_.QuitMode == 1;
    }

    EmptyTempFolder();

    if (waitForIdle && !SessionEnding) {
        FrmQuitWhenIdle::Sources sources;
        sources.CountWaitingJobs = options_.Services.CountWaitingJobs;
        sources.HeaderParserStatus = options_.Services.HeaderParserStatus;
        sources.AutoSaveStatus = options_.Services.AutoSaveStatus;
        sources.CleanupCycles = options_.Services.CleanupCycles;
        FrmQuitWhenIdle dialog(sources, [] { return Now(); }, options_.QuitWhenIdlePollMs, this);
        shutdownDialog_ = &dialog;
        int r = dialog.exec();
        shutdownDialog_ = nullptr;
        if (r != QDialog::Accepted && !SessionEnding) {
            inShutDown_ = false;
            // In auto-quit mode the quit timer may try again later.
            return;
        }
    }

    // The purge runs while its thread may still run: ShuttingDown would stop it.
    if (PurgeOnExit && !SessionEnding && options_.Services.PurgePending())
        options_.Services.RunPurge();

    c.ShuttingDown = true;
    timerStart_->stop();
    LogEvent("Shutting down", SessionEnding ? "Session ending" : "Exit requested");
    options_.Services.HoldQueue();
    AppUnload();
}

void FrmMain::AppUnload() {
    ThreadControl& c = Control();
    if (!options_.SecondInstance)
        DeleteCrashMarker(dataFolder_);
    c.TerminateThreads = true;
    for (Event* e : {&c.ThreadManagerEvent, &c.QueueEvent, &c.DeleteEvent, &c.HeaderParserEvent, &c.CleanupEvent,
                     &c.ResumeEvent, &c.DBMaintEvent, &c.AutoSaveEvent})
        e->Set();
    threads_.TerminateAll();
    unloading_ = true;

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
    options_.Services.CloseConnections();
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
    if (SessionEnding)
        return;
    if (exitShutdownWindows_) {
        std::string error;
        switch (exitPowerAction_) {
            case 0:
                if (!options_.Power->PowerOff(error))
                    ShowMessage("Power off failed", error, TaskIcon::Warning);
                break;
            case 1:
                if (!options_.Power->CanSuspend() || !options_.Power->Suspend())
                    ShowMessage("Sleep mode not supported on this system.", "", TaskIcon::Warning);
                break;
            case 2:
                if (!options_.Power->CanHibernate() || !options_.Power->Hibernate())
                    ShowMessage("System hibernate not supported on this system.", "", TaskIcon::Warning);
                break;
            default: break;
        }
        return;
    }
    if (!exitCommand_.empty()) {
        std::string error;
        if (!LaunchExitCommand(exitCommand_, exitCommandParams_, error))
            ShowMessage("Could not execute OnExit command...", error, TaskIcon::Error);
    }
}

}  // namespace cvp
