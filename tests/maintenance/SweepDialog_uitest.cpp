// The "Sweep Database" dialog: a real sweep on a worker thread moving the
// bars, a failing one leaving one Error Log entry and a Close button with
// the clean-up passes given back, Skip, and the minimize redirect.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "core/base/ThreadControl.h"
#include "maintenance/ui/FrmSweepDatabase.h"
#include "services/ShellServices.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

// Drives the sweep dialog through its real widgets: each test hands it a worker function, clicks a
// button, and where the work runs on a thread, pumps the event loop until the dialog reaches the
// awaited state. The fixture routes error-log entries and clean-up gate calls into two vectors, so
// a test can check what the dialog reported besides what it shows. Those sinks and the pause flag
// are global, so TearDown has to reset them before the next test.
class SweepDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<test::TestDatabase>(Engine::ADS, "sweepui");
        conn = db->Open("gui");
        ASSERT_TRUE(test::BuildSchema(*conn));
        // This message text has no header, so it is the one row the real sweep has to remove.
        conn->ExecRaw("insert into wgmessage (HeaderID, HeaderText) values ('<orphan@x>', 't')");
        ShellSinks sinks;
        sinks.LogError = [this](const std::string& m, const std::string& s, const std::string& d,
                                const std::string& t) { errors.push_back(m + " | " + s + " | " + d + " | " + t); };
        SetShellSinks(sinks);
        SetCleanupAllowWork([this](bool allow) { gate.push_back(allow); });
    }
    void TearDown() override {
        // The sinks capture this fixture, so they must be gone before it is destroyed.
        SetCleanupAllowWork({});
        SetShellSinks({});
        Control().PauseAllThreads = false;
    }
    // Keeps the GUI thread handling events while it waits, since a blocked loop could not show the
    // worker's progress. The condition is asked once more after the loop, so one met by the last
    // batch of events still counts.
    static bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    void Shot(QWidget& w, const char* name) {
        if (const char* shots = std::getenv("CVP_SCREENSHOTS"))
            w.grab().save(QString::fromLocal8Bit(shots) + "/" + name);
    }
    std::unique_ptr<test::TestDatabase> db;
    std::unique_ptr<Connection> conn;
    std::vector<std::string> errors;
    std::vector<bool> gate;
};

TEST_F(SweepDialogTest, RunsTheSweepOnAWorkerAndCloses) {
    // The worker waits at its first step until the picture is taken.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    auto sweepConn = db->Open("sweep");
    TFrmSweepDatabase dialog(nullptr, Engine::ADS, [&](const SweepProgress& p) {
        // The wrappers call the copied p, not held, otherwise they would call themselves.
        SweepProgress held = p;
        bool first = true;
        bool dialogAt30 = false;
        held.Overall = [&, p](int v) {
            p.Overall(v);
            dialogAt30 = v == 30;
        };
        held.TaskPercent = [&, p](int v) {
            p.TaskPercent(v);
            // Holds the worker once, at the first zero percent after the overall bar was set to
            // 30; later zeros pass because first is already false.
            if (v == 0 && dialogAt30 && first) {
                first = false;
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return release; });
            }
        };
        TSweep sweep(*sweepConn, SweepOptions{false, {}, 50000, {}}, held);
        sweep.Run();
        return sweep.Notes();
    });
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Sweep Database");
    EXPECT_EQ(dialog.stTask->text(), "Idle");
    EXPECT_EQ(dialog.btnSkip->text(), "&Skip");
    Shot(dialog, "sweep_idle.png");
    dialog.btnRun->click();
    ASSERT_TRUE(WaitFor([&] { return dialog.pbSweep->value() == 30; }));
    // The result is deliberately unchecked: the bar may show 30 before the task text arrives, and
    // a timeout here only affects the picture.
    WaitFor([&] { return dialog.stTask->text() == "Checking for orphaned message parts..."; }, 2000);
    EXPECT_FALSE(dialog.btnRun->isEnabled());
    EXPECT_FALSE(dialog.btnSkip->isEnabled());
    EXPECT_TRUE(dialog.Running());
    dialog.close();  // refused while running
    EXPECT_TRUE(dialog.isVisible());
    Shot(dialog, "sweep_running.png");
    {
        // Set under the mutex, so the worker cannot miss the change between testing release and
        // going to sleep.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(WaitFor([&] { return !dialog.Running(); }));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.pbSweep->value(), 100);
    EXPECT_EQ(test::FirstColumn(*conn, "select count(*) from wgmessage").at(0), "0");
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(gate.empty());  // only SQL Server turns the clean-up passes off itself
}

TEST_F(SweepDialogTest, FailureLeavesOneEntryAndACloseButton) {
    // SQL Server with the threads already paused by someone else: no pause
    // of its own, but the clean-up passes go off and come back.
    Control().PauseAllThreads = true;
    TFrmSweepDatabase dialog(nullptr, Engine::MSSQL, [](const SweepProgress& p) -> std::vector<std::string> {
        p.Overall(10);
        p.Task("Checking for invalid subscriptions...");
        throw std::runtime_error("the server went away");
    });
    dialog.show();
    EXPECT_EQ(dialog.btnSkip->text(), "&Cancel");
    dialog.btnRun->click();
    ASSERT_TRUE(WaitFor([&] { return dialog.Failed(); }));
    // An assertion that stops the test, because the next line indexes the first entry.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("the server went away"), std::string::npos);
    EXPECT_TRUE(dialog.btnClose->isVisible());
    EXPECT_FALSE(dialog.btnRun->isVisible());
    // Off once and on once, in that order, although the worker ended by throwing.
    EXPECT_EQ(gate, (std::vector<bool>{false, true}));
    // The flag was set before the dialog opened, so the dialog must leave it set.
    EXPECT_TRUE(Control().PauseAllThreads.load());
    Shot(dialog, "sweep_failed.png");
    dialog.btnClose->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(SweepDialogTest, SkipClosesWithoutASweep) {
    // Atomic because the function would run on a worker thread if the dialog did start it.
    std::atomic<bool> ran{false};
    TFrmSweepDatabase dialog(nullptr, Engine::ADS, [&](const SweepProgress&) {
        ran = true;
        return std::vector<std::string>{};
    });
    dialog.show();
    dialog.btnSkip->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(ran.load());
}

TEST_F(SweepDialogTest, MinimizingMinimizesTheMainWindow) {
    QMainWindow main;
    main.show();
    TFrmSweepDatabase dialog(&main, Engine::ADS, [](const SweepProgress&) { return std::vector<std::string>{}; });
    dialog.show();
    dialog.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    // The dialog gives up its own minimized state and passes it to the main window, so restoring
    // the main window brings both back.
    EXPECT_FALSE(dialog.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(main.windowState() & Qt::WindowMinimized);
    main.setWindowState(Qt::WindowNoState);
    QApplication::processEvents();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.windowState() & Qt::WindowMinimized);
}

}  // namespace
}  // namespace cvp
