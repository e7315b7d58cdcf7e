// A window's stored place kept on the screens there are now: as stored
// while it lies wholly on them, one monitor or several; moved onto the
// primary screen when it meets none; moved onto them, its size kept where
// it can be, when it hangs off them; never larger than the screens hold (a
// place stored at another scale or on a larger monitor).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "core/ui/ScreenPlace.h"

namespace cvp {
namespace {

TEST(ScreenPlace, AWindowOnNoScreenMovesOntoThePrimaryOne) {
    const QRect primary(0, 0, 1920, 1040);
    const QList<QRect> screens{primary, QRect(1920, 0, 1280, 1024)};
    EXPECT_EQ(OntoScreens(QRect(2000, 100, 800, 600), screens, primary), QRect(2000, 100, 800, 600));
    // The second monitor was removed.
    EXPECT_EQ(OntoScreens(QRect(3300, 100, 800, 600), {primary}, primary), QRect(0, 0, 800, 600));
    EXPECT_EQ(OntoScreens(QRect(5000, 5000, 2500, 1200), {primary}, primary), QRect(0, 0, 1920, 1040));
    // Stored on a 2560-pixel monitor, now beside a 1600-pixel one.
    EXPECT_EQ(OntoScreens(QRect(2500, 40, 754, 350), {QRect(0, 0, 1600, 900)}, QRect(0, 0, 1600, 900)),
              QRect(0, 0, 754, 350));
}

TEST(ScreenPlace, AWindowLargerThanItsScreenIsMadeToFitIt) {
    // 1000 x 750 stored at 96 pixels per inch, shown at 1.5 times: the
    // screen of 1000 x 750 pixels is 667 x 500 of the window's.
    const QRect scaled(0, 0, 667, 500);
    EXPECT_EQ(OntoScreens(QRect(0, 0, 1000, 750), {scaled}, scaled), QRect(0, 0, 667, 500));
    // Only the direction that does not fit changes.
    const QRect wide(0, 0, 1600, 600);
    EXPECT_EQ(OntoScreens(QRect(100, -40, 700, 900), {wide}, wide), QRect(100, 0, 700, 600));
    EXPECT_EQ(OntoScreens(QRect(-50, 20, 1700, 400), {wide}, wide), QRect(0, 20, 1600, 400));
    // Higher than both screens beside each other: as high as the lower one.
    const QRect primary(0, 0, 1920, 1040), second(1920, 0, 1280, 1024);
    EXPECT_EQ(OntoScreens(QRect(2000, 10, 1500, 1100), {primary, second}, primary), QRect(1700, 0, 1500, 1024));
    // Wider than both: as wide as they are.
    EXPECT_EQ(OntoScreens(QRect(-100, 0, 3400, 700), {primary, second}, primary), QRect(0, 0, 3200, 700));
}

// Two monitors: a window on both, wholly within them, keeps its place and
// size; one that hangs off them is moved onto them as little as it must,
// its size kept, across both where it was across both.
TEST(ScreenPlace, AWindowAcrossTwoMonitorsKeepsItsPlace) {
    const QRect left(0, 0, 1280, 1024), right(1280, 0, 1280, 1024);
    const QList<QRect> two{left, right};
    // A taller primary beside a lower second monitor; one above the other.
    const QList<QRect> beside{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const QList<QRect> stacked{QRect(0, 0, 1920, 1080), QRect(0, 1080, 1920, 1080)};
    const struct {
        const char* name;
        QList<QRect> screens;
        QRect stored, shown;
    } cases[] = {
        {"across both", two, {800, 0, 1600, 1000}, {800, 0, 1600, 1000}},
        {"across both, the second primary", {right, left}, {800, 0, 1600, 1000}, {800, 0, 1600, 1000}},
        {"as wide as both", two, {0, 100, 2560, 700}, {0, 100, 2560, 700}},
        {"on the second one", two, {1300, 20, 1200, 900}, {1300, 20, 1200, 900}},
        {"hanging off the right", two, {1200, 100, 1600, 700}, {960, 100, 1600, 700}},
        {"hanging off the left", two, {-300, 100, 1600, 700}, {0, 100, 1600, 700}},
        {"hanging off the bottom", two, {800, 600, 1600, 700}, {800, 324, 1600, 700}},
        {"a corner off the top", two, {2000, -30, 400, 300}, {2000, 0, 400, 300}},
        {"wider than both", two, {-100, 0, 3000, 700}, {0, 0, 2560, 700}},
        {"across both, above the lower's bottom", beside, {1500, 100, 1000, 800}, {1500, 100, 1000, 800}},
        {"across both, below the lower's bottom", beside, {1500, 300, 1000, 760}, {1500, 264, 1000, 760}},
        {"across both, one above the other", stacked, {100, 700, 1200, 900}, {100, 700, 1200, 900}},
        {"off the lower one's bottom", stacked, {100, 1500, 1200, 900}, {100, 1260, 1200, 900}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OntoScreens(c.stored, c.screens, c.screens.front()), c.shown) << c.name;
}

// A real window: shown, then given a place far off and a size larger than
// the screen, it comes back whole on the screen, its frame counted in.
TEST(ScreenPlace, AStoredPlaceBringsTheWholeWindowOntoTheScreen) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    QWidget w;
    w.resize(300, 200);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (const QRect stored :
         {QRect(area.right() + 900, 40, 400, 300), QRect(10, 10, area.width() + 400, area.height() + 300)}) {
        SCOPED_TRACE(stored.x());
        PlaceOnScreens(w, stored);
        QTest::qWait(20);
        EXPECT_TRUE(area.contains(w.frameGeometry())) << w.frameGeometry().x() << "," << w.frameGeometry().y() << " "
                                                      << w.frameGeometry().width() << "x" << w.frameGeometry().height();
    }
    // A place on the screen is kept as it was stored.
    PlaceOnScreens(w, QRect(30, 20, 320, 240));
    QTest::qWait(20);
    EXPECT_EQ(w.pos(), QPoint(30, 20));
    EXPECT_EQ(w.size(), QSize(320, 240));
}

}  // namespace
}  // namespace cvp
