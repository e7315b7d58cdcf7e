// The Storage window, the two maintenance windows and the data explorer,
// offscreen on real databases: what they run, the pause they hold and give
// back, and a picture of each (written to $CVP_PICTURES when set).
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <cstdlib>

#include "StorageDb.h"
#include "core/base/IniFile.h"
#include "core/base/PauseWait.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/db/DMADS.h"
#include "core/db/dmMySQL.h"
#include "maintenance/Sweep.h"
#include "maintenance/ui/FrmDatabase.h"
#include "maintenance/ui/FrmEmbeddedMaint.h"
#include "maintenance/ui/FrmExplore.h"
#include "maintenance/ui/FrmMySqlMaint.h"

namespace cvp::test {
namespace {

// Stands in for the progress window: it records what it is told and can play a user who presses
// Cancel. Step returns true to go on and false to cancel.
struct RecordingProgress final : ProgressSink {
    std::vector<std::string> headers;
    std::vector<int> percents;
    // Whether the threads were paused, sampled at each step, those without a percent included. The
    // tests use it to prove that a pause held for the whole run, not just at its ends.
    std::vector<bool> pausedAtStep;
    int cancelAt = 0;  // the n-th step with a percent answers Cancel
    void Show(const std::string& h, const std::string&, bool) override { headers.push_back(h); }
    bool Step(const std::string&, const std::string&, int p) override {
        pausedAtStep.push_back(Control().PauseAllThreads.load());
        // A negative percent means the step has none. It isn't counted, so it doesn't move the
        // point where cancelAt strikes.
        if (p < 0)
            return true;
        percents.push_back(p);
        // The step is already in the list when it is compared. With cancelAt 10, nine steps return
        // true and the tenth returns false; 0 never cancels.
        return cancelAt == 0 || static_cast<int>(percents.size()) != cancelAt;
    }
    void Close() override {}
};

// The window is shown and its events handled even when no picture is wanted, so it stays visible
// for the test either way.
void Picture(QWidget& w, const char* name) {
    const char* folder = std::getenv("CVP_PICTURES");
    w.show();
    QApplication::processEvents();
    if (folder)
        w.grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
}

// Runs `action` once the modal window of type W is shown, then closes it.
template <typename Fn>
void WhenShown(Fn action) {
    QTimer::singleShot(0, [action] { action(); });
}

// Puts the program's global parts in place around each test: engine, data module, progress sink,
// prompter and pause state. TearDown takes them out again, so that one test's recorder or hold
// doesn't reach the next.
class StorageUiTest : public StorageDbTest {
protected:
    void SetUp() override {
        StorageDbTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before db is used.
        if (HasFatalFailure())
            return;
        SetDatabaseEngine(GetParam().engine);
        if (Sqlite())
            DMADS = std::make_unique<TDMADS>(db->Folder());
        else
            dmMySQL = std::make_unique<TdmMySQL>(db->Params(db->Catalog()));
        SetProgressSink(progress);
        SetPrompter(prompter);
        // The statuses are set by hand, so that code waiting for them to read paused finds them so
        // without a thread to report it.
        for (SyncString* s : {&Control().QueueStatus, &Control().CleanupStatus, &Control().DeleteStatus,
                              &Control().HeaderParserStatus, &Control().ThreadManagerStatus})
            s->Set(kStatusPaused);
        Control().ClearAllPauses();
        // The sweep dialog the maintenance windows show: skipped, as a user
        // may (the sweep has tests of its own), and counted.
        sweepSkipper = new QTimer;
        // A timer is used because the dialog is modal: the test's own code is held up inside the
        // click that opened it, while the dialog's event loop still fires timers. Each tick looks
        // through the visible top-level windows and presses Skip once it is there and enabled.
        QObject::connect(sweepSkipper, &QTimer::timeout, [this] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String("FrmSweepDatabase") && top->isVisible())
                    if (auto* skip = top->findChild<QPushButton*>(QStringLiteral("btnSkip")); skip && skip->isEnabled()) {
                        ++sweepsOffered;
                        skip->click();
                    }
        });
        sweepSkipper->start(20);
    }
    void TearDown() override {
        // The timer has no parent and its handler uses this fixture, so it must go before the
        // fixture does.
        delete sweepSkipper;
        Control().ClearAllPauses();
        SetProgressSink(nullptr);
        SetPrompter(nullptr);
        DMADS.reset();
        dmMySQL.reset();
        SetDatabaseEngine(Engine::None);
    }
    // Shared with the global sink; the fixture keeps its own handle to read what was recorded.
    std::shared_ptr<RecordingProgress> progress = std::make_shared<RecordingProgress>();
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    QTimer* sweepSkipper = nullptr;
    int sweepsOffered = 0;
};

// Cancels both parameter dialogs. Choosing the embedded database still succeeds with it, as that
// choice needs no parameters.
class NoDialogs final : public ParamDialogs {
public:
    bool GetMySQLParam(MySqlParamFields&) override { return false; }
    bool GetMSSQLParameters(MsSqlParamFields&) override { return false; }
    void MySQLHelp(std::int64_t, std::int64_t, std::int64_t) override {}
};

TEST_P(StorageUiTest, TheStorageWindowCountsOffTheGuiThreadAndSavesAnEngine) {
    AddWorkgroup(2);
    AddHeaders(2, 5);
    TempDir dir("storageui");
    IniFile ini(dir / "Database.ini");
    ini.WriteString("Connect", "Engine", EngineText(GetParam().engine));
    NoDialogs dialogs;
    FrmDatabase w(dir.Path(), nullptr, &dialogs);
    w.show();
    QElapsedTimer t;
    t.start();
    // The first fill comes half a second after showing.
    while (!w.Reading() && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // A little less than the half second, to leave room for timer inaccuracy, but enough to show
    // that the fill didn't start at once.
    EXPECT_GE(t.elapsed(), 400);
    // The window fills only while events are handled, so the test has to keep the loop turning.
    // The time limit keeps a stuck reading from hanging the run.
    while (w.Reading() && t.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
    const QString text = w.edtDatabase->toPlainText();
    EXPECT_TRUE(text.startsWith("Engine: " + QString::fromStdString(EngineText(GetParam().engine)) +
                                "\n---------------------------\n"))
        << text.toStdString();
    // One unbroken piece of text, so it checks the order of the lines as well as their counts. The
    // parts table of workgroup 2 is wgparts02, and a single record also reads "records".
    EXPECT_TRUE(text.contains("WGHeaders (5 records)\nWGMessage (5 records)\nwgparts02 (5 records)\nWorkgroups (1 records)"))
        << text.toStdString();
    Picture(w, Sqlite() ? "FrmDatabase" : "FrmDatabase-MariaDB");

    // The engine for the next start: the embedded one, told as saved.
    prompter->answers = {{kResultOK, 200}};
    w.btnPropertiesClick();
    ASSERT_EQ(prompter->shown.size(), 2u);
    // The engine dialog starts on the running engine, not on the one about to be chosen.
    EXPECT_EQ(prompter->shown[0].defaultRadio, Sqlite() ? 200 : 201);
    EXPECT_EQ(prompter->shown[1].instruction, "Database selection saved");
    EXPECT_EQ(ini.ReadString("Connect", "Engine", ""), "ADS");
}

TEST_P(StorageUiTest, AFillStartedAgainShowsOnlyTheNewText) {
    AddWorkgroup(2);
    AddHeaders(2, 5);
    TempDir dir("storagerefill");
    IniFile(dir / "Database.ini").WriteString("Connect", "Engine", EngineText(GetParam().engine));
    FrmDatabase w(dir.Path());
    // The first reading's lines are still queued when the second starts, as
    // when Maintenance is pressed while the counts come in.
    w.ReadSettings();
    // No events are handled between the two calls, so lines of the first reading can only arrive
    // after the second has begun.
    w.ReadSettings();
    QElapsedTimer t;
    t.start();
    while (w.Reading() && t.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
    const QString text = w.edtDatabase->toPlainText();
    // Counted instead of searched for, because a line left over from the first reading would make
    // it appear twice.
    EXPECT_EQ(text.count(QStringLiteral("Engine: ")), 1) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("WGHeaders (5 records)")), 1) << text.toStdString();
    // The common stem of both engines' remarks for a table that can't be counted. An interrupted
    // first reading must not leave such a remark behind.
    EXPECT_FALSE(text.contains(QStringLiteral("corrupt"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("Workgrpdtl (0 records)"))) << text.toStdString();
}

using EmbeddedUiTest = StorageUiTest;

// Holds are kept apart by reason, and PauseAllThreads stays true as long as one is left. The
// window may give back its own Maintenance hold but not the UserStop taken before it opened.
TEST_P(EmbeddedUiTest, APauseHeldBeforeOpeningIsNotReleasedAndItsOwnIs) {
    for (int id : {3, 4, 6, 8})
        AddWorkgroup(id);
    AddHeaders(3, 40);
    Control().TakePause(PauseHold::UserStop);
    {
        FrmEmbeddedMaint w;
        Picture(w, "FrmEmbeddedMaint");
        w.btnOptimizeClick();
        EXPECT_TRUE(w.PausedThreads());
        EXPECT_FALSE(w.LastRun.failed);
        // The last pass has four steps, in keeping with the four workgroups: 1 of 4 is 25 percent,
        // then 50, 75 and 100. Earlier percents are left out by taking just the last four.
        const std::vector<int> tail(w.LastRun.percents.end() - 4, w.LastRun.percents.end());
        EXPECT_EQ(tail, (std::vector<int>{25, 50, 75, 100}));
        EXPECT_EQ(sweepsOffered, 1);
        for (bool paused : progress->pausedAtStep)
            EXPECT_TRUE(paused);
        // The optimize run leaves the threads paused when it ends; this click gives the pause
        // back.
        w.Button1Click();
        EXPECT_FALSE(w.PausedThreads());
    }
    // Checked after the block, so that the window's destructor has run too and can't have released
    // a hold too many.
    EXPECT_EQ(Control().PauseHolds(PauseHold::Maintenance), 0);
    EXPECT_EQ(Control().PauseHolds(PauseHold::UserStop), 1);
    EXPECT_TRUE(Control().PauseAllThreads);
}

TEST_P(EmbeddedUiTest, TheStartupRepairRunsWithoutAPauseAndClosesItself) {
    AddWorkgroup(3);
    AddHeaders(3, 40);
    QElapsedTimer t;
    t.start();
    RunStartupRepair(nullptr);  // returns once the window closed itself
    EXPECT_LT(t.elapsed(), 60000);
    EXPECT_EQ(Control().PauseHolds(PauseHold::Maintenance), 0);
    EXPECT_FALSE(progress->percents.empty());
    EXPECT_EQ(progress->percents.back(), 100);
    // The opposite of a run from the window: at startup no step may see the threads paused.
    for (bool paused : progress->pausedAtStep)
        EXPECT_FALSE(paused);
    EXPECT_EQ(progress->headers.front(), "Optimizing tables...");
}

// The alias gives the same fixture another suite name, and gtest pairs tests with their engines by
// that name. That is how these tests run on the embedded engine alone.
INSTANTIATE_TEST_SUITE_P(Engines, EmbeddedUiTest, ::testing::Values(StorageEngine{Engine::ADS, false}),
                         StorageEngineName);

// Records the clean-up thread's gate while it lives.
struct AllowWorkRecorder {
    std::vector<bool> calls;
    AllowWorkRecorder() {
        // The hook keeps a pointer to this object, so the recorder must stay where it is until its
        // destructor replaces the hook with an empty one.
        SetCleanupAllowWork([this](bool allow) { calls.push_back(allow); });
    }
    ~AllowWorkRecorder() { SetCleanupAllowWork({}); }
};

using MySqlUiTest = StorageUiTest;

TEST_P(MySqlUiTest, CancelAtTheTenthTableStillRunsTheClosingSteps) {
    AddWorkgroup(2);
    AddHeaders(2, 10);
    // A row marked as deleted, for the closing steps to remove.
    Exec("insert into workgrpdtl (WorkgroupID, NewsGroupID, MessageLow, MessageHigh, LastHeader, Deleted) "
         "values (2, 12, '0', '0', '0', 1)");
    // This row has no matching queue entry and must still be there after the run.
    Exec("insert into queuedata (MessageID, Subject) values ('<q@x>', 'wanted')");
    AllowWorkRecorder allowWork;  // the clean-up thread's passes: off for the run, on again after
    FrmMySqlMaint w;
    Picture(w, GetParam().innoDB ? "FrmMySqlMaint-InnoDB" : "FrmMySqlMaint");
    progress->cancelAt = 10;
    prompter->answers = {{kResultOK, 0}};  // the repair options as preselected
    w.btnRepairClick();
    ASSERT_FALSE(prompter->shown.empty());
    EXPECT_EQ(prompter->shown[0].instruction, "MySQL Repair Options");
    EXPECT_TRUE(w.LastRun.cancelled);
    // The tenth step is cancelled before its statement runs, which leaves nine. It is an ASSERT
    // because the next check reads the first of them.
    ASSERT_EQ(w.LastRun.statements.size(), 9u);
    // InnoDB tables get CHECK because MySQL's REPAIR TABLE doesn't support that engine.
    EXPECT_EQ(w.LastRun.statements[0], GetParam().innoDB ? "CHECK TABLE attachqueue EXTENDED"
                                                          : "REPAIR TABLE attachqueue EXTENDED");
    // The run was cancelled, yet the marked row and all ten headers are gone, so this work doesn't
    // depend on the tables being finished.
    EXPECT_EQ(Count("workgrpdtl"), 0);
    EXPECT_EQ(Count("wgheaders"), 0);
    EXPECT_EQ(Count("queuedata"), 1);
    // Here the pause is gone while the window is still open, unlike the embedded window, which
    // holds it until its button is pressed.
    EXPECT_EQ(Control().PauseHolds(PauseHold::Maintenance), 0);
    EXPECT_FALSE(Control().PauseAllThreads);
    // Exactly two calls, off and then on: a cancelled run must not leave the clean-up passes
    // switched off.
    EXPECT_EQ(allowWork.calls, (std::vector<bool>{false, true}));
}

TEST_P(MySqlUiTest, TheStartupRepairHasNoOptimizeAndNoPause) {
    AllowWorkRecorder allowWork;
    // Cancels at the second step, so just one statement runs.
    progress->cancelAt = 2;
    // Picks a repair option other than the preselected one; its effect is the QUICK looked for in
    // the statement below.
    prompter->answers = {{kResultOK, 200}};
    // Queued first because RunStartupRepair doesn't return while its window is open. The timer
    // fires inside that window's event loop, runs the repair and closes it, which lets the call
    // below return.
    QTimer::singleShot(0, [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* w = qobject_cast<FrmMySqlMaint*>(top); w && w->isVisible()) {
                EXPECT_FALSE(w->btnOptimize->isEnabled());
                w->btnRepairClick();
                EXPECT_EQ(w->LastRun.statements.size(), 1u);
                if (!w->LastRun.statements.empty()) {
                    EXPECT_NE(w->LastRun.statements[0].find(" QUICK"), std::string::npos);
                }
                w->btnCloseClick();
            }
    });
    RunStartupRepair(nullptr);
    for (bool paused : progress->pausedAtStep)
        EXPECT_FALSE(paused);
    EXPECT_EQ(Control().PauseHolds(PauseHold::Maintenance), 0);
    // At startup the clean-up gate isn't touched at all, not even to switch it on.
    EXPECT_TRUE(allowWork.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, MySqlUiTest,
                         ::testing::Values(StorageEngine{Engine::MySQL, false}, StorageEngine{Engine::MySQL, true}),
                         StorageEngineName);

using ExploreUiTest = StorageUiTest;

TEST_P(ExploreUiTest, LoadsOnYesEmptiesWithTheThreadsPaused) {
    AddWorkgroup(2);
    AddHeaders(2, 30);
    Exec("insert into queue (JobType, Description, JobParams) values ('GETARTICLE', 'd', '<j@x>')");
    Exec("insert into queuedata (MessageID, Subject) values ('<q@x>', 'wanted')");
    for (int i = 1; i <= 30; ++i)
        Exec("insert into commlog (ServerID, EventText) values (1, 'line " + std::to_string(i) + "')");
    FrmExplore w;
    w.show();
    EXPECT_EQ(w.edtDescription->text(), "<- select a table");
    EXPECT_EQ(w.edtLimit->value(), 1000);
    // Calls the handler itself, because setCurrentIndex doesn't send the activated signal that a
    // user's pick does.
    auto choose = [&](const char* item) {
        w.cmbTableName->setCurrentIndex(w.cmbTableName->findText(item));
        w.cmbTableNameSelect();
    };
    // No: the grid stays empty, the description shown.
    prompter->answers = {{kResultNo, 0}};
    choose("Queuedata");
    EXPECT_EQ(w.edtDescription->text(), "Precache table.");
    EXPECT_EQ(w.DSTable->rowCount(), 0);
    // Yes: Start 5, Limit 10.
    w.edtSkip->setValue(5);
    w.edtLimit->setValue(10);
    prompter->answers = {{kResultYes, 0}};
    choose("CommLog");
    ASSERT_EQ(w.DSTable->rowCount(), 10);
    // Finds the column by its name in either letter case, not by position. The -1 for a missing
    // column is caught by the ASSERT that follows.
    const int text = [&] {
        for (int c = 0; c < w.DSTable->columnCount(); ++c)
            if (w.DSTable->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().compare("EventText", Qt::CaseInsensitive) == 0)
                return c;
        return -1;
    }();
    ASSERT_GE(text, 0);
    // With Start 5 the MySQL grid begins at the sixth record, while the embedded engine's begins
    // at the first. Both stop at ten rows.
    EXPECT_EQ(w.DSTable->data(w.DSTable->index(0, text), Qt::DisplayRole).toString(),
              GetParam().engine == Engine::MySQL ? "line 6" : "line 1");
    Picture(w, Sqlite() ? "FrmExplore" : "FrmExplore-MariaDB");

    // The big tables are not loaded.
    prompter->shown.clear();
    choose("WGBodies");
    // Only the refusal is shown; the question whether to load the table isn't asked.
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Cannot load selected table...");
    // A refused table.
    prompter->shown.clear();
    choose("Settings");  // answered No by default
    w.btnEmptyClick();
    EXPECT_EQ(prompter->shown.back().instruction, "Cannot empty \"Settings\" table...");

    // Queuedata empties both queue tables, the threads paused meanwhile.
    prompter->answers = {{kResultNo, 0}, {kResultYes, 0}};
    choose("Queuedata");
    // Drops the samples taken so far, so that the loop below judges the emptying alone.
    progress->pausedAtStep.clear();
    w.btnEmptyClick();
    EXPECT_EQ(Count("queue"), 0);
    EXPECT_EQ(Count("queuedata"), 0);
    // The headers must lose their queued mark as well, or they would point to jobs that no longer
    // exist.
    EXPECT_EQ(Scalar("select count(*) from wgheaders where IsQueued<>0"), 0);
    // Without a single sample the loop below would pass without having checked anything.
    ASSERT_FALSE(progress->pausedAtStep.empty());
    for (bool paused : progress->pausedAtStep)
        EXPECT_TRUE(paused);
    EXPECT_EQ(Control().PauseHolds(PauseHold::Maintenance), 0);
    EXPECT_FALSE(Control().PauseAllThreads);
}

INSTANTIATE_TEST_SUITE_P(Engines, ExploreUiTest,
                         ::testing::Values(StorageEngine{Engine::ADS, false}, StorageEngine{Engine::MySQL, true}),
                         StorageEngineName);

// Covers the tests written directly for StorageUiTest; the aliased suites above have their own
// engine lists.
INSTANTIATE_TEST_SUITE_P(Engines, StorageUiTest,
                         ::testing::Values(StorageEngine{Engine::ADS, false}, StorageEngine{Engine::MySQL, true}),
                         StorageEngineName);

}  // namespace
}  // namespace cvp::test
