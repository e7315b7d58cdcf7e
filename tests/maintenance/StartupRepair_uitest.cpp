// The start-up after an abnormal end: Yes to the repair question opens the
// embedded database's maintenance window in start-up mode, which repairs,
// closes itself, and lets the start-up go on.
#include <QApplication>
#include <gtest/gtest.h>

#include "StorageDb.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "core/db/DMADS.h"
#include "maintenance/ui/FrmEmbeddedMaint.h"
#include "services/Folders.h"
#include "services/ui/QtUiBridge.h"
#include "shell/MapIni.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmMain.h"

namespace cvp::test {
namespace {

TEST(StartupRepair, TheCrashMarkersRepairClosesItselfAndTheStartupGoesOn) {
    TestDatabase db(Engine::ADS, "startup");
    {
        auto conn = db.Open();
        ASSERT_TRUE(BuildSchema(*conn));
        conn->ExecRaw("insert into workgroups (WorkgroupID, Description, IsFolder) values (3, 'wg3', 0)");
        for (const auto& sql : SqliteCreateTable(PartsTable(3)))
            conn->ExecRaw(sql);
    }
    TempDir dir("startuprepair");
    std::filesystem::create_directories(dir / "data");
    WriteCrashMarker(dir / "data", "2026-01-01 10:00:00");
    auto prompter = std::make_shared<ScriptedPrompter>();
    prompter->answers.push_back({100, 0, false});  // "&Yes"
    SetPrompter(prompter);
    SetUiBridge(std::make_shared<QtUiBridge>());
    auto ini = std::make_shared<MapIni>();
    ini->values["Updates/LastCheck"] = DateTimeToText(Now());
    ShellOptions o;
    o.Args = {"-ini:" + (dir / "data").string()};
    o.Ini = ini;
    o.Services.Data.Connect = [&db] {
        SetDatabaseEngine(Engine::ADS);
        DMADS = std::make_unique<TDMADS>(db.Folder());
        return true;
    };
    o.Services.Data.CheckReadable = [] { return 0; };
    o.Services.Data.Upgrade = [] { return true; };
    o.Services.Data.Repair = [] { RunStartupRepair(ShellHost::Instance()); };
    {
        FrmMain w(std::move(o));
        w.show();
        ASSERT_TRUE(WaitFor([&] { return w.StartupComplete(); }, 60000));
        ASSERT_FALSE(prompter->shown.empty());
        EXPECT_EQ(prompter->shown[0].id, "Startup.Repair");
        // The window closed itself: nothing of it is left open.
        for (QWidget* top : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<FrmEmbeddedMaint*>(top) && top->isVisible());
        EXPECT_EQ(Control().PauseHolds(PauseHold::Maintenance), 0);
    }
    // The tables were worked on: their statistics are there.
    auto check = db.Open("check");
    EXPECT_GT(std::stoll(FirstColumn(*check, "select count(*) from sqlite_stat1").at(0)), 0);
    Control().ShuttingDown = false;
    DMADS.reset();
    SetDatabaseEngine(Engine::None);
    SetPrompter(nullptr);
    SetUiBridge(nullptr);
}

}  // namespace
}  // namespace cvp::test
