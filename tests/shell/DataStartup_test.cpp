// The shell's start-up services on the data layer, without a database.
#include "shell/DataStartup.h"

#include <gtest/gtest.h>

#include "schema/DataConnect.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "services/ShellServices.h"
#include "support/TempDir.h"
#include "core/base/IniFile.h"

#include <cstdlib>
#include <filesystem>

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
