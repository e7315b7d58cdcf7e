// main() of the window tests: a QApplication (offscreen) around GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ClearPendingExit);
    return RUN_ALL_TESTS();
}
