// The order of the main window's two start-up stages, with a window that
// records what it is asked to do and services that record their calls.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/DateTime.h"
#include "core/base/Prompter.h"
#include "settings/Settings.h"
#include "services/Folders.h"
#include "shell/MapIni.h"
#include "shell/StartupSequence.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using Log = std::vector<std::string>;

class RecordingWindow final : public StartupWindow {
public:
    explicit RecordingWindow(Log& log) : log_(log) {}
    std::string current;          // the view on show
    std::string afterRestore;     // the view the last view brings up
    std::string afterFirstNode = "FrmServers";
    bool canCheckForUpdates = true;

    void SplashText(const char* text) override { log_.push_back(std::string("splash:") + text); }
    void FreeSplash() override { log_.push_back("free-splash"); }
    void BuildViews() override { log_.push_back("views"); }
    void PrepareTempFolder() override { log_.push_back("temp"); }
    void ApplyStartPriority(int level) override { log_.push_back("priority:" + std::to_string(level)); }
    void StartThread(ThreadKind kind) override { log_.push_back(std::string("thread:") + InfoOf(kind).className); }
    void PlayStartupSound() override { log_.push_back("sound"); }
    void StartupComplete() override { log_.push_back("complete"); }
    void RestoreLastView() override {
        log_.push_back("restore");
        current = afterRestore;
    }
    void SelectFirstNavigatorNode() override {
        log_.push_back("first-node");
        current = afterFirstNode;
    }
    std::string CurrentView() override { return current; }
    void ShowForm(const std::string& formName) override {
        log_.push_back("show:" + formName);
        current = formName;
    }
    void RunCommand(const std::string& name) override { log_.push_back("run:" + name); }
    void Minimize() override { log_.push_back("minimize"); }
    bool CanCheckForUpdates() override { return canCheckForUpdates; }
    void OfferUpdateCheck() override { log_.push_back("offer-update"); }
    void LogEvent(const std::string& event, const std::string& detail) override {
        log_.push_back("event:" + event + (detail.empty() ? "" : " | " + detail));
    }

private:
    Log& log_;
};

// Every service present, each call recorded.
StartupServices RecordingServices(Log& log) {
    StartupServices s;
    s.Data.Connect = [&log] {
        log.push_back("connect");
        return true;
    };
    s.Data.CheckReadable = [&log] {
        log.push_back("readable");
        return 0;
    };
    s.Data.Upgrade = [&log] {
        log.push_back("upgrade");
        return true;
    };
    s.Data.Repair = [&log] { log.push_back("repair"); };
    s.Queue.ReleaseHeldJobs = [&log] { log.push_back("release"); };
    s.Settings.Load = [&log] { log.push_back("settings"); };
    s.Headers.AutoGetNewHeaders = [&log] { log.push_back("headers"); };
    s.Servers.CountServers = [] { return std::optional<long long>(1); };
    return s;
}

class StartupSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        savedSettings = CurrentSettings();
        UseSettings(false);
        ini.values["Updates/LastCheck"] = DateTimeToText(Now());  // no update question by default
    }
    void TearDown() override {
        SetPrompter(nullptr);
        PublishSettings(savedSettings);
    }
    static void UseSettings(bool loadLastView) {
        auto s = std::make_shared<Settings>();
        s->LoadLastView = loadLastView;
        PublishSettings(s);
    }
    Log Names() const {
        Log names;
        for (const TaskDialog& d : prompter->shown)
            names.push_back(d.instruction);
        return names;
    }

    test::TempDir dir;
    Log log;
    test::MapIni ini;
    ThreadControl control;
    std::shared_ptr<ScriptedPrompter> prompter;
    std::shared_ptr<const Settings> savedSettings;
};

TEST_F(StartupSequenceTest, StageOneStopsAtTheFirstStepThatFails) {
    using End = StartupSequence::Stage1End;
    struct Case {
        const char* name;
        std::function<void(StartupServices&)> change;
        std::vector<std::string> args;
        End end;
        Log steps;
        Log messages;
    };
    const Log full{"connect", "readable", "splash:Checking database version...", "upgrade", "splash:Connected...",
                   "views", "free-splash"};
    const Case cases[] = {
        {"no database service", [](StartupServices& s) { s.Data.Upgrade = {}; }, {}, End::Failed, {"free-splash"},
         {"Unable to open the database"}},
        {"connection refused", [](StartupServices& s) { s.Data.Connect = [] { return false; }; }, {}, End::Failed,
         {}, {}},
        {"two reads failed",
         [&](StartupServices& s) {
             s.Data.CheckReadable = [this] {
                 log.push_back("readable");
                 return 2;
             };
         },
         {},
         End::DatabaseUnreadable,
         {"connect", "readable", "free-splash"},
         {"Your database is damaged or incomplete...", "Your database is damaged or incomplete..."}},
        {"upgrade failed",
         [&](StartupServices& s) {
             s.Data.Upgrade = [this] {
                 log.push_back("upgrade");
                 return false;
             };
         },
         {},
         End::Failed,
         {"connect", "readable", "splash:Checking database version...", "upgrade"},
         {}},
        {"plain start", [](StartupServices&) {}, {}, End::ViewsBuilt, full, {}},
        {"-autostart", [](StartupServices&) {}, {"-autostart"}, End::ViewsBuilt,
         {"connect", "readable", "splash:Checking database version...", "upgrade", "splash:Connected...", "views",
          "splash:Auto-Start Queue...", "release", "free-splash"},
         {}},
        {"-autostart without a queue", [](StartupServices& s) { s.Queue.ReleaseHeldJobs = {}; }, {"-autostart"},
         End::ViewsBuilt,
         {"connect", "readable", "splash:Checking database version...", "upgrade", "splash:Connected...", "views",
          "splash:Auto-Start Queue...",
          "event:Not available in this build | -autostart: there is no download queue to start", "free-splash"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        prompter->shown.clear();
        StartupServices services = RecordingServices(log);
        c.change(services);
        // A second instance leaves the crash marker alone: it is tested below.
        const StartupLogic logic(ParseCommandLine(c.args), true);
        RecordingWindow window(log);
        control.ShuttingDown = true;  // left over from an earlier stage
        control.TakePause(PauseHold::UserStop);
        control.QueueEvent.Set();
        control.QueueStatus.Set("Busy");
        StartupSequence sequence(logic, services, ini, control, dir.Path(), window);
        EXPECT_EQ(sequence.Stage1(), c.end);
        EXPECT_EQ(log, c.steps);
        EXPECT_EQ(Names(), c.messages);
        EXPECT_FALSE(control.PauseAllThreads);
        // An unreadable database makes stage 2 end the program.
        EXPECT_EQ(control.ShuttingDown.load(), c.end == End::DatabaseUnreadable);
        // The wake events and statuses start afresh only once the views exist.
        EXPECT_EQ(control.QueueEvent.IsSet(), c.end != End::ViewsBuilt);
        EXPECT_EQ(control.QueueStatus.Get().empty(), c.end == End::ViewsBuilt);
    }
}

TEST_F(StartupSequenceTest, TheCrashMarkerOfAnAbnormalEndOffersTheRepairOnce) {
    struct Case {
        const char* name;
        bool markerLeft;
        bool repairAvailable;
        int answer;  // 100 "&Yes", 101 "&No"
        bool secondInstance;
        bool repaired;
        bool noted;  // the abnormal end goes into the Event Log instead of a question
    };
    const Case cases[] = {
        {"clean last run", false, true, 100, false, false, false},
        {"abnormal end, yes", true, true, 100, false, true, false},
        {"abnormal end, no", true, true, 101, false, false, false},
        {"abnormal end, no repair to offer", true, false, 100, false, false, true},
        {"second instance", true, true, 100, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        prompter->shown.clear();
        prompter->answers = {{c.answer, 0, false}};
        DeleteCrashMarker(dir.Path());
        if (c.markerLeft)
            WriteCrashMarker(dir.Path(), "01.02.2020 10:11:12");
        StartupServices services = RecordingServices(log);
        if (!c.repairAvailable)
            services.Data.Repair = {};
        const StartupLogic logic(ParseCommandLine({}), c.secondInstance);
        RecordingWindow window(log);
        StartupSequence(logic, services, ini, control, dir.Path(), window).Stage1();

        const bool asked = c.markerLeft && c.repairAvailable && !c.secondInstance;
        EXPECT_EQ(prompter->shown.size(), asked ? 1u : 0u);
        if (asked) {
            EXPECT_NE(prompter->shown[0].content.find("On 01.02.2020 10:11:12, you last launched"), std::string::npos);
        }
        EXPECT_EQ(std::count(log.begin(), log.end(), "repair"), c.repaired ? 1 : 0);
        EXPECT_EQ(std::count(log.begin(), log.end(),
                             "event:The last run was terminated abnormally | It was started on 01.02.2020 10:11:12"),
                  c.noted ? 1 : 0);
        // The repair comes before the database is checked and upgraded.
        if (c.repaired) {
            EXPECT_LT(std::find(log.begin(), log.end(), "repair"), std::find(log.begin(), log.end(), "readable"));
        }
        // This run leaves its own marker; a second instance leaves the first one's.
        const auto marker = ReadCrashMarker(dir.Path());
        ASSERT_EQ(marker.has_value(), c.markerLeft || !c.secondInstance);
        EXPECT_EQ(*marker == "01.02.2020 10:11:12", c.secondInstance);
    }
}

TEST_F(StartupSequenceTest, StageTwoSetsThePriorityBeforeAnyThreadAndStartsThemInOrder) {
    ini.values["System/Priority"] = "4";
    StartupServices services = RecordingServices(log);
    const StartupLogic logic(ParseCommandLine({}), false);
    RecordingWindow window(log);
    control.TakePause(PauseHold::Maintenance);
    control.TerminateThreads = true;
    std::string nzb;
    ASSERT_TRUE(StartupSequence(logic, services, ini, control, dir.Path(), window).Stage2(nzb));
    const Log expected{"settings",
                       "temp",
                       "priority:4",
                       "thread:TDelete",
                       "thread:TThreadManager",
                       "thread:TQueue",
                       "thread:THeaderParser",
                       "thread:TAutoSaveThread",
                       "sound",
                       "thread:TDBMaint",
                       "thread:TCleanup",
                       "thread:TBWUpdate",
                       "thread:TScheduler",
                       "complete",
                       "event:Corvane Pro started | Data folder: " + dir.Path().string(),
                       "first-node"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(control.PauseAllThreads);
    EXPECT_FALSE(control.TerminateThreads);

    // Settings that are not there: the defaults, and the log says so.
    log.clear();
    services.Settings.Load = {};
    ini.values["System/Priority"] = "high";
    ASSERT_TRUE(StartupSequence(logic, services, ini, control, dir.Path(), window).Stage2(nzb));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "event:Not available in this build | Settings: the defaults are used");
    EXPECT_EQ(log[2], "priority:2");

    // Stage 1 found the database unreadable: nothing starts.
    log.clear();
    control.ShuttingDown = true;
    EXPECT_FALSE(StartupSequence(logic, services, ini, control, dir.Path(), window).Stage2(nzb));
    EXPECT_EQ(log, Log{});
}

TEST_F(StartupSequenceTest, TheFirstViewAndWhatFollowsIt) {
    test::WriteFile(dir / "a.nzb", "<nzb/>");
    const std::string present = (dir / "a.nzb").string();
    const std::string missing = (dir / "gone.nzb").string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string nzb;
        bool loadLastView = false;
        std::string afterRestore = "FrmQueue";
        std::optional<long long> servers = 1;
        bool updateDue = false;
        bool canCheck = true;
        bool headersService = true;
        Log steps;  // after "Corvane Pro started"
    };
    const Case cases[] = {
        {"plain", {}, "", false, "", 1, false, true, true, {"first-node"}},
        {"last view", {}, "", true, "FrmQueue", 1, false, true, true, {"restore"}},
        {"last view gone", {}, "", true, "", 1, false, true, true, {"restore", "show:FrmServers"}},
        {"NZB file", {}, present, false, "", 1, false, true, true, {"show:FrmQueue"}},
        {"NZB file missing",
         {},
         missing,
         false,
         "",
         1,
         false,
         true,
         true,
         {"event:NZB file not found | " + missing, "first-node"}},
        {"-getnewheaders", {"-getnewheaders"}, "", false, "", 1, false, true, true, {"first-node", "headers"}},
        {"-getnewheaders without requests",
         {"-getnewheaders"},
         "",
         false,
         "",
         1,
         false,
         true,
         false,
         {"first-node", "event:Not available in this build | -getnewheaders: there are no header requests"}},
        {"-minimize", {"-minimize"}, "", false, "", 1, false, true, true, {"first-node", "minimize"}},
        {"no server yet", {}, "", false, "", 0, false, true, true, {"first-node", "show:FrmServers", "run:mNewServer1"}},
        {"server count failed", {}, "", false, "", std::nullopt, false, true, true, {"first-node"}},
        {"update check due", {}, "", false, "", 1, true, true, true, {"first-node", "offer-update"}},
        {"update check due, none to offer", {}, "", false, "", 1, true, false, true, {"first-node"}},
        {"unattended", {"-autoquitwhenidle"}, "", false, "", 0, true, true, true, {"show:FrmQueue"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        prompter->shown.clear();
        UseSettings(c.loadLastView);
        ini.values["Updates/LastCheck"] = c.updateDue ? "0" : DateTimeToText(Now());
        StartupServices services = RecordingServices(log);
        services.Servers.CountServers = [n = c.servers] { return n; };
        if (!c.headersService)
            services.Headers.AutoGetNewHeaders = {};
        const StartupLogic logic(ParseCommandLine(c.args), false);
        RecordingWindow window(log);
        window.afterRestore = c.afterRestore;
        window.canCheckForUpdates = c.canCheck;
        std::string nzb = c.nzb;
        ASSERT_TRUE(StartupSequence(logic, services, ini, control, dir.Path(), window).Stage2(nzb));
        const auto started = std::find_if(log.begin(), log.end(), [](const std::string& s) {
            return s.rfind("event:Corvane Pro started", 0) == 0;
        });
        ASSERT_NE(started, log.end());
        EXPECT_EQ(Log(started + 1, log.end()), c.steps);
        // A path that names no file is dropped, and the user is told once.
        EXPECT_EQ(nzb, c.nzb == missing ? "" : c.nzb);
        EXPECT_EQ(Names(), c.nzb == missing ? Log{"NZB file not found"} : Log{});
    }
}

}  // namespace
}  // namespace cvp
