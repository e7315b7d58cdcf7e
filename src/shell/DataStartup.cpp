#include "shell/DataStartup.h"
#include "core/db/QueryCalls.h"
#include "settings/BodyStorage.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/FileUtils.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "core/db/DataModule.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "engine/EngineViews.h"
#include "engine/JobModel.h"
#include "nntp/WorkerFailure.h"
#include "schema/PartsTables.h"
#include "schema/UpgradeDriver.h"
#include "services/DatabaseTrouble.h"
#include "services/Folders.h"
#include "services/JobServices.h"
#include "services/ShellServices.h"
#include "settings/CipherKeys.h"
#include "settings/CvpIni.h"
#include "settings/DbSettingsStore.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "shell/CrashHandler.h"
#include "workgroups/HeaderRequests.h"

namespace cvp {

bool CancelParamDialogs::GetMySQLParam(MySqlParamFields&) {
    std::fprintf(stderr, "[Corvane Pro] MySQL connection parameters: Cancel (unattended run)\n");
    return false;
}

bool CancelParamDialogs::GetMSSQLParameters(MsSqlParamFields&) {
    std::fprintf(stderr, "[Corvane Pro] SQL Server connection parameters: Cancel (unattended run)\n");
    return false;
}

void CancelParamDialogs::MySQLHelp(std::int64_t, std::int64_t, std::int64_t) {}

namespace {

// What the services share between start-up and shutdown.
struct DataState {
    DataStartupOptions options;
    DataConnectContext ctx;
    std::map<std::string, std::string> folderGlobals;
    // Since when the queue cannot be counted (GUI thread only).
    std::optional<std::chrono::steady_clock::time_point> countFailingSince;
    // An unattended -autostart: its request made (the jobs an outage left
    // taken up), the user's settings read, the jobs still in error named.
    bool autostartMade = false;
    bool settingsRead = false;
    bool leftInErrorNamed = false;
};

std::map<std::string, std::string> FolderPresets(const std::filesystem::path& dataFolder) {
    Settings s;
    PresetFolders(s, dataFolder);
    return {{"PicFolder", s.PicFolder},         {"AudFolder", s.AudFolder},   {"VidFolder", s.VidFolder},
            {"GenFolder", s.GenFolder},         {"TempFolder", s.TempFolder}, {"BodiesPath", s.BodiesPath},
            {"HeaderPath", s.HeaderPath},       {"UserBatchPath", s.UserBatchPath},
            {"GlobalIonPath", s.GlobalIonPath}};
}

// Runs a database service; an error becomes an Error Log block.
template <typename F>
void Guarded(const char* source, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        LogError("Main", source, "Database error", e.what());
    }
}

bool IsDownloadJob(std::string_view jobType) { return jobType == kJobGetBody || jobType == kJobGetBodyA; }

struct TakenUp {
    int Downloads = 0, Headers = 0;
};

// The download jobs that an earlier run left in error for want of their
// server (it refused the connection, did not answer, lost the session), and
// that the user did not hold: put back as RetryOnStartup puts them. The
// header jobs in error as a -getnewheaders run takes them up (their
// workgroup's, but for the user's hold and a server switched off): they
// fetch after the last header they stored. Every held job released but a
// job in error the user held, in one transaction.
TakenUp TakeUpAfterOutage(Connection& gui) {
    Transaction t(gui);
    std::vector<JobInError> outage;
    std::set<std::int64_t> headerWorkgroups;
    for (JobInError& j : JobsInError(gui)) {
        if (j.JobType == kJobGetHeaders && j.WorkgroupID > 0)
            headerWorkgroups.insert(j.WorkgroupID);
        else if (IsDownloadJob(j.JobType) && (!j.Held || HeldForALaterRun(j.HoldReason)) &&
                 FailedForWantOfServer(j.ErrCondition))
            outage.push_back(std::move(j));
    }
    TakenUp taken;
    taken.Downloads = ResetJobsInError(gui, outage);
    for (const std::int64_t w : headerWorkgroups)
        taken.Headers += TakeUpHeaderJobs(gui, static_cast<int>(w), 0, nullptr);
    ReleaseHeldJobs(gui, true);
    t.Commit();
    return taken;
}

// The download and header jobs still in error once an unattended run has
// taken up what it takes up (a part missing on every server, a refused
// login, one the user held while it was in error, a header job of a server
// switched off): nothing in the run does them. Named in the Error Log by
// their message, and counted, so that the run does not end as if it had
// done them.
void NameJobsLeftInError(Connection& gui) {
    struct Message {
        std::string Subject, Reason;
        int Parts = 0;
        bool HeldByUser = false;
    };
    std::vector<Message> messages;
    std::map<std::string, std::size_t> byHeader;
    bool downloadsOnly = true;
    for (const JobInError& j : JobsInError(gui)) {
        const bool download = IsDownloadJob(j.JobType);
        if (!download && j.JobType != kJobGetHeaders)
            continue;
        downloadsOnly = downloadsOnly && download;
        const std::string key = j.HeaderID.empty() ? "#" + std::to_string(j.QueueID) : j.HeaderID;
        auto [it, added] = byHeader.try_emplace(key, messages.size());
        if (added)
            messages.push_back({std::string(PartDescriptionSubject(j.Description)), j.ErrCondition});
        Message& m = messages[it->second];
        ++m.Parts;
        m.HeldByUser = m.HeldByUser || j.Held;
    }
    if (messages.empty())
        return;
    // The Error Log is read by people: the first messages, and how many more.
    constexpr std::size_t kNamed = 20;
    std::string detail;
    for (std::size_t i = 0; i < messages.size() && i < kNamed; ++i) {
        const Message& m = messages[i];
        detail += (i ? "\n" : "") + m.Subject + " (" + std::to_string(m.Parts) + " job(s): " + m.Reason +
                  (m.HeldByUser ? "; held by the user" : "") + ")";
    }
    if (messages.size() > kNamed)
        detail += "\nand " + std::to_string(messages.size() - kNamed) + " more";
    const std::string what = std::to_string(messages.size()) + (downloadsOnly ? " download(s)" : " job(s)") +
                             " left in error by an earlier run are not tried again";
    LogError("Main", "Auto-Start Queue", what, detail);
    Control().RunFailures += static_cast<int>(messages.size());
    // An unattended run writes its boxes to stderr.
    ShowMessage(what, "Retry them from the queue, or delete them", TaskIcon::Warning);
}

}  // namespace

TaskAnswer UnattendedConnectPrompter::Show(const TaskDialog& d) {
    if (d.id == kSelectEngineDialogId && engineQuestions_-- <= 0)
        return Answer(d, kResultCancel, "Cancel");
    if (d.id == kSecondInstanceDialogId)
        return Answer(d, kSecondInstanceExit, "Exit");
    return inner_.Show(d);
}

TaskAnswer UnattendedConnectPrompter::Answer(const TaskDialog& d, int result, const char* what) {
    std::fprintf(stderr, "[%s] %s: %s (unattended run)\n", d.title.c_str(), d.instruction.c_str(), what);
    TaskAnswer a;
    a.result = result;
    return a;
}

StartupServices MakeDataServices(DataStartupOptions options) {
    auto state = std::make_shared<DataState>();
    state->options = std::move(options);
    ForgetCommandLineRequests();
    StartupServices s;
    DataServices& data = s.Data;

    auto connect = [state] {
        const std::filesystem::path folder = DataFolder();
        IniFile ini(CvpIniPath(folder));
        LoadCipherKeys(ini);  // before Database.ini is read
        Settings early;
        ReadLoginKeys(ini, early);
        DataConnectContext& ctx = state->ctx;
        ctx = DataConnectContext{};
        ctx.dataFolder = folder;
        ctx.secondInstance = state->options.SecondInstance;
        ctx.noMutexWarning = state->options.NoMutexWarning;
        ctx.useInnoDB = state->options.UseInnoDB;
        ctx.unattended = state->options.Unattended;
        SetPartsTablesUseInnoDB(state->options.UseInnoDB);
        ctx.loginCipherKey = LoginCipherKey();
        ctx.passwordCipherKey = PasswordCipherKey();
        ctx.LoginPrompt = early.LoginPrompt;
        ctx.ConfirmOnExit = early.ConfirmOnExit;
        ctx.splash = [](const std::string& t) { SplashStatus(t); };
        ctx.openUrl = [](const std::string& url) { ShellOpen(url); };
        IniFile database(folder / "Database.ini");
        const std::string chosen = database.ReadString("Connect", "Engine", "");
        // A failed pass cleared the engine to ask again: put the choice back
        // where nobody answered (an unattended run, or questions that a
        // termination signal closed).
        const auto keepChoice = [&database, &chosen](bool ok) {
            if (!ok && !chosen.empty() && database.ReadString("Connect", "Engine", "").empty())
                database.WriteString("Connect", "Engine", chosen);
            return ok;
        };
        if (!state->options.Unattended) {
            const bool ok = DataConnect(ctx, *state->options.Engines, *state->options.Dialogs);
            return TerminationSignalled() ? keepChoice(ok) : ok;
        }
        SetPrompter(std::make_shared<UnattendedConnectPrompter>(chosen.empty() ? 1 : 0));
        bool ok = false;
        try {
            ok = DataConnect(ctx, *state->options.Engines, *state->options.Dialogs);
        } catch (...) {
            SetPrompter(std::make_shared<NonInteractivePrompter>());
            throw;
        }
        SetPrompter(std::make_shared<NonInteractivePrompter>());
        return keepChoice(ok);
    };
    data.Connect = [connect] {
        try {
            return connect();
        } catch (const std::exception& e) {
            // An INI file that cannot be written (a full disk, a read-only
            // folder): the start-up ends with the reason instead of aborting.
            ShowMessage("Unable to open the database", e.what(), TaskIcon::Error);
            return false;
        }
    };

    data.CheckReadable = [] {
        Connection* gui = GuiConnection();
        return gui ? CheckReadable(*gui) : 2;
    };

    data.Upgrade = [state] {
        const std::filesystem::path folder = DataFolder();
        state->folderGlobals = FolderPresets(folder);
        UpgradeOptions o;
        o.useInnoDB = state->options.UseInnoDB;
        o.splash = [](const std::string& t) { SplashStatus(t); };
        o.splashProgress = [](const std::string& t) { return SplashProgress(t); };
        o.folderGlobals = &state->folderGlobals;
        o.defaultDownloadFolder = DefaultSaveFolder(state->options.DocumentsFolder).string();
        UseFolderSection(o, CvpIniPath(folder));
        return UpdDatabase(state->options.Engines->GuiDb(), state->ctx.DBVersion, o);
    };

    // Reads and publishes the settings; false when their rows could not be
    // read because the database was out of reach (a lost session, its
    // server restarting). At start-up the windows then take the defaults
    // until the settings are read again (`again`), which publishes only
    // what it read; what the read had to say is told only of settings that
    // are published as the user's.
    auto loadSettings = [state](bool again) -> bool {
        const std::filesystem::path folder = DataFolder();
        IniFile ini(CvpIniPath(folder));
        std::shared_ptr<Settings> values;
        bool firstRun = false;
        bool outOfReach = false;
        std::vector<std::string> said;
        try {
            auto store = ActiveSettingsStore();
            LoadOptions lo;
            lo.Secrets = SettingsSecretCipher();
            lo.ReportError = [&said](const std::string& line) { said.push_back(line); };
            SettingsLoadResult loaded = LoadSettings(*store, lo);
            values = loaded.Values;
            firstRun = loaded.FirstRun;
            if (loaded.ReadFailed) {
                Connection* gui = GuiConnection();
                outOfReach = gui && TroubleOf(*gui) != DbTrouble::None;
            }
        } catch (const std::exception& e) {
            if (!again)
                LogError("Settings", "LoadSettings", "The settings could not be read; defaults are used", e.what());
        }
        if (again && (outOfReach || !values))
            return false;
        if (!outOfReach)
            for (const std::string& line : said)
                LogError("Settings", "LoadSettings", line, "n/a");
        // Settings that could not be read are the defaults, never blanks:
        // blanks would turn every Yes setting off.
        if (!values)
            values = std::make_shared<Settings>(DefaultSettings());
        PresetFolders(*values, folder);
        ReadLoginKeys(ini, *values);
        ReadStartupKeys(ini, *values);
        // A new database: where bodies are kept is asked once.
        if (firstRun) {
            try {
                auto store = ActiveSettingsStore();
                SettleFirstRun(*store, ini, *values, state->options.Unattended);
            } catch (const std::exception& e) {
                LogError("Settings", "BodiesAsFiles", "The body storage could not be stored", e.what());
            }
        }
        // A new data folder (either engine) or a cleared key: the saves get
        // the user's download folder instead of the file-system root. Kept
        // in cvp.ini so the settings dialog shows where files go.
        const std::string saveFolder = DefaultSaveFolder(state->options.DocumentsFolder).string();
        for (std::string_view member : PresetSaveFolders(*values, saveFolder)) {
            try {
                WriteIniSetting(ini, *values, member);
            } catch (const std::exception& e) {
                LogError("Settings", std::string(member), "Could not write the default save folder", e.what());
            }
        }
        PublishSettings(values);
        // The saved default limit is the workers' limit until the user changes it.
        TheBWMeters().BandwidthLimit = InitialBandwidthLimit(*values);
        if (values->RetryOnStartup && !outOfReach)
            if (Connection* gui = GuiConnection())
                Guarded("ResetJobsWithErrors", [gui] { ResetJobsWithErrors(*gui); });
        return !outOfReach;
    };
    // Once the -autostart request of an unattended run and the settings are
    // both done, whichever comes second: without RetryOnStartup (which took
    // every job in error up) the download jobs still in error are named.
    auto nameLeftInError = [state] {
        if (!state->autostartMade || !state->settingsRead || state->leftInErrorNamed)
            return;
        state->leftInErrorNamed = true;
        if (CurrentSettings()->RetryOnStartup)
            return;
        if (Connection* gui = GuiConnection())
            Guarded("Auto-Start Queue", [gui] { NameJobsLeftInError(*gui); });
    };
    s.Settings.Load = [state, loadSettings, nameLeftInError] {
        if (loadSettings(false)) {
            state->settingsRead = true;
            nameLeftInError();
            return;
        }
        // The database is out of reach (its server restarting, say): the
        // windows show the defaults meanwhile, but no job runs on them. The
        // threads start held until the settings are read again, which waits
        // for the database as the command line's requests do; the run waits
        // as for any lost session (an unattended one within its bound).
        ThreadControl& c = Control();
        c.TakePause(PauseHold::Settings);
        auto read = std::make_shared<bool>(false);
        CommandLineRequest(
            "LoadSettings",
            [state, loadSettings, nameLeftInError, read](Connection&) {
                if (!loadSettings(true))
                    throw std::runtime_error("The settings could not be read");
                *read = true;
                state->settingsRead = true;
                nameLeftInError();
                LogEvent("Settings read again", "The database was out of reach when they were first read");
                ThreadControl& control = Control();
                if (control.GivePause(PauseHold::Settings))
                    control.WakeResumed();
            },
            state->options.Unattended, [] { EndRun("The settings could not be read; no job ran"); });
        // Still out of reach: every thread waits for the database, and the
        // maintenance thread watches for it (and ends an unattended run that
        // waited in vain).
        if (!*read)
            if (Connection* gui = GuiConnection())
                ReportDatabaseTrouble(c, *gui, "The settings could not be read");
    };

    s.Queue.ReleaseHeldJobs = [state, nameLeftInError] {
        CommandLineRequest(
            "ReleaseHeldJobs",
            [state, nameLeftInError](Connection& gui) {
                // Unattended, nobody is there to retry what an outage of a
                // news server left in error: the run takes it up. A start
                // with a user keeps RetryOnStartup's rule.
                if (state->options.Unattended) {
                    const TakenUp taken = TakeUpAfterOutage(gui);
                    if (taken.Downloads > 0)
                        LogEvent("Download jobs taken up", std::to_string(taken.Downloads) +
                                                               " job(s) an earlier run left in error for want of their "
                                                               "news server");
                    if (taken.Headers > 0)
                        LogEvent("Header jobs taken up",
                                 std::to_string(taken.Headers) + " job(s) an earlier run left in error or held");
                } else {
                    ReleaseHeldJobs(gui);
                }
                // Released later than start-up: the running threads take them
                // up (the attachment thread its save jobs, passed over held).
                ThreadControl& c = Control();
                c.CacheDirty = true;
                c.ThreadManagerEvent.Set();
                c.QueueEvent.Set();
                c.AutoSaveEvent.Set();
                if (state->options.Unattended) {
                    state->autostartMade = true;
                    nameLeftInError();
                }
            },
            state->options.Unattended);
    };

    s.Headers.AutoGetNewHeaders = [state] {
        CommandLineRequest(
            "AutoGetNewHeaders",
            [unattended = state->options.Unattended](Connection& gui) {
                const TNewHeadersRequest r = AutoGetNewHeaders(gui, CurrentSettings()->HeaderOnlyIsPriority, Now());
                LogEvent("New headers requested", std::to_string(r.Requested) + " subscription(s)");
                // What the request could not do is said, and the run counts it.
                std::string what, detail;
                if (!r.NoServer.empty()) {
                    what = r.NoServer + ": no new headers can be fetched";
                    detail = "Add a news server, or switch one on, and ask again";
                } else if (!r.Blocking.empty()) {
                    what = "No new headers were requested for a workgroup: its header job is held or in error";
                    for (const std::string& job : r.Blocking)
                        detail += (detail.empty() ? "" : "\n") + job;
                }
                if (what.empty())
                    return;
                LogError("Main", "Get new headers", what, detail);
                ++Control().RunFailures;
                // An unattended run writes its boxes to stderr.
                if (unattended)
                    ShowMessage(what, detail, TaskIcon::Warning);
            },
            state->options.Unattended);
    };

    // The queue's count: the active jobs (`waiting` false), or what the
    // wait for idle waits for (`waiting`, with `queueThreadRuns` and
    // `saveThreadRuns`).
    auto countJobs = [state](bool waiting, bool queueThreadRuns,
                             bool saveThreadRuns = false) -> std::optional<long long> {
        Connection* gui = GuiConnection();
        if (!gui)
            return std::nullopt;
        std::string error;
        const std::optional<long long> n =
            waiting ? CountWaitingWork(*gui, queueThreadRuns, saveThreadRuns, &error) : CountActiveJobs(*gui, &error);
        if (n) {
            state->countFailingSince.reset();
            return n;
        }
        // A database out of reach is the whole program's: the threads pause
        // and the maintenance thread waits for it (and ends an unattended
        // run that waited in vain), as when a thread meets it.
        const bool trouble = ReportDatabaseTrouble(Control(), *gui, error);
        if (!state->countFailingSince) {
            state->countFailingSince = std::chrono::steady_clock::now();
            if (!trouble)
                LogError("Main", "CountActiveJobs", "The download queue could not be counted", error);
        }
        return std::nullopt;
    };
    s.Queue.CountActiveJobs = [countJobs] { return countJobs(false, false); };
    s.Queue.CountWaitingJobs = [state, countJobs]() -> std::optional<long long> {
        // A command-line request still to be made brings work.
        if (const int waiting = WaitingCommandLineRequests(); waiting > 0)
            return waiting;
        if (!state->options.QueueThreadsRun)
            return 0;
        ThreadControl& c = Control();
        // Requests the queue thread has taken and not yet committed as jobs
        // (which another session may not see yet) are work in hand, while
        // the thread lives (a thread that died holds nothing).
        if (c.QueueWorkInHand && c.QueueThreadRunning)
            return 1;
        // The requests still to be expanded count while the queue thread
        // runs; once it has stopped (a request that failed for good) nothing
        // in this run expands them or releases the jobs it staged: they
        // wait for the next.
        const bool expanding = c.QueueThreadRunning && c.QueueStatus.Get() != kStatusStopped;
        // The saves in attachqueue count while the attachment thread lives.
        std::optional<long long> n = countJobs(true, expanding, c.AutoSaveThreadRunning.load());
        if (n || !state->options.Unattended || !state->countFailingSince)
            return n;
        // An unattended run that cannot tell whether work is left waits for
        // its database as long as for a lost one, then ends with its jobs
        // kept (the maintenance thread decides while an outage is on).
        const DatabaseWait wait = ReadDatabaseWait(IniFile(CvpIniPath(DataFolder())), true);
        const long long waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - *state->countFailingSince)
                                     .count();
        if (wait.GiveUpMs > 0 && waited >= wait.GiveUpMs && !c.DatabaseOutage && !c.DatabaseGaveUp && !c.ShuttingDown) {
            GiveUpOnDatabase(c, wait.GiveUpMs);
            EndRun("The download queue could not be counted");
        }
        return n;
    };

    s.Servers.CountServers = []() -> std::optional<long long> {
        Connection* gui = GuiConnection();
        if (!gui)
            return std::nullopt;
        try {
            return static_cast<long long>(QueryValue<std::int64_t>(*gui, "select count(*) from servers").value_or(0));
        } catch (const std::exception& e) {
            LogError("Main", "CountServers", "Database error", e.what());
            return std::nullopt;
        }
    };

    s.Queue.HoldQueue = [] {
        if (!CurrentSettings()->PauseQueueOnExit)
            return;
        if (Connection* gui = GuiConnection()) {
            try {
                HoldQueue(*gui);
            } catch (const std::exception&) {
                // The hold is a courtesy for the next start; exiting goes on.
            }
        }
    };

    data.CloseConnections = [state] {
        if (DataModule* dm = ActiveDataModule())
            dm->DisconnectAll();
        state->options.Engines->FreeModule();
    };

    data.LogFile = [](const std::string& text) {
        DataModule* dm = ActiveDataModule();
        if (!dm)
            return;
        LogFileRow(*dm, text, Now());
    };
    data.RefreshConnection = [] { MySQLRefresh(); };
    return s;
}

}  // namespace cvp
