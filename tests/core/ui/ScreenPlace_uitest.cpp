// A window's stored place kept on the screens there are now: moved onto the
// primary screen when it meets none, and never larger than the screen it
// is on (a place stored at another scale or on a larger monitor).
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
    EXPECT_EQ(OntoScreens(QRect(-700, 10, 800, 600), screens, primary), QRect(-700, 10, 800, 600));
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
    // On the second screen: fitted to that one, where it is.
    const QRect primary(0, 0, 1920, 1040), second(1920, 0, 1280, 1024);
    EXPECT_EQ(OntoScreens(QRect(2000, 10, 1500, 700), {primary, second}, primary), QRect(1920, 10, 1280, 700));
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
