// The shell's start-up services on the data layer, without a database.
#include "shell/DataStartup.h"

#include <gtest/gtest.h>

#include "core/base/DatabaseEngine.h"
#include "core/base/IniFile.h"
#include "core/base/ThreadControl.h"
#include "core/db/DMADS.h"
#include "core/db/Query.h"
#include "schema/DataConnect.h"
#include "services/ShellServices.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace cvp {
namespace {

TEST(DataStartupTest, SettingsThatCannotBeReadAreTheDefaults) {
    test::TempDir dir;
    SetDataFolder(dir.Path());
    // Blanks in force before, so that the load must publish the defaults.
    PublishSettings(std::make_shared<Settings>());
    ASSERT_FALSE(CurrentSettings()->PauseQueueOnExit);
    DataStartupOptions o;
    StartupServices s = MakeDataServices(o);
    ASSERT_TRUE(s.Settings.Load.Available());
    s.Settings.Load();  // no database is open: the read fails
    const auto loaded = CurrentSettings();
    const Settings defaults = DefaultSettings();
    EXPECT_TRUE(loaded->PauseQueueOnExit);  // "Yes" by default
    EXPECT_EQ(loaded->PauseQueueOnExit, defaults.PauseQueueOnExit);
    EXPECT_EQ(loaded->DefaultPaperSize, defaults.DefaultPaperSize);
    // What no subsystem provides is plainly not available.
    EXPECT_FALSE(s.Maintenance.RunPurge.Available());
    EXPECT_THROW(s.Maintenance.RunPurge(), ServiceUnavailable);
    PublishSettings(std::make_shared<Settings>(DefaultSettings()));
    SetDataFolder({});
}

TEST(DataStartupTest, EmptySaveFoldersGetTheDownloadFolderAndAreKept) {
    test::TempDir dir;
    const std::string home = (dir / "home").string();
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    const char* oldCfg = std::getenv("XDG_CONFIG_HOME");
    const std::string savedCfg = oldCfg ? oldCfg : "";
    unsetenv("XDG_CONFIG_HOME");
    SetDataFolder(dir.Path());
    // One folder the user chose, one blank key: only the others are filled.
    test::WriteFile(dir / "cvp.ini", "[Folders]\nVidFolder=/media/films\nGenFolder=  \n");
    DataStartupOptions o;
    o.DocumentsFolder = dir / "docs";
    StartupServices s = MakeDataServices(o);
    s.Settings.Load();
    const std::string expected = home + "/Downloads/Corvane Pro";
    auto loaded = CurrentSettings();
    EXPECT_EQ(loaded->PicFolder, expected);
    EXPECT_EQ(loaded->AudFolder, expected);
    EXPECT_EQ(loaded->VidFolder, "/media/films");
    EXPECT_EQ(loaded->GenFolder, expected);
    // Written to cvp.ini, so the next start and the settings dialog agree.
    IniFile ini(dir / "cvp.ini");
    EXPECT_EQ(ini.ReadString("Folders", "PicFolder", "?"), expected);
    EXPECT_EQ(ini.ReadString("Folders", "GenFolder", "?"), expected);
    EXPECT_EQ(ini.ReadString("Folders", "VidFolder", "?"), "/media/films");
    s.Settings.Load();  // a second start changes nothing
    EXPECT_EQ(CurrentSettings()->AudFolder, expected);
    EXPECT_FALSE(std::filesystem::exists(dir / "home/Downloads"));  // created by the first save
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    if (oldCfg)
        setenv("XDG_CONFIG_HOME", savedCfg.c_str(), 1);
    PublishSettings(std::make_shared<Settings>(DefaultSettings()));
    SetDataFolder({});
}

// A queue that cannot be counted (here: a database without its tables) is
// said once; an unattended run waits for it as long as for a lost database
// (GiveUpSeconds), then ends with the status of a lost database instead of
// waiting for ever.
TEST(DataStartupTest, AnUnattendedRunThatCannotCountItsQueueEndsAfterTheWait) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "Data");
    SetDataFolder(dir.Path());
    test::WriteFile(dir / "cvp.ini", "[Database]\nGiveUpSeconds=1\n");
    SetDatabaseEngine(Engine::ADS);
    {
        SqliteOptions create;
        create.create = true;
        SqliteConnection("create", TDMADS::DatabaseFile(dir.Path()), create).Connect();
    }
    DMADS = std::make_unique<TDMADS>(dir.Path());
    DMADS->Conn(Role::GUI).Connect();
    std::vector<std::string> errors, ends;
    ShellSinks sinks;
    sinks.LogError = [&](const std::string&, const std::string&, const std::string& description, const std::string&) {
        errors.push_back(description);
    };
    sinks.EndRun = [&](const std::string& reason) { ends.push_back(reason); };
    SetShellSinks(sinks);

    DataStartupOptions o;
    o.Unattended = true;
    StartupServices s = MakeDataServices(o);
    ASSERT_TRUE(s.Queue.CountWaitingJobs.Available());
    EXPECT_EQ(s.Queue.CountWaitingJobs(), std::nullopt);
    EXPECT_EQ(errors, std::vector<std::string>{"The download queue could not be counted"});
    EXPECT_TRUE(ends.empty());
    // Polled as the quit-when-idle wait polls, until the run is ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ends.empty() && std::chrono::steady_clock::now() < deadline) {
        EXPECT_EQ(s.Queue.CountWaitingJobs(), std::nullopt);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(ends, std::vector<std::string>{"The download queue could not be counted"});
    EXPECT_TRUE(Control().DatabaseGaveUp.load());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], "The database did not come back within 1 s");

    Control().DatabaseGaveUp = false;
    SetShellSinks({});
    DMADS.reset();
    SetDatabaseEngine(Engine::None);
    SetDataFolder({});
}

// The command line's release of the held jobs, made once the threads run
// (it waited for the database): each thread that takes such jobs is woken,
// the attachment thread too, whose held save jobs it passed over before.
TEST(DataStartupTest, AReleaseOfHeldJobsWakesEveryThreadThatTakesThem) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "Data");
    SetDataFolder(dir.Path());
    SetDatabaseEngine(Engine::ADS);
    {
        SqliteOptions create;
        create.create = true;
        SqliteConnection c("create", TDMADS::DatabaseFile(dir.Path()), create);
        c.Connect();
        c.ExecRaw("create table queue (QueueID integer primary key, JobType text, HeaderID text, Description text, "
                  "ServerPriority integer, WorkgroupID integer, OnHold integer, HoldReason text, "
                  "Error integer default 0, ErrCondition text)");
        c.ExecRaw("insert into queue (OnHold, HoldReason) values (1, 'held for the next run')");
    }
    DMADS = std::make_unique<TDMADS>(dir.Path());
    DMADS->Conn(Role::GUI).Connect();
    ThreadControl& c = Control();
    for (Event* e : {&c.ThreadManagerEvent, &c.QueueEvent, &c.AutoSaveEvent})
        e->Reset();
    DataStartupOptions o;
    o.Unattended = true;
    StartupServices s = MakeDataServices(o);
    ASSERT_TRUE(s.Queue.ReleaseHeldJobs.Available());
    s.Queue.ReleaseHeldJobs();
    EXPECT_TRUE(c.ThreadManagerEvent.WaitFor(0));
    EXPECT_TRUE(c.QueueEvent.WaitFor(0));
    EXPECT_TRUE(c.AutoSaveEvent.WaitFor(0));
    {
        Query q(DMADS->Conn(Role::GUI));
        q.SQL.Add("select count(*) from queue where OnHold=0");
        q.Open();
        EXPECT_EQ(q.Fields(0).AsInteger(), 1);
    }
    DMADS.reset();
    SetDatabaseEngine(Engine::None);
    SetDataFolder({});
}

TEST(DataStartupTest, TheUnattendedPrompterKnowsDialogsByTheirIds) {
    UnattendedConnectPrompter p(1);
    TaskDialog engine;
    engine.id = kSelectEngineDialogId;
    engine.instruction = "Any wording";
    engine.commonButtons = kButtonOK | kButtonCancel;
    engine.radios = {{200, "Embedded"}, {201, "MySQL"}};
    EXPECT_EQ(p.Show(engine).result, kResultOK);      // a first run takes the default once
    EXPECT_EQ(p.Show(engine).result, kResultCancel);  // and never asks again

    TaskDialog second;
    second.id = kSecondInstanceDialogId;
    second.commonButtons = 0;
    second.buttons = {{100, "&Help"}, {101, "&Continue"}, {kSecondInstanceExit, "E&nd"}};
    second.defaultButton = 100;
    EXPECT_EQ(p.Show(second).result, kSecondInstanceExit);

    // The same visible text without the id is any other dialog.
    TaskDialog lookalike;
    lookalike.instruction = "Select a database engine";
    lookalike.commonButtons = kButtonOK | kButtonCancel;
    EXPECT_EQ(p.Show(lookalike).result, kResultOK);
    TaskDialog lookalike2 = second;
    lookalike2.id.clear();
    lookalike2.instruction = "Corvane Pro is already running on this system";
    EXPECT_EQ(p.Show(lookalike2).result, 100);
}

}  // namespace
}  // namespace cvp
