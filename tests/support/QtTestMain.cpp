// main() of the window tests: a QApplication (offscreen) around GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSaveFile>
#include <QTimer>

namespace {

// A program window that ended its start-up asks the application to exit
// while no loop runs; Qt keeps that request, and the next loop any later
// test opens (a modal dialog, the shutdown's wait) would end at once. One
// short turn of the application's own loop clears it before each test.
class ClearPendingExit : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
};

// The offscreen platform's own screen (800 x 800) is narrower than the new
// data folder's 1000 x 750 window, which the program keeps within its
// screen: the tests get a screen that holds it, no wider than 1024 (wider
// screens widen the filter boxes). Every test program writes the same file
// whole under its final name (tests run side by side), and the platform
// reads it once as it starts, here and in the program runs a test starts.
// Those runs are offscreen also where the tests themselves run on a display
// (xcb under a window manager): CVP_TEST_OFFSCREEN names their platform, so
// that the window they keep is the size the test starts with.
QByteArray OffscreenWithScreen() {
    const QString path = QDir::temp().filePath(QStringLiteral("cvp-offscreen-screen.json"));
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(R"({"screens": [{"name": "Test", "x": 0, "y": 0, "width": 1024, "height": 800, "logicalDpi": 96}]})");
        f.commit();
    }
    return "offscreen:configfile=" + path.toLocal8Bit();
}

}  // namespace

int main(int argc, char** argv) {
    const QByteArray offscreen = OffscreenWithScreen();
    qputenv("CVP_TEST_OFFSCREEN", offscreen);
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    if (chosen.isEmpty() || chosen == "offscreen")
        qputenv("QT_QPA_PLATFORM", offscreen);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ClearPendingExit);
    return RUN_ALL_TESTS();
}
