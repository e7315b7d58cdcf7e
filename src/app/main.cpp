// The program entry: the single-instance rule, the hand-over of an NZB path
// to a running instance, and the main window.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ProgramOptions.h"
#include "core/base/IniFile.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "core/base/Version.h"
#include "core/ui/InterfaceLook.h"
#include "services/DatabaseTrouble.h"
#include "services/Folders.h"
#include "services/ui/QtUiBridge.h"
#include "services/ui/TaskDialogPrompter.h"
#include "settings/SettingsCatalogue.h"
#include "shell/CommandLine.h"
#include "shell/CrashHandler.h"
#include "shell/SingleInstance.h"
#include "shell/StartupLogic.h"
#include "shell/ui/DisplayLoss.h"
#include "shell/ui/FrmMain.h"
#include "shell/ui/GuardedApplication.h"
#include "shell/ui/HandOverServer.h"
#include "shell/ui/LogindPower.h"

namespace {
// With CVP_TRACE set, the start-up's steps on the error output, each with
// the monotonic clock (ms) that a process which started this one can
// compare with its own.
void Trace(const char* text) {
    if (!std::getenv("CVP_TRACE"))
        return;
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    std::fprintf(stderr, "CVP: %s [%.1f ms]\n", text, static_cast<double>(t.tv_sec) * 1e3 + t.tv_nsec / 1e6);
}

// Traces the main window's first paint.
class FirstPaintTrace final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            Trace("Main window painted");
            watched->removeEventFilter(this);
        }
        return false;
    }
};
}  // namespace

int main(int argc, char** argv) {
    // First of all: a termination signal from here on ends the run in order
    // (the main window reads it once it exists), never abruptly. One that
    // came sooner, while the system loaded the program, ended it as the
    // system does: nothing was done yet.
    const int terminationPipe = cvp::InstallTerminationPipe();
    Trace("Termination signals handled");
    std::vector<std::string> args(argv + 1, argv + argc);

    Trace("Create Session Mutex");
    const cvp::fs::path runtime = cvp::RuntimeFolder();
    cvp::InstanceLock lock;
    bool first = runtime.empty() || lock.Acquire(cvp::LockFilePath(runtime));
    Trace("Starting Application");
    // The data folder this start works on. A start that names its own
    // (-ini:) hands an NZB only to an instance of the same folder; one that
    // names none (the desktop's opener) to whichever runs.
    const std::optional<std::string> iniFolder = cvp::ParseCommandLine(args).IniFolder;
    cvp::fs::path dataFolder =
        cvp::ChooseDataFolder(cvp::ProgramFolder(), std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), iniFolder);
    {
        std::error_code ec;
        if (cvp::fs::path absolute = cvp::fs::absolute(dataFolder, ec); !ec)
            dataFolder = absolute;
    }
    std::string missingNzb;
    std::string undeliveredNzb, undeliveredWhy;
    if (!first) {
        Trace("Corvane is already running!");
        std::string nzb = cvp::FirstNzbParameter(args);
        if (!nzb.empty()) {
            std::error_code ec;
            if (cvp::fs::is_regular_file(nzb, ec)) {
                // Hand the path to the running instance and end; nothing is
                // shown. When that instance ends meanwhile, this start runs in
                // its place with the NZB.
                cvp::fs::path absolute = cvp::fs::absolute(nzb, ec);
                const std::string path = ec ? nzb : absolute.string();
                const cvp::HandOverOutcome handed =
                    cvp::HandOverOrTakeLock(lock, runtime, path,
                                            std::chrono::milliseconds(
                                                cvp::EnvPositiveInt("CVP_TEST_HANDOVER_WAIT_MS", 60000)),
                                            iniFolder ? dataFolder.string() : std::string(), cvp::TerminationSignalled);
                if (handed.What == cvp::HandOverOutcome::Kind::Delivered)
                    return 0;
                if (handed.What == cvp::HandOverOutcome::Kind::LockTaken) {
                    Trace("The running instance has ended");
                    first = true;
                } else {
                    undeliveredNzb = path;
                    undeliveredWhy = handed.Reason;
                }
            } else {
                // The running instance would drop it: tell the user here.
                missingNzb = nzb;
            }
        }
    }

    Trace("Initializing Corvane");
    // "-scaleto:n" scales every window to n pixels per inch instead of 96.
    if (const QString factor = cvp::ScaleFactorFor(cvp::ParseCommandLine(args).ScaleTo); !factor.isEmpty())
        qputenv("QT_SCALE_FACTOR", factor.toUtf8());
    // Exceptions no command caught are reported there, never an abort.
    cvp::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane Pro"));
    QApplication::setApplicationVersion(QString::fromStdString(cvp::ProgramVersion()));
    QApplication::setQuitOnLastWindowClosed(false);
    {
        // The interface font and the hints' look, once for every window.
        const cvp::LookEnvironment look;
        cvp::InstallInterfaceLook(app, QString::fromStdString(cvp::UIFontName(look)), cvp::UIFontSize(look));
    }

    const cvp::CommandLine switches = cvp::ParseCommandLine(args);
    auto bridge = std::make_shared<cvp::QtUiBridge>();
    cvp::SetUiBridge(bridge);
    if (switches.AutoQuitWhenIdle)
        cvp::SetPrompter(std::make_shared<cvp::NonInteractivePrompter>());
    else
        cvp::SetPrompter(std::make_shared<cvp::QtPrompter>());

    // A start that ends before its window tells why; a termination signal
    // meanwhile closes the question (it is written to stderr instead).
    const auto tellAndEnd = [terminationPipe](const cvp::TaskDialog& d) {
        if (cvp::TerminationSignalled())
            cvp::SetPrompter(std::make_shared<cvp::NonInteractivePrompter>());
        std::unique_ptr<QSocketNotifier> ended;
        if (terminationPipe >= 0) {
            ended = std::make_unique<QSocketNotifier>(terminationPipe, QSocketNotifier::Read);
            QObject::connect(ended.get(), &QSocketNotifier::activated, [&ended] {
                ended->setEnabled(false);
                if (QWidget* open = QApplication::activeModalWidget())
                    open->close();
            });
        }
        cvp::Prompts().Show(d);
    };
    if (!missingNzb.empty() || !undeliveredNzb.empty()) {
        tellAndEnd(missingNzb.empty() ? cvp::StartupLogic::UndeliveredNzbDialog(undeliveredNzb, undeliveredWhy)
                                      : cvp::StartupLogic::MissingNzbDialog(missingNzb));
        cvp::SetPrompter(nullptr);
        cvp::SetUiBridge(nullptr);
        return 1;
    }

    // The data folder's own INI files are read key by key from the start: one
    // far larger than any the program writes is refused before anything
    // reads or writes it.
    {
        for (const char* name : {"cvp.ini", "Database.ini"})
            if (const std::string why = cvp::IniFile(dataFolder / name).TooLarge(); !why.empty()) {
                tellAndEnd(cvp::StartupLogic::OversizedIniDialog(why));
                cvp::SetPrompter(nullptr);
                cvp::SetUiBridge(nullptr);
                return 1;
            }
    }

    // The subsystems' threads, data services, views and commands.
    cvp::ShellOptions options = cvp::BuildShellOptions(args, switches, first);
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
    options.TerminationPipeFd = terminationPipe;

    Trace("Creating Main Form");
    int rc = 0;
    {
        cvp::FrmMain window(options);
        // The display's loss ends the process from inside the event loop:
        // the window stops and joins the threads first.
        cvp::CallWhenDisplayLost([&window] { window.EndWithoutDisplay(); });
        std::unique_ptr<cvp::HandOverServer> handOver;
        if (first && !runtime.empty())
            handOver = std::make_unique<cvp::HandOverServer>(
                QString::fromStdString(cvp::HandOverSocketPath(runtime).string()),
                [&window](const std::string& path) { return window.ReceiveNzbPath(path); }, dataFolder);

        // Tests and the documentation take a picture of the started window:
        // a while after its start-up is complete (a busy machine may take
        // longer than the wait to get there), or as it quits, whichever
        // comes first.
        QTimer shotTimer;
        bool shotTaken = false;
        const char* shotEnv = std::getenv("CVP_TEST_SCREENSHOT");
        const QString shotFile = QString::fromLocal8Bit(shotEnv ? shotEnv : "");
        const auto takeShot = [&window, &shotTaken, &shotFile] {
            if (shotTaken)
                return;
            shotTaken = true;
            // The whole screen when there is one (dialogs included).
            QScreen* screen = QGuiApplication::primaryScreen();
            QPixmap shot = QGuiApplication::platformName() == QLatin1String("xcb") && screen ? screen->grabWindow(0)
                                                                                           : window.grab();
            Trace(shot.save(shotFile) ? "Picture of the window saved" : "Picture of the window not saved");
        };
        if (!shotFile.isEmpty()) {
            const int wait = cvp::EnvPositiveInt("CVP_TEST_SCREENSHOT_MS", 1500);
            shotTimer.setInterval(50);
            QObject::connect(&shotTimer, &QTimer::timeout, &window, [&window, &shotTimer, wait, takeShot] {
                if (!window.StartupComplete())
                    return;
                shotTimer.stop();
                QTimer::singleShot(wait, &window, takeShot);
            });
            shotTimer.start();
            QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, takeShot);
        }

        FirstPaintTrace paintTrace;
        if (std::getenv("CVP_TRACE"))
            window.installEventFilter(&paintTrace);
        Trace("Running...");
        if (switches.StartMinimized)
            window.showMinimized();
        else
            window.show();
        rc = app.exec();
        cvp::CallWhenDisplayLost(nullptr);
        // Nothing posted runs any more: threads must not wait for it.
        bridge->MarkLoopEnded();
        if (rc == 0)
            rc = window.ExitCode();
        // A script tells an unattended run that left work undone from one
        // that saved everything it was given, and one that ended without
        // its database (its jobs wait for the next run) from both: a request
        // of its command line still waiting for the database (a signal came
        // meanwhile) was not made either.
        const cvp::ThreadControl& control = cvp::Control();
        if (rc == 0 && switches.AutoQuitWhenIdle &&
            (control.DatabaseLossLeftWork() || cvp::WaitingCommandLineRequests() > 0))
            rc = cvp::kExitDatabaseLost;
        if (rc == 0 && switches.AutoQuitWhenIdle && control.RunFailures.load() > 0)
            rc = cvp::kExitRunFailures;
    }
    cvp::SetPrompter(nullptr);
    cvp::SetUiBridge(nullptr);
    return rc;
}
