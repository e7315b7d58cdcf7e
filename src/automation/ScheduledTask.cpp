/*
 * Maps rows of the schedule table to ScheduledTask values and back, and holds the rules for what a
 * task may contain. Rows come in through ReadRow, which trims the type and clamps the numbers, so
 * a loaded task has its hours, interval and priority in range. Insert and Update share BindTask,
 * which writes the fields as given; a caller that builds a task itself has to run ValidateTask or
 * ClampTask first. LastRun stays out of BindTask and is written by SetLastRun and Claim. The store
 * keeps no copy of the rows: each call goes to the connection.
 */
#include "automation/ScheduledTask.h"

#include <algorithm>

#include "core/db/Query.h"

namespace cvp {

namespace {

// Index 0 is Sunday, as in ScheduledTask::Days and in the weekday NextRunAfter looks up. The names
// serve both as columns in ReadRow and as parameters in BindTask, so they must match the SQL in
// both places.
constexpr const char* kDayColumns[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// A stored date-time; the zero date of MariaDB and values before 1900 mean "never".
std::optional<TDateTime> DateField(const Field& f) {
    if (f.IsNull())
        return std::nullopt;
    const TDateTime v = f.AsDateTime();
    return v > 1.0 ? std::optional<TDateTime>(v) : std::nullopt;
}

// A null column takes the fallback. RecInterval and Priority pass 60 and 5, the defaults of
// ScheduledTask; with 0 instead, ClampTask would turn both into 1 and mark the row as clamped.
std::int64_t IntField(const Field& f, std::int64_t fallback = 0) { return f.IsNull() ? fallback : f.AsInteger(); }

// An empty value is stored as null, which DateField reads back as empty, so "no date" survives a
// save and a load.
void BindDate(Query& q, const char* name, const std::optional<TDateTime>& v) {
    if (v)
        q.ParamByName(name).SetDateTime(*v);
    else
        q.ParamByName(name).SetNull();
}

// ReadRow finds the fields by name, so the order here is free, but each name it asks for has to be
// in the list. Backticks around Repeat are quoting and not part of the name, so the field is still
// found as "Repeat".
std::string SelectColumns(Engine engine) {
    return "EventID, EventType, Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, StartTime, "
           "WorkgroupID, LastRun, FilterID, NextRun, Disabled, " +
           RepeatColumn(engine) + ", RecInterval, StopTime, Priority";
}

ScheduledTask ReadRow(const Query& q) {
    ScheduledTask t;
    t.EventID = q.FieldByName("EventID").AsInteger();
    // char(50) pads on some engines: the type is compared trimmed.
    std::string type = q.FieldByName("EventType").AsString();
    // Cuts trailing control characters as well as spaces. Without the unsigned cast, bytes from
    // 128 up could be negative and would be cut as blanks.
    while (!type.empty() && static_cast<unsigned char>(type.back()) <= 32)
        type.pop_back();
    t.EventType = type;
    // A null day counts as not ticked, and a non-zero number as ticked.
    for (int d = 0; d < 7; ++d)
        t.Days[static_cast<std::size_t>(d)] = IntField(q.FieldByName(kDayColumns[d])) != 0;
    // Out-of-range numbers (imports, hand edits) are clamped below; the
    // wide reads keep a huge value from wrapping into range first.
    auto narrow = [](std::int64_t v) {
        // Example: a stored hour of 4294967301 cast straight to int would wrap to 5 and look
        // valid. Here it becomes 1000000, which ClampTask then brings down to 23 and reports as a
        // change.
        return static_cast<int>(std::clamp<std::int64_t>(v, -1000000, 1000000));
    };
    t.StartTime = narrow(IntField(q.FieldByName("StartTime")));
    t.WorkgroupID = narrow(IntField(q.FieldByName("WorkgroupID")));
    t.LastRun = DateField(q.FieldByName("LastRun"));
    const Field filter = q.FieldByName("FilterID");
    if (!filter.IsNull())
        t.FilterID = filter.AsInteger();
    t.NextRun = DateField(q.FieldByName("NextRun"));
    t.Disabled = IntField(q.FieldByName("Disabled")) != 0;
    t.Repeat = IntField(q.FieldByName("Repeat")) != 0;
    t.RecInterval = narrow(IntField(q.FieldByName("RecInterval"), 60));
    t.StopTime = narrow(IntField(q.FieldByName("StopTime")));
    t.Priority = narrow(IntField(q.FieldByName("Priority"), 5));
    // Has to follow the reads above, since ClampTask compares the fields with their values on
    // entry. The correction is made in memory; the stored row keeps its old numbers until the task
    // is saved.
    t.Clamped = ClampTask(t);
    return t;
}

// Binds the parameters that Insert and Update have in common, so a new column needs a parameter
// here and in both statements. The row's id is left to Update.
void BindTask(Query& q, const ScheduledTask& t) {
    q.ParamByName("EventType").SetString(t.EventType);
    for (int d = 0; d < 7; ++d)
        q.ParamByName(kDayColumns[d]).SetInt(t.Days[static_cast<std::size_t>(d)] ? 1 : 0);
    q.ParamByName("StartTime").SetInt(t.StartTime);
    q.ParamByName("WorkgroupID").SetInt(t.WorkgroupID);
    if (t.FilterID)
        q.ParamByName("FilterID").SetInt(*t.FilterID);
    else
        q.ParamByName("FilterID").SetNull();
    BindDate(q, "NextRun", t.NextRun);
    q.ParamByName("Disabled").SetInt(t.Disabled ? 1 : 0);
    q.ParamByName("Repeat").SetInt(t.Repeat ? 1 : 0);
    q.ParamByName("RecInterval").SetInt(t.RecInterval);
    q.ParamByName("StopTime").SetInt(t.StopTime);
    q.ParamByName("Priority").SetInt(t.Priority);
}

}  // namespace

const std::vector<std::string>& ScheduledTaskTypes() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::string> types = {kTaskGetNewHeaders,     kTaskStartQueue, kTaskStopQueue,
                                                   kTaskDeleteWithFilters, kTaskPurgeTrash, kTaskRunAutomationRules,
                                                   kTaskExitProgram};
    return types;
}

// The match is exact and case-sensitive, which is why ReadRow trims the padding of a stored type
// first.
bool IsKnownTaskType(const std::string& type) {
    const auto& types = ScheduledTaskTypes();
    return std::find(types.begin(), types.end(), type) != types.end();
}

bool TaskUsesWorkgroup(const std::string& type) {
    return type == kTaskGetNewHeaders || type == kTaskDeleteWithFilters || type == kTaskRunAutomationRules;
}

bool ScheduledTask::AnyDay() const { return std::any_of(Days.begin(), Days.end(), [](bool b) { return b; }); }

// An interval of 0 becomes 1 and a start hour of 30 becomes 23. The lower limit of the interval
// matters most: NextRunAfter divides by it and steps its slot loop with it, so it clamps its own
// copy of the task before counting.
bool ClampTask(ScheduledTask& t) {
    const ScheduledTask before = t;
    t.StartTime = std::clamp(t.StartTime, 0, 23);
    t.StopTime = std::clamp(t.StopTime, 0, 23);
    t.RecInterval = std::clamp(t.RecInterval, 1, 24 * 60);
    t.Priority = std::clamp(t.Priority, 1, 9);
    if (t.WorkgroupID < 0)
        t.WorkgroupID = 0;
    return t.StartTime != before.StartTime || t.StopTime != before.StopTime ||
           t.RecInterval != before.RecInterval || t.Priority != before.Priority ||
           t.WorkgroupID != before.WorkgroupID;
}

// The first failed check decides the text, so a task with several faults reports them one at a
// time. Nothing is corrected here.
std::string ValidateTask(const ScheduledTask& t) {
    if (!IsKnownTaskType(t.EventType))
        return "Choose the kind of task.";
    if (!t.AnyDay())
        return "Tick at least one day on which the task runs.";
    if (t.StartTime < 0 || t.StartTime > 23)
        return "The start hour must be between 0 and 23.";
    // Interval and stop hour are checked just for repeating tasks, because NextRunAfter uses
    // neither without Repeat.
    if (t.Repeat && (t.RecInterval < 1 || t.RecInterval > 24 * 60))
        return "The repeat interval must be between 1 and 1440 minutes.";
    if (t.Repeat && (t.StopTime < 0 || t.StopTime > 23))
        return "The stop hour must be between 0 and 23.";
    if (t.EventType == kTaskDeleteWithFilters && !t.FilterID)
        return "Choose the saved view filter whose messages are deleted.";
    if (t.Priority < 1 || t.Priority > 9)
        return "The priority must be between 1 and 9.";
    return {};
}

// REPEAT is a reserved word in MySQL and has to be quoted there.
std::string RepeatColumn(Engine engine) { return engine == Engine::MySQL ? "`Repeat`" : "Repeat"; }

// Disabled tasks and unknown types are returned too; a caller that wants runnable tasks has to
// filter them.
std::vector<ScheduledTask> ScheduleStore::LoadAll() {
    Query q(conn_);
    q.SQL.Add("select " + SelectColumns(conn_.EngineKind()) + " from schedule order by EventID");
    std::vector<ScheduledTask> out;
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back(ReadRow(q));
    q.Close();
    return out;
}

std::optional<ScheduledTask> ScheduleStore::Load(std::int64_t eventID) {
    Query q(conn_);
    q.SQL.Add("select " + SelectColumns(conn_.EngineKind()) + " from schedule where EventID=:ID");
    q.ParamByName("ID").SetInt(eventID);
    q.Open();
    std::optional<ScheduledTask> out;
    if (!q.Eof())
        out = ReadRow(q);
    q.Close();
    return out;
}

// The id the task comes with is ignored and replaced by the new one. LastRun is not in the column
// list, so a date set in the task is not stored.
std::int64_t ScheduleStore::Insert(ScheduledTask& task) {
    Query q(conn_);
    q.SQL.Add("insert into schedule (EventType, Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday,");
    q.SQL.Add("StartTime, WorkgroupID, FilterID, NextRun, Disabled, " + RepeatColumn(conn_.EngineKind()) +
              ", RecInterval, StopTime, Priority)");
    q.SQL.Add("values (:EventType, :Sunday, :Monday, :Tuesday, :Wednesday, :Thursday, :Friday, :Saturday,");
    q.SQL.Add(":StartTime, :WorkgroupID, :FilterID, :NextRun, :Disabled, :Repeat, :RecInterval, :StopTime, :Priority)");
    BindTask(q, task);
    q.ExecSQL();
    task.EventID = q.LastInsertId();
    return task.EventID;
}

// Leaves LastRun out, so saving a copy loaded earlier cannot undo a run recorded since. NextRun is
// written from the copy, so it should be current when this is called.
void ScheduleStore::Update(const ScheduledTask& task) {
    Query q(conn_);
    q.SQL.Add("update schedule set EventType=:EventType, Sunday=:Sunday, Monday=:Monday, Tuesday=:Tuesday,");
    q.SQL.Add("Wednesday=:Wednesday, Thursday=:Thursday, Friday=:Friday, Saturday=:Saturday, StartTime=:StartTime,");
    q.SQL.Add("WorkgroupID=:WorkgroupID, FilterID=:FilterID, NextRun=:NextRun, Disabled=:Disabled,");
    q.SQL.Add(RepeatColumn(conn_.EngineKind()) + "=:Repeat, RecInterval=:RecInterval, StopTime=:StopTime,");
    q.SQL.Add("Priority=:Priority where EventID=:ID");
    BindTask(q, task);
    q.ParamByName("ID").SetInt(task.EventID);
    q.ExecSQL();
}

void ScheduleStore::Delete(std::int64_t eventID) {
    Query q(conn_);
    q.SQL.Add("delete from schedule where EventID=:ID");
    q.ParamByName("ID").SetInt(eventID);
    q.ExecSQL();
}

void ScheduleStore::SetDisabled(std::int64_t eventID, bool disabled) {
    Query q(conn_);
    q.SQL.Add("update schedule set Disabled=:D where EventID=:ID");
    q.ParamByName("D").SetInt(disabled ? 1 : 0);
    q.ParamByName("ID").SetInt(eventID);
    q.ExecSQL();
}

// An empty value clears the column, and DecideDue answers a task without NextRun with Reschedule.
void ScheduleStore::SetNextRun(std::int64_t eventID, std::optional<TDateTime> nextRun) {
    Query q(conn_);
    q.SQL.Add("update schedule set NextRun=:NextRun where EventID=:ID");
    BindDate(q, "NextRun", nextRun);
    q.ParamByName("ID").SetInt(eventID);
    q.ExecSQL();
}

void ScheduleStore::SetLastRun(std::int64_t eventID, TDateTime lastRun) {
    Query q(conn_);
    q.SQL.Add("update schedule set LastRun=:LastRun where EventID=:ID");
    q.ParamByName("LastRun").SetDateTime(lastRun);
    q.ParamByName("ID").SetInt(eventID);
    q.ExecSQL();
}

// The where clause makes the update a compare-and-swap. Example: two instances both read NextRun
// as 03:00; the first update moves it to 04:00, the second then matches no row and its caller gets
// false. `expected` must therefore be the NextRun read from the row, not a recomputed time.
bool ScheduleStore::Claim(std::int64_t eventID, TDateTime expected, TDateTime lastRun,
                          std::optional<TDateTime> nextRun) {
    Query q(conn_);
    q.SQL.Add("update schedule set LastRun=:LastRun, NextRun=:NextRun");
    // A row without a mark (an upgraded catalog) is enabled, as it is read.
    q.SQL.Add("where EventID=:ID and NextRun=:Expected and (Disabled=0 or Disabled is null)");
    q.ParamByName("LastRun").SetDateTime(lastRun);
    // The new value must differ from `expected`, or a second claim would match as well. Null is
    // fine, since it equals nothing in SQL.
    BindDate(q, "NextRun", nextRun);
    q.ParamByName("ID").SetInt(eventID);
    q.ParamByName("Expected").SetDateTime(expected);
    q.ExecSQL();
    // Zero rows means that NextRun has moved, the task was disabled or the row is gone; in each
    // case the caller must not run it.
    return q.RowsAffected() == 1;
}

// Looks the id up as it stands. The 0 that means every workgroup in a task gets no special
// treatment here.
bool ScheduleStore::WorkgroupExists(int workgroupID) {
    Query q(conn_);
    q.SQL.Add("select count(*) from workgroups where WorkGroupID=:W");
    q.ParamByName("W").SetInt(workgroupID);
    q.Open();
    const bool found = !q.Eof() && q.Fields(0).AsInteger() > 0;
    q.Close();
    return found;
}

bool ScheduleStore::FilterExists(std::int64_t filterID) {
    Query q(conn_);
    q.SQL.Add("select count(*) from filters where FilterID=:F");
    q.ParamByName("F").SetInt(filterID);
    q.Open();
    const bool found = !q.Eof() && q.Fields(0).AsInteger() > 0;
    q.Close();
    return found;
}

// Folder rows are left out, but ids of zero and below are passed on; ScheduledGetNewHeaders drops
// those itself.
std::vector<std::pair<int, std::string>> ScheduleStore::Workgroups() {
    Query q(conn_);
    q.SQL.Add("select WorkGroupID, Description from workgroups where IsFolder=0 order by Description");
    std::vector<std::pair<int, std::string>> out;
    for (q.Open(); !q.Eof(); q.Next())
        out.emplace_back(static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString());
    q.Close();
    return out;
}

std::vector<std::pair<std::int64_t, std::string>> ScheduleStore::Filters() {
    Query q(conn_);
    q.SQL.Add("select FilterID, FilterName from filters order by FilterName");
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (q.Open(); !q.Eof(); q.Next())
        out.emplace_back(q.Fields(0).AsInteger(), q.Fields(1).AsString());
    q.Close();
    return out;
}

}  // namespace cvp
