// The Scheduler view and its editor, driven offscreen on both engines.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <cstdlib>

#include "automation/ui/FrmScheduler.h"
#include "core/base/Prompter.h"
#include "servers/ServersDb.h"

namespace cvp {
namespace {

// Drives the task list and its edit dialog against a real schedule table. The fixture gives the
// view callbacks for the connection, the actions and the clock, so a test decides the time and
// reads back what was run. Button handlers are called directly, and their effect is checked in the
// table, the list or the recorded actions. Dates go to the table as local date values, while the
// clock is an instant, which the helper here converts from local time.
SchedTime Local(int y, int mo, int d, int h, int mi) { return WallToInstant(EncodeDateTime({y, mo, d, h, mi, 0, 0})); }

class SchedulerViewTest : public test::ServersDbTest {
protected:
    void SetUp() override {
        // The base set-up comes first because the statements below need its connection.
        ServersDbTest::SetUp();
        Exec("delete from schedule");
        Exec("delete from filters");
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        AddWorkgroup(5, "Films");
        Exec("insert into filters (FilterName, HideGroups) values ('Old posts', 0)");
        // The database assigns the ID, so it is read back; the delete above leaves just this one
        // filter to find.
        filterID = std::stoll(One("select FilterID from filters"));
    }
    void TearDown() override { SetPrompter(nullptr); }

    // Each action only notes its name in ran, so a test can check what was started without any
    // server or queue. The returned 0 stands for the result of a header fetch.
    SchedulerActions Actions() {
        SchedulerActions a;
        a.GetNewHeaders = [this](int wg, int p) {
            ran.push_back("GetNewHeaders " + std::to_string(wg));
            return 0;
        };
        a.StartQueue = [this] { ran.push_back("StartQueue"); };
        a.StopQueue = [this] { ran.push_back("StopQueue"); };
        a.ExitProgram = [this] { ran.push_back("ExitProgram"); };
        return a;
    }
    // The callbacks capture the fixture and read conn and now at each call, so a test may change
    // now while the view is open. The view must not outlive the fixture.
    std::unique_ptr<FrmScheduler> View() {
        auto v = std::make_unique<FrmScheduler>([this] { return conn.get(); }, [this] { return Actions(); },
                                                [this] { return now; });
        v->resize(1100, 260);
        return v;
    }
    // Callers that need the EventID must use the returned copy, as their own task is passed by
    // value and stays unchanged.
    ScheduledTask Add(ScheduledTask t) {
        ScheduleStore(*conn).Insert(t);
        return t;
    }
    // The days string needs seven characters, Sunday first, with 'x' for a chosen day: "-x-----"
    // is Monday only. A shorter one would be read past its end. The start is a whole hour, so 6 is
    // listed as 06:00.
    static ScheduledTask Make(const char* type, const char* days, int start) {
        ScheduledTask t;
        t.EventType = type;
        for (int i = 0; i < 7; ++i)
            t.Days[static_cast<std::size_t>(i)] = days[i] == 'x';
        t.StartTime = start;
        return t;
    }

    std::shared_ptr<ScriptedPrompter> prompter;
    std::int64_t filterID = 0;
    std::vector<std::string> ran;
    // A Monday at 07:00; the expected next runs below depend on both the weekday and the hour.
    SchedTime now = Local(2026, 12, 14, 7, 0);
};

TEST_P(SchedulerViewTest, ListShowsEachTaskAndWhatCanBeDoneWithIt) {
    ScheduledTask headers = Make(kTaskGetNewHeaders, "-xxxxx-", 6);
    headers.WorkgroupID = 5;
    headers.Repeat = true;
    headers.RecInterval = 120;
    headers.StopTime = 18;
    headers.NextRun = EncodeDateTime({2026, 12, 14, 8, 0, 0, 0});
    headers = Add(headers);
    // The last run is written separately and finds its row by EventID, hence the reassignment from
    // Add above.
    ScheduleStore(*conn).SetLastRun(headers.EventID, EncodeDateTime({2026, 12, 14, 6, 0, 0, 0}));
    ScheduledTask stop = Make(kTaskStopQueue, "xxxxxxx", 9);
    stop.NextRun = EncodeDateTime({2026, 12, 15, 9, 0, 0, 0});
    Add(stop);
    ScheduledTask purge = Make(kTaskPurgeTrash, "x------", 3);
    purge.Disabled = true;
    Add(purge);
    // Written in plain SQL to put a type into the table that the program does not know. NextRun is
    // left out, so its cell stays empty, and an interval of 60 alone does not make the task
    // repeat: the row reads "No".
    Exec("insert into schedule (EventType, Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, "
         "StartTime, WorkgroupID, Disabled, RecInterval, StopTime, Priority) "
         "values ('Defragment Disk', 0,1,0,0,0,0,0, 4, 0, 0, 60, 0, 5)");

    auto view = View();
    QTreeWidget* list = view->List();
    ASSERT_EQ(list->topLevelItemCount(), 4);
    auto row = [&](int r) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->topLevelItem(r)->text(c);
        return cells.join('|').toStdString();
    };
    // Cells run type, target, days, start, repeat, stop, next run, last run, enabled. Days
    // "-xxxxx-" become "Weekdays" and the interval of 120 becomes "Every 120 min".
    EXPECT_EQ(row(0), "Get New Headers|Workgroup Films|Weekdays|06:00|Every 120 min|18:00|2026-12-14 08:00|"
                      "2026-12-14 06:00|Yes");
    EXPECT_EQ(row(1), "Stop Queue||Every day|09:00|No||2026-12-15 09:00||Yes");
    EXPECT_EQ(row(2), "Purge Trash (not available)||Sun|03:00|No||||No");
    EXPECT_EQ(row(3), "Defragment Disk (unknown: never run)||Mon|04:00|No||||Yes");

    // Nothing selected: only New.
    EXPECT_TRUE(view->btnNew->isEnabled());
    EXPECT_FALSE(view->btnEdit->isEnabled());
    EXPECT_FALSE(view->btnRunNow->isEnabled());
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_TRUE(view->btnRunNow->isEnabled());
    EXPECT_EQ(view->btnEnable->text(), "Di&sable");
    list->setCurrentItem(list->topLevelItem(2));
    EXPECT_FALSE(view->btnRunNow->isEnabled());
    EXPECT_EQ(view->btnEnable->text(), "En&able");
    list->setCurrentItem(list->topLevelItem(3));
    // An unknown type can be neither switched nor run, but it can still be deleted.
    EXPECT_FALSE(view->btnEnable->isEnabled());
    EXPECT_FALSE(view->btnRunNow->isEnabled());
    EXPECT_TRUE(view->btnDelete->isEnabled());

    list->setCurrentItem(list->topLevelItem(0));
    view->show();
    // Lets pending show and layout events run before the picture is taken.
    QApplication::processEvents();
    const QPixmap shot = view->grab();
    EXPECT_FALSE(shot.isNull());
    // The picture is written only when the variable names a folder.
    if (const char* shots = std::getenv("CVP_SCREENSHOTS"))
        shot.save(QString::fromLocal8Bit(shots) + "/scheduler.png");
}

TEST_P(SchedulerViewTest, NewEditSwitchRunAndDeleteWriteTheTable) {
    auto view = View();
    ScheduledTask next = Make(kTaskGetNewHeaders, "-x-----", 6);
    next.WorkgroupID = 5;
    next.Priority = 3;
    // Stands in for the dialog, which would otherwise wait for a user. It captures next by
    // reference, so later changes to next are what the following edit returns.
    view->SetEditor([&](const ScheduledTask&, const auto&, const auto&, QWidget*) { return std::optional(next); });
    view->btnNewClick();
    auto tasks = ScheduleStore(*conn).LoadAll();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].WorkgroupID, 5);
    EXPECT_EQ(tasks[0].Priority, 3);
    // Due next Monday, computed from the view's clock.
    EXPECT_DOUBLE_EQ(*tasks[0].NextRun, EncodeDateTime({2026, 12, 21, 6, 0, 0, 0}));
    ASSERT_EQ(view->List()->topLevelItemCount(), 1);
    // The new row must end up selected, since the edit, enable, run and delete clicks below name
    // no task.
    EXPECT_TRUE(view->List()->topLevelItem(0)->isSelected());

    // Edit: the changed start hour moves the next run.
    next.StartTime = 9;
    view->btnEditClick();
    tasks = ScheduleStore(*conn).LoadAll();
    ASSERT_EQ(tasks.size(), 1u);
    // 09:00 is still ahead of the 07:00 clock, so the run falls on the same Monday; 06:00 had
    // already passed and gave the 21st.
    EXPECT_DOUBLE_EQ(*tasks[0].NextRun, EncodeDateTime({2026, 12, 14, 9, 0, 0, 0}));

    // Cancelled editor: nothing changes.
    view->SetEditor(
        [](const ScheduledTask&, const auto&, const auto&, QWidget*) { return std::optional<ScheduledTask>(); });
    view->btnEditClick();
    EXPECT_EQ(ScheduleStore(*conn).LoadAll()[0].StartTime, 9);

    view->btnEnableClick();
    EXPECT_TRUE(ScheduleStore(*conn).LoadAll()[0].Disabled);
    EXPECT_EQ(view->List()->topLevelItem(0)->text(8), "No");
    view->btnEnableClick();
    EXPECT_FALSE(ScheduleStore(*conn).LoadAll()[0].Disabled);

    view->btnRunNowClick();
    EXPECT_EQ(ran, std::vector<std::string>{"GetNewHeaders 5"});
    tasks = ScheduleStore(*conn).LoadAll();
    // Running by hand stamps the last run with the view's clock, 07:00.
    EXPECT_DOUBLE_EQ(*tasks[0].LastRun, EncodeDateTime({2026, 12, 14, 7, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(*tasks[0].NextRun, EncodeDateTime({2026, 12, 14, 9, 0, 0, 0}));  // unchanged

    // The answer must be queued before the click, because the delete handler asks for confirmation
    // at once.
    prompter->answers.push_back({kResultNo});
    view->btnDeleteClick();
    EXPECT_EQ(ScheduleStore(*conn).LoadAll().size(), 1u);
    prompter->answers.push_back({kResultYes});
    view->btnDeleteClick();
    EXPECT_TRUE(ScheduleStore(*conn).LoadAll().empty());
    EXPECT_EQ(view->List()->topLevelItemCount(), 0);
}

TEST_P(SchedulerViewTest, EditorRefusesWrongFieldsWithAMessage) {
    ScheduledTask t = Make(kTaskGetNewHeaders, "-------", 6);
    // The two lists pair an ID with the name shown.
    FrmScheduleEdit dlg(t, {{5, "Films"}}, {{filterID, "Old posts"}});
    dlg.btnOKClick();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.lblProblem->text().contains("day"));
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "The task cannot be saved");

    // Each step mends one problem and meets the next: no day, then a repeat interval of 0, then a
    // missing filter.
    dlg.cbDays[2]->setChecked(true);
    dlg.cbRepeat->setChecked(true);
    dlg.seInterval->setValue(0);
    EXPECT_FALSE(dlg.Check());
    EXPECT_TRUE(dlg.lblProblem->text().contains("interval"));
    dlg.seInterval->setValue(30);

    dlg.cbType->setCurrentText(kTaskDeleteWithFilters);
    EXPECT_TRUE(dlg.cbFilter->isEnabled());
    EXPECT_FALSE(dlg.Check());
    EXPECT_TRUE(dlg.lblProblem->text().contains("filter"));
    // Index 1 picks the only filter passed in, so index 0 is not a filter from the list; the
    // workgroup box works the same way.
    dlg.cbFilter->setCurrentIndex(1);
    dlg.cbWorkgroup->setCurrentIndex(1);
    dlg.seStop->setValue(20);
    if (const char* shots = std::getenv("CVP_SCREENSHOTS"))
        dlg.grab().save(QString::fromLocal8Bit(shots) + "/scheduler_editor.png");
    dlg.btnOKClick();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const ScheduledTask out = dlg.Task();
    EXPECT_EQ(out.EventType, "Delete With Filters");
    EXPECT_EQ(out.FilterID, std::optional<std::int64_t>(filterID));
    EXPECT_EQ(out.WorkgroupID, 5);
    EXPECT_TRUE(out.Days[2]);
    EXPECT_EQ(out.RecInterval, 30);
    EXPECT_EQ(out.StopTime, 20);

    // Types without a target keep none.
    dlg.cbType->setCurrentText(kTaskStartQueue);
    EXPECT_FALSE(dlg.cbWorkgroup->isEnabled());
    // The workgroup and filter chosen earlier must not leak into a type that has no use for them.
    EXPECT_EQ(dlg.Task().WorkgroupID, 0);
    EXPECT_FALSE(dlg.Task().FilterID);

    // A task read with a type this program does not know keeps it.
    ScheduledTask odd = Make("Defragment Disk", "x------", 1);
    FrmScheduleEdit oddDlg(odd, {}, {});
    EXPECT_EQ(oddDlg.Task().EventType, "Defragment Disk");
}

// Runs each test above once per engine, with the engine's name in the test name.
INSTANTIATE_TEST_SUITE_P(Engines, SchedulerViewTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
