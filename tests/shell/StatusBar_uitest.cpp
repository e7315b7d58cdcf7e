// The main window's status bar: seven panels, a subsystem's widget placed by
// index, and the click rules of panels 0 to 2.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

#include "core/base/Prompter.h"
#include "shell/ui/FrmMain.h"
#include "support/TempDir.h"
#include "shell/UiTestSupport.h"

namespace cvp {
namespace {

// Builds a whole FrmMain on a temporary data folder and an INI store in memory, then reads its
// status bar through StatusPanel. It goes from the initial texts and hints to a changed text, a
// foreign widget in panel 6 and the right-click menus. The prompter is global, so it is set before
// the window exists and cleared at the end.
TEST(StatusBarTest, PanelsPlacementAndClicks) {
    // Declared before the window, so the folder is still there while the window is destroyed.
    test::TempDir dir;
    SetPrompter(std::make_shared<ScriptedPrompter>());
    ShellOptions o;
    o.Args = {"-ini:" + (dir / "data").string()};
    o.Ini = std::make_shared<test::MapIni>();
    FrmMain w(o);
    const char* hints[] = {"", "Trash", "Header Processing", "Queue", "Scheduler", "Attachment Processing", ""};
    const char* texts[] = {"0 Messages, 0 Unread", "0", "", "", "", "", "Offline"};
    for (int i = 0; i < FrmMain::kStatusPanelCount; ++i) {
        QWidget* panel = w.StatusPanel(i);
        // ASSERT rather than EXPECT, because the next line uses the panel.
        ASSERT_NE(panel, nullptr) << i;
        auto* label = panel->findChild<QLabel*>();
        EXPECT_EQ(label->toolTip(), hints[i]) << i;
        EXPECT_EQ(label->text(), texts[i]) << i;
    }
    // The panels run from 0 to 6, so index 7 is the first one outside and gives null.
    EXPECT_EQ(w.StatusPanel(7), nullptr);
    EXPECT_EQ(w.StatusPanel(3)->width(), 25);

    w.UpdateStatusDelete("Deleting 12...");
    EXPECT_EQ(w.StatusPanel(1)->findChild<QLabel*>()->text(), "Deleting 12...");

    // A subsystem's panel takes the place of the form's text.
    auto* online = new QLabel(QStringLiteral("Online: 1.2 MB/s"));
    // The label is made without a parent; the panel becomes its parent and so deletes it, which is
    // why the test does not.
    w.SetStatusPanel(6, online);
    EXPECT_EQ(online->parentWidget(), w.StatusPanel(6));
    EXPECT_TRUE(w.StatusPanel(6)->findChild<QLabel*>(QStringLiteral("StatusBarMainText6"))->isHidden());

    // Right-click on panel 0 opens nothing; on panel 1 the trash menu.
    QContextMenuEvent onCounts(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
    QApplication::sendEvent(w.StatusPanel(0), &onCounts);
    EXPECT_EQ(w.LastStatusPopup(), "");
    QContextMenuEvent onTrash(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
    // This event goes to the label, the widget a real click on the text would hit, and must still
    // lead to the panel's menu.
    QApplication::sendEvent(w.StatusPanel(1)->findChild<QLabel*>(), &onTrash);
    EXPECT_EQ(w.LastStatusPopup(), "popTrash");
    if (QMenu* trash = w.Popup(QStringLiteral("popTrash")))
        trash->hide();

    if (const char* shots = std::getenv("CVP_SCREENSHOTS")) {
        w.resize(1000, 500);
        w.statusBar()->grab().save(QString::fromLocal8Bit(shots) + "/statusbar.png");
    }
    SetPrompter(nullptr);
}

}  // namespace
}  // namespace cvp
