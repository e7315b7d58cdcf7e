#pragma once
#include <QDialog>
#include <QWidget>
#include <functional>
#include <vector>

#include "automation/ScheduleRunner.h"
#include "automation/ScheduledTask.h"
#include "core/db/Connection.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace cvp {

// The editor of one scheduled task: its kind, target, days and times.
// OK keeps the dialog open with a message while a field is wrong.
class FrmScheduleEdit : public QDialog {
    Q_OBJECT
public:
    FrmScheduleEdit(const ScheduledTask& task, std::vector<std::pair<int, std::string>> workgroups,
                    std::vector<std::pair<std::int64_t, std::string>> filters, QWidget* parent = nullptr);

    // The task as the fields describe it.
    ScheduledTask Task() const;
    // Checks the fields; shows the problem and returns false when one is wrong.
    bool Check();
    void btnOKClick();
    void UpdateControls();

    QComboBox* cbType = nullptr;
    QComboBox* cbWorkgroup = nullptr;
    QComboBox* cbFilter = nullptr;
    QCheckBox* cbDays[7] = {};
    QSpinBox* seStart = nullptr;
    QCheckBox* cbRepeat = nullptr;
    QSpinBox* seInterval = nullptr;
    QSpinBox* seStop = nullptr;
    QSpinBox* sePriority = nullptr;
    QCheckBox* cbEnabled = nullptr;
    QLabel* lblProblem = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    ScheduledTask base_;
};

// The Scheduler view: the scheduled tasks with their next and last runs,
// and the commands that add, change, remove, switch and run them.
class FrmScheduler : public QWidget {
    Q_OBJECT
public:
    using ConnectionFn = std::function<Connection*()>;
    using ActionsFn = std::function<SchedulerActions()>;
    // `editor` opens the modal editor (tests replace it); it returns the
    // edited task, or nothing when cancelled.
    using EditorFn = std::function<std::optional<ScheduledTask>(
        const ScheduledTask&, const std::vector<std::pair<int, std::string>>&,
        const std::vector<std::pair<std::int64_t, std::string>>&, QWidget*)>;

    FrmScheduler(ConnectionFn conn, ActionsFn actions, ClockFn clock, QWidget* parent = nullptr);
    ~FrmScheduler() override;

    // The open view, if any (the runner refreshes it after a pass).
    static FrmScheduler* Instance();

    void Reload();
    void UpdateButtons();
    void btnNewClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnEnableClick();
    void btnRunNowClick();
    void SetEditor(EditorFn editor) { editor_ = std::move(editor); }

    QTreeWidget* List() const { return tvTasks; }
    const std::vector<ScheduledTask>& Tasks() const { return tasks_; }

    QTreeWidget* tvTasks = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnEnable = nullptr;
    QPushButton* btnRunNow = nullptr;

private:
    const ScheduledTask* Selected() const;
    // Saves a task (new when EventID is 0) with a fresh NextRun.
    void Save(ScheduledTask task);
    ConnectionFn conn_;
    ActionsFn actions_;
    ClockFn clock_;
    EditorFn editor_;
    std::vector<ScheduledTask> tasks_;
    std::vector<std::pair<int, std::string>> workgroups_;
    std::vector<std::pair<std::int64_t, std::string>> filters_;
};

// The days of a task as the list shows them ("Mon Wed Fri", "Every day").
std::string DaysText(const ScheduledTask& task);

}  // namespace cvp
