// The bandwidth meter toolbar in the main window's toolbar row beside the
// layouts toolbar (offscreen, the real window, both toolbars as the program
// registers them): in a narrower window and at 144 pixels per inch the
// limiter's On, Off and limit buttons stay on the bar, never in its "»"
// menu, and keep their places while the rate text changes; the rate text
// narrows instead, whole or cut with an ellipsis.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QToolBar>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "appearance/ui/RegisterAppearanceUi.h"
#include "core/base/Prompter.h"
#include "core/base/UiBridge.h"
#include "engine/DisplayedRate.h"
#include "services/IniFileStore.h"
#include "services/ui/QtUiBridge.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmBWLimiter.h"
#include "shell/ui/FrmMain.h"
#include "support/SchemaDb.h"
#include "support/ScreenRun.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::WaitFor;

class LimiterToolbar : public test::SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        SetPrompter(std::make_shared<ScriptedPrompter>());
        SetUiBridge(std::make_shared<QtUiBridge>());
        std::filesystem::create_directories(dir / "data");
        PublishSettings(std::make_shared<Settings>(DefaultSettings()));
        SetDisplayedStatusText("");
    }
    void TearDown() override {
        window.reset();
        SetDisplayedStatusText("");
        SetPrompter(nullptr);
        SetUiBridge(nullptr);
    }
    void Start() {
        ShellOptions o;
        o.Args = {"-ini:" + (dir / "data").string()};
        o.Ini = std::make_shared<IniFileStore>(dir / "data" / "cvp.ini");
        o.Services.Data.Connect = [] { return true; };
        o.Services.Data.CheckReadable = [] { return 0; };
        o.Services.Data.Upgrade = [] { return true; };
        // In the program's order: the layouts toolbar first in the row.
        RegisterAppearanceUi(o.Registry, [this]() -> Connection& { return *conn; });
        RegisterBandwidthLimiterUi(o.Registry);
        window = std::make_unique<FrmMain>(std::move(o));
        window->show();
        ASSERT_TRUE(WaitFor([&] { return window->StartupComplete(); }));
    }
    QToolBar* Bar(const char* name) { return window->findChild<QToolBar*>(QString::fromLatin1(name)); }

    // At `width` (the window's own pixels): the three buttons shown on the
    // meter bar, left of its edge and right of the layouts toolbar, in one
    // place whatever rate text is shown; the text whole or cut with an
    // ellipsis, within its room.
    void ExpectButtonsOnTheBar(int width) {
        SCOPED_TRACE(std::to_string(width) + " px");
        window->showNormal();
        window->resize(width, 600);
        ASSERT_TRUE(WaitFor([&] { return window->width() == width; }, 5000)) << window->width();
        QToolBar* meter = Bar("tbxToolBWMeter");
        QToolBar* layouts = Bar("tbxLayouts");
        ASSERT_TRUE(meter && layouts);
        auto* rate = meter->findChild<MeterRateLabel*>(QStringLiteral("stBandWidth"));
        auto* meterBar = window->findChild<BandwidthMeterBar*>();
        ASSERT_TRUE(rate && meterBar);
        std::vector<QAction*> buttons;
        for (const char* name : {"tbxBWLimitOn", "tbxBWLimitOff", "tbxBWLimiter"}) {
            buttons.push_back(meter->findChild<QAction*>(QString::fromLatin1(name)));
            ASSERT_TRUE(buttons.back()) << name;
        }
        // Where each button is in the window; -1 for one not on the bar.
        const auto places = [&] {
            std::vector<int> x;
            for (QAction* a : buttons) {
                QWidget* w = meter->widgetForAction(a);
                x.push_back(w && w->isVisible() ? w->mapTo(window.get(), QPoint(0, 0)).x() : -1);
            }
            return x;
        };
        QApplication::processEvents();
        const std::vector<int> first = places();
        ASSERT_EQ(std::count(first.begin(), first.end(), -1), 0)
            << "in the \"»\" menu: " << ::testing::PrintToString(first);
        const int layoutsRight = layouts->mapTo(window.get(), QPoint(layouts->width(), 0)).x();
        EXPECT_GE(meter->mapTo(window.get(), QPoint(0, 0)).x(), layoutsRight);
        QWidget* last = meter->widgetForAction(buttons.back());
        EXPECT_LE(last->mapTo(window.get(), QPoint(last->width(), 0)).x(), window->width());
        for (const char* text : {"907.8Kbs on 4 Conn., 12 sec (4 jobs, 1.4M)", "Offline (0 jobs)",
                                 "1023.9Mbs on 12 Conn., 123:05 hrs (12345 jobs, 1023.9G)", "Offline"}) {
            SCOPED_TRACE(text);
            SetDisplayedStatusText(text);
            // What the bar's timer does with the status thread's text.
            meterBar->Refresh();
            ASSERT_EQ(rate->text(), QString::fromLatin1(text));
            QApplication::processEvents();
            EXPECT_EQ(places(), first);
            const QString shown = rate->ShownText();
            EXPECT_TRUE(shown == rate->text() || shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Offline")) || !rate->text().startsWith("Offline"))
                << shown.toStdString();
            EXPECT_LE(rate->fontMetrics().horizontalAdvance(shown), rate->contentsRect().width());
        }
        SetDisplayedStatusText("");
    }

    test::TempDir dir;
    std::unique_ptr<FrmMain> window;
};

// The widths of a window that fails the three buttons before: the row's
// room runs short of the layouts toolbar and the rate text's whole width
// below about 880 pixels, and at 144 pixels per inch below about 1300.
TEST_P(LimiterToolbar, TheLimiterButtonsStayOnTheBarInANarrowWindowAndAt144PixelsPerInch) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const qreal ratio = window->screen()->devicePixelRatio();
    if (ratio > 1.25) {
        // The run at 144 pixels per inch (below): the data folder's 1000 pixels wide.
        ASSERT_NO_FATAL_FAILURE(ExpectButtonsOnTheBar(qRound(1000 / ratio)));
        return;
    }
    // The new data folder's width, a narrower window, the least width the
    // program gives a stored window.
    for (const int width : {1000, 800, 754})
        ASSERT_NO_FATAL_FAILURE(ExpectButtonsOnTheBar(width));
    window.reset();

    // The same test once more in a program of its own whose screen has 144
    // pixels per inch: Qt then draws every window at one and a half times
    // its size, as on such a monitor.
    test::ExpectPassesOnScreen(dir.Path(), 144, 1536, 1200);
}

INSTANTIATE_TEST_SUITE_P(Engines, LimiterToolbar, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
