#include "app/ProgramOptions.h"
#include "appearance/ui/RegisterAppearanceUi.h"
#include "shell/VersionCheck.h"

#include <QCoreApplication>
#include <cstdlib>
#include <memory>

#include "attachments/AutoSaveThread.h"
#include "attachments/ui/AttachmentsUi.h"
#include "automation/ScheduleRunner.h"
#include "automation/ui/AutomationUi.h"
#include "automation/ui/SchedulerUi.h"
#include "backup/ui/RegisterAutoWatchUi.h"
#include "backup/ui/RegisterBackupUi.h"
#include "backup/ui/RegisterMessageExportsUi.h"
#include "core/base/Version.h"
#include "core/db/DMADS.h"
#include "core/db/DataModule.h"
#include "engine/BWUpdate.h"
#include "engine/EngineViews.h"
#include "engine/ThreadManager.h"
#include "engine/ui/BandwidthPanel.h"
#include "engine/ui/FrmConnections.h"
#include "engine/ui/HeaderParserUi.h"
#include "filters/FilterDelete.h"
#include "filters/ui/CreateKillFilter.h"
#include "maintenance/Cleanup.h"
#include "maintenance/DBMaint.h"
#include "maintenance/Delete.h"
#include "maintenance/PowerPurge.h"
#include "maintenance/ui/FrmDatabase.h"
#include "maintenance/ui/FrmEmbeddedMaint.h"
#include "maintenance/ui/FrmPauseThreads.h"
#include "maintenance/ui/FrmTrash.h"
#include "maintenance/ui/PowerPurgeSettings.h"
#include "messages/commands/QueueMessages.h"
#include "messages/commands/ui/RegisterMessageCommandsUi.h"
#include "messages/ui/RegisterMessagesUi.h"
#include "messages/ui/RegisterSearchUi.h"
#include "posting/ui/RegisterPostingUi.h"
#include "queue/QueueThread.h"
#include "queue/ui/FrmImportNzb.h"
#include "queue/ui/RegisterNzbImportUi.h"
#include "queue/ui/RegisterQueueUi.h"
#include "schema/BodyFullText.h"
#include "schema/ModuleEngines.h"
#include "schema/ui/QtParamDialogs.h"
#include "servers/ui/RegisterServersUi.h"
#include "services/Folders.h"
#include "settings/Settings.h"
#include "settings/ui/RegisterSettingsUi.h"
#include "shell/DataStartup.h"
#include "shell/ui/ConnectionsWindow.h"
#include "shell/ui/FrmBWLimiter.h"
#include "shell/ui/FrmMain.h"
#include "shell/ui/PowerPurgeUi.h"
#include "shell/ui/TrayIcon.h"
#include "shell/ui/UpdateCheck.h"
#include "shell/ui/WaveSoundPlayer.h"
#include "workgroups/Purge.h"
#include "workgroups/ui/FrmWorkgroups.h"
#include "workgroups/ui/RegisterSubscriptionsUi.h"
#include "workgroups/ui/RegisterWorkgroupsUi.h"

namespace cvp {

int EnvPositiveInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    auto n = ParseInteger(v);
    return n && *n > 0 ? static_cast<int>(*n) : fallback;
}

ShellOptions BuildShellOptions(const std::vector<std::string>& args, const CommandLine& switches, bool first) {
    ShellOptions options;
    options.Args = args;
    options.SecondInstance = !first;
    // Tests shorten the quit-when-idle polls; nobody else sets this.
    options.QuitWhenIdlePollMs = EnvPositiveInt("CVP_TEST_IDLE_POLL_MS", 10000);
    options.UnattendedIdlePollMs = EnvPositiveInt("CVP_TEST_IDLE_POLL_MS", 50);
    // Tests shorten the embedded database's lock waits as well.
    SetSqliteBusyTimeoutCap(EnvPositiveInt("CVP_TEST_DB_BUSY_MS", 0));
    // And the batches of the start's index rebuild, so that it can be stopped.
    CapBodyRebuildBatch(static_cast<std::size_t>(EnvPositiveInt("CVP_TEST_INDEX_BATCH", 0)));

    // The download queue's thread: requests become jobs on its own connection.
    options.Threads[ThreadKind::Queue] = [logging = switches.LoggingEnabled](const ThreadHooks& hooks) {
        return MakeQueueThread(hooks, logging);
    };

    // The download scheduler and its workers, on the scheduler's connection.
    options.Threads[ThreadKind::ThreadManager] = [logging = switches.LoggingEnabled](const ThreadHooks& hooks) {
        return MakeThreadManager(hooks, logging);
    };

    // The data layer: the engines' data modules, the connection dialogs (an
    // unattended run answers them with Cancel), cvp.ini of the data folder.
    DataStartupOptions data;
    data.Engines = std::make_shared<ModuleEngines>();
    if (switches.AutoQuitWhenIdle)
        data.Dialogs = std::make_shared<CancelParamDialogs>();
    else
        data.Dialogs = std::make_shared<QtParamDialogs>();
    data.SecondInstance = !first;
    data.Unattended = switches.AutoQuitWhenIdle;
    data.NoMutexWarning = switches.NoMutexWarning;
    data.UseInnoDB = switches.UseInnoDB;
    data.DocumentsFolder = DocumentsFolder(std::getenv("HOME"));
    // Waiting jobs count as work for the quit-when-idle wait once a
    // scheduler runs them (with -offline it runs none).
    data.QueueThreadsRun = options.Threads.count(ThreadKind::ThreadManager) > 0 && !switches.OfflineMode;
    options.Services = MakeDataServices(data);
    // The repair offered after an abnormal end: the engine's maintenance window in start-up mode.
    // An unattended run would never start it, so it only notes the abnormal end.
    if (!switches.AutoQuitWhenIdle)
        options.Services.Data.Repair = [] { cvp::RunStartupRepair(cvp::ShellHost::Instance()); };
    // The attachment thread on its own connection; the quit-when-idle wait reads its state.
    options.Threads[ThreadKind::AutoSave] = [logging = switches.LoggingEnabled](const ThreadHooks& h) {
        return MakeAutoSaveThread(h, logging);
    };
    // The maintenance thread: repairs and optimizations on the maintenance connections.
    options.Threads[ThreadKind::DBMaint] = MakeDBMaintThread;
    // The cleanup thread on its own connection; the quit-when-idle wait reads its cycles.
    options.Threads[ThreadKind::Cleanup] = [logging = switches.LoggingEnabled](const ThreadHooks& h) {
        return MakeCleanupThread(h, logging);
    };
    options.Services.Maintenance.CleanupCycles = [] { return CleanupCycles().load(); };
    // The delete thread: approved Trash entries purged on its own connection.
    options.Threads[ThreadKind::Delete] = [logging = switches.LoggingEnabled](const ThreadHooks& h) {
        return MakeDeleteThread(h, logging);
    };
    options.Services.Maintenance.PurgePending = [] {
        DataModule* dm = ActiveDataModule();
        if (!dm || !dm->HasRole(Role::GUI))
            return false;
        return PurgeDataPending(dm->Conn(Role::GUI));
    };
    // The bulk purge thread; purge on exit runs its launch and waits for its end.
    options.Threads[ThreadKind::PowerPurge] = MakePowerPurge;
    options.Services.Maintenance.RunPurge = [] { PowerPurgeFromMain(); };
    // The transfer display of the status bar.
    options.Threads[ThreadKind::BWUpdate] = [](const ThreadHooks& h) { return MakeBWUpdate(h); };
    options.Services.Attachments.Status = [] {
        return Control().AutoSaveStatus.Get() == "Active" ? std::string("Active") : std::string("Idle");
    };
    // The subsystems' views and commands for the main window.
    cvp::RegisterServersUi(options.Registry);
    cvp::RegisterMessagesUi(options.Registry);
    cvp::RegisterSearchUi(options.Registry);
    cvp::RegisterMessageCommandsUi(options.Registry);
    cvp::RegisterFiltersUi(options.Registry);
    cvp::RegisterAppearanceUi(options.Registry);
    cvp::RegisterAttachmentsUi(options.Registry);
    cvp::RegisterQueueUi(options.Registry);
    cvp::RegisterNzbImportUi(options.Registry);
    cvp::NzbWindowHooks().CreatePPSet = cvp::CreatePPSet;
    cvp::RegisterAutoWatchUi(options.Registry);
    cvp::RegisterBackupUi(options.Registry);
    cvp::RegisterMessageExportsUi(options.Registry);
    cvp::RegisterEngineUi(options.Registry);
    cvp::RegisterWorkgroupsUi(options.Registry);
    cvp::RegisterPostingUi(options.Registry, [] { auto* w = cvp::FrmWorkgroups::Instance(); return w ? &w->Core().Tree : nullptr; });
    cvp::RegisterBandwidthUi(options.Registry);
    // The header parser: spool files to header rows, its status-bar panel.
    options.Threads[cvp::ThreadKind::HeaderParser] = cvp::MakeHeaderParserThread;
    cvp::RegisterHeaderParserUi(options.Registry, options.Services);
    cvp::RegisterSubscriptionsUi(options.Registry);
    cvp::RegisterBandwidthLimiterUi(options.Registry);
    cvp::RegisterTrayUi(options.Registry);
    cvp::RegisterPowerPurgeUi(options.Registry);
    cvp::RegisterMaintenanceUi(options.Registry);
    cvp::RegisterStorageUi(options.Registry, data.Dialogs);
    cvp::RegisterTrashUi(options.Registry);
    cvp::RegisterPowerPurgeSettingsUi(options.Registry);
    cvp::RegisterConnectionsWindowUi(options.Registry);
    cvp::RegisterSettingsUi(options.Registry, {data.DocumentsFolder.string() + "/"});
    options.Sounds = std::make_shared<cvp::WaveSoundPlayer>();
    // Scheduled tasks: their view and the thread that runs them when due.
    cvp::RegisterSchedulerUi(options.Registry);
    // Automation rules: their list, editor, the message list's command, the scheduled run.
    cvp::RegisterAutomationUi(options.Registry);
    options.Threads[cvp::ThreadKind::Scheduler] = cvp::MakeSchedulerThread;
    // "Purge Trash": every waiting Trash entry approved for the delete thread.
    cvp::ScheduledTaskPlugins().PurgeTrash = [] {
        cvp::DataModule* dm = cvp::ActiveDataModule();
        if (dm && dm->HasRole(cvp::Role::GUI))
            cvp::ApprovePurge(dm->Conn(cvp::Role::GUI), 0);
    };
    // Tasks run on the GUI thread, so the filters' delete takes its connection.
    cvp::ScheduledTaskPlugins().DeleteWithFilters = [](int workgroupID, std::int64_t filterID) {
        cvp::DataModule* dm = cvp::ActiveDataModule();
        if (!dm || !dm->HasRole(cvp::Role::GUI))
            return;
        cvp::ScheduledDeleteWithFilter(dm->Conn(cvp::Role::GUI), workgroupID, static_cast<int>(filterID),
                                       cvp::CurrentSettings()->PCRECaselessMatch, cvp::Now());
    };
    const fs::path dataFolder =
        ChooseDataFolder(ProgramFolder(), std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), switches.IniFolder);
    options.Ini = std::make_shared<IniFileStore>(dataFolder / "cvp.ini");
    // Without an address a real server answers at, the check is neither
    // offered nor on the menu.
    if (UpdateAddressUsable(options.Ini->Read("Updates", "VersionURL", kDefaultVersionUrl)))
        options.CheckForUpdates = [] {
            if (FrmMain* main = FrmMain::Instance())
                CheckForUpdates(main, main->Ini(), ProgramVersion());
        };
    return options;
}

}  // namespace cvp
