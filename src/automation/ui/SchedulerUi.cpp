/*
 * Connects the task scheduler to the program's window and commands. The scheduler thread does no
 * database work through the callback it gets here: it posts RunScheduledTasks to the GUI thread,
 * which runs the due tasks with the actions built by ProgramSchedulerActions and then refreshes an
 * open scheduler view. The registration hands the same actions to the view, so tasks started there
 * go through the same code.
 */
#include "automation/ui/SchedulerUi.h"

#include "automation/ScheduledCommands.h"
#include <QTreeWidget>

#include "automation/ui/FrmScheduler.h"
#include "core/base/GuiCommand.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "core/db/DataModule.h"
#include "services/CommandNames.h"
#include "services/DatabaseTrouble.h"
#include "services/ShellServices.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"

namespace cvp {

namespace {

// Set when the scheduler thread is made and read by CanRun, which has no access to the thread
// hooks.
bool g_offline = false;

// Does nothing while there is no main window.
void RunMainCommand(const char* name) {
    if (ShellHost* main = ShellHost::Instance())
        main->RunCommand(QString::fromLatin1(name));
}

}  // namespace

SchedulerActions ProgramSchedulerActions() {
    SchedulerActions a;
    // Without a GUI connection the result is 0, the same as a fetch that yields 0.
    a.GetNewHeaders = [](int workgroupID, int priority) {
        Connection* gui = GuiConnection();
        return gui ? ScheduledGetNewHeaders(*gui, workgroupID, priority, Now()) : 0;
    };
    a.StartQueue = [] { RunMainCommand(cmd::StartQueue); };
    a.StopQueue = [] { RunMainCommand(cmd::StopQueue); };
    // Nobody may be there to answer: the exit asks nothing.
    a.ExitProgram = [] {
        if (ShellHost* main = ShellHost::Instance())
            main->QuitWithoutAsking();
    };
    // These three are taken at the moment of the call. As RunScheduledTasks builds the actions
    // anew for each pass, a function lent later is picked up by the next pass.
    a.DeleteWithFilters = ScheduledTaskPlugins().DeleteWithFilters;
    a.PurgeTrash = ScheduledTaskPlugins().PurgeTrash;
    a.RunAutomationRules = ScheduledTaskPlugins().RunAutomationRules;
    a.CanRun = [] {
        const ThreadControl& c = Control();
        return !g_offline && !c.PauseAllThreads.load() && !c.ShuttingDown.load() && !c.TerminateThreads.load();
    };
    a.LogEvent = [](const std::string& e, const std::string& d) { LogEvent(e, d); };
    a.LogError = [](const std::string& m, const std::string& s, const std::string& d, const std::string& e) {
        LogError(m, s, d, e);
    };
    return a;
}

void RunScheduledTasks() {
    // A task's command may turn the event loop (a progress window, the exit's
    // wait); a pass posted meanwhile is left to the next minute.
    static bool running = false;
    Connection* gui = GuiConnection();
    if (!gui || running)
        return;
    running = true;
    // Clears the flag on every way out, an exception included. It is created after the early
    // return above, so a nested call that is turned away leaves the outer pass's flag set.
    struct Done {
        ~Done() { running = false; }
    } done;
    RunGuiCommand(
        "RunScheduledTasks",
        [&] {
            ScheduleRunner runner(*gui, SystemClockNow, ProgramSchedulerActions());
            runner.RunDue();
            // Next and last runs move on with every pass.
            if (FrmScheduler* view = FrmScheduler::Instance())
                view->Reload();
        },
        {}, OwnReport([gui](const std::string& error) {
            // A database out of reach is waited for, as every thread waits
            // for it; what fell due meanwhile runs at a later pass.
            if (!ReportDatabaseTrouble(Control(), *gui, error))
                LogError("Scheduler", "RunScheduledTasks", "The scheduled tasks could not be read", error);
        }));
}

std::unique_ptr<Thread> MakeSchedulerThread(const ThreadHooks& hooks) {
    g_offline = hooks.OfflineMode;
    // Only posts the pass, so the thread does not wait here for the tasks to finish.
    return std::make_unique<TScheduler>(*hooks.control, hooks.OfflineMode, [] { Ui().Post(RunScheduledTasks); });
}

void RegisterSchedulerUi(ShellRegistry& registry) {
    ViewPlugin view;
    view.FormName = QStringLiteral("FrmScheduler");
    view.Create = [](ShellHost&, QWidget* parent) -> QWidget* {
        // The functions themselves are passed, not their results, so the view can ask for the
        // connection and the actions when it needs them.
        return new FrmScheduler(GuiConnection, ProgramSchedulerActions, SystemClockNow, parent);
    };
    // The casts here and below rely on Create above making a FrmScheduler and nothing else.
    view.FocusControl = [](QWidget* v) -> QWidget* { return static_cast<FrmScheduler*>(v)->List(); };
    view.UpdateButtons = [](QWidget* v) { static_cast<FrmScheduler*>(v)->Reload(); };
    registry.AddView(std::move(view));

    CommandPlugin menu;
    menu.Name = QString::fromLatin1(cmd::Scheduler);
    menu.Handler = [] {
        if (ShellHost* main = ShellHost::Instance())
            main->ShowForm(QStringLiteral("FrmScheduler"));
    };
    menu.Menu = QStringLiteral("&Tools");
    menu.Caption = QStringLiteral("&Scheduler");
    menu.Hint = QStringLiteral("Tasks that run at set times");
    registry.AddCommand(std::move(menu));
}

}  // namespace cvp
