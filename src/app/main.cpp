// The program entry: the single-instance rule, the hand-over of an NZB path
// to a running instance, and the main window.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "attachments/AutoSaveThread.h"
#include "attachments/ui/AttachmentsUi.h"
#include "attachments/ui/FrmDownloadedFiles.h"
#include "core/base/Progress.h"
#include "core/db/DataModule.h"
#include "core/base/Prompter.h"
#include "core/base/UiBridge.h"
#include "engine/BWUpdate.h"
#include "engine/ThreadManager.h"
#include "engine/ui/BandwidthPanel.h"
#include "engine/ui/FrmConnections.h"
#include "messages/ui/RegisterMessagesUi.h"
#include "nntp/ui/HeaderParserUi.h"
#include "messages/commands/ui/RegisterMessageCommandsUi.h"
#include "filters/ui/CreateKillFilter.h"
#include "queue/QueueThread.h"
#include "queue/ui/RegisterQueueUi.h"
#include "schema/ModuleEngines.h"
#include "schema/ui/QtParamDialogs.h"
#include "servers/ui/RegisterServersUi.h"
#include "shell/CommandLine.h"
#include "shell/CrashHandler.h"
#include "shell/DataStartup.h"
#include "shell/Folders.h"
#include "shell/SingleInstance.h"
#include "shell/StartupLogic.h"
#include "shell/ui/FrmBWLimiter.h"
#include "shell/ui/FrmMain.h"
#include "shell/ui/HandOverServer.h"
#include "shell/ui/LogindPower.h"
#include "shell/ui/QtUiBridge.h"
#include "shell/ui/ShellRegistry.h"
#include "shell/ui/TaskDialogPrompter.h"
#include "subscriptions/ui/RegisterSubscriptionsUi.h"
#include "shell/ui/TrayIcon.h"
#include "shell/ui/PowerPurgeUi.h"
#include "shell/ui/ConnectionsWindow.h"
#include "shell/ui/UpdateCheck.h"
#include "workgroups/ui/RegisterWorkgroupsUi.h"

namespace {
void Trace(const char* text) {
    if (std::getenv("CVP_TRACE"))
        std::fprintf(stderr, "CVP: %s\n", text);
}

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    auto n = cvp::ParseInteger(v);
    return n && *n > 0 ? static_cast<int>(*n) : fallback;
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);

    Trace("Create Session Mutex");
    const cvp::fs::path runtime = cvp::RuntimeFolder();
    cvp::InstanceLock lock;
    const bool first = runtime.empty() || lock.Acquire(cvp::LockFilePath(runtime));
    Trace("Starting Application");
    std::string missingNzb;
    if (!first) {
        Trace("Corvane is already running!");
        std::string nzb = cvp::FirstNzbParameter(args);
        if (!nzb.empty()) {
            std::error_code ec;
            if (cvp::fs::is_regular_file(nzb, ec)) {
                // Hand the path to the running instance and end; nothing is shown.
                cvp::fs::path absolute = cvp::fs::absolute(nzb, ec);
                cvp::SendHandOver(cvp::HandOverSocketPath(runtime), ec ? nzb : absolute.string());
                return 0;
            }
            // The running instance would drop it: tell the user here.
            missingNzb = nzb;
        }
    }

    Trace("Initializing Corvane");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane Pro"));
    QApplication::setQuitOnLastWindowClosed(false);

    const cvp::CommandLine switches = cvp::ParseCommandLine(args);
    auto bridge = std::make_shared<cvp::QtUiBridge>();
    cvp::SetUiBridge(bridge);
    if (switches.AutoQuitWhenIdle)
        cvp::SetPrompter(std::make_shared<cvp::NonInteractivePrompter>());
    else
        cvp::SetPrompter(std::make_shared<cvp::QtPrompter>());

    if (!missingNzb.empty()) {
        cvp::Prompts().Show(cvp::StartupLogic::MissingNzbDialog(missingNzb));
        cvp::SetPrompter(nullptr);
        cvp::SetUiBridge(nullptr);
        return 1;
    }

    cvp::ShellOptions options;
    options.Args = args;
    options.SecondInstance = !first;
    // Without a lock the program cannot tell whether another instance runs.
    if (runtime.empty())
        options.EntryReports.push_back({"Main", "Single instance", "No private runtime folder",
                                        "Neither $XDG_RUNTIME_DIR nor a private folder in the temporary folder can be "
                                        "used: a second instance will not be recognised."});
    else if (!lock.Error().empty())
        options.EntryReports.push_back({"Main", "Single instance", "The instance lock cannot be taken",
                                        lock.Error() + ": a second instance will not be recognised."});
    // The power actions of the exit options, where logind offers them.
    options.Power = std::make_shared<cvp::LogindPowerActions>();
    // Each subsystem with windows plugs its views, commands and start-up
    // hooks into options.Registry here, through its registration function.
    options.TerminationPipeFd = cvp::InstallTerminationPipe();
    // Tests shorten the quit-when-idle polls; nobody else sets this.
    options.QuitWhenIdlePollMs = EnvInt("CVP_TEST_IDLE_POLL_MS", 10000);

    // The download queue's thread: requests become jobs on its own connection.
    options.Threads[cvp::ThreadKind::Queue] = [logging = switches.LoggingEnabled](const cvp::ThreadHooks& hooks) {
        return cvp::MakeQueueThread(hooks, logging);
    };

    // The download scheduler and its workers, on the scheduler's connection.
    options.Threads[cvp::ThreadKind::ThreadManager] = [logging = switches.LoggingEnabled](
                                                          const cvp::ThreadHooks& hooks) {
        return cvp::MakeThreadManager(hooks, logging);
    };

    // The data layer: the engines' data modules, the connection dialogs (an
    // unattended run answers them with Cancel), cvp.ini of the data folder.
    cvp::DataStartupOptions data;
    data.Engines = std::make_shared<cvp::ModuleEngines>();
    if (switches.AutoQuitWhenIdle)
        data.Dialogs = std::make_shared<cvp::CancelParamDialogs>();
    else
        data.Dialogs = std::make_shared<cvp::QtParamDialogs>();
    data.SecondInstance = !first;
    data.Unattended = switches.AutoQuitWhenIdle;
    data.NoMutexWarning = switches.NoMutexWarning;
    data.UseInnoDB = switches.UseInnoDB;
    data.DocumentsFolder = cvp::DocumentsFolder(std::getenv("HOME"));
    // Waiting jobs count as work for the quit-when-idle wait once a
    // scheduler runs them (with -offline it runs none).
    data.QueueThreadsRun = options.Threads.count(cvp::ThreadKind::ThreadManager) > 0 && !switches.OfflineMode;
    options.Services = cvp::MakeDataServices(data);
    // The attachment thread on its own connection; the quit-when-idle wait reads its state.
    options.Threads[cvp::ThreadKind::AutoSave] = [logging = switches.LoggingEnabled](const cvp::ThreadHooks& h)
        -> std::unique_ptr<cvp::Thread> {
        cvp::DataModule* dm = cvp::ActiveDataModule();
        if (!dm || !dm->HasRole(cvp::Role::AttachSave))
            return std::make_unique<cvp::PlaceholderThread>(cvp::ThreadKind::AutoSave, h);
        cvp::AutoSaveHooks hooks;
        hooks.LoggingEnabled = logging;
        hooks.DeferAttachProcess = [] { return cvp::Control().DeferAttachProcess.load(); };
        hooks.UpdateDownloadedRow = [](const std::string& id, const std::string& path) {
            if (auto* view = cvp::FrmDownloadedFiles::Instance())
                view->UpdateDownloadedRow(id, path);
        };
        return std::make_unique<cvp::TAutoSaveThread>(dm->Conn(cvp::Role::AttachSave), *h.control, hooks);
    };
    // The transfer display of the status bar.
    options.Threads[cvp::ThreadKind::BWUpdate] = [](const cvp::ThreadHooks& h) { return cvp::MakeBWUpdate(h); };
    options.Services.Attachments.Status = [] {
        return cvp::Control().AutoSaveStatus.Get() == "Active" ? std::string("Active") : std::string("Idle");
    };
    // The subsystems' views and commands for the main window.
    cvp::RegisterServersUi(options.Registry);
    cvp::RegisterMessagesUi(options.Registry);
    cvp::RegisterMessageCommandsUi(options.Registry);
    cvp::RegisterFiltersUi(options.Registry);
    cvp::RegisterAttachmentsUi(options.Registry);
    cvp::RegisterQueueUi(options.Registry);
    cvp::RegisterEngineUi(options.Registry);
    cvp::RegisterWorkgroupsUi(options.Registry);
    cvp::RegisterBandwidthUi(options.Registry);
    // The header parser: spool files to header rows, its status-bar panel.
    options.Threads[cvp::ThreadKind::HeaderParser] = cvp::MakeHeaderParserThread;
    cvp::RegisterHeaderParserUi(options.Registry, options.Services);
    cvp::RegisterSubscriptionsUi(options.Registry);
    cvp::RegisterBandwidthLimiterUi(options.Registry);
    cvp::RegisterTrayUi(options.Registry);
    cvp::RegisterPowerPurgeUi(options.Registry);
    cvp::RegisterConnectionsWindowUi(options.Registry);
    const cvp::fs::path dataFolder = cvp::ChooseDataFolder(cvp::ProgramFolder(), std::getenv("XDG_DATA_HOME"),
                                                           std::getenv("HOME"), switches.IniFolder);
    options.Ini = std::make_shared<cvp::IniFileStore>(dataFolder / "cvp.ini");
    options.CheckForUpdates = [] {
        if (cvp::FrmMain* main = cvp::FrmMain::Instance())
            cvp::CheckForUpdates(main, main->Ini(), QCoreApplication::applicationVersion().toStdString());
    };

    Trace("Creating Main Form");
    int rc = 0;
    {
        cvp::FrmMain window(options);
        std::unique_ptr<cvp::HandOverServer> handOver;
        if (first && !runtime.empty())
            handOver = std::make_unique<cvp::HandOverServer>(
                QString::fromStdString(cvp::HandOverSocketPath(runtime).string()),
                [&window](const std::string& path) { window.ReceiveNzbPath(path); });

        // Tests and the documentation take a picture of the started window.
        if (const char* shot = std::getenv("CVP_TEST_SCREENSHOT"); shot && *shot) {
            QString file = QString::fromLocal8Bit(shot);
            QTimer::singleShot(EnvInt("CVP_TEST_SCREENSHOT_MS", 1500), &window,
                               [&window, file] {
                                   // The whole screen when there is one (dialogs included).
                                   QScreen* screen = QGuiApplication::primaryScreen();
                                   QPixmap shot = QGuiApplication::platformName() == QLatin1String("xcb") && screen
                                                      ? screen->grabWindow(0)
                                                      : window.grab();
                                   shot.save(file);
                               });
        }

        Trace("Running...");
        if (switches.StartMinimized)
            window.showMinimized();
        else
            window.show();
        rc = app.exec();
        // Nothing posted runs any more: threads must not wait for it.
        bridge->MarkLoopEnded();
        if (rc == 0)
            rc = window.ExitCode();
    }
    cvp::SetPrompter(nullptr);
    cvp::SetUiBridge(nullptr);
    return rc;
}
