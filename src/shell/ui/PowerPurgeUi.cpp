#include "shell/ui/PowerPurgeUi.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <chrono>

#include "core/base/FileUtils.h"
#include "core/base/PauseWait.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "services/CommandNames.h"
#include "services/ListViewState.h"
#include "services/ShellThreads.h"
#include "services/TrashView.h"
#include "services/ui/ShellRegistry.h"
#include "shell/PowerPurgeLaunch.h"
#include "shell/ui/FrmMain.h"

namespace cvp {

namespace {

// Runs the event loop until `done` holds, checking every `tickMs`; `tick`
// runs at each check before the test.
void RunUntil(int tickMs, const std::function<bool()>& done, const std::function<void()>& tick = {}) {
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(tickMs);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (tick)
            tick();
        if (done())
            loop.quit();
    });
    if (done())
        return;
    timer.start();
    loop.exec();
}

}  // namespace

bool PowerPurgeExecute(const PowerPurgeEnv& env) {
    ThreadControl& control = env.Control ? *env.Control : Control();
    if (PowerPurgeRefused(env.DatabaseEngine, env.UseInnoDB)) {
        TaskDialog d;
        d.id = "Main.PowerPurgeInnoDB";
        d.icon = TaskIcon::Information;
        d.instruction = "Cannot execute a PowerPurge...";
        d.content = "PowerPurge is not supported when using MySQL InnoDB tables.";
        Prompts().Show(d);
        return false;
    }
    // Without the bulk purge thread there is nothing to run.
    if (!env.Threads || !env.Threads->HasFactory(ThreadKind::PowerPurge))
        return false;
    const int tick = std::max(env.TickMs, 1);
    // One maintenance at a time.
    std::unique_lock<std::mutex> maintenance(control.MaintenanceLock, std::try_to_lock);
    if (!maintenance.owns_lock()) {
        TaskDialog d;
        d.icon = TaskIcon::Information;
        d.instruction = "Cannot execute a PowerPurge...";
        d.content = kMaintenanceBusyText;
        Prompts().Show(d);
        return false;
    }
    // The pause-threads window when one is plugged in; a failed wait gives
    // its pause back itself.
    if (!PauseForMaintenance(control, tick, env.PauseTimeoutMs))
        return false;

    control.PowerPurgeRunning = true;
    if (env.SetTrashImage)
        env.SetTrashImage(2);
    ThreadHooks hooks;
    hooks.control = &control;
    // The thread's end clears the flag on the GUI thread, as its
    // termination handler; the loop below reads the thread only while the
    // flag is set, so never after it has ended.
    env.Threads->Start(ThreadKind::PowerPurge, hooks, [&control](const ThreadEnd&) {
        Ui().Post([&control] { control.PowerPurgeRunning = false; });
    });
    ShowProgress("Purging database...", "Please wait...", false);
    PurgeProgressClimb climb;
    RunUntil(
        tick, [&] { return !control.PowerPurgeRunning.load(); },
        [&] {
            if (!control.PowerPurgeRunning.load())
                return;
            auto* purge = dynamic_cast<PowerPurgeProgress*>(env.Threads->Get(ThreadKind::PowerPurge));
            const auto step = climb.Tick(
                [purge]() -> std::optional<int> {
                    if (!purge)
                        return std::nullopt;
                    return purge->Percent();
                },
                [purge]() -> std::optional<std::string> {
                    if (!purge)
                        return std::nullopt;
                    return purge->StatusText();
                });
            if (step)
                StepProgress("*", step->Text, step->Percent);
        });
    CloseProgress();
    if (env.SetTrashImage)
        env.SetTrashImage(0);
    ResumeAfterPurge(control);
    return true;
}

bool PowerPurgeFromMain() {
    FrmMain* main = FrmMain::Instance();
    if (!main)
        return false;
    PowerPurgeEnv env;
    env.Threads = &main->Threads();
    env.DatabaseEngine = DatabaseEngine();
    env.UseInnoDB = main->Switches().UseInnoDB;
    // Status panel 1 shows the purge's picture while it runs.
    QPointer<FrmMain> m(main);
    env.SetTrashImage = [m](int image) {
        if (!m)
            return;
        const auto& panels = m->Registry().StatusPanels();
        if (auto it = panels.find(1); it != panels.end() && it->second.ShowImage)
            it->second.ShowImage(m->StatusPanel(1), image);
    };
    if (!PowerPurgeExecute(env))
        return false;
    // The purge removed rows that the open list may still show.
    if (ListView().ListOutOfDate)
        ListView().ListOutOfDate();
    if (TrashOutOfDate())
        TrashOutOfDate()();
    return true;
}

void RegisterPowerPurgeUi(ShellRegistry& registry) {
    auto available = [] {
        FrmMain* main = FrmMain::Instance();
        return main && main->Threads().HasFactory(ThreadKind::PowerPurge) && !Control().PowerPurgeRunning.load();
    };
    auto execute = [] { PowerPurgeFromMain(); };
    CommandPlugin purge;
    purge.Name = QString::fromLatin1(cmd::PowerPurge);
    purge.Handler = execute;
    purge.Enabled = available;
    registry.AddCommand(purge);

    CommandPlugin quick;
    quick.Name = QString::fromLatin1(cmd::QuickPowerPurge);
    quick.Enabled = available;
    quick.Handler = [execute] {
        TaskDialog d;
        d.id = "Main.StartPowerPurge";
        d.icon = TaskIcon::Question;
        d.instruction = "Start PowerPurge?";
        d.content = "Are you sure you want to begin a PowerPurge session?";
        d.commonButtons = kButtonYes | kButtonNo;
        if (Prompts().Show(d).result == kResultYes)
            execute();
    };
    registry.AddCommand(quick);
}

}  // namespace cvp
