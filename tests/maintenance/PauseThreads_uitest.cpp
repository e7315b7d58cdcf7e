/*
 * Drives the pause-threads dialog with a ThreadControl whose status strings are set by hand, so no
 * worker threads take part. Two tests let the dialog run its own event loop through exec, while
 * the give-up test calls FormShow and the timer slot itself to count ticks exactly. The fixture
 * collects what is logged as errors. The last test reaches the dialog through the registered pause
 * waiter instead of constructing it.
 */
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <mutex>

#include "core/base/ThreadControl.h"
#include "maintenance/ui/FrmPauseThreads.h"
#include "services/ShellServices.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

class PauseThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ShellSinks sinks;
        // The four arguments are joined into one string, so a test can compare a whole log entry
        // at once.
        sinks.LogError = [this](const std::string& m, const std::string& s, const std::string& d,
                                const std::string& t) { errors.push_back(m + " | " + s + " | " + d + " | " + t); };
        SetShellSinks(sinks);
    }
    // The LogError lambda holds a pointer to this fixture, so the sinks are replaced before the
    // fixture is destroyed.
    void TearDown() override { SetShellSinks({}); }
    void AllFourPaused() {
        for (SyncString* s : {&c.QueueStatus, &c.CleanupStatus, &c.DeleteStatus, &c.HeaderParserStatus})
            s->Set(kStatusPaused);
    }
    std::vector<std::string> Lines(TFrmPauseThreads& d) {
        std::vector<std::string> out;
        for (const QString& l : d.edtPauseList->toPlainText().split('\n', Qt::SkipEmptyParts))
            out.push_back(l.toStdString());
        return out;
    }
    ThreadControl c;
    std::vector<std::string> errors;
};

TEST_F(PauseThreadsTest, EveryThreadAlreadyPausedClosesWithOkInOrder) {
    AllFourPaused();
    c.DeleteStatus.Set(kStatusStopped);  // a stopped thread counts as paused
    c.ThreadManagerRunning = true;
    c.ThreadManagerStatus.Set(kStatusPaused);
    c.AutoSaveThreadRunning = true;
    // "Idle" is not the paused status, yet the attachments line is still expected in the list
    // below.
    c.AutoSaveStatus.Set("Idle");
    TFrmPauseThreads d(c, nullptr, 5);
    EXPECT_EQ(d.windowTitle(), "Pausing threads");
    EXPECT_EQ(d.btnCancel->text(), "&Cancel");
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_EQ(Lines(d), (std::vector<std::string>{"Queue successfully paused.", "Cleanup successfully paused.",
                                                  "Purge successfully paused.", "Parser successfully paused.",
                                                  "Scheduler successfully paused.",
                                                  "Attachments successfully paused."}));
    EXPECT_TRUE(errors.empty());
}

TEST_F(PauseThreadsTest, AThreadThatNeverPausesGivesUpAfterSixtyTicks) {
    AllFourPaused();
    c.HeaderParserStatus.Set(kStatusRunning);
    c.ThreadManagerRunning = true;
    c.ThreadManagerStatus.Set(kStatusRunning);  // the scheduler never answers
    TFrmPauseThreads d(c, nullptr, 1000);
    // No event loop runs in this part of the test, so the QTimer cannot fire by itself and the
    // direct calls are the only ticks.
    d.FormShow();
    // The parser pauses, runs again, pauses again: it is listed once.
    d.TimerPauseCheckTimer();
    c.HeaderParserStatus.Set(kStatusPaused);
    d.TimerPauseCheckTimer();
    c.HeaderParserStatus.Set(kStatusRunning);
    d.TimerPauseCheckTimer();
    c.HeaderParserStatus.Set(kStatusPaused);
    // Three ticks were made above, so starting at 3 brings the total to exactly the limit: with
    // 60, the loop adds 57.
    for (int i = 3; i < TFrmPauseThreads::kGiveUpTicks; ++i)
        d.TimerPauseCheckTimer();
    EXPECT_TRUE(errors.empty());
    // QDialog::Rejected is 0 too, so the result alone cannot tell waiting from giving up; the
    // running timer and the empty error list do.
    EXPECT_EQ(d.result(), 0);
    EXPECT_TRUE(d.TimerPauseCheck->isActive());
    d.TimerPauseCheckTimer();  // the sixty-first
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.TimerPauseCheck->isActive());
    // The sixty-first call gives up without being counted, so the count stays at the limit.
    EXPECT_EQ(d.TickCount(), TFrmPauseThreads::kGiveUpTicks);
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "PauseThreads | Wait Timer | One or more threads are crashed... | Restart Corvane"}));
    const auto lines = Lines(d);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Parser successfully paused."), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Scheduler successfully paused."), 0);

    // A picture of the dialog as it gave up, to look at.
    test::TempDir dir("pausethreads");
    d.show();
    const QString shot = QString::fromStdString((dir.Path() / "pausethreads.png").string());
    EXPECT_TRUE(d.grab().save(shot));
    if (const char* keep = std::getenv("CVP_KEEP_PNG"))
        d.grab().save(QString(keep) + "/pausethreads.png");
}

TEST_F(PauseThreadsTest, CancelClosesAtOnceWithoutAnEntry) {
    TFrmPauseThreads d(c, nullptr, 1000);
    // The click is scheduled before exec because exec blocks; the dialog's own event loop then
    // delivers it.
    QTimer::singleShot(20, d.btnCancel, &QPushButton::click);
    EXPECT_EQ(d.exec(), QDialog::Rejected);
    EXPECT_LT(d.TickCount(), 2);
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(d.TimerPauseCheck->isActive());
}

TEST_F(PauseThreadsTest, ThePauseWaiterIsTheDialog) {
    RegisterMaintenanceUi();
    auto waiter = CurrentPauseWaiter();
    ASSERT_TRUE(waiter);
    // The dialog's instance exists while it is shown.
    bool seen = false;
    // The waiter blocks as exec does, so the look at the global pointer and the click are
    // scheduled before the call.
    QTimer::singleShot(20, [&] {
        seen = FrmPauseThreads != nullptr;
        if (FrmPauseThreads)
            FrmPauseThreads->btnCancel->click();
    });
    EXPECT_FALSE(waiter(c));
    EXPECT_TRUE(seen);
    EXPECT_EQ(FrmPauseThreads, nullptr);
    // The waiter is global and would otherwise stay registered for later tests.
    SetPauseWaiter({});
}

}  // namespace
}  // namespace cvp
