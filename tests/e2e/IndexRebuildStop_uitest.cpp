// The start's rebuild of a body search index that an earlier version made,
// in the running program's main window (offscreen, this process, the
// program's own registrations), its batches kept small so that a small
// store takes a while: the splash's Cancel stops it and the start goes on,
// the background indexer taking the rest; the main window's close box
// stops it and the program ends. Searches answer right meanwhile and after,
// and the next start finishes the rebuild.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <functional>

#include "InProcessRoad.h"
#include "OldIndexStore.h"
#include "schema/BodyFullText.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmMain.h"
#include "shell/ui/FrmShutDown.h"
#include "shell/ui/FrmSplash.h"

namespace cvp {
namespace {

class IndexRebuildRoad : public test::InProcessRoad {
protected:
    void TearDown() override {
        unsetenv("CVP_TEST_INDEX_BATCH");
        CapBodyRebuildBatch(0);
        InProcessRoad::TearDown();
    }
    // A store of texts whose index is of the earlier form.
    void PrepareStore() {
        ASSERT_NO_FATAL_FAILURE(PrepareDataFolder(test::kMyIsamTables));
        AddWaitingJob();  // its server spares the first start's new-server dialog
        store = test::FillOldIndexStore(*gui, 3000);
        ASSERT_EQ(PendingBodyCount(*gui), 0u);
    }
    // Shows the main window with the rebuild's batches of two texts; `act`
    // runs once, from the rebuild's turn of the event loop, as soon as the
    // splash offers Cancel. The progress steps the splash shows after it
    // are counted in `stepsAfter`.
    void StartRebuilding(const std::function<void(FrmSplash&)>& act, std::vector<std::string> extra = {}) {
        SetPrompter(prompter);
        setenv("CVP_TEST_INDEX_BATCH", "2", 1);
        std::vector<std::string> args{"-ini:" + data.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        window = std::make_unique<FrmMain>(BuildShellOptions(args, ParseCommandLine(args), true));
        unsetenv("CVP_TEST_INDEX_BATCH");  // later starts: batches as a user has them
        window->resize(1100, 700);
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [this, act] {
            FrmSplash* splash = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* s = qobject_cast<FrmSplash*>(w); s && s->isVisible() && s->btnCancel->isVisible())
                    splash = s;
            if (!splash)
                return;
            const QString text = splash->StatusPanel->text();
            if (acted && text != shown)
                ++stepsAfter;
            shown = text;
            if (!acted) {
                acted = true;
                EXPECT_TRUE(shown.startsWith(QStringLiteral("Body search index: "))) << shown.toStdString();
                act(*splash);
            }
        });
        watch.start();
        window->show();
    }

    // Presses `button` of the exit options once they ask (from the loop of
    // their own).
    void AnswerExitOptions(QDialogButtonBox::StandardButton button) {
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [this, button] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<FrmExitOptions*>(w); d && d->isVisible() && d->isModal()) {
                    asked = true;
                    watch.stop();
                    if (auto* box = d->findChild<QDialogButtonBox*>())
                        box->button(button)->click();
                }
        });
        answer.start();
    }

    test::OldIndexStore store;
    QTimer watch, answer;
    bool asked = false;
    bool acted = false;
    QString shown;
    int stepsAfter = 0;
};

TEST_P(IndexRebuildRoad, CancelOnTheSplashStopsTheRebuildAndTheStartGoesOn) {
    ASSERT_NO_FATAL_FAILURE(PrepareStore());
    ASSERT_NO_FATAL_FAILURE(StartRebuilding([](FrmSplash& splash) { test::SystemClick(splash.btnCancel); }));
    ASSERT_TRUE(WaitFor([&] { return window->StartupComplete(); }, 60000)) << ErrorLog();
    watch.stop();
    EXPECT_TRUE(acted);
    // Stopped at the next batch or so, with hundreds to go.
    EXPECT_LE(stepsAfter, 3);
    EXPECT_TRUE(test::RebuildUnfinished(*gui));
    test::ExpectSearchesRight(*gui, store, "just after Cancel");
    // The background indexer takes the rest.
    EXPECT_TRUE(WaitFor([&] { return PendingBodyCount(*gui) == 0; }, 60000)) << PendingBodyCount(*gui);
    test::ExpectSearchesRight(*gui, store, "indexed in the background");
    ASSERT_NO_FATAL_FAILURE(Quit());

    // The next start marks the index complete.
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_FALSE(test::RebuildUnfinished(*gui));
    test::ExpectSearchesRight(*gui, store, "next start");
    ASSERT_NO_FATAL_FAILURE(Quit());
}

TEST_P(IndexRebuildRoad, TheCloseBoxStopsTheRebuildAndTheProgramEnds) {
    ASSERT_NO_FATAL_FAILURE(PrepareStore());
    // The close box, as the window manager sends it.
    ASSERT_NO_FATAL_FAILURE(StartRebuilding([this](FrmSplash&) { window->windowHandle()->close(); }));
    // ConfirmOnExit as a new user has it: the exit options ask once the
    // start has stopped; OK ends the program.
    AnswerExitOptions(QDialogButtonBox::Ok);
    ASSERT_TRUE(WaitFor([&] { return window->RunEnded(); }, 60000)) << ErrorLog();
    answer.stop();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(acted);
    EXPECT_LE(stepsAfter, 3);
    EXPECT_FALSE(window->StartupComplete());
    EXPECT_TRUE(window->Threads().AllEnded());
    EXPECT_FALSE(fs::exists(data / "init.dat"));
    EXPECT_TRUE(test::RebuildUnfinished(*gui));
    window.reset();
    ClearPendingExit();
    test::ExpectSearchesRight(*gui, store, "after the close");

    // The next start takes up the rest.
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_FALSE(test::RebuildUnfinished(*gui));
    EXPECT_EQ(PendingBodyCount(*gui), 0u);
    test::ExpectSearchesRight(*gui, store, "next start");
    ASSERT_NO_FATAL_FAILURE(Quit());
}

// A close during the rebuild that the user takes back (Cancel in the exit
// options): the rebuild has stopped, the start goes on to its end and the
// program runs, the background indexer taking the rest.
TEST_P(IndexRebuildRoad, ACloseDuringTheRebuildThatTheUserTakesBackLetsTheStartGoOn) {
    ASSERT_NO_FATAL_FAILURE(PrepareStore());
    ASSERT_NO_FATAL_FAILURE(StartRebuilding([this](FrmSplash&) { window->windowHandle()->close(); }));
    AnswerExitOptions(QDialogButtonBox::Cancel);
    ASSERT_TRUE(WaitFor([&] { return window->StartupComplete(); }, 60000)) << ErrorLog();
    answer.stop();
    EXPECT_TRUE(asked);
    EXPECT_LE(stepsAfter, 3);
    EXPECT_FALSE(window->RunEnded());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(test::RebuildUnfinished(*gui));
    EXPECT_TRUE(WaitFor([&] { return PendingBodyCount(*gui) == 0; }, 60000)) << PendingBodyCount(*gui);
    test::ExpectSearchesRight(*gui, store, "indexed in the background");
    ASSERT_NO_FATAL_FAILURE(Quit());
}

// The same in an unattended run: its end waits until the work is done, so
// the start goes on to start the threads, and the run ends by itself.
TEST_P(IndexRebuildRoad, AnUnattendedRunClosedDuringTheRebuildEndsOnceIdle) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder(test::kMyIsamTables));
    store = test::FillOldIndexStore(*gui, 3000);
    ASSERT_NO_FATAL_FAILURE(
        StartRebuilding([this](FrmSplash&) { window->windowHandle()->close(); }, {"-autoquitwhenidle"}));
    ASSERT_TRUE(WaitFor([&] { return window->RunEnded(); }, 60000)) << ErrorLog();
    watch.stop();
    EXPECT_TRUE(acted);
    EXPECT_LE(stepsAfter, 3);
    EXPECT_TRUE(window->StartupComplete());
    EXPECT_TRUE(window->Threads().AllEnded());
    EXPECT_TRUE(test::RebuildUnfinished(*gui));
    window.reset();
    ClearPendingExit();
    test::ExpectSearchesRight(*gui, store, "after the run");
}

INSTANTIATE_TEST_SUITE_P(Engines, IndexRebuildRoad, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
