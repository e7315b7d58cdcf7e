// A database that cannot be read ends start-up. Ending start-up asks the
// application's event loop to end; outside that loop the request stays and
// every later loop (a dialog's exec) would end at once, so the test runs the
// application's loop once afterwards, which takes the request back.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>

#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "shell/ui/FrmMain.h"
#include "services/ui/QtUiBridge.h"
#include "support/TempDir.h"
#include "shell/UiTestSupport.h"

namespace cvp {
namespace {

using test::TempDir;

using test::MapIni;
using test::WaitFor;

TEST(MainWindowTest, DamagedDatabaseIsReportedPerFailedReadAndEndsStartup) {
    TempDir dir;
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    SetUiBridge(std::make_shared<QtUiBridge>());
    std::vector<std::string> calls;
    ShellOptions o;
    o.Args = {"-ini:" + (dir / "data").string()};
    o.Ini = std::make_shared<MapIni>();
    o.Services.Data.Connect = [] { return true; };
    o.Services.Data.CheckReadable = [] { return 2; };
    o.Services.Data.Upgrade = [&] { calls.push_back("UpdDatabase"); return true; };
    o.Services.Settings.Load = [&] { calls.push_back("LoadSettings"); };
    {
        FrmMain w(o);
        w.show();
        ASSERT_TRUE(WaitFor([&] { return w.ExitCode() == 1; }));
        ASSERT_EQ(prompter->shown.size(), 2u);
        for (const auto& d : prompter->shown)
            EXPECT_EQ(d.instruction, "Your database is damaged or incomplete...");
        EXPECT_TRUE(calls.empty());
        EXPECT_FALSE(w.View(QStringLiteral("FrmQueue")));
        EXPECT_FALSE(w.StartupComplete());
        // The marker stays: the next start offers the repair.
        EXPECT_TRUE(fs::exists(dir / "data" / "init.dat"));
    }
    Control().ShuttingDown = false;
    SetPrompter(nullptr);
    SetUiBridge(nullptr);
    // The exit asked for above: the loop starts afresh and ends at once.
    QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
    EXPECT_EQ(QApplication::exec(), 0);
}

}  // namespace
}  // namespace cvp
