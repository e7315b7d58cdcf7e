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

// Installs a prompter that records messages, so a test can press a dialog's buttons and then read
// what the user would have been told. The prompter is global, so TearDown removes it and no later
// test inherits it. GoogleTest builds a new fixture for each test, so limits and recorded prompts
// start fresh.
struct BandwidthUiTest : ::testing::Test {
    TBWMeters meters;
    std::shared_ptr<ScriptedPrompter> prompts = std::make_shared<ScriptedPrompter>();
    void SetUp() override { SetPrompter(prompts); }
    void TearDown() override { SetPrompter(nullptr); }
};

TEST_F(BandwidthUiTest, KilobytesShowAnEighthAndApplyWholeKilobytes) {
    meters.BandwidthLimit = 1001;
    // The second argument selects kilobytes, while the limit itself stays in kilobits. 1001 / 8 is
    // shown as 125, and applying it stores 125 * 8 = 1000, so the odd kilobit is lost even though
    // nothing was edited.
    FrmBWLimiter dialog(meters, true, nullptr);
    EXPECT_EQ(dialog.lblBWRate->text(), "KB/Second (0 for no limit)");
    EXPECT_EQ(dialog.edtBWThrottle->value(), 125);
    dialog.btnSession->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(meters.BandwidthLimit.load(), 1000);

    test::TempDir dir;
    // Pictures are written only when CVP_SCREENSHOTS names a folder; no expectation depends on
    // them.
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
    // The spin box has to accept negative values for this step: QSpinBox clamps setValue to its
    // range, so with a minimum of 0 the refusal would never be reached.
    dialog.edtBWThrottle->setValue(-1);
    dialog.btnSaveSetting->click();
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].instruction, "Cannot use a negative value");
    EXPECT_EQ(prompts->shown[0].content, "You cannot set the bandwidth throttle to a value less than zero.");
    // A QDialog's result is Rejected until it is accepted, so this shows that the refused click
    // did not get as far as accepting.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);  // still open
    EXPECT_EQ(meters.BandwidthLimit.load(), 64);
    EXPECT_EQ(saved, -1);

    // The same dialog takes a second attempt after the refusal. In kilobit mode the number goes
    // unconverted both to the session limit and to the save callback.
    dialog.edtBWThrottle->setValue(512);
    dialog.btnSaveSetting->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(meters.BandwidthLimit.load(), 512);
    EXPECT_EQ(saved, 512);
}

TEST_F(BandwidthUiTest, SetAsDefaultOnABusyDatabaseIsReportedAndTheDialogStays) {
    test::BusyDatabase busy;
    meters.BandwidthLimit = 0;
    // The save callback fails on the busy database. The limit is expected in the meters all the
    // same, so the session value must be set independently of whether the default could be stored.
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
    // The displayed status text is set through a free function and is not part of the fixture, so
    // it is set before the bar is built and again at the end, to keep this test's text out of the
    // others.
    SetDisplayedStatusText("");
    BandwidthMeterBar bar(main, meters, nullptr);
    EXPECT_EQ(bar.tbxBWLimiter->text(), "Inf");
    EXPECT_EQ(bar.stBandWidth->text(), "Offline");
    // The settings load sets the saved limit after the bar exists; the
    // status thread writes the connections' text.
    meters.BandwidthLimit = 5000;
    SetDisplayedStatusText("12.5KBs on 2 Conn., 0:01 hrs (3 jobs, 1.2M)");
    // Nothing here calls Refresh or ShowLimit: the bar has to notice the new limit and text by
    // itself within 3000 ms. This wait only checks that the limit's text has changed, not its
    // wording.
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
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <vector>

#include "shell/BandwidthLimiter.h"
#include "UiTestSupport.h"

namespace cvp {
namespace {

TEST_F(BandwidthUiTest, SwitchWritesOnlyEnabledAndKeepsTheLimit) {
    test::MapIni ini;
    // The switch is read when the bar is built, so the stored "0" must be in place before the
    // constructor runs.
    ini.values["BWLimiter/Enabled"] = "0";
    QMainWindow main;
    meters.BandwidthLimit = 800;
    BandwidthMeterBar bar(main, meters, &ini);
    bar.DisplayKBs = [] { return true; };
    // The limit's text is rebuilt once the DisplayKBs hook is set: 800 kilobits / 8 gives
    // "100KBs".
    bar.ShowLimit();
    EXPECT_TRUE(bar.tbxBWLimitOff->isChecked());
    EXPECT_FALSE(meters.LimiterOn.load());
    EXPECT_EQ(bar.tbxBWLimiter->text(), "100KBs");
    EXPECT_EQ(bar.stBandWidth->text(), "Offline");

    // The switch and the limit are separate values: turning the limiter on or off leaves 800 in
    // place, so the user's number survives.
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

// The meter bar at 1000 px beside a toolbar that takes the row's first
// 560 px, as the main window's layouts toolbar does: while the rate text
// grows and shrinks, the limiter's On, Off and limit buttons keep their
// places on the bar. The text is shown whole when it fits, else cut with an
// ellipsis and whole in its hint.
TEST_F(BandwidthUiTest, TheLimiterButtonsKeepTheirPlacesAsTheRateTextChanges) {
    QMainWindow main;
    auto* layouts = new QToolBar(&main);
    auto* filler = new QWidget;
    filler->setFixedSize(560, 16);
    layouts->addWidget(filler);
    main.addToolBar(Qt::TopToolBarArea, layouts);
    main.setCentralWidget(new QWidget);
    SetDisplayedStatusText("");
    meters.BandwidthLimit = 1600;
    BandwidthMeterBar bar(main, meters, nullptr);
    main.resize(1000, 200);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // ShownText belongs to the label's derived class, so the bar's pointer is cast; the assertion
    // stops the test before a null pointer is used.
    auto* rate = dynamic_cast<MeterRateLabel*>(bar.stBandWidth);
    ASSERT_TRUE(rate);
    // Where each button is in the window; -1 when it is not on the bar.
    const auto places = [&] {
        std::vector<int> x;
        for (QAction* a : {bar.tbxBWLimitOn, bar.tbxBWLimitOff, bar.tbxBWLimiter}) {
            // widgetForAction gives null for an action without a widget on the bar, and a button
            // that does not fit is hidden; both count as -1. Positions are taken relative to the
            // main window, so a shift of the whole toolbar is noticed too.
            QWidget* w = bar.tbxToolBWMeter->widgetForAction(a);
            x.push_back(w && w->isVisible() ? w->mapTo(&main, QPoint(0, 0)).x() : -1);
        }
        return x;
    };
    QApplication::processEvents();
    const std::vector<int> first = places();
    // All three buttons must be visible at the start; otherwise the later comparisons could pass
    // with -1 on both sides.
    EXPECT_EQ(std::count(first.begin(), first.end(), -1), 0) << ::testing::PrintToString(first);
    for (const char* text :
         {"907.8Kbs on 4 Conn., 12 sec (4 jobs, 1.4M)", "4.0Kbs on 1 Conn. (0 jobs)",
          "1023.9Mbs on 12 Conn., 123:05 hrs (12345 jobs, 1023.9G)", "Offline (2 jobs, 671.3K)", "Offline"}) {
        SCOPED_TRACE(text);
        SetDisplayedStatusText(text);
        bar.Refresh();
        // Pending layout work has to run before the positions are read, or a button that is about
        // to move would still report its old place.
        QApplication::processEvents();
        EXPECT_EQ(places(), first);
        EXPECT_EQ(rate->text().toStdString(), text);
        const QString shown = rate->ShownText();
        // text() keeps the full status while ShownText() is what fits. When they differ, 0x2026 is
        // the ellipsis, and what remains after dropping that one character must be the unaltered
        // beginning of the text.
        if (shown != QString::fromLatin1(text)) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(QString::fromLatin1(text).startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_EQ(rate->toolTip().toStdString(), text);
        }
        EXPECT_LE(rate->fontMetrics().horizontalAdvance(shown), rate->contentsRect().width());
    }
    // In a wider window the text of a few connections is whole.
    main.resize(1400, 200);
    // The resize must reach the toolbar's layout before the label is judged at its new width.
    QApplication::processEvents();
    SetDisplayedStatusText("907.8Kbs on 4 Conn., 12 sec (4 jobs, 1.4M)");
    bar.Refresh();
    EXPECT_EQ(rate->ShownText().toStdString(), rate->text().toStdString());
    // With nothing cut off, the hint returns to its fixed wording instead of repeating the text.
    EXPECT_EQ(rate->toolTip().toStdString(), "Bandwidth Meter");
    SetDisplayedStatusText("");
}

}  // namespace
}  // namespace cvp
