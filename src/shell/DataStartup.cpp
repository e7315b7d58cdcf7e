#include "shell/DataStartup.h"
#include "core/db/QueryCalls.h"
#include "settings/BodyStorage.h"

#include <cstdio>
#include <map>

#include "core/base/FileUtils.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "core/db/DataModule.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "engine/EngineViews.h"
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
    // Command-line requests waiting for the database (GUI thread only).
    int pendingRequests = 0;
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

// A request of the command line (-autostart, -getnewheaders) on the GUI's
// connection. A database out of reach (locked by another program, its
// server gone) is waited for: the request is tried again after a pause that
// grows, and the quit-when-idle wait counts it as work still to come. A
// request that fails for good, or that an unattended run gave up waiting
// for, is reported and counts as a failure of the run. `waited`: the time
// spent waiting so far (-1: the first try).
void CommandLineRequest(std::shared_ptr<DataState> state, std::string source, std::function<void(Connection&)> request,
                        long long pause = 0, long long waited = -1) {
    auto settle = [&] {
        if (waited >= 0)
            --state->pendingRequests;
    };
    Connection* gui = GuiConnection();
    if (!gui) {
        settle();
        return;
    }
    std::string error;
    try {
        // A session lost with its server is opened again first.
        if (gui->EngineKind() != Engine::ADS && !gui->Connected())
            gui->Connect();
        request(*gui);
        settle();
        return;
    } catch (const std::exception& e) {
        error = e.what();
    }
    const DatabaseWait wait = ReadDatabaseWait(IniFile(CvpIniPath(DataFolder())), state->options.Unattended);
    const bool gaveUp = wait.GiveUpMs > 0 && waited >= wait.GiveUpMs;
    if (TroubleOf(*gui) == DbTrouble::None || gaveUp) {
        LogError("Main", source, gaveUp ? "The database did not come back in time" : "Database error", error);
        if (state->options.Unattended)
            ++Control().RunFailures;
        settle();
        return;
    }
    if (waited < 0) {
        ++state->pendingRequests;
        LogEvent(source, "The database is out of reach; the request waits for it (" + error + ")");
        pause = wait.FirstMs;
        waited = 0;
    }
    const long long next = wait.GiveUpMs > 0 ? std::min(pause, std::max(wait.GiveUpMs - waited, 0LL)) : pause;
    Ui().PostAfter(static_cast<int>(next), [state, source, request, pause = wait.Next(pause), waited = waited + next] {
        CommandLineRequest(state, source, request, pause, waited);
    });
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
        SetPartsTablesUseInnoDB(state->options.UseInnoDB);
        ctx.loginCipherKey = LoginCipherKey();
        ctx.passwordCipherKey = PasswordCipherKey();
        ctx.LoginPrompt = early.LoginPrompt;
        ctx.ConfirmOnExit = early.ConfirmOnExit;
        ctx.splash = [](const std::string& t) { SplashStatus(t); };
        ctx.openUrl = [](const std::string& url) { ShellOpen(url); };
        if (!state->options.Unattended)
            return DataConnect(ctx, *state->options.Engines, *state->options.Dialogs);
        IniFile database(folder / "Database.ini");
        const std::string chosen = database.ReadString("Connect", "Engine", "");
        SetPrompter(std::make_shared<UnattendedConnectPrompter>(chosen.empty() ? 1 : 0));
        bool ok = false;
        try {
            ok = DataConnect(ctx, *state->options.Engines, *state->options.Dialogs);
        } catch (...) {
            SetPrompter(std::make_shared<NonInteractivePrompter>());
            throw;
        }
        SetPrompter(std::make_shared<NonInteractivePrompter>());
        // A failed pass cleared the engine to ask again: put the choice back.
        if (!ok && !chosen.empty() && database.ReadString("Connect", "Engine", "").empty())
            database.WriteString("Connect", "Engine", chosen);
        return ok;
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
        o.folderGlobals = &state->folderGlobals;
        o.defaultDownloadFolder = DefaultSaveFolder(state->options.DocumentsFolder).string();
        UseFolderSection(o, CvpIniPath(folder));
        return UpdDatabase(state->options.Engines->GuiDb(), state->ctx.DBVersion, o);
    };

    s.Settings.Load = [state] {
        const std::filesystem::path folder = DataFolder();
        IniFile ini(CvpIniPath(folder));
        std::shared_ptr<Settings> values;
        bool firstRun = false;
        try {
            auto store = ActiveSettingsStore();
            LoadOptions lo;
            lo.Secrets = SettingsSecretCipher();
            lo.ReportError = [](const std::string& line) { LogError("Settings", "LoadSettings", line, "n/a"); };
            SettingsLoadResult loaded = LoadSettings(*store, lo);
            values = loaded.Values;
            firstRun = loaded.FirstRun;
        } catch (const std::exception& e) {
            LogError("Settings", "LoadSettings", "The settings could not be read; defaults are used", e.what());
        }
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
        if (values->RetryOnStartup)
            if (Connection* gui = GuiConnection())
                Guarded("ResetJobsWithErrors", [gui] { ResetJobsWithErrors(*gui); });
    };

    s.Queue.ReleaseHeldJobs = [state] {
        CommandLineRequest(state, "ReleaseHeldJobs", [](Connection& gui) {
            ReleaseHeldJobs(gui);
            // Released later than start-up: the running threads take them up.
            ThreadControl& c = Control();
            c.CacheDirty = true;
            c.ThreadManagerEvent.Set();
            c.QueueEvent.Set();
        });
    };

    s.Headers.AutoGetNewHeaders = [state] {
        CommandLineRequest(state, "AutoGetNewHeaders", [](Connection& gui) {
            const int n = AutoGetNewHeaders(gui, CurrentSettings()->HeaderOnlyIsPriority, Now());
            LogEvent("New headers requested", std::to_string(n) + " subscription(s)");
        });
    };

    s.Queue.CountActiveJobs = []() -> std::optional<long long> {
        Connection* gui = GuiConnection();
        if (!gui)
            return std::nullopt;
        return CountActiveJobs(*gui);
    };
    s.Queue.CountWaitingJobs = [state, count = s.Queue.CountActiveJobs]() -> std::optional<long long> {
        // A command-line request still to be made brings work.
        if (state->pendingRequests > 0)
            return state->pendingRequests;
        if (!state->options.QueueThreadsRun)
            return 0;
        return count();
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
