/*
 * Shows the scheduled tasks in a list and lets the user add, change, delete, switch and run them.
 * Reload copies tasks, workgroups and filters from the store into member vectors and builds the
 * rows, which carry only the task id; Selected leads from a row back to the task. New and Edit
 * pass a task through the editor callback and then to Save, which computes the next run, writes
 * the row, sets the scheduler's wake signal and reloads. The editor dialog works on a copy and
 * hands back a task built from its fields once they pass validation.
 */
#include "automation/ui/FrmScheduler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "automation/ScheduleTiming.h"
#include "core/base/GuiCommand.h"
#include "core/base/Prompter.h"
#include "core/ui/ListKeys.h"

namespace cvp {

namespace {

// The view that was constructed last; its destructor clears it.
FrmScheduler* g_instance = nullptr;

// Indexed like ScheduledTask::Days, so 0 is Sunday and 6 is Saturday. kLongDayNames has to keep
// the same order.
constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Each control of the task editor has a letter of its own: the days take
// those that the other rows leave.
constexpr const char* kLongDayNames[7] = {"Su&nday",   "&Monday", "T&uesday", "We&dnesday",
                                          "T&hursday", "&Friday", "S&aturday"};

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Gives an empty text when there is no time. Otherwise fields are zero-padded and seconds are
// dropped, so 5 March 2024, 7:09:30 becomes "2024-03-05 07:09".
std::string WhenText(const std::optional<TDateTime>& t) {
    if (!t)
        return "";
    const DateParts p = DecodeDateTime(*t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", p.year, p.month, p.day, p.hour, p.minute);
    return buf;
}

// The clamp allows 24 as well as 0 to 23, so an end of day can be written as "24:00". 6 gives
// "06:00", and a stored 30 gives "24:00".
std::string HourText(int h) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:00", std::clamp(h, 0, 24));
    return buf;
}

// The order must match the header labels set in the FrmScheduler constructor. colCount has to stay
// last because Reload loops up to it when it greys a row.
enum Col { colType, colTarget, colDays, colStart, colRepeat, colStop, colNext, colLast, colEnabled, colCount };

}  // namespace

// Counts the days first, so that the three short forms are settled before any names are joined.
std::string DaysText(const ScheduledTask& t) {
    int n = 0;
    for (bool d : t.Days)
        n += d ? 1 : 0;
    if (n == 7)
        return "Every day";
    if (n == 0)
        return "Never";
    // Five days without Sunday and Saturday can only be Monday to Friday. Sunday to Thursday is
    // also five days, but Days[0] is set, so it is spelled out as "Sun Mon Tue Wed Thu".
    if (n == 5 && !t.Days[0] && !t.Days[6])
        return "Weekdays";
    std::string out;
    for (int i = 0; i < 7; ++i)
        if (t.Days[static_cast<std::size_t>(i)])
            out += (out.empty() ? "" : " ") + std::string(kDayNames[i]);
    return out;
}

// ---- the editor ----

FrmScheduleEdit::FrmScheduleEdit(const ScheduledTask& task, std::vector<std::pair<int, std::string>> workgroups,
                                 std::vector<std::pair<std::int64_t, std::string>> filters, QWidget* parent)
    : QDialog(parent), base_(task) {
    setObjectName(QStringLiteral("FrmScheduleEdit"));
    // An EventID of 0 marks a task that is not stored yet; Save makes the same distinction between
    // insert and update.
    setWindowTitle(task.EventID ? tr("Edit Scheduled Task") : tr("New Scheduled Task"));
    setModal(true);
    auto* form = new QFormLayout;

    cbType = new QComboBox(this);
    cbType->setObjectName(QStringLiteral("cbType"));
    for (const std::string& t : ScheduledTaskTypes())
        cbType->addItem(Q(t));
    // A type this program does not know stays as it was read.
    if (!task.EventType.empty() && !task.Known())
        cbType->addItem(Q(task.EventType));
    // findText returns -1 for a type that is not in the list, such as the empty type of a blank
    // task; max turns that into the first entry.
    cbType->setCurrentIndex(std::max(0, cbType->findText(Q(task.EventType))));
    form->addRow(tr("&Task:"), cbType);

    cbWorkgroup = new QComboBox(this);
    cbWorkgroup->setObjectName(QStringLiteral("cbWorkgroup"));
    // The data of each entry is the workgroup id, and 0 stands for all of them. A task with
    // WorkgroupID 0 therefore finds this entry below.
    cbWorkgroup->addItem(tr("(All workgroups)"), 0);
    for (const auto& [id, name] : workgroups)
        cbWorkgroup->addItem(Q(name), id);
    const int wg = cbWorkgroup->findData(task.WorkgroupID);
    if (wg >= 0) {
        cbWorkgroup->setCurrentIndex(wg);
    } else {
        // A workgroup that is gone gets an entry of its own with the old id. Without it the box
        // would stay on "(All workgroups)", and pressing OK would silently widen the task's
        // target.
        cbWorkgroup->addItem(tr("(missing workgroup %1)").arg(task.WorkgroupID), task.WorkgroupID);
        cbWorkgroup->setCurrentIndex(cbWorkgroup->count() - 1);
    }
    form->addRow(tr("&Workgroup:"), cbWorkgroup);

    cbFilter = new QComboBox(this);
    cbFilter->setObjectName(QStringLiteral("cbFilter"));
    // The invalid QVariant marks "no filter"; Task() tests isValid() to tell it from a real id.
    cbFilter->addItem(tr("(none)"), QVariant());
    for (const auto& [id, name] : filters)
        cbFilter->addItem(Q(name), QVariant::fromValue<qlonglong>(id));
    if (task.FilterID) {
        // The lookup value has to be a qlonglong like the stored data. An id that is not in the
        // list selects "(none)".
        const int f = cbFilter->findData(QVariant::fromValue<qlonglong>(*task.FilterID));
        cbFilter->setCurrentIndex(f >= 0 ? f : 0);
    }
    form->addRow(tr("View fi&lter:"), cbFilter);

    auto* days = new QGridLayout;
    for (int i = 0; i < 7; ++i) {
        cbDays[i] = new QCheckBox(tr(kLongDayNames[i]), this);
        cbDays[i]->setObjectName(QStringLiteral("cbDay%1").arg(i));
        cbDays[i]->setChecked(task.Days[static_cast<std::size_t>(i)]);
        // Four boxes to a row: Sunday to Wednesday above, Thursday to Saturday below. Friday, i =
        // 5, lands in row 1, column 1.
        days->addWidget(cbDays[i], i / 4, i % 4);
    }
    form->addRow(tr("Days:"), days);

    seStart = new QSpinBox(this);
    seStart->setObjectName(QStringLiteral("seStart"));
    seStart->setRange(0, 23);
    seStart->setSuffix(tr(":00"));
    // The field can only show 0 to 23, so a stored 25 appears as 23 and is returned as 23 by
    // Task().
    seStart->setValue(std::clamp(task.StartTime, 0, 23));
    form->addRow(tr("&Start at hour:"), seStart);

    cbRepeat = new QCheckBox(tr("&Repeat"), this);
    cbRepeat->setObjectName(QStringLiteral("cbRepeat"));
    cbRepeat->setChecked(task.Repeat);
    form->addRow(QString(), cbRepeat);

    seInterval = new QSpinBox(this);
    seInterval->setObjectName(QStringLiteral("seInterval"));
    // 0 is offered so that a wrong value gets its message instead of
    // silently becoming 1.
    seInterval->setRange(0, 24 * 60);
    seInterval->setSuffix(tr(" minutes"));
    seInterval->setValue(std::clamp(task.RecInterval, 0, 24 * 60));
    form->addRow(tr("&Every:"), seInterval);

    seStop = new QSpinBox(this);
    seStop->setObjectName(QStringLiteral("seStop"));
    seStop->setRange(0, 23);
    seStop->setSuffix(tr(":00"));
    seStop->setValue(std::clamp(task.StopTime, 0, 23));
    seStop->setToolTip(tr("At or before the start hour: until midnight"));
    form->addRow(tr("Unt&il hour:"), seStop);

    sePriority = new QSpinBox(this);
    sePriority->setObjectName(QStringLiteral("sePriority"));
    sePriority->setRange(1, 9);
    sePriority->setValue(std::clamp(task.Priority, 1, 9));
    sePriority->setToolTip(tr("Orders tasks due at the same minute (1 first); also the priority of the jobs "
                              "Get New Headers queues"));
    form->addRow(tr("&Priority:"), sePriority);

    cbEnabled = new QCheckBox(tr("Ena&bled"), this);
    cbEnabled->setObjectName(QStringLiteral("cbEnabled"));
    // The box shows the opposite of the stored flag; Task() inverts it back.
    cbEnabled->setChecked(!task.Disabled);
    form->addRow(QString(), cbEnabled);

    lblProblem = new QLabel(this);
    lblProblem->setObjectName(QStringLiteral("lblProblem"));
    lblProblem->setStyleSheet(QStringLiteral("color: #b00020"));
    lblProblem->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QDialogButtonBox::Ok);
    btnCancel = buttons->addButton(QDialogButtonBox::Cancel);
    // OK goes through btnOKClick and not straight to accept(), so the dialog stays open until
    // Check passes.
    connect(btnOK, &QPushButton::clicked, this, &FrmScheduleEdit::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblProblem);
    layout->addWidget(buttons);

    // Connected only after the fields are filled. UpdateControls uses cbWorkgroup, cbFilter,
    // seInterval and seStop, which are still null while cbType gets its entries. The direct call
    // below then sets the first state.
    connect(cbType, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
    connect(cbRepeat, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    UpdateControls();
}

// Starts from the task given to the constructor, so values without a field here, such as EventID
// and LastRun, come through unchanged.
ScheduledTask FrmScheduleEdit::Task() const {
    ScheduledTask t = base_;
    t.EventType = cbType->currentText().toStdString();
    // A kind that takes no workgroup is stored with 0, whatever the greyed box still shows.
    t.WorkgroupID = TaskUsesWorkgroup(t.EventType) ? cbWorkgroup->currentData().toInt() : 0;
    const QVariant f = cbFilter->currentData();
    // The filter box counts only for the delete-with-filters kind. For another kind the old
    // FilterID survives while the kind is unchanged and is cleared once the kind changes, so that
    // no filter is carried over to a kind it was not chosen for.
    if (t.EventType == kTaskDeleteWithFilters)
        t.FilterID = f.isValid() ? std::optional<std::int64_t>(f.toLongLong()) : std::nullopt;
    else if (t.EventType != base_.EventType)
        t.FilterID.reset();
    for (int i = 0; i < 7; ++i)
        t.Days[static_cast<std::size_t>(i)] = cbDays[i]->isChecked();
    t.StartTime = seStart->value();
    t.Repeat = cbRepeat->isChecked();
    t.RecInterval = seInterval->value();
    t.StopTime = seStop->value();
    t.Priority = sePriority->value();
    t.Disabled = !cbEnabled->isChecked();
    return t;
}

// ValidateTask reports a problem as text, and an empty text means the fields are fine. The label
// is set in both cases, which also wipes the message of an earlier failed attempt.
bool FrmScheduleEdit::Check() {
    const std::string problem = ValidateTask(Task());
    lblProblem->setText(Q(problem));
    if (problem.empty())
        return true;
    ShowMessage("The task cannot be saved", problem, TaskIcon::Warning);
    return false;
}

void FrmScheduleEdit::btnOKClick() {
    if (Check())
        accept();
}

// Greys the fields that the chosen kind or the Repeat box makes irrelevant. Their values are kept:
// with Repeat off, an interval of 30 is still 30 in Task() and is there again when Repeat is
// switched on.
void FrmScheduleEdit::UpdateControls() {
    const std::string type = cbType->currentText().toStdString();
    cbWorkgroup->setEnabled(TaskUsesWorkgroup(type));
    cbFilter->setEnabled(type == kTaskDeleteWithFilters);
    seInterval->setEnabled(cbRepeat->isChecked());
    seStop->setEnabled(cbRepeat->isChecked());
}

// ---- the view ----

FrmScheduler::FrmScheduler(ConnectionFn conn, ActionsFn actions, ClockFn clock, QWidget* parent)
    : QWidget(parent), conn_(std::move(conn)), actions_(std::move(actions)), clock_(std::move(clock)) {
    setObjectName(QStringLiteral("FrmScheduler"));
    g_instance = this;
    // The default editor runs the dialog modally and reads Task() while the dialog still exists.
    // Cancel gives nullopt, which the callers take as "change nothing". SetEditor can put another
    // function in its place.
    editor_ = [](const ScheduledTask& t, const std::vector<std::pair<int, std::string>>& wgs,
                 const std::vector<std::pair<std::int64_t, std::string>>& filters,
                 QWidget* parent) -> std::optional<ScheduledTask> {
        FrmScheduleEdit dlg(t, wgs, filters, parent);
        if (dlg.exec() != QDialog::Accepted)
            return std::nullopt;
        return dlg.Task();
    };

    auto* bar = new QHBoxLayout;
    // Takes the member pointer by reference and fills it in. Buttons stand in the bar in the order
    // of these calls.
    auto button = [&](QPushButton*& b, const char* name, const QString& caption, void (FrmScheduler::*fn)()) {
        b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, fn);
        bar->addWidget(b);
    };
    button(btnNew, "btnNew", tr("&New..."), &FrmScheduler::btnNewClick);
    button(btnEdit, "btnEdit", tr("&Edit..."), &FrmScheduler::btnEditClick);
    button(btnDelete, "btnDelete", tr("&Delete"), &FrmScheduler::btnDeleteClick);
    // The caption is only a starting value; UpdateButtons switches it between Disable and Enable.
    button(btnEnable, "btnEnable", tr("Di&sable"), &FrmScheduler::btnEnableClick);
    button(btnRunNow, "btnRunNow", tr("&Run Now"), &FrmScheduler::btnRunNowClick);
    bar->addStretch();

    tvTasks = new ListKeys<QTreeWidget>(this);
    tvTasks->setObjectName(QStringLiteral("tvTasks"));
    tvTasks->setRootIsDecorated(false);
    tvTasks->setUniformRowHeights(true);
    tvTasks->setAllColumnsShowFocus(true);
    tvTasks->setHeaderLabels({tr("Task"), tr("Target"), tr("Days"), tr("Start"), tr("Repeat"), tr("Stop"),
                              tr("Next Run"), tr("Last Run"), tr("Enabled")});
    tvTasks->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(tvTasks, &QTreeWidget::itemSelectionChanged, this, &FrmScheduler::UpdateButtons);
    connect(tvTasks, &QTreeWidget::itemDoubleClicked, this, [this] { btnEditClick(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);
    layout->addWidget(tvTasks);
    // Has to come last, since Reload fills the tree and ends in UpdateButtons, which uses the
    // buttons made above.
    Reload();
}

FrmScheduler::~FrmScheduler() {
    // A newer view may have taken over the pointer already; only the view that still owns it may
    // clear it.
    if (g_instance == this)
        g_instance = nullptr;
}

FrmScheduler* FrmScheduler::Instance() { return g_instance; }

void FrmScheduler::Reload() {
    // The id is copied out before tasks_ is cleared, because Selected() points into that vector.
    const std::int64_t keep = Selected() ? Selected()->EventID : 0;
    tasks_.clear();
    workgroups_.clear();
    filters_.clear();
    // Without a connection the three vectors stay empty and the list is shown empty.
    if (Connection* c = conn_ ? conn_() : nullptr) {
        RunGuiCommand(
            "Reload",
            [&] {
                ScheduleStore store(*c);
                // Read in this order, so a failure in a later call still leaves the tasks in
                // place, and the rows are built from whatever was read.
                tasks_ = store.LoadAll();
                workgroups_ = store.Workgroups();
                filters_ = store.Filters();
            },
            {}, PromptReport("The scheduled tasks could not be read"));
    }
    const SchedulerActions actions = actions_ ? actions_() : SchedulerActions{};
    tvTasks->clear();
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
        const ScheduledTask& t = tasks_[i];
        const bool runnable = t.Known() && TaskRunnable(actions, t.EventType);
        auto* item = new QTreeWidgetItem(tvTasks);
        QString type = Q(t.EventType);
        // Tested before runnable, because an unknown kind is not runnable either and would
        // otherwise be labelled "not available".
        if (!t.Known())
            type += tr(" (unknown: never run)");
        else if (!runnable)
            type += tr(" (not available)");
        item->setText(colType, type);
        item->setText(colTarget, Q(TaskTargetText(t, workgroups_, filters_)));
        item->setText(colDays, Q(DaysText(t)));
        item->setText(colStart, Q(HourText(t.StartTime)));
        item->setText(colRepeat, t.Repeat ? tr("Every %1 min").arg(t.RecInterval) : tr("No"));
        // A stop hour at or before the start means until midnight: start 22 with stop 6 shows
        // "24:00", while start 6 with stop 18 shows "18:00". A task that does not repeat has no
        // stop to show.
        item->setText(colStop, t.Repeat ? Q(t.StopTime > t.StartTime ? HourText(t.StopTime) : "24:00") : QString());
        // A stored NextRun is hidden for a task that is disabled or cannot run, since it would
        // announce a run that does not come.
        item->setText(colNext, t.Disabled || !runnable ? QString() : Q(WhenText(t.NextRun)));
        item->setText(colLast, Q(WhenText(t.LastRun)));
        item->setText(colEnabled, t.Disabled ? tr("No") : tr("Yes"));
        // The id ties the row to its task; Selected and Save look rows up by it.
        item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(t.EventID));
        if (!runnable || t.Disabled)
            for (int c = 0; c < colCount; ++c)
                item->setForeground(c, palette().brush(QPalette::Disabled, QPalette::Text));
        if (t.EventID == keep)
            tvTasks->setCurrentItem(item);
    }
    // Needed even though selection changes also call it: when no row is selected again, the
    // buttons must still match the new list.
    UpdateButtons();
}

// Returns a pointer into tasks_, valid only until the next Reload. Callers that open a dialog or
// run a task copy the value first.
const ScheduledTask* FrmScheduler::Selected() const {
    if (!tvTasks)
        return nullptr;
    const QTreeWidgetItem* item = tvTasks->currentItem();
    // A row can remain current after it was deselected; such a row does not count as a choice.
    if (!item || !item->isSelected())
        return nullptr;
    const qlonglong id = item->data(0, Qt::UserRole).toLongLong();
    for (const ScheduledTask& t : tasks_)
        if (t.EventID == id)
            return &t;
    return nullptr;
}

void FrmScheduler::UpdateButtons() {
    const ScheduledTask* t = Selected();
    const SchedulerActions actions = actions_ ? actions_() : SchedulerActions{};
    btnEdit->setEnabled(t != nullptr);
    btnDelete->setEnabled(t != nullptr);
    btnEnable->setEnabled(t != nullptr && t->Known());
    btnEnable->setText(t && t->Disabled ? tr("En&able") : tr("Di&sable"));
    // Disabled is not tested here, so a disabled task can still be started by hand. Its kind must
    // be known and have an action.
    btnRunNow->setEnabled(t != nullptr && t->Known() && TaskRunnable(actions, t->EventType));
}

// Takes the task by value because NextRun is changed before the write. Without a connection it
// does nothing.
void FrmScheduler::Save(ScheduledTask task) {
    Connection* c = conn_ ? conn_() : nullptr;
    if (!c)
        return;
    if (!RunGuiCommand(
            "Save",
            [&] {
                // A new or changed task runs next at its next time from now, never
                // at once for a time that passed while it was edited.
                task.NextRun = NextRunFrom(task, clock_ ? clock_() : SystemClockNow());
                ScheduleStore store(*c);
                if (task.EventID == 0)
                    store.Insert(task);
                else
                    store.Update(task);
                // Set only after the write, so that a scheduler woken by it finds the new row. If
                // the write throws, this line is not reached.
                SchedulerWake().Set();
            },
            {}, PromptReport("The scheduled task could not be saved")))
        return;
    const std::int64_t id = task.EventID;
    Reload();
    // Reload restores the selection from before the save. The saved task may be a different one,
    // for example after New, so it is selected here by its id.
    for (int i = 0; i < tvTasks->topLevelItemCount(); ++i)
        if (tvTasks->topLevelItem(i)->data(0, Qt::UserRole).toLongLong() == id)
            tvTasks->setCurrentItem(tvTasks->topLevelItem(i));
}

void FrmScheduler::btnNewClick() {
    ScheduledTask fresh;
    fresh.EventType = kTaskGetNewHeaders;
    // The suggested task gets new headers every day at 06:00. EventID is left alone, so that Save
    // sees a new task.
    fresh.Days.fill(true);
    fresh.StartTime = 6;
    if (auto edited = editor_(fresh, workgroups_, filters_, this))
        Save(*edited);
}

void FrmScheduler::btnEditClick() {
    if (!Selected())
        return;
    // A copy: a pass may reload the list while the editor is open.
    const ScheduledTask current = *Selected();
    if (auto edited = editor_(current, workgroups_, filters_, this)) {
        // The id is put back whatever the editor returned, so that Save updates the row the user
        // opened.
        edited->EventID = current.EventID;
        Save(*edited);
    }
}

void FrmScheduler::btnDeleteClick() {
    Connection* c = conn_ ? conn_() : nullptr;
    if (!Selected() || !c)
        return;
    // A copy, because the list may reload while the question is open and a pointer into tasks_
    // would then dangle.
    const ScheduledTask current = *Selected();
    const ScheduledTask* t = &current;
    TaskDialog d;
    d.id = "Scheduler.Delete";
    d.instruction = "Delete the scheduled task?";
    d.content = "\"" + t->EventType + "\" will no longer run.";
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonYes | kButtonNo;
    // No is the default, so pressing Enter by habit does not delete the task.
    d.defaultButton = kResultNo;
    if (Prompts().Show(d).result != kResultYes)
        return;
    RunGuiCommand(
        "btnDeleteClick",
        [&] {
            ScheduleStore(*c).Delete(t->EventID);
            SchedulerWake().Set();
        },
        {}, PromptReport("The scheduled task could not be deleted"));
    // Runs after a failed delete too, so the list shows what the store really holds.
    Reload();
}

// Goes through Save and not through a bare flag update, so a task that is switched on again gets a
// NextRun counted from now and does not run at once for a time that passed while it was off.
void FrmScheduler::btnEnableClick() {
    const ScheduledTask* t = Selected();
    if (!t || !t->Known())
        return;
    ScheduledTask changed = *t;
    changed.Disabled = !t->Disabled;
    Save(changed);
}

void FrmScheduler::btnRunNowClick() {
    Connection* c = conn_ ? conn_() : nullptr;
    if (!Selected() || !c || !actions_)
        return;
    // A copy for the same reason as in btnDeleteClick: the list may be reloaded during the run.
    const ScheduledTask current = *Selected();
    const ScheduledTask* t = &current;
    RunGuiCommand(
        "btnRunNowClick",
        [&] {
            ScheduleRunner runner(*c, clock_ ? clock_ : ClockFn(SystemClockNow), actions_());
            // False means that the run was refused, which gets a plain notice. An error during the
            // run is an exception and is reported by the command wrapper.
            if (!runner.RunNow(t->EventID))
                ShowMessage("The task was not run",
                            "It cannot run now: threads are paused, its target no longer exists, or its kind is not "
                            "available.",
                            TaskIcon::Information);
        },
        {}, PromptReport("The scheduled task failed"));
    // Reloads whatever the outcome, since a run can change the times shown in the row.
    Reload();
}

}  // namespace cvp
