#pragma once
// The names of the main window's commands: the names its menus list, the
// subsystems register their handlers under (ShellRegistry::AddCommand) and
// windows run (ShellHost::RunCommand). One spelling each, here; the texts
// are the program's own and also name the command in logs and in saved
// toolbar layouts, so they never change. Grouped by who carries them out.

namespace cvp {

// An action that runs a main-window command by name carries the name in
// this property (the start-up check of the tests finds them by it).
inline constexpr const char* kCommandProperty = "command";

namespace cmd {

// The main window itself.
inline constexpr const char* Exit = "mnuExit";
inline constexpr const char* EditCut = "mnuEditCut";
inline constexpr const char* EditCopy = "mnuEditCopy";
inline constexpr const char* EditPaste = "mnuEditPaste";
inline constexpr const char* EditSelectAll = "mnuEditSelectAll";
inline constexpr const char* ShowServers = "mnuShowServers";
inline constexpr const char* ShowWorkgroups = "mnuShowWorkgroups";
inline constexpr const char* ShowMessages = "mnuShowMessages";
inline constexpr const char* ShowQueue = "mnuShowQueue";
inline constexpr const char* ShowErrorLog = "mnuShowErrorLog";
inline constexpr const char* ShowEventLog = "mnuShowNotices";
inline constexpr const char* ShowDownloadedFiles = "mnuShowDownloadedFiles";
inline constexpr const char* ShowTrash = "mnuShowTrash";
inline constexpr const char* ShowAutomation = "mnuShowAutomation";
inline constexpr const char* ShowScheduler = "mnuShowScheduler";
inline constexpr const char* ShowNavigationBar = "mnuShowNavBar";
inline constexpr const char* ClearErrorLog = "mnuClearErrorLog";
inline constexpr const char* ServerGroupList = "mnuServerGroupList";
inline constexpr const char* SetSystemPriority = "mnuSetSystemPriority";
inline constexpr const char* OnlineDocumentation = "mnuCVPManual";
inline constexpr const char* CheckForUpdates = "mnuCheckForUpdates";
inline constexpr const char* About = "mnuAbout";

// The shell's windows beside it.
inline constexpr const char* ShowConnections = "mnuShowConnections";
inline constexpr const char* ConnectionsDetachAttach = "mnuConnDetachAttach";
inline constexpr const char* BandwidthMeter = "mnuBandwidthMeter";
inline constexpr const char* EnableBandwidthLimiter = "mnuEnableBandwidthLimiter";
inline constexpr const char* DisableBandwidthLimiter = "mnuDisableBandwidthLimiter";
inline constexpr const char* PowerPurge = "mnuPowerPurge";
inline constexpr const char* QuickPowerPurge = "mnuPowerPurge2";

// The header parser.
inline constexpr const char* EnableHeaderProcessing = "mnuEnableHeaderProcessing";

// Servers.
inline constexpr const char* NewServer = "mnuNewServer";
inline constexpr const char* ReloadServerList = "mnuReloadServerList";
inline constexpr const char* ServerListNew = "mNewServer1";
inline constexpr const char* ServerListEdit = "mEditServer1";
inline constexpr const char* ServerListDelete = "mDeleteServer1";
inline constexpr const char* ServerListStatus = "mStatus1";
inline constexpr const char* ServerEditCounters = "mnuEditCounters";
inline constexpr const char* ServerDisableEnable = "mnuDisableEnable";
inline constexpr const char* ServerCommunicationLog = "mnuCommunicationLog";
inline constexpr const char* ServerRefreshGroupList = "mnuRefreshGroupList";
inline constexpr const char* ServerPrint = "mnuServerPrint";

// Workgroups, folders and the trash (the workgroup view).
inline constexpr const char* BrowseMessages = "mBrowseMessages1";
inline constexpr const char* WorkgroupMarkRead = "mnuWGMarkRead";
inline constexpr const char* NewsgroupMarkRead = "mnuNGMarkRead";
inline constexpr const char* MarkAllWorkgroupsRead = "mnuWGRootMarkAllRead";
inline constexpr const char* DeleteAllMessages = "mnuDeleteAllMessages";
inline constexpr const char* NewFolder = "mNewFolder1";
inline constexpr const char* RenameFolder = "mRenameFolder1";
inline constexpr const char* RemoveFolder = "mRemoveFolder1";
inline constexpr const char* BrowseDeletedMessages = "BrowseDeletedMessages1";
inline constexpr const char* PurgeDeletedMessages = "PurgeDeletedMessages1";
inline constexpr const char* PurgeTrash = "mnuPurgeTrash";
inline constexpr const char* CancelPurge = "CancelPurge1";
// Selects and opens Imported Messages (after an NZB import).
inline constexpr const char* ShowImportedMessages = "ShowImportedMessages";

// Workgroups and subscriptions (the workgroup editor and header requests).
inline constexpr const char* NewWorkgroup = "mNewWorkgroup1";
inline constexpr const char* EditWorkgroup = "mEditWorkgroup1";
inline constexpr const char* DeleteWorkgroup = "mDeleteWorkgroup1";
inline constexpr const char* GetHeaders = "GetHeaders1";
inline constexpr const char* GetNewHeadersSelected = "mnuGetNewHeadersSelected";
inline constexpr const char* NewHeadersForWorkgroups = "mnuNewHeadersForWorkgroups";
inline constexpr const char* NewHeadersForNewsgroups = "mnuNewHeadersForNewsgroups";
inline constexpr const char* WorkgroupProperties = "Properties1";
inline constexpr const char* ServerGroupAccess = "mnuServerGroupAccess";
inline constexpr const char* ServerConversion = "mnuServerConversion";
inline constexpr const char* AddSubscriptionFromServer = "mnuAddSubscriptionFromServer";

// The queue.
inline constexpr const char* StartQueue = "mnuStartQueue";
inline constexpr const char* StopQueue = "mnuStopQueue";
inline constexpr const char* ConnectionsStartQueue = "mnuConnStartQueue";
inline constexpr const char* ConnectionsPauseQueue = "mnuConnPauseQueue";
inline constexpr const char* ConnectionsStopQueue = "mnuConnStopQueue";
inline constexpr const char* ZoomQueue = "mnuZoomQueue";
inline constexpr const char* ImportNzb = "mnuImportNZB";

// Attachments.
inline constexpr const char* AlwaysLaunch = "mnuAlwaysLaunch";
inline constexpr const char* PostProcessingProfiles = "mnuPPProfiles";

// Messages and their searches.
inline constexpr const char* MyPosts = "mnyMyPosts";
inline constexpr const char* HeaderSearch = "mnuHeaderSearch";
inline constexpr const char* BodySearch = "mnuBodySearch";

// Filters.
inline constexpr const char* KillFilters = "mnuMainKillFilters";

// Posting.
inline constexpr const char* PostToNewsgroup = "mPosttoNewsgroup1";
inline constexpr const char* Profiles = "mnuProfiles";
inline constexpr const char* Outbox = "mnuOutbox";

// Maintenance.
inline constexpr const char* Database = "mnuDatabase";
inline constexpr const char* PowerPurgeSettings = "mnuPowerPurgeSettings";

// Automation.
inline constexpr const char* AutomationRules = "mnuAutomationRules";
inline constexpr const char* Scheduler = "mnuScheduler";

// Backup and the message files.
inline constexpr const char* ExportData = "mnuExportData";
inline constexpr const char* ImportData = "mnuImportData";
inline constexpr const char* AutoWatch = "mnuAutoWatch";
inline constexpr const char* ImportMBox = "mnuImportMBox";

// Appearance.
inline constexpr const char* ShowLayouts = "mnuShowLayouts";
inline constexpr const char* SaveLayout = "mnuSaveLayout";
inline constexpr const char* LoadLayout = "mnuLoadLayout";
inline constexpr const char* DeleteLayout = "mnuDeleteLayout";
inline constexpr const char* HelpLayouts = "mnuHelpLayouts";

// Settings.
inline constexpr const char* Settings = "mnuSettings";

}  // namespace cmd
}  // namespace cvp
