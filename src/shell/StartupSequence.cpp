#include "shell/StartupSequence.h"

#include "core/base/DatabaseEngine.h"
#include "core/base/DateTime.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "services/CommandNames.h"
#include "services/Folders.h"
#include "services/Logs.h"
#include "settings/Settings.h"

namespace cvp {

namespace {
// The threads that start before the start-up sound and those after it.
constexpr ThreadKind kFirstThreads[] = {ThreadKind::Delete, ThreadKind::ThreadManager, ThreadKind::Queue,
                                        ThreadKind::HeaderParser, ThreadKind::AutoSave};
constexpr ThreadKind kLaterThreads[] = {ThreadKind::DBMaint, ThreadKind::Cleanup, ThreadKind::BWUpdate,
                                        ThreadKind::Scheduler};
}  // namespace

StartupSequence::StartupSequence(const StartupLogic& logic, StartupServices& services, IniStore& ini,
                                 ThreadControl& control, std::filesystem::path dataFolder, StartupWindow& window)
    : logic_(logic), services_(services), ini_(ini), control_(control), dataFolder_(std::move(dataFolder)),
      window_(window) {}

void StartupSequence::NotAvailable(const std::string& what) { window_.LogEvent("Not available in this build", what); }

StartupSequence::Stage1End StartupSequence::Stage1() {
    ThreadControl& c = control_;
    c.ShuttingDown = false;
    c.IdleConfirmed = false;
    c.ClearAllPauses();
    c.TerminateThreads = false;

    DataServices& data = services_.Data;
    if (!data.Ready()) {
        window_.FreeSplash();
        ShowMessage("Unable to open the database", "This build of Corvane Pro has no database service.",
                    TaskIcon::Error);
        return Stage1End::Failed;
    }
    if (!data.Connect())
        return Stage1End::Failed;

    CheckCrashMarker();

    if (const int failed = data.CheckReadable(); failed > 0) {
        window_.FreeSplash();
        // One message per read that failed.
        for (int i = 0; i < failed; ++i) {
            TaskDialog d;
            d.instruction = "Your database is damaged or incomplete...";
            d.content = "Please remove or archive the existing database and Corvane Pro will create a new one.";
            d.icon = TaskIcon::Error;
            Prompts().Show(d);
        }
        c.ShuttingDown = true;
        return Stage1End::DatabaseUnreadable;
    }
    window_.SplashText("Checking database version...");
    if (!data.Upgrade())
        return Stage1End::Failed;
    // The upgrade's long work (an index rebuilt) gave way to it.
    if (window_.EndRequested()) {
        window_.FreeSplash();
        return Stage1End::Stopped;
    }

    window_.SplashText("Connected...");
    window_.BuildViews();
    if (logic_.Switches().AutoStartQueue) {
        window_.SplashText("Auto-Start Queue...");
        if (services_.Queue.ReleaseHeldJobs.Available())
            services_.Queue.ReleaseHeldJobs();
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
    window_.FreeSplash();
    return Stage1End::ViewsBuilt;
}

void StartupSequence::CheckCrashMarker() {
    // A marker left behind: the last run did not end through the orderly shutdown.
    if (!logic_.UsesCrashMarker())
        return;
    if (auto lastStart = ReadCrashMarker(dataFolder_)) {
        DataServices& data = services_.Data;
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
            window_.LogEvent("The last run was terminated abnormally", "It was started on " + *lastStart);
        }
        DeleteCrashMarker(dataFolder_);
    }
    WriteCrashMarker(dataFolder_, DisplayStamp(Now()));
}

bool StartupSequence::Stage2(std::string& startupNzbFile) {
    ThreadControl& c = control_;
    if (c.ShuttingDown) {
        // The database could not be read: end without the shutdown sequence.
        return false;
    }
    ShowProgress("Loading settings...", "Please wait...", false);
    // Logs of earlier runs are kept, up to a number of files.
    PruneOldLogs(dataFolder_, "EventLog", kKeptLogFiles);
    PruneOldLogs(dataFolder_, "ErrorLog", kKeptLogFiles);
    StepProgress("*", "*", 2);

    // The threads start with nothing held but what the settings' read asks
    // for: a database out of reach holds them until the user's settings are
    // read, so that no job runs on the defaults.
    c.ClearAllPauses();
    if (services_.Settings.Load.Available())
        services_.Settings.Load();
    else
        NotAvailable("Settings: the defaults are used");
    window_.RunSettingsLoadedHooks();
    StepProgress("*", "*", 100);

    window_.PrepareTempFolder();
    // Before the threads start, so that they run at the chosen priority.
    window_.ApplyStartPriority(StartupLogic::PriorityLevel(ini_.Read("System", "Priority", "2")));

    c.TerminateThreads = false;
    for (ThreadKind k : kFirstThreads)
        window_.StartThread(k);
    CloseProgress();
    window_.PlayStartupSound();
    for (ThreadKind k : kLaterThreads)
        window_.StartThread(k);

    window_.StartupComplete();
    window_.LogEvent("Corvane Pro started", "Data folder: " + dataFolder_.string());

    CheckStartupNzbFile(startupNzbFile);
    const auto lastCheck = TextToDateTime(ini_.Read("Updates", "LastCheck", "0")).value_or(0);
    ShowFirstView(logic_.PlanFirstView(startupNzbFile, lastCheck, Now()), startupNzbFile);
    return true;
}

void StartupSequence::CheckStartupNzbFile(std::string& startupNzbFile) {
    if (StartupLogic::CheckStartupNzb(startupNzbFile) != StartupLogic::NzbPath::Missing)
        return;
    window_.LogEvent("NZB file not found", startupNzbFile);
    const TaskDialog d = StartupLogic::MissingNzbDialog(startupNzbFile);
    startupNzbFile.clear();
    Prompts().Show(d);
}

void StartupSequence::ShowFirstView(const StartupLogic::FirstView& plan, const std::string& startupNzbFile) {
    const auto settings = CurrentSettings();
    const bool loadLastView = settings && settings->LoadLastView;
    if (plan.View == "FrmServers") {
        // A normal start: the last view, or the navigator's first node.
        if (loadLastView)
            window_.RestoreLastView();
        else
            window_.SelectFirstNavigatorNode();
        if (window_.CurrentView().empty())
            window_.ShowForm("FrmServers");
    } else {
        window_.ShowForm(plan.View);
    }
    window_.RunFirstViewHooks();
    if (plan.GetNewHeaders) {
        if (services_.Headers.AutoGetNewHeaders.Available())
            services_.Headers.AutoGetNewHeaders();
        else
            NotAvailable("-getnewheaders: there are no header requests");
    }
    if (plan.Minimize)
        window_.Minimize();
    // A user without a server is led to add one.
    if (services_.Servers.CountServers.Available() &&
        logic_.NewServerDialogDue(startupNzbFile, loadLastView, services_.Servers.CountServers())) {
        window_.ShowForm("FrmServers");
        window_.RunCommand(cmd::ServerListNew);
    }
    // No question that could never be answered: without an update address
    // the check is not offered.
    if (plan.OfferUpdateCheck && window_.CanCheckForUpdates())
        window_.OfferUpdateCheck();
}

}  // namespace cvp
