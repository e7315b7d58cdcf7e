#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "StubShellOptions.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/UiBridge.h"
#include "core/ui/TdcSplitter.h"
#include "services/Logs.h"
#include "services/ui/QtUiBridge.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/ConnectionsWindow.h"
#include "shell/ui/FrmMain.h"
#include "shell/ui/TrayIcon.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

// The main window's lower part as the detacher sees it: the splitter with
// the upper part and the pane, whose title bar sits above its content.
class ConnectionsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(800, 600);
        auto* lay = new QVBoxLayout(&host);
        split = new TdcSplitter(Qt::Vertical, TdcSplitter::Collapse::Second, &host);
        lay->addWidget(split);
        top = new QWidget(split);
        outer = new QWidget(split);
        auto* outerLay = new QVBoxLayout(outer);
        title = new QLabel(QStringLiteral("Connections"), outer);
        outerLay->addWidget(title);
        outerLay->addWidget(new QLabel(QStringLiteral("rows"), outer));
        split->addWidget(top);
        split->addWidget(outer);
        host.show();
        detacher = std::make_unique<ConnectionsDetacher>(split, outer, title, &ini);
        detacher->SetUpWindow = [this](FrmConnectionsWindow& w) { w.ShutDown = [this] { ++shutDowns; }; };
    }
    QWidget host;
    TdcSplitter* split = nullptr;
    QWidget *top = nullptr, *outer = nullptr, *title = nullptr;
    test::MapIni ini;
    std::unique_ptr<ConnectionsDetacher> detacher;
    int shutDowns = 0;
};

TEST_F(ConnectionsWindowTest, DetachRestoresTheStoredGeometryAndAttachGivesThePaneAQuarter) {
    ini.values["ConnSize/Width"] = "600";
    ini.values["ConnSize/Height"] = "300";
    ini.values["ConnPosition/Left"] = "40";
    ini.values["ConnPosition/Top"] = "50";
    EXPECT_EQ(detacher->Caption(), "&Detach Connection Window");
    detacher->Detach();
    FrmConnectionsWindow* w = detacher->Window();
    ASSERT_TRUE(w);
    EXPECT_EQ(detacher->Caption(), "&Attach Connection Window");
    EXPECT_EQ(ini.values["ConnPosition/Undock"], "1");
    EXPECT_EQ(outer->window(), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(title->isHidden());
    EXPECT_EQ(w->windowTitle(), "Corvane Pro - Connections");
    // Nothing is stored before the stored geometry is back.
    w->resize(321, 123);
    EXPECT_EQ(ini.values["ConnSize/Width"], "600");
    ASSERT_TRUE(test::WaitFor([&] { return w->Restored; }));
    EXPECT_EQ(w->size(), QSize(600, 300));

    w->resize(500, 250);
    EXPECT_EQ(ini.values["ConnSize/Width"], "500");
    EXPECT_EQ(ini.values["ConnSize/Height"], "250");
    EXPECT_EQ(ini.values["ConnPosition/Maximized"], "0");
    // Dragged to the screen's full size without being maximised: kept as it was.
    const QSize screen = w->screen()->geometry().size();
    w->resize(screen);
    EXPECT_EQ(ini.values["ConnSize/Width"], "500");

    // Closing it shuts the program down instead.
    QCloseEvent close;
    QApplication::sendEvent(w, &close);
    EXPECT_FALSE(close.isAccepted());
    ASSERT_TRUE(test::WaitFor([&] { return shutDowns == 1; }));

    w->resize(480, 240);
    detacher->Attach();
    EXPECT_FALSE(detacher->Window());
    EXPECT_EQ(ini.values["ConnPosition/Undock"], "0");
    EXPECT_EQ(ini.values["ConnSize/Width"], "480");  // saved on the way back
    EXPECT_EQ(outer->parentWidget(), split);
    EXPECT_FALSE(title->isHidden());
    EXPECT_EQ(split->RestorePos(), split->height() / 4 * 3);
    ASSERT_EQ(split->sizes().size(), 2);
    EXPECT_NEAR(split->sizes()[0], split->RestorePos(), split->handleWidth() + 1);
    EXPECT_EQ(detacher->Caption(), "&Detach Connection Window");
}

TEST_F(ConnectionsWindowTest, AMaximisedWindowStoresOnlyItsStateAndComesBackMaximised) {
    detacher->Detach();
    FrmConnectionsWindow* w = detacher->Window();
    ASSERT_TRUE(test::WaitFor([&] { return w->Restored; }));
    EXPECT_EQ(w->size(), QSize(754, 350));  // the defaults
    ini.values.erase("ConnSize/Width");
    w->showMaximized();
    ASSERT_TRUE(test::WaitFor([&] { return w->isMaximized(); }));
    EXPECT_EQ(ini.values["ConnPosition/Maximized"], "1");
    EXPECT_FALSE(ini.values.count("ConnSize/Width"));
    detacher->Attach();
    // The next detach (or start) shows it maximised again.
    detacher->Detach();
    w = detacher->Window();
    ASSERT_TRUE(test::WaitFor([&] { return w->Restored && w->isMaximized(); }));
}

// A place stored on a monitor that is gone (right of this screen) or a size
// larger than this screen: the window comes back whole on the screen, as
// the main window does; a place on the screen is kept as stored.
TEST_F(ConnectionsWindowTest, AStoredPlaceOffTheScreenComesBackOnIt) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* name;
        int left, top, width, height;
    } cases[] = {
        {"right of the screen", area.right() + 1700, 40, 600, 300},
        {"below it", 20, area.bottom() + 900, 600, 300},
        {"larger than it", 0, 0, area.width() + 500, area.height() + 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ini.values["ConnSize/Width"] = std::to_string(c.width);
        ini.values["ConnSize/Height"] = std::to_string(c.height);
        ini.values["ConnPosition/Left"] = std::to_string(c.left);
        ini.values["ConnPosition/Top"] = std::to_string(c.top);
        detacher->Detach();
        FrmConnectionsWindow* w = detacher->Window();
        ASSERT_TRUE(w);
        ASSERT_TRUE(test::WaitFor([&] { return w->Restored; }));
        const QRect shown = w->frameGeometry();
        EXPECT_TRUE(area.contains(shown))
            << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        detacher->Attach();
    }
    ini.values["ConnSize/Width"] = "500";
    ini.values["ConnSize/Height"] = "250";
    ini.values["ConnPosition/Left"] = "30";
    ini.values["ConnPosition/Top"] = "20";
    detacher->Detach();
    FrmConnectionsWindow* w = detacher->Window();
    ASSERT_TRUE(test::WaitFor([&] { return w->Restored; }));
    EXPECT_EQ(w->pos(), QPoint(30, 20));
    EXPECT_EQ(w->size(), QSize(500, 250));
}

// In the main window: a stored Undock "1" starts detached, shown with the
// main window, without the pane's sound (the user minimised nothing); the
// command attaches and detaches, the detach with the sound; closing the
// detached window runs the shutdown; "&Connections" shows it while detached.
TEST(ConnectionsWindowMainTest, StartsDetachedAndTheCommandsMoveThePane) {
    test::TempDir dir;
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    SetUiBridge(std::make_shared<QtUiBridge>());
    auto ini = std::make_shared<test::MapIni>();
    ini->values["ConnPosition/Undock"] = "1";
    // A sound file that is not there: each try to play it is logged.
    ini->values["Sounds/PaneMinimized"] = (dir / "pane.wav").string();
    ini->values["Updates/LastCheck"] = "99999";
    ShellOptions o;
    o.Args = {"-ini:" + (dir / "data").string()};
    o.Ini = ini;
    o.Services.Data.Connect = [] { return true; };
    o.Services.Data.CheckReadable = [] { return 0; };
    o.Services.Data.Upgrade = [] { return true; };
    RegisterConnectionsWindowUi(o.Registry);
    {
        FrmMain w(o);
        w.show();
        ASSERT_TRUE(test::WaitFor([&] { return w.StartupComplete(); }));
        auto detached = [&] { return w.pnlConnectionOuter->window() != &w; };
        ASSERT_TRUE(test::WaitFor([&] { return detached() && w.pnlConnectionOuter->window()->isVisible(); }));
        EXPECT_EQ(w.pnlConnectionOuter->window()->windowTitle(), "Corvane Pro - Connections");
        EXPECT_TRUE(w.HasCommand(QStringLiteral("mnuShowConnections")));
        const auto soundsTried = [&] {
            const std::vector<std::string>& lines = w.Logs()->ErrorLines();
            return std::count(lines.begin(), lines.end(), std::string("Sound file does not exist!"));
        };
        EXPECT_EQ(soundsTried(), 0) << "started detached";
        EXPECT_TRUE(w.dcSplitQueue->Minimized()) << "started detached";

        ASSERT_TRUE(w.RunCommand(QStringLiteral("mnuConnDetachAttach")));
        EXPECT_FALSE(detached());
        EXPECT_EQ(ini->values["ConnPosition/Undock"], "0");
        // Docked, "&Connections" minimises and restores the pane.
        ASSERT_TRUE(w.RunCommand(QStringLiteral("mnuShowConnections")));
        EXPECT_TRUE(w.dcSplitQueue->Minimized());
        ASSERT_TRUE(w.RunCommand(QStringLiteral("mnuShowConnections")));
        EXPECT_FALSE(w.dcSplitQueue->Minimized());
        EXPECT_EQ(soundsTried(), 1) << "minimised with \"&Connections\"";

        ASSERT_TRUE(w.RunCommand(QStringLiteral("mnuConnDetachAttach")));
        ASSERT_TRUE(detached());
        EXPECT_EQ(soundsTried(), 2) << "detached by the user";
        QWidget* window = w.pnlConnectionOuter->window();
        window->hide();
        ASSERT_TRUE(w.RunCommand(QStringLiteral("mnuShowConnections")));
        EXPECT_TRUE(window->isVisible());
    }
    SetPrompter(nullptr);
    SetUiBridge(nullptr);
}

// With MinToTray on, the detached connections window leaves and comes back
// with the main window: minimised (no tray here), or in the tray; a
// progress window left minimised comes back in its normal state. With
// MinToTray off the detached window stays where it is.
TEST(ConnectionsWindowMainTest, TheDetachedWindowGoesAndComesBackWithTheMainWindow) {
    test::TempDir dir;
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    SetUiBridge(std::make_shared<QtUiBridge>());
    auto settings = std::make_shared<Settings>(DefaultSettings());
    settings->MinToTray = true;
    PublishSettings(settings);
    auto ini = std::make_shared<test::MapIni>();
    ini->values["ConnPosition/Undock"] = "1";
    ShellOptions o = test::StubShellOptions(dir / "data", ini);
    RegisterConnectionsWindowUi(o.Registry);
    RegisterTrayUi(o.Registry);
    {
        FrmMain w(o);
        w.show();
        ASSERT_TRUE(test::WaitFor([&] { return w.StartupComplete(); }));
        ASSERT_TRUE(test::WaitFor([&] { return w.pnlConnectionOuter->window() != &w; }));
        QWidget* detached = w.pnlConnectionOuter->window();
        ASSERT_TRUE(test::WaitFor([&] { return detached->isVisible(); }));
        auto* tray = w.findChild<TrayController*>();
        ASSERT_TRUE(tray);

        // Minimised without a tray, and back.
        w.showMinimized();
        EXPECT_TRUE(test::WaitFor([&] { return !detached->isVisible(); }));
        w.showNormal();
        EXPECT_TRUE(test::WaitFor([&] { return detached->isVisible(); }));
        // Minimising the progress window of long work minimises the program;
        // restoring it brings back the detached window and the progress.
        ShowProgress("Purging database...", "Please wait...", false);
        QWidget* progress = nullptr;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->objectName() == QLatin1String("FrmProgress"))
                progress = t;
        ASSERT_TRUE(progress);
        progress->setWindowState(Qt::WindowMinimized);
        EXPECT_TRUE(test::WaitFor([&] { return w.isMinimized() && !detached->isVisible(); }));
        w.showNormal();
        EXPECT_TRUE(test::WaitFor([&] { return detached->isVisible(); }));
        EXPECT_FALSE(progress->windowState() & Qt::WindowMinimized);
        EXPECT_TRUE(progress->isVisible());
        CloseProgress();

        // To the tray and back (the tray's own steps).
        tray->CoolTrayIconMinimizeToTray();
        EXPECT_FALSE(detached->isVisible());
        tray->CoolTrayIconDblClick();
        EXPECT_TRUE(detached->isVisible());
        EXPECT_FALSE(tray->InTray());

        // MinToTray off: the detached window stays.
        settings = std::make_shared<Settings>(*settings);
        settings->MinToTray = false;
        PublishSettings(settings);
        w.showMinimized();
        QTest::qWait(50);
        EXPECT_TRUE(detached->isVisible());
        w.showNormal();
        QTest::qWait(50);
        EXPECT_TRUE(detached->isVisible());
    }
    PublishSettings(std::make_shared<Settings>(DefaultSettings()));
    SetPrompter(nullptr);
    SetUiBridge(nullptr);
}

}  // namespace
}  // namespace cvp
