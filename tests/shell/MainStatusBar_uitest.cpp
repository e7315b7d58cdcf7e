// The main window's status bar on its own: the panels, a subsystem's widget
// in a panel, which clicks open which popup, and that wide panels never
// widen the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>

#include "shell/ui/MainStatusBar.h"

namespace cvp {
namespace {

using Log = std::vector<std::string>;

// Puts a status bar into a real main window and replaces the popups by a recorder, so a test sees
// which popup a click asked for, and in which order, without a menu opening.
class MainStatusBarTest : public ::testing::Test {
protected:
    MainStatusBarTest() {
        // Only the trash popup exists.
        bar = new MainStatusBar([this](const QString& popup, const QPoint&) {
            // The name is recorded before the answer is given, so asked also holds requests for
            // popups that do not exist. The answer tells the bar whether something opened;
            // LastPopup follows only a true one.
            asked.push_back(popup.toStdString());
            return popup == QLatin1String("popTrash");
        });
        // The window takes ownership of the bar, which is why the fixture never deletes it.
        window.setStatusBar(bar);
    }
    // Sends the release alone, without a press before it, so the popup has to hang on the release.
    // The event is delivered synchronously: asked can be checked as soon as the call returns.
    static void Release(QWidget* target, Qt::MouseButton button) {
        QMouseEvent e(QEvent::MouseButtonRelease, QPointF(2, 2), target->mapToGlobal(QPointF(2, 2)), button, button,
                      Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
    // Sends the context menu request as its own event. The platform derives it from a right click,
    // but here a right release does not bring one along, so the two can be tested apart.
    static void ContextMenu(QWidget* target) {
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(target, &e);
    }

    QMainWindow window;
    MainStatusBar* bar = nullptr;
    Log asked;
};

TEST_F(MainStatusBarTest, PanelsAndAWidgetPutInPlaceOfTheText) {
    const char* texts[] = {"0 Messages, 0 Unread", "0", "", "", "", "", "Offline"};
    // A width of 0 means that the panel has no fixed maximum to check; this is the last one,
    // "Offline".
    const int widths[] = {200, 100, 290, 25, 25, 25, 0};
    for (int i = 0; i < MainStatusBar::kPanelCount; ++i) {
        SCOPED_TRACE(i);
        QWidget* panel = bar->Panel(i);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->objectName(), QStringLiteral("StatusBarMainPanel%1").arg(i));
        EXPECT_EQ(panel->findChild<QLabel*>()->text(), texts[i]);
        if (widths[i] > 0) {
            EXPECT_EQ(panel->maximumWidth(), widths[i]);
        }
    }
    // The valid indexes run from 0 to kPanelCount - 1; one step outside on either side gives null.
    EXPECT_EQ(bar->Panel(-1), nullptr);
    EXPECT_EQ(bar->Panel(MainStatusBar::kPanelCount), nullptr);

    // The trash text goes to the form's label even once a widget covers it.
    auto* trash = new QLabel(QStringLiteral("Purging"));
    bar->SetPanel(1, trash);
    // SetPanel makes the panel the parent of the widget, so the panel also deletes it.
    EXPECT_EQ(trash->parentWidget(), bar->Panel(1));
    // Panel 1 holds two labels now, so the form's own has to be found by its name; a search by
    // type alone could return the new one.
    auto* text = bar->Panel(1)->findChild<QLabel*>(QStringLiteral("StatusBarMainText1"));
    EXPECT_TRUE(text->isHidden());
    bar->SetTrashText(QStringLiteral("Deleting 12..."));
    EXPECT_EQ(text->text(), QStringLiteral("Deleting 12..."));
    EXPECT_EQ(trash->text(), QStringLiteral("Purging"));

    // The label gets the bar as its parent from the start, so it has an owner even though panel 9
    // refuses it.
    bar->SetPanel(9, new QLabel(bar));  // no such panel: ignored
    // A null widget covers nothing: the panel's own text stays visible.
    bar->SetPanel(2, nullptr);
    EXPECT_FALSE(bar->Panel(2)->findChild<QLabel*>(QStringLiteral("StatusBarMainText2"))->isHidden());
}

TEST_F(MainStatusBarTest, ClicksOnAPanelOrAnythingInsideItOpenItsPopup) {
    // A subsystem's widget in panel 1 with a child of its own.
    auto* content = new QWidget;
    auto* inner = new QLabel(QStringLiteral("12 deleted"), content);
    new QHBoxLayout(content);
    content->layout()->addWidget(inner);
    bar->SetPanel(1, content);

    enum Kind { LeftRelease, RightRelease, MiddleRelease, RightClickMenu };
    struct Case {
        const char* name;
        QWidget* target;
        Kind kind;
        Log asked;
        const char* last;  // LastPopup afterwards
    };
    // The order of the cases matters, because LastPopup carries over from one to the next. The
    // first must come before any popup has opened, as it expects an empty name; the later ones
    // expect "popTrash" to survive clicks that open nothing.
    const Case cases[] = {
        {"counts: nothing", bar->Panel(0), LeftRelease, {}, ""},
        {"trash, left", bar->Panel(1), LeftRelease, {"popTrash"}, "popTrash"},
        {"trash, context menu", bar->Panel(1), RightClickMenu, {"popTrash"}, "popTrash"},
        {"trash, the subsystem's child", inner, LeftRelease, {"popTrash"}, "popTrash"},
        {"trash, right release: the context menu does it", inner, RightRelease, {}, "popTrash"},
        {"trash, middle", bar->Panel(1), MiddleRelease, {}, "popTrash"},
        // The header parser's popup is not there: nothing opens, the last stays.
        {"header processing", bar->Panel(2)->findChild<QLabel*>(), RightClickMenu, {"popHeaderParser"}, "popTrash"},
        {"online state", bar->Panel(6), RightClickMenu, {}, "popTrash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the record is cleared, not LastPopup. In the header case asked is
        // {"popHeaderParser"} while LastPopup is still "popTrash", since the callback answered
        // false.
        asked.clear();
        switch (c.kind) {
            case LeftRelease: Release(c.target, Qt::LeftButton); break;
            case RightRelease: Release(c.target, Qt::RightButton); break;
            case MiddleRelease: Release(c.target, Qt::MiddleButton); break;
            case RightClickMenu: ContextMenu(c.target); break;
        }
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(bar->LastPopup(), QString::fromLatin1(c.last));
    }

    // Clicks elsewhere are not the status bar's.
    QLabel outside(QStringLiteral("elsewhere"));
    asked.clear();
    ContextMenu(&outside);
    Release(&outside, Qt::LeftButton);
    EXPECT_EQ(asked, Log{});
}

TEST_F(MainStatusBarTest, AWidePanelDoesNotWidenTheWindow) {
    auto* wide = new QLabel(QStringLiteral("Offline (0 jobs)"));
    // Three times the width of the window: if the panel passed this minimum on to the layout, the
    // window could not stay at 1000.
    wide->setMinimumWidth(3000);
    bar->SetPanel(6, wide);
    window.setCentralWidget(new QWidget);
    window.resize(1000, 700);
    window.show();
    // The hint is checked as well as the width, since the hint is what would stop a user from
    // making the window smaller.
    EXPECT_LT(window.minimumSizeHint().width(), 1000);
    EXPECT_EQ(window.width(), 1000);
}

}  // namespace
}  // namespace cvp
