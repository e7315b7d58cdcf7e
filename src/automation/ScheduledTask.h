#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"

namespace cvp {

// The kinds of scheduled task, stored in `EventType` as these texts.
inline constexpr const char* kTaskGetNewHeaders = "Get New Headers";
inline constexpr const char* kTaskStartQueue = "Start Queue";
inline constexpr const char* kTaskStopQueue = "Stop Queue";
inline constexpr const char* kTaskDeleteWithFilters = "Delete With Filters";
inline constexpr const char* kTaskPurgeTrash = "Purge Trash";
inline constexpr const char* kTaskRunAutomationRules = "Run Automation Rules";
inline constexpr const char* kTaskExitProgram = "Exit Program";

// Every known type, in the order the editor offers them.
const std::vector<std::string>& ScheduledTaskTypes();
bool IsKnownTaskType(const std::string& type);
// Types whose target is a workgroup (0: every workgroup).
bool TaskUsesWorkgroup(const std::string& type);

// One row of `schedule`.
struct ScheduledTask {
    std::int64_t EventID = 0;
    std::string EventType;
    std::array<bool, 7> Days{};  // Sunday .. Saturday
    int StartTime = 0;           // hour 0-23 of the first run of a day
    int WorkgroupID = 0;         // 0: every workgroup
    std::optional<TDateTime> LastRun;
    std::optional<std::int64_t> FilterID;
    std::optional<TDateTime> NextRun;
    bool Disabled = false;
    bool Repeat = false;
    int RecInterval = 60;  // minutes between repeats (>= 1)
    int StopTime = 0;      // hour; <= StartTime: until midnight
    int Priority = 5;
    // Set on read when a stored value was out of range and was clamped.
    bool Clamped = false;

    bool Known() const { return IsKnownTaskType(EventType); }
    bool AnyDay() const;
};

// Brings the timing fields into range (hours 0-23, interval >= 1, the
// priority 1-9); true when anything changed.
bool ClampTask(ScheduledTask& task);

// Why a task cannot be saved as it stands; empty when it can.
std::string ValidateTask(const ScheduledTask& task);

// The `schedule` table on the connection's engine. Every value is bound.
class ScheduleStore {
public:
    explicit ScheduleStore(Connection& conn) : conn_(conn) {}

    std::vector<ScheduledTask> LoadAll();
    std::optional<ScheduledTask> Load(std::int64_t eventID);
    // Inserts the task and returns its new EventID (also set in `task`).
    std::int64_t Insert(ScheduledTask& task);
    void Update(const ScheduledTask& task);
    void Delete(std::int64_t eventID);
    void SetDisabled(std::int64_t eventID, bool disabled);
    // Writes a NextRun without running the task.
    void SetNextRun(std::int64_t eventID, std::optional<TDateTime> nextRun);
    void SetLastRun(std::int64_t eventID, TDateTime lastRun);
    // The claim of a due task: LastRun and the new NextRun in one statement,
    // only where NextRun still holds `expected`. True when this caller got it.
    bool Claim(std::int64_t eventID, TDateTime expected, TDateTime lastRun, std::optional<TDateTime> nextRun);

    bool WorkgroupExists(int workgroupID);
    bool FilterExists(std::int64_t filterID);
    // Workgroup descriptions by id, and saved view filter names by id.
    std::vector<std::pair<int, std::string>> Workgroups();
    std::vector<std::pair<std::int64_t, std::string>> Filters();

private:
    Connection& conn_;
};

// The name of the `Repeat` column as the engine's SQL writes it.
std::string RepeatColumn(Engine engine);

}  // namespace cvp
