#include "shell/ui/MainWindowSteps.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <thread>

#include "core/base/DateTime.h"
#include "core/base/GuiCommand.h"
#include "core/base/UiBridge.h"
#include "services/Folders.h"
#include "services/ShellServices.h"
#include "shell/ui/FrmMain.h"
#include "shell/ui/FrmShutDown.h"
#include "shell/ui/FrmSplash.h"

namespace cvp {

// ---- start-up ----

void MainStartupSteps::SplashText(const char* text) { main_.SplashText(text); }
void MainStartupSteps::FreeSplash() { main_.FreeSplash(); }

void MainStartupSteps::BuildViews() {
    main_.LoadNavBar();
    main_.CreateViews();
    main_.RunStartupHooks();
}

void MainStartupSteps::PrepareTempFolder() {
    RunGuiCommand(
        main_.tempFolder_.string(),
        [this] {
            main_.tempFiles_ = std::make_shared<TempFiles>(main_.tempFolder_);
            SetProgramTempFiles(main_.tempFiles_);
        },
        {}, LogReport("Startup", "Could not create the temporary folder", LogThrough(&main_)));
}

void MainStartupSteps::ApplyStartPriority(int level) {
    main_.systemPriority_ = level;
    main_.ApplyPriority(level, false);
}

void MainStartupSteps::StartThread(ThreadKind kind) {
    QPointer<FrmMain> self(&main_);
    main_.threads_.Start(kind, main_.hooks_, [self](const ThreadEnd& end) {
        Ui().Post([self, end] {
            if (self)
                self->OnThreadEnd(end);
        });
    });
}

void MainStartupSteps::PlayStartupSound() {
    IniStore& ini = *main_.options_.Ini;
    main_.startupSound_ = ini.Read("Sounds", "CVPStartup", "");
    main_.postErrorSound_ = ini.Read("Sounds", "PostError", "");
    main_.logs_->PostErrorSound = main_.postErrorSound_;
    main_.PlayEVSound(main_.startupSound_);
}

void MainStartupSteps::StartupComplete() { main_.startupComplete_ = true; }
void MainStartupSteps::RestoreLastView() { main_.RestoreView(); }

void MainStartupSteps::SelectFirstNavigatorNode() {
    if (main_.tvNavigator->topLevelItemCount() > 0) {
        main_.tvNavigator->setCurrentItem(main_.tvNavigator->topLevelItem(0));
        main_.tvNavigatorAfterSelectionChange();
    }
}

std::string MainStartupSteps::CurrentView() { return main_.CurrentView().toStdString(); }
void MainStartupSteps::ShowForm(const std::string& formName) { main_.ShowForm(QString::fromStdString(formName)); }
void MainStartupSteps::RunCommand(const std::string& name) { main_.RunCommand(QString::fromStdString(name)); }
void MainStartupSteps::Minimize() { main_.showMinimized(); }
bool MainStartupSteps::CanCheckForUpdates() { return static_cast<bool>(main_.options_.CheckForUpdates); }
void MainStartupSteps::OfferUpdateCheck() { main_.OfferUpdateCheck(); }
void MainStartupSteps::LogEvent(const std::string& event, const std::string& detail) { main_.LogEvent(event, detail); }

namespace {
// A hook that fails is reported; the start-up goes on.
void RunHooks(FrmMain& main, const std::vector<std::function<void(ShellHost&)>>& hooks, const char* where) {
    for (const auto& hook : hooks)
        RunGuiCommand(
            where, [&] { hook(main); }, {}, LogReport("Main", "A start-up step failed", LogThrough(&main)));
}
}  // namespace

void MainStartupSteps::RunSettingsLoadedHooks() {
    RunHooks(main_, main_.options_.Registry.SettingsLoadedHooks(), "SettingsLoaded");
}
void MainStartupSteps::RunFirstViewHooks() { RunHooks(main_, main_.options_.Registry.FirstViewHooks(), "FirstView"); }
bool MainStartupSteps::EndRequested() { return main_.EndPending(); }

// ---- shutdown ----

void MainShutdownSteps::StopQuitTimer() { main_.timerQuit_->stop(); }
void MainShutdownSteps::StopStartTimer() { main_.timerStart_->stop(); }

bool MainShutdownSteps::AskExitOptions(ShutdownLogic::Choice& choice) {
    FrmExitOptions dialog(*main_.options_.Ini, main_.PurgeOnExit, main_.options_.Power.get(), &main_);
    main_.shutdownDialog_ = &dialog;
    main_.askingExitOptions_ = true;
    const int r = dialog.exec();
    main_.askingExitOptions_ = false;
    main_.shutdownDialog_ = nullptr;
    choice = ShutdownLogic::FromExitOptions(dialog.ExitOptionIndex(), dialog.ShutdownIndex(),
                                            dialog.chkExecOnExit->isChecked(),
                                            dialog.edtAppPath->text().trimmed().toStdString(),
                                            dialog.edtParams->text().trimmed().toStdString());
    return r == QDialog::Accepted;
}

bool MainShutdownSteps::WaitUntilIdle() {
    const StartupServices& services = main_.options_.Services;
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
    // Unattended (-autoquitwhenidle), nobody reads the window: its polls come
    // every 50 ms, so that the run ends a tenth of a second after its work,
    // and still only after three polls in a row found nothing to do.
    const int pollMs =
        main_.switches_.AutoQuitWhenIdle ? main_.options_.UnattendedIdlePollMs : main_.options_.QuitWhenIdlePollMs;
    FrmQuitWhenIdle dialog(sources, [] { return Now(); }, pollMs, &main_);
    main_.shutdownDialog_ = &dialog;
    // Asked for during the start: the work it waits for needs the threads.
    if (main_.stage2Due_)
        main_.timerStart_->start();
    const int r = dialog.exec();
    main_.shutdownDialog_ = nullptr;
    return r == QDialog::Accepted;
}

void MainShutdownSteps::EmptyTempFolder() {
    if (!main_.tempFiles_)
        return;
    std::vector<fs::path> guarded{main_.dataFolder_, main_.programFolder_, main_.documentsFolder_};
    if (const char* home = std::getenv("HOME"))
        guarded.push_back(fs::path(home) / "Downloads");
    if (TempFolderIsProtected(main_.tempFiles_->Folder(), guarded) ||
        TempFolderIsProtected(main_.tempFolder_, guarded))
        return;
    main_.tempFiles_->RemoveMadeFiles();
}

void MainShutdownSteps::SaveLastView() {
    // Before the start showed the first view, the navigator holds nothing
    // of the user's: the last view stored stays for the next start.
    if (main_.startupComplete_)
        main_.SaveLastView();
}

void MainShutdownSteps::RunShutdownHooks() {
    for (const auto& hook : main_.options_.Registry.ShutdownHooks())
        RunGuiCommand("Shutdown", [&] { hook(main_); }, {}, [] {
            GuiCommandReport r;
            r.tellUser = false;  // exiting goes on
            return r;
        }());
}

void MainShutdownSteps::TerminateThreads() { main_.threads_.TerminateAll(); }

void MainShutdownSteps::WaitForThreads() {
    ThreadSet& threads = main_.threads_;
    if (main_.displayLost_) {
        // No window and no event: the platform ends the process at the loop's
        // next turn. As long as the wait window's countdown would wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(58);
        while (!threads.AllEnded() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return;
    }
    {
        FrmShutDown wait([&threads] { return AnyThreadRunning(Control()) || !threads.AllEnded(); }, &main_);
        if (!threads.AllEnded())
            wait.exec();
        if (wait.ClosedByUser)
            ClearRunningFlags(Control());
    }
    // Let the termination handlers that were posted last run.
    QApplication::processEvents();
}

bool MainShutdownSteps::JoinThreads() { return main_.threads_.JoinEnded(); }
std::string MainShutdownSteps::StillRunning() { return main_.threads_.StillRunning(); }

void MainShutdownSteps::RemoveTempFolder() {
    if (main_.tempFiles_) {
        std::error_code ec;
        fs::remove(main_.tempFiles_->Folder(), ec);  // only when empty
    }
}

bool MainShutdownSteps::WriteExitFiles() { return main_.logs_->WriteExitFiles(); }
bool MainShutdownSteps::SessionEnding() { return main_.SessionEnding; }
bool MainShutdownSteps::PurgeOnExit() { return main_.PurgeOnExit; }
void MainShutdownSteps::LogEvent(const std::string& event, const std::string& detail) { main_.LogEvent(event, detail); }
void MainShutdownSteps::LogError(const std::string& module, const std::string& source, const std::string& description,
                                 const std::string& errorText) {
    main_.LogError(module, source, description, errorText);
}

}  // namespace cvp
