// The bandwidth limiter dialog and the meter toolbar.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "core/base/Prompter.h"
#include "engine/DisplayedRate.h"
#include "shell/BandwidthLimiter.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmBWLimiter.h"
#include "support/BusyDatabase.h"
#include "support/TempDir.h"

#include <QMainWindow>
#include <QToolBar>
#include <QAction>

namespace cvp {
namespace {

struct BandwidthUiTest : ::testing::Test {
    TBWMeters meters;
    std::shared_ptr<ScriptedPrompter> prompts = std::make_shared<ScriptedPrompter>();
    void SetUp() override { SetPrompter(prompts); }
    void TearDown() override { SetPrompter(nullptr); }
};

TEST_F(BandwidthUiTest, KilobytesShowAnEighthAndApplyWholeKilobytes) {
    meters.BandwidthLimit = 1001;
    FrmBWLimiter dialog(meters, true, nullptr);
    EXPECT_EQ(dialog.lblBWRate->text(), "KB/Second (0 for no limit)");
    EXPECT_EQ(dialog.edtBWThrottle->value(), 125);
    dialog.btnSession->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(meters.BandwidthLimit.load(), 1000);

    test::TempDir dir;
    if (const char* shots = std::getenv("CVP_SCREENSHOTS")) {
        dialog.show();
        dialog.grab().save(QString::fromLocal8Bit(shots) + "/bwlimiter.png");
    }
}

TEST_F(BandwidthUiTest, NegativeIsRefusedAndDefaultIsSaved) {
    meters.BandwidthLimit = 64;
    int saved = -1;
    FrmBWLimiter dialog(meters, false, [&saved](int v) { saved = v; });
    EXPECT_EQ(dialog.lblBWRate->text(), "Kb/Second (0 for no limit)");
    dialog.edtBWThrottle->setValue(-1);
    dialog.btnSaveSetting->click();
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].instruction, "Cannot use a negative value");
    EXPECT_EQ(prompts->shown[0].content, "You cannot set the bandwidth throttle to a value less than zero.");
    EXPECT_EQ(dialog.result(), QDialog::Rejected);  // still open
    EXPECT_EQ(meters.BandwidthLimit.load(), 64);
    EXPECT_EQ(saved, -1);

    dialog.edtBWThrottle->setValue(512);
    dialog.btnSaveSetting->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(meters.BandwidthLimit.load(), 512);
    EXPECT_EQ(saved, 512);
}

TEST_F(BandwidthUiTest, SetAsDefaultOnABusyDatabaseIsReportedAndTheDialogStays) {
    test::BusyDatabase busy;
    meters.BandwidthLimit = 0;
    FrmBWLimiter dialog(meters, false, [&busy](int) { busy.Write(); });
    dialog.edtBWThrottle->setValue(64);
    dialog.btnSaveSetting->click();  // threw out of the slot before: the end of the program
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(meters.BandwidthLimit.load(), 64);  // the session has it
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].instruction, "The command could not be completed");
}

TEST_F(BandwidthUiTest, TheToolbarFollowsTheStatusAndASavedLimit) {
    QMainWindow main;
    SetDisplayedStatusText("");
    BandwidthMeterBar bar(main, meters, nullptr);
    EXPECT_EQ(bar.tbxBWLimiter->text(), "Inf");
    EXPECT_EQ(bar.stBandWidth->text(), "Offline");
    // The settings load sets the saved limit after the bar exists; the
    // status thread writes the connections' text.
    meters.BandwidthLimit = 5000;
    SetDisplayedStatusText("12.5KBs on 2 Conn., 0:01 hrs (3 jobs, 1.2M)");
    EXPECT_TRUE(test::WaitFor([&] { return bar.tbxBWLimiter->text() != "Inf"; }, 3000));
    EXPECT_TRUE(test::WaitFor(
        [&] { return bar.stBandWidth->text() == "12.5KBs on 2 Conn., 0:01 hrs (3 jobs, 1.2M)"; }, 3000));
    meters.BandwidthLimit = 0;
    EXPECT_TRUE(test::WaitFor([&] { return bar.tbxBWLimiter->text() == "Inf"; }, 3000));
    SetDisplayedStatusText("");
}

TEST_F(BandwidthUiTest, CancelChangesNothing) {
    meters.BandwidthLimit = 64;
    FrmBWLimiter dialog(meters, false, nullptr);
    dialog.edtBWThrottle->setValue(9);
    dialog.btnCancel->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(meters.BandwidthLimit.load(), 64);
}

}  // namespace
}  // namespace cvp

#include <QMainWindow>
#include <QToolBar>

#include "shell/BandwidthLimiter.h"
#include "UiTestSupport.h"

namespace cvp {
namespace {

TEST_F(BandwidthUiTest, SwitchWritesOnlyEnabledAndKeepsTheLimit) {
    test::MapIni ini;
    ini.values["BWLimiter/Enabled"] = "0";
    QMainWindow main;
    meters.BandwidthLimit = 800;
    BandwidthMeterBar bar(main, meters, &ini);
    bar.DisplayKBs = [] { return true; };
    bar.ShowLimit();
    EXPECT_TRUE(bar.tbxBWLimitOff->isChecked());
    EXPECT_FALSE(meters.LimiterOn.load());
    EXPECT_EQ(bar.tbxBWLimiter->text(), "100KBs");
    EXPECT_EQ(bar.stBandWidth->text(), "Offline");

    bar.tbxBWLimitOn->trigger();
    EXPECT_TRUE(meters.LimiterOn.load());
    EXPECT_EQ(ini.values["BWLimiter/Enabled"], "1");
    EXPECT_EQ(meters.BandwidthLimit.load(), 800);
    bar.tbxBWLimitOff->trigger();
    EXPECT_FALSE(meters.LimiterOn.load());
    EXPECT_EQ(ini.values["BWLimiter/Enabled"], "0");
    EXPECT_EQ(ini.values.size(), 1u);  // nothing but the switch is written

    meters.BandwidthLimit = 0;
    bar.ShowLimit();
    EXPECT_EQ(bar.tbxBWLimiter->text(), "Inf");
    if (const char* shots = std::getenv("CVP_SCREENSHOTS")) {
        main.resize(500, 120);
        main.show();
        main.grab().save(QString::fromLocal8Bit(shots) + "/bwtoolbar.png");
    }
}

}  // namespace
}  // namespace cvp
