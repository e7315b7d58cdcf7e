/*
 * Changes the download queue for the user: priorities, holds, deletions, retries, server moves and
 * save folders. A typical command turns the selected tags into row indexes with SelectedRows, then
 * gives RunCommand a body that updates the queue table and records row changes, which reach the
 * row store after the commit. TargetOf decides whether a statement touches all jobs of a message
 * or a single job. StopQueue and DeleteSelected do without that common transaction, for reasons
 * given there. Commands share the flags and events of ThreadControl with the worker threads; the
 * WakeActions they return are carried out by ApplyWake.
 */
#include "queue/QueueCommands.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/base/Ascii.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "core/text/TextUtils.h"
#include "services/ServerGroups.h"
#include "engine/PurgeMessage.h"
#include "engine/RowPatches.h"
#include "engine/QueueView.h"
#include "schema/Schema108.h"
#include "services/JobServices.h"

namespace cvp {

namespace {

// Delete Selected runs once at a time.
std::atomic<bool> g_deleteInProgress{false};

// Jobs with a worker (1) or waiting for the attachment thread (3) are left
// alone by the commands that put jobs back to waiting: handing them out
// again would fetch and save the same part twice.
constexpr const char* kNotWithWorker = "and (InProcess IS NULL or (InProcess <> 1 and InProcess <> 3))";
// A job whose part is in (3) keeps its place: it waits to be saved.
constexpr const char* kNotSaving = "and (InProcess IS NULL or InProcess <> 3)";

// How long a command waits for the queue thread's rebuild to give way.
constexpr int kEditWaitMs = 10000;

// Holds QueueEditInProgress while a command rewrites rows; takes it in turn
// with the queue thread's rebuild, which stops early for it. Throws when the
// flag did not come within the bound.
class EditGuard {
public:
    // Waits up to ten seconds (10000 ms). A throw here means the object was never built, so the
    // destructor does not run and cannot release a flag that someone else still holds.
    explicit EditGuard(ThreadControl& c) : c_(c) {
        if (!AcquireQueueEditWithin(c_, kEditWaitMs))
            throw std::runtime_error("The queue is busy being refreshed. Please try again in a moment.");
    }
    ~EditGuard() { ReleaseQueueEdit(c_); }
    EditGuard(const EditGuard&) = delete;
    EditGuard& operator=(const EditGuard&) = delete;

private:
    ThreadControl& c_;
};

// Ties the progress window to a scope, so it closes on an exception as well as on a normal end.
class ProgressGuard {
public:
    explicit ProgressGuard(const std::string& header) { ShowProgress(header, "Please wait...", false); }
    ~ProgressGuard() { CloseProgress(); }
    ProgressGuard(const ProgressGuard&) = delete;
    ProgressGuard& operator=(const ProgressGuard&) = delete;
    // Takes a zero-based index, hence the i + 1: with three rows the steps show 33, 66 and 100
    // percent. An empty run counts as 100, which also avoids a division by zero.
    static void Step(std::size_t i, std::size_t n) {
        StepProgress("*", "*", n == 0 ? 100 : static_cast<int>((i + 1) * 100 / n));
    }
};

// The exception's text goes to the user as it is, so anything thrown inside a command body should
// carry a message that a user can read, as the one from EditGuard does.
void Report(const std::exception& e) {
    ShowMessage("The queue could not be changed", e.what(), TaskIcon::Error);
}

// A message target covers the jobs that share its HeaderID, a job target the one with that
// QueueID. Both use the same parameter name, so callers can add further conditions starting with
// "and" without knowing which kind they have.
void AddCondition(Query& q, const RowTarget& t) {
    q.SQL.Add(t.Message ? "where HeaderID=:RowKey" : "where QueueID=:RowKey");
}

// Must be paired with AddCondition on the same target, since t.Message picks the type of RowKey
// here just as it picked the column there. The callers finish the SQL text first and bind
// afterwards.
void BindCondition(Query& q, const RowTarget& t) {
    if (t.Message)
        q.ParamByName("RowKey").SetString(t.HeaderID);
    else
        q.ParamByName("RowKey").SetInt(t.QueueID);
}

// Row changes of a command, applied once its transaction has committed.
class RowChanges {
public:
    // Changes are kept by row tag rather than by index, so they still find their row if its
    // position has changed by the time they are applied; a tag that is gone is passed over.
    void Patch(std::int64_t tag, std::function<void(QueueRow&)> fn) { patches_.emplace_back(tag, std::move(fn)); }
    void RemoveRow(std::int64_t tag) { removals_.push_back(tag); }
    void ApplyTo(QueueRowStore& store) {
        for (auto& [tag, fn] : patches_)
            if (auto i = store.FindByTag(tag))
                fn(store.At(*i));
        // The indexes are gathered after the patches and handed over in one call. Removing rows
        // one at a time would shift the ones behind them and make the indexes already found point
        // at other rows.
        std::vector<std::size_t> gone;
        for (std::int64_t tag : removals_)
            if (auto i = store.FindByTag(tag))
                gone.push_back(*i);
        store.Remove(std::move(gone));
        patches_.clear();
        removals_.clear();
    }

private:
    std::vector<std::pair<std::int64_t, std::function<void(QueueRow&)>>> patches_;
    std::vector<std::int64_t> removals_;
};

// The common frame: renew a stale connection, hold the edit flag, run the
// body in one transaction, patch the rows after the commit. False when the
// body failed (reported, rolled back).
bool RunCommand(QueueCommandContext& ctx, const char* progressHeader,
                const std::function<void(RowChanges&)>& body) {
    // Comes before the transaction is opened, because a connection renewed in the middle of one
    // would lose the work done so far.
    MySQLRefresh(ctx.Gui->EngineKind(), ctx.Gui, Now());
    RowChanges changes;
    {
        std::optional<ProgressGuard> progress;
        if (progressHeader)
            progress.emplace(progressHeader);
        // Declared outside the try block so that the edit flag is still held when the rows are
        // patched below; the queue thread's rebuild cannot come between the commit and the
        // patches. It is filled inside the try block, so a timeout is reported like any other
        // failure.
        std::optional<EditGuard> edit;
        try {
            edit.emplace(CommandControl(ctx));
            Transaction t(*ctx.Gui);
            body(changes);
            t.Commit();
        } catch (const std::exception& e) {
            Report(e);
            return false;
        }
        // Reached only after a commit. A failed body returns above and its recorded changes are
        // dropped with it, so the rows on show do not run ahead of the table.
        changes.ApplyTo(*ctx.Store);
    }
    return true;
}

// Gives no value when the cell does not hold a number, which leaves the caller to choose:
// ChangePriority skips such a row, AssignPriorityLevel counts it as 5.
std::optional<std::int64_t> CellInt(const QueueRow& row, QueueColumn col) {
    std::int64_t v = 0;
    if (!TryTextToInt64(row.Cells[col], v))
        return std::nullopt;
    return v;
}

// substr shortens itself to the text's length, so a text shorter than the prefix simply compares
// unequal and no length check is needed.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Status texts of post-processing that hold and release leave on show.
bool KeepsStatusText(const std::string& status) {
    // Looks at the T part of the status and compares prefixes, so a text that goes on after
    // "Decoding" still counts.
    const std::string t = GetQueueTagValue(status, "T");
    for (const char* p : {"Auto", "Decoding", "Processing Par2", "7-Zip", "UnRar"})
        if (StartsWith(t, p))
            return true;
    return false;
}

// Joins the lines, the target's where clause and the tail into one statement, so the last of the
// lines must not end in a comma and the tail must begin with "and". A priority change on a job row
// reads "update queue set Priority=:Priority where QueueID=:RowKey". RowKey is bound here; bind
// supplies the other parameters. Pass affected when it matters whether a row was touched.
void Exec(Connection& gui, std::initializer_list<std::string> lines, const RowTarget& target,
          const std::function<void(Query&)>& bind = {}, std::initializer_list<std::string> tail = {},
          std::int64_t* affected = nullptr) {
    Query q(gui);
    for (const auto& l : lines)
        q.SQL.Add(l);
    AddCondition(q, target);
    for (const auto& l : tail)
        q.SQL.Add(l);
    BindCondition(q, target);
    if (bind)
        bind(q);
    q.ExecSQL();
    if (affected)
        *affected = q.RowsAffected();
}

// Serves both directions: delta is +1 or -1 and a smaller number is more urgent. The old value
// comes from the row's cell, so for a message row all its jobs get the same new number. A row at 9
// is skipped when lowering and one at 1 when raising, which keeps the result within 1 to 9.
WakeActions ChangePriority(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected, int delta) {
    WakeActions wake;
    const auto rows = SelectedRows(*ctx.Store, selected);
    const bool ok = RunCommand(ctx, "Updating priority setting...", [&](RowChanges& changes) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ProgressGuard::Step(i, rows.size());
            const QueueRow& row = ctx.Store->At(rows[i]);
            auto old = CellInt(row, qcolPriority);
            if (!old || (delta > 0 && *old >= 9) || (delta < 0 && *old < 2))
                continue;
            // Worked through from 5: a delta of +1 gives 6, and a pending save gets Priority 0 in
            // attachqueue; a delta of -1 gives 4, and the save gets 1.
            const std::int64_t p = *old + delta;
            const RowTarget t = TargetOf(row);
            Exec(*ctx.Gui, {"update queue set", "Priority=:Priority"}, t,
                 [&](Query& q) { q.ParamByName("Priority").SetInt(p); });
            // A pending attachment save follows its job in or out of the priority articles.
            if (StartsWith(row.Text, "Save:") && ((delta > 0 && p >= 6) || (delta < 0 && p <= 4)))
                Exec(*ctx.Gui, {"update attachqueue set", delta > 0 ? "Priority=0" : "Priority=1"}, t);
            changes.Patch(row.QueueRowTag, [p](QueueRow& r) { r.Cells[qcolPriority] = std::to_string(p); });
        }
    });
    // Without a commit nothing changed, so the scheduler's cache is still right.
    wake.CacheDirty = ok;
    return wake;
}

// This and MarkHeld build the whole status cell anew, so progress and any text in it are lost.
// That is why ReleaseSelected and HoldSelected ask KeepsStatusText before recording them.
void MarkReleased(QueueRow& r) { r.Cells[qcolStatus] = QueueStatusText(false, kNoProgress, ""); }
void MarkHeld(QueueRow& r) { r.Cells[qcolStatus] = QueueStatusText(true, kNoProgress, kUserHoldReason); }

// After a release the next rebuild only recounts errors when the view
// shows neither waiting nor held jobs, whose rows would change.
WakeActions ReleaseWake(QueueCommandContext& ctx) {
    CommandControl(ctx).QueueRecheck = !ctx.Filter.Active && !ctx.Filter.Held;
    // A released save job is the attachment thread's to take.
    CommandControl(ctx).AutoSaveEvent.Set();
    WakeActions wake;
    wake.QueueEvent = true;
    return wake;
}

// After a hold the view is rebuilt when it filters by hold state; else
// only the scheduler's cache is stale. The count of waiting jobs that the
// status bar shows while connections are open is recounted at once: the
// next pass would otherwise wait for a part to arrive.
WakeActions HoldWake(QueueCommandContext& ctx, bool changed) {
    WakeActions wake;
    if (ctx.Filter.Active || ctx.Filter.Held)
        wake.QueueEvent = true;
    else
        wake.CacheDirty = changed;
    wake.Recount = changed;
    return wake;
}

// Tells the message list that a message is no longer queued. Call it after the database work is
// done: DeleteAll posts it only once its commit has succeeded, for the same messages whose
// IsQueued it set to 0.
void PostDequeued(const std::string& messageRef, std::int64_t workgroupID = 0) {
    RowPatch p;
    p.MessageRef = messageRef;
    p.WorkgroupID = workgroupID;
    p.Flags[6] = '0';
    PostRowPatch(std::move(p));
}

}  // namespace

// A context may bring its own ThreadControl; without one the shared instance is used. Go through
// this function rather than calling Control() directly, or a command would signal the wrong set of
// threads.
ThreadControl& CommandControl(const QueueCommandContext& ctx) { return ctx.Control ? *ctx.Control : Control(); }

// Fills in both keys, but Message decides which one AddCondition uses: for a message row the
// QueueID is carried along and plays no part in the condition.
RowTarget TargetOf(const QueueRow& row) {
    RowTarget t;
    t.Message = row.IsMessageRow();
    t.HeaderID = row.Cells[qcolHeaderID];
    t.QueueID = row.QueueRowTag;
    return t;
}

// For callers that have a QueueID but no row. It relies on a fresh RowTarget not being a message
// target.
RowTarget JobTarget(std::int64_t queueID) {
    RowTarget t;
    t.QueueID = queueID;
    return t;
}

// A failed save gets its attachqueue row back before its error is cleared.
void RestoreFailedSaves(Connection& gui, const RowTarget& t) {
    if (t.Message)
        RestoreFailedSaveRows(gui, t.HeaderID);
    else
        RestoreFailedSaveRow(gui, t.QueueID);
}

// Works on t.QueueID alone, so it is meant for job targets; RetryJobs calls it in the branch for
// rows that are not messages. The job must have been read with ReadRowJob for the same target.
std::int64_t RetryJobError(Connection& gui, const RowTarget& t, const QueueJobInfo& job) {
    return RetryJobInError(gui, t.QueueID, job.JobType, job.JobParams, job.WorkgroupID, job.NewsgroupID);
}

// A job held because its server had used up its allowance, moved to other
// servers: the hold's reason no longer holds. Nothing else would release it
// (the release on a raised allowance finds jobs by the servers they list).
// Moved onto servers over their allowance too, a cycling job is held again
// by the scheduler's next allowance pass, under them; a job bound to such a
// server waits until its allowance lets the scheduler hand the job out.
std::int64_t ReleaseLimitHold(Connection& gui, const RowTarget& t) {
    // The hold reason is part of the condition, so a job the user put on hold stays held. The
    // count returned lets DownloadFrom ask for a rebuild of the view only when a hold was really
    // given back.
    std::int64_t released = 0;
    Exec(
        gui, {"update queue set", "OnHold=0,", "HoldReason=NULL"}, t,
        [](Query& q) { q.ParamByName("LimitHold").SetString(kServerLimitReached); },
        {"and OnHold=1 and HoldReason=:LimitHold", kNotSaving}, &released);
    return released;
}

// Moves the target's jobs to the start of a server group with their retries back at 0, and returns
// how many were moved. Jobs waiting to be saved (InProcess 3) are left where they are, so the
// result is 0 when the target has no others; SkipToNextGroup relies on that. With resetError the
// failed saves are restored first and the error is cleared in the same update.
std::int64_t EnterGroup(Connection& gui, const RowTarget& t, const ServerGroup& g, bool resetError) {
    // A job with a worker stays marked so: the scheduler takes it back from
    // the worker once it sees the job in another group, and hands it out
    // again only after the worker has let it go.
    std::vector<std::string> lines = {"update queue set", "NextServerID=:NextServerID,", "ServerList=:ServerList,",
                                      "InProcess=case when InProcess=1 then 1 else 0 end,", "Retries=0,"};
    if (resetError) {
        RestoreFailedSaves(gui, t);
        lines.push_back("Error=0,");
        lines.push_back("ErrCondition=NULL,");
    }
    // Added last and without a comma, so the optional error columns can go in before it and the
    // statement stays valid either way.
    lines.push_back("ServerPriority=:ServerPriority");
    Query q(gui);
    for (const auto& l : lines)
        q.SQL.Add(l);
    AddCondition(q, t);
    q.SQL.Add(kNotSaving);
    BindCondition(q, t);
    q.ParamByName("NextServerID").SetInt(g.NextServerID);
    q.ParamByName("ServerList").SetString(g.ServerList);
    q.ParamByName("ServerPriority").SetInt(g.Priority);
    q.ExecSQL();
    const std::int64_t moved = q.RowsAffected();
    // Held for used-up allowances, the job stays held while no server of
    // its new group may take it: it lists them now, and is released with
    // the first whose allowance is raised or reset.
    if (moved > 0 && g.WithinAllowance > 0)
        ReleaseLimitHold(gui, t);
    return moved;
}

// Appends without clearing, so one list can gather the jobs of many rows; the commands empty it at
// the start of their body. EnterGroup keeps InProcess at 1 for these jobs, so moving them does not
// hide them from this query.
void AddJobsWithWorker(Connection& gui, const RowTarget& t, std::vector<int>& ids) {
    Query q(gui);
    q.SQL.Add("select QueueID from queue");
    AddCondition(q, t);
    q.SQL.Add("and InProcess=1");
    BindCondition(q, t);
    for (q.Open(); !q.Eof(); q.Next())
        ids.push_back(static_cast<int>(q.Fields(0).AsInteger()));
    q.Close();
}

// The request is placed before the thread manager is woken, so the pass it starts already finds
// the jobs to take back. With an empty list only the plain wake remains.
void TakeBackAtOnce(ThreadControl& control, const std::vector<int>& withWorker) {
    if (!withWorker.empty())
        control.RequestTakeBack(withWorker);
    TakeBackAtOnce(control);
}

// For a message the job with the lowest QueueID speaks for the whole message. No value means that
// the row's jobs have left the table since the view was built.
std::optional<QueueJobInfo> ReadRowJob(Connection& gui, const RowTarget& t) {
    Query q(gui);
    q.SQL.Add("select QueueID, WorkgroupID, NewsgroupID, ServerPriority, JobType, JobParams from queue");
    AddCondition(q, t);
    q.SQL.Add("order by QueueID");
    q.SQL.Add("limit 1");
    BindCondition(q, t);
    q.Open();
    std::optional<QueueJobInfo> j;
    if (!q.Eof()) {
        j.emplace();
        // The numbers are positions in the select list above, so a column added there must keep
        // them in step. NULL reads as 0, which for ServerPriority means a job bound to one server.
        auto num = [&](int col) { return q.Fields(col).IsNull() ? 0 : q.Fields(col).AsInteger(); };
        j->QueueID = num(0);
        j->WorkgroupID = num(1);
        j->NewsgroupID = num(2);
        j->ServerPriority = num(3);
        j->JobType = Trim(q.Fields(4).AsString());
        j->JobParams = Trim(q.Fields(5).AsString());
    }
    q.Close();
    return j;
}

// Moves one target to the group after its current one. When that cannot be done it returns no
// value and adds one to the counter for the reason; a target that has vanished is not counted at
// all. Errors are kept, since EnterGroup is called without resetError.
std::optional<ServerGroup> SkipToNextGroup(Connection& gui, const RowTarget& t, SkipLeftOut& left) {
    std::optional<QueueJobInfo> job = ReadRowJob(gui, t);
    if (!job)
        return std::nullopt;  // gone meanwhile
    if (job->ServerPriority == 0) {
        ++left.Bound;
        return std::nullopt;
    }
    std::optional<ServerGroup> g = NextServerGroup(gui, job->ServerPriority);
    if (!g) {
        ++left.LastGroup;
        return std::nullopt;
    }
    // The job was read a moment ago, so zero moved rows are taken to mean that its part is in and
    // waits to be saved.
    if (EnterGroup(gui, t, *g, false) == 0) {
        ++left.Saving;
        return std::nullopt;
    }
    return g;
}

// Builds one paragraph for each counter above zero and shows nothing when there is none. Bound=1
// and LastGroup=3 give "1 job is bound to one server, outside the server cycle." and "3 jobs are
// already in the last server group."
void TellSkipLeftOut(const SkipLeftOut& left) {
    std::string content;
    auto line = [&](int n, const char* what) {
        if (n <= 0)
            return;
        if (!content.empty())
            content += "\r\r";
        content += std::to_string(n) + (n == 1 ? " job is " : " jobs are ") + what;
    };
    line(left.Bound, "bound to one server, outside the server cycle.");
    line(left.LastGroup, "already in the last server group.");
    line(left.Saving, "downloaded and waiting to be saved.");
    if (!content.empty())
        ShowMessage("Some of the selected jobs were not moved", content, TaskIcon::Information);
}

// The flag is set before the event; the other way round, the woken thread could look at CacheDirty
// too early and go on with its old cache.
void TakeBackAtOnce(ThreadControl& control) {
    control.CacheDirty = true;
    control.ThreadManagerEvent.Set();
}

// Only ever switches things on: a false field leaves a flag alone that another command may have
// set. CacheDirty by itself wakes no thread here, whereas Recount sets its flag and then wakes the
// thread manager to act on it.
void ApplyWake(const WakeActions& wake, ThreadControl& control) {
    if (wake.CacheDirty)
        control.CacheDirty = true;
    if (wake.QueueEvent)
        control.QueueEvent.Set();
    if (wake.Recount) {
        control.RecountRemaining = true;
        control.ThreadManagerEvent.Set();
    }
}

// Turns tags into ascending indexes without duplicates; tags no longer in the store drop out.
// Sorting must come first, because std::unique removes only neighbours: tags found at rows 4, 1
// and 4 become 1 and 4. The indexes hold only as long as the store's rows keep their places.
std::vector<std::size_t> SelectedRows(const QueueRowStore& store, const std::vector<std::int64_t>& selected) {
    std::vector<std::size_t> rows;
    for (std::int64_t tag : selected)
        if (auto i = store.FindByTag(tag))
            rows.push_back(*i);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Lower priority means a larger number, hence +1 here and -1 in HigherPriority.
WakeActions LowerPriority(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected) {
    return ChangePriority(ctx, selected, +1);
}

WakeActions HigherPriority(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected) {
    return ChangePriority(ctx, selected, -1);
}

WakeActions AssignPriorityLevel(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected) {
    WakeActions wake;
    const auto rows = SelectedRows(*ctx.Store, selected);
    // The common priority of the selection, 5 when they differ, none without one.
    int preset = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A cell that is not a number counts as 5, the normal level.
        const int p = static_cast<int>(CellInt(ctx.Store->At(rows[i]), qcolPriority).value_or(5));
        if (i == 0) {
            preset = p;
        } else if (p != preset) {
            preset = 5;
            break;
        }
    }
    TaskDialog d;
    d.instruction = "Assign Priority Level";
    d.content =
        "By raising the assigned priority level of jobs in the Queue, Corvane Pro will download them before jobs "
        "with a lower priority. If you lower the assigned priority, downloading of the affected jobs will be deferred "
        "until after jobs with a higher priority have been downloaded.";
    d.icon = TaskIcon::None;
    d.commonButtons = kButtonOK | kButtonCancel;
    d.radios = {{200, "&1 - Highest"}, {201, "&2"}, {202, "&3"}, {203, "&4"}, {204, "&5 - Normal"},
                {205, "&6"},           {206, "&7"}, {207, "&8"}, {208, "&9 - Lowest"}};
    // Button ids are the level plus 199. Rows at 3 and 3 preselect 202, rows at 3 and 7 fall back
    // to 5 and so to 204; an empty selection gives 199, which is no button's id.
    d.defaultRadio = 199 + preset;
    const TaskAnswer a = Prompts().Show(d);
    if (a.result != kResultOK)
        return wake;
    // The reverse of the mapping above: 200 becomes 1 and 208 becomes 9. An answer outside that
    // range is taken as 5.
    const int p = a.radio >= 200 && a.radio <= 208 ? a.radio - 199 : 5;
    const bool ok = RunCommand(ctx, nullptr, [&](RowChanges& changes) {
        for (std::size_t index : rows) {
            const QueueRow& row = ctx.Store->At(index);
            Exec(*ctx.Gui, {"update queue set", "Priority=:Priority"}, TargetOf(row),
                 [&](Query& q) { q.ParamByName("Priority").SetInt(p); });
            changes.Patch(row.QueueRowTag, [p](QueueRow& r) { r.Cells[qcolPriority] = std::to_string(p); });
        }
    });
    wake.CacheDirty = ok;
    return wake;
}

WakeActions ReleaseSelected(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected) {
    const auto rows = SelectedRows(*ctx.Store, selected);
    RunCommand(ctx, nullptr, [&](RowChanges& changes) {
        for (std::size_t index : rows) {
            const QueueRow& row = ctx.Store->At(index);
            // The H part of the status on show decides, not the table, so a row not shown as held
            // is passed over without a statement.
            if (GetQueueTagValue(row.Cells[qcolStatus], "H") != "1")
                continue;
            Exec(*ctx.Gui, {"update queue set", "OnHold=0,", "HoldReason=NULL"}, TargetOf(row), {},
                 {"and (InProcess <= 1 or InProcess IS NULL)"});
            if (!KeepsStatusText(row.Cells[qcolStatus]))
                changes.Patch(row.QueueRowTag, MarkReleased);
        }
    });
    // The wake is returned whether or not the command succeeded; after a failure the queue event
    // does no more than have the rows read again.
    return ReleaseWake(ctx);
}

// Lifts each hold whatever its reason, including those set for a used-up server allowance, and
// reaches jobs that have no row in the store. The patches cover the rows that are loaded.
WakeActions ReleaseAll(QueueCommandContext& ctx) {
    RunCommand(ctx, nullptr, [&](RowChanges& changes) {
        Query q(*ctx.Gui);
        q.SQL.Add("update queue set");
        q.SQL.Add("OnHold=0,");
        q.SQL.Add("HoldReason=NULL");
        q.SQL.Add("where OnHold=1");
        q.ExecSQL();
        for (const QueueRow& row : ctx.Store->Rows())
            changes.Patch(row.QueueRowTag, MarkReleased);
    });
    return ReleaseWake(ctx);
}

WakeActions HoldSelected(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected) {
    const auto rows = SelectedRows(*ctx.Store, selected);
    const bool ok = RunCommand(ctx, nullptr, [&](RowChanges& changes) {
        for (std::size_t index : rows) {
            const QueueRow& row = ctx.Store->At(index);
            if (GetQueueTagValue(row.Cells[qcolStatus], "H") != "0")
                continue;
            // A job with a worker (1) can be held too and goes back to InProcess 0; one that waits
            // to be saved (3) does not match the tail and is left to finish.
            Exec(*ctx.Gui, {"update queue set", "InProcess=0,", "OnHold=1,", "HoldReason=:Reason"}, TargetOf(row),
                 [](Query& q) { q.ParamByName("Reason").SetString(kUserHoldReason); },
                 {"and (InProcess <= 1 or InProcess IS NULL)"});
            if (!KeepsStatusText(row.Cells[qcolStatus]))
                changes.Patch(row.QueueRowTag, MarkHeld);
        }
    });
    return HoldWake(ctx, ok);
}

// The condition passes over jobs already on hold, so they keep their own reason. This matters for
// allowance holds: ReleaseLimitHold finds them by that reason, and writing the user's reason over
// it would leave them held for good.
WakeActions HoldAll(QueueCommandContext& ctx) {
    const bool ok = RunCommand(ctx, nullptr, [&](RowChanges& changes) {
        Query q(*ctx.Gui);
        q.SQL.Add("update queue set");
        q.SQL.Add("InProcess=0,");
        q.SQL.Add("OnHold=1,");
        q.SQL.Add("HoldReason=:Reason");
        q.SQL.Add("where OnHold <> 1 and (InProcess <= 1 or InProcess IS NULL)");
        q.ParamByName("Reason").SetString(kUserHoldReason);
        q.ExecSQL();
        for (const QueueRow& row : ctx.Store->Rows())
            changes.Patch(row.QueueRowTag, MarkHeld);
    });
    return HoldWake(ctx, ok);
}

// Runs its one update without RunCommand, so it takes no edit flag and a stop does not wait up to
// ten seconds for a rebuild to give way. The where clause touches only jobs not yet held, which
// keeps the reasons of the others.
WakeActions StopQueue(QueueCommandContext& ctx) {
    ThreadControl& c = CommandControl(ctx);
    try {
        Query q(*ctx.Gui);
        q.SQL.Add("update queue set");
        q.SQL.Add("OnHold=1,");
        q.SQL.Add("HoldReason=:Reason");
        q.SQL.Add("where OnHold=0 and (InProcess <= 1 or InProcess IS NULL)");
        q.ParamByName("Reason").SetString(kUserHoldReason);
        q.ExecSQL();
    } catch (const std::exception& e) {
        // Stopping the threads matters more than holding the jobs.
        Report(e);
    }
    // The pause is in place before the events wake the waiting threads, so a thread that starts up
    // from its wait finds it. Setting the events first would let a thread begin another round.
    c.TakePause(PauseHold::UserStop);
    for (Event* e : {&c.ThreadManagerEvent, &c.QueueEvent, &c.DeleteEvent, &c.HeaderParserEvent, &c.CleanupEvent,
                     &c.AutoSaveEvent})
        e->Set();
    c.ResumeEvent.Reset();
    c.StopRequested = true;
    // Nothing is left for ApplyWake: the events have been set above.
    return {};
}

WakeActions DeleteSelected(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected) {
    WakeActions wake;
    if (g_deleteInProgress)
        return wake;
    TaskDialog d;
    d.instruction = "Remove selected job(s) options...";
    d.content = "Select the option you would like to use:";
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonOK | kButtonCancel;
    d.radios = {{200, "Remove selected jobs from the Queue"}, {201, "Remove jobs and discard headers"}};
    d.defaultRadio = 200;
    const TaskAnswer a = Prompts().Show(d);
    if (a.result != kResultOK)
        return wake;
    const bool discard = a.radio == 201;

    bool reloadAdvised = false;
    MySQLRefresh(ctx.Gui->EngineKind(), ctx.Gui, Now());
    {
        g_deleteInProgress = true;
        // Clears the flag on any way out of the block. Left set, it would make each later Delete
        // Selected return at once.
        struct Done {
            ~Done() { g_deleteInProgress = false; }
        } done;
        // Rows hidden by the quick filter are never deleted.
        std::vector<std::size_t> rows;
        for (std::size_t i : SelectedRows(*ctx.Store, selected))
            if (!ctx.Store->At(i).Hidden)
                rows.push_back(i);
        RowChanges changes;
        ProgressGuard progress("Deleting selected jobs...");
        std::optional<EditGuard> edit;
        try {
            edit.emplace(CommandControl(ctx));
            // Each row is one step of its own: rows already done stay done.
            for (std::size_t k = rows.size(); k-- > 0;) {
                // The loop runs from the last row to the first while the progress counts upwards:
                // with three rows k is 2, 1, 0 and the step index 0, 1, 2. Testing k before
                // lowering it ends the loop at zero without the unsigned index wrapping round.
                ProgressGuard::Step(rows.size() - 1 - k, rows.size());
                const QueueRow& row = ctx.Store->At(rows[k]);
                if (row.IsMessageRow()) {
                    const std::string headerID = row.Cells[qcolHeaderID];
                    DeleteJob(*ctx.Gui, headerID, false, true);
                    if (discard) {
                        PurgeMessage(*ctx.Gui, headerID, "PURGEARTICLE", false);
                        if (ctx.ListShowsMessage && ctx.ListShowsMessage(headerID))
                            reloadAdvised = true;
                    }
                    PostDequeued(headerID);
                } else {
                    Query q(*ctx.Gui);
                    q.SQL.Add("delete from queue");
                    q.SQL.Add("where QueueID=:QueueID");
                    // A job with a worker (1) is not deleted from under it.
                    q.SQL.Add("and (InProcess IS NULL or InProcess <> 1)");
                    q.ParamByName("QueueID").SetInt(row.QueueRowTag);
                    q.ExecSQL();
                }
                changes.RemoveRow(row.QueueRowTag);
            }
        } catch (const std::exception& e) {
            Report(e);
        }
        // Applied after a failure too, unlike in RunCommand: there is no common transaction, so
        // the rows handled before the error are already gone from the table and must leave the
        // view as well.
        changes.ApplyTo(*ctx.Store);
    }
    if (discard)
        CommandControl(ctx).DeleteEvent.Set();
    wake.QueueEvent = true;

    // Asked only after the block above has ended, so neither the edit flag nor the progress window
    // is held while the user thinks it over.
    if (reloadAdvised) {
        TaskDialog r;
        r.instruction = "Message list should be reloaded";
        r.content =
            "One or more removed jobs are currently loaded in the message list. The message list needs to be "
            "reloaded to reflect the current state of the available headers.";
        r.icon = TaskIcon::Information;
        r.commonButtons = kButtonOK | kButtonCancel;
        if (Prompts().Show(r).result == kResultOK && ctx.ReloadMessageList)
            ctx.ReloadMessageList();
    }
    return wake;
}

WakeActions DeleteAll(QueueCommandContext& ctx) {
    WakeActions wake;
    TaskDialog d;
    d.instruction = "Remove all jobs from the Queue?";
    d.content = "Are you sure you want to remove all of the jobs from the Queue?";
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonYes | kButtonNo;
    if (Prompts().Show(d).result != kResultYes)
        return wake;

    // Collected inside the transaction but announced only after it has committed; after a rollback
    // these messages are still queued and nobody must be told otherwise.
    std::vector<std::pair<std::string, std::int64_t>> unqueued;
    // Headers that no job and no request keeps queued any more.
    const char* noJobLeft =
        "where IsQueued=1 and not exists (select 1 from queue where queue.HeaderID=wgheaders.MessageRef) "
        "and not exists (select 1 from queuedata where queuedata.MessageID=wgheaders.MessageRef)";
    const bool ok = RunCommand(ctx, nullptr, [&](RowChanges&) {
        Connection& gui = *ctx.Gui;
        // The pending saves of the messages whose jobs go.
        gui.ExecRaw("delete from attachqueue where HeaderID in (select HeaderID from queue "
                    "where InProcess IS NULL or InProcess <> 1)");
        // Must follow the attachqueue delete, whose subselect reads the very rows removed here.
        // The ppsetitems delete comes after it in turn, since it looks for items whose job no
        // longer exists.
        gui.ExecRaw("delete from queue where InProcess IS NULL or InProcess <> 1");
        gui.ExecRaw("delete from ppsetitems where QueueID not in (select QueueID from queue)");
        // Read before the update below, which sets IsQueued to 0 and so would leave this select
        // nothing to find. Both use the same condition within one transaction, so the messages
        // announced are the ones updated.
        Query sel(gui);
        sel.SQL.Add("select MessageRef, WorkgroupID from wgheaders");
        sel.SQL.Add(noJobLeft);
        for (sel.Open(); !sel.Eof(); sel.Next())
            unqueued.emplace_back(sel.Fields(0).AsString(), sel.Fields(1).IsNull() ? 0 : sel.Fields(1).AsInteger());
        sel.Close();
        Query upd(gui);
        upd.SQL.Add("update wgheaders set IsQueued=0");
        upd.SQL.Add(noJobLeft);
        upd.ExecSQL();
    });
    if (ok)
        for (const auto& [ref, wg] : unqueued)
            PostDequeued(ref, wg);
    wake.QueueEvent = true;
    return wake;
}

// Gives failed jobs a fresh start. A message in the server cycle goes back to the first server
// group, a message bound to one server stays there and just loses its error, and a job row goes
// through RetryJobError. Messages also get their unavailable parts reset. Jobs that are with a
// worker are gathered on the way and asked back after the commit.
WakeActions RetryJobs(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected) {
    WakeActions wake;
    const auto rows = SelectedRows(*ctx.Store, selected);
    Connection& gui = *ctx.Gui;
    std::vector<int> withWorker;
    const bool ok = RunCommand(ctx, "Resetting selected jobs...", [&](RowChanges& changes) {
        withWorker.clear();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ProgressGuard::Step(i, rows.size());
            const QueueRow& row = ctx.Store->At(rows[i]);
            const RowTarget t = TargetOf(row);
            std::string serverText;
            std::optional<QueueJobInfo> job = ReadRowJob(gui, t);
            if (!job) {
                // The jobs are gone from the table, so there is nothing to reset and the row goes
                // too.
                changes.RemoveRow(row.QueueRowTag);
                continue;
            }
            if (t.Message) {
                if (job->ServerPriority == 0) {
                    RestoreFailedSaves(gui, t);
                    Exec(gui, {"update queue set", "Error=0,", "Retries=0,", "InProcess=0,", "ErrCondition=NULL"}, t, {},
                         {kNotWithWorker});
                    AddJobsWithWorker(gui, t, withWorker);
                } else {
                    std::optional<ServerGroup> g = FirstServerGroup(gui);
                    if (!g)
                        continue;  // no enabled group: the row stays as it is
                    AddJobsWithWorker(gui, t, withWorker);
                    EnterGroup(gui, t, *g, true);
                    serverText = g->DisplayText;
                }
                // Unavailable parts get another chance, and the set may be complete again.
                const std::string parts = PartsTableName(static_cast<int>(job->WorkgroupID));
                Exec(gui, {"update " + parts + " set", "GotPart=0"},
                     RowTarget{true, t.HeaderID, 0}, {}, {"and GotPart=2"});
                Query total(gui);
                total.SQL.Add("select TotalParts from wgheaders");
                total.SQL.Add("where MessageRef=:H");
                total.ParamByName("H").SetString(t.HeaderID);
                total.Open();
                // A missing header or an unknown total reads as 0, and the completeness check
                // below is then skipped.
                const std::int64_t announced = total.Eof() || total.Fields(0).IsNull() ? 0 : total.Fields(0).AsInteger();
                total.Close();
                // Counts after the reset above, so parts that were marked unavailable (GotPart 2)
                // are included again. With 40 parts announced, 38 usable and 2 just reset, the
                // count is 40 and the message is marked complete; with one part not in the table
                // at all it is 39 and Complete is left as it was.
                if (announced >= 1) {
                    Query avail(gui);
                    avail.SQL.Add("select Count(MessageRef) as AvailCount from " + parts);
                    avail.SQL.Add("where HeaderID=:H");
                    avail.SQL.Add("and GotPart < 2");
                    avail.ParamByName("H").SetString(t.HeaderID);
                    avail.Open();
                    const std::int64_t have = avail.Eof() ? 0 : avail.Fields(0).AsInteger();
                    avail.Close();
                    if (have >= announced) {
                        Query done(gui);
                        done.SQL.Add("update wgheaders set");
                        done.SQL.Add("Complete=1");
                        done.SQL.Add("where MessageRef=:H");
                        done.ParamByName("H").SetString(t.HeaderID);
                        done.ExecSQL();
                    }
                }
            } else {
                // Gathered first, while InProcess still shows which jobs are with a worker.
                AddJobsWithWorker(gui, t, withWorker);
                RetryJobError(gui, t, *job);
            }
            changes.Patch(row.QueueRowTag, [serverText](QueueRow& r) {
                std::string& status = r.Cells[qcolStatus];
                const std::string text = GetQueueTagValue(status, "T");
                const std::size_t semi = text.find(';');
                // Keeps the first three characters, sets the progress part to 999 and cuts the
                // text at its first semicolon: "abc;def" leaves "abc", while a text without a
                // semicolon is dropped entirely.
                status = status.substr(0, 3) + "P999:T" + (semi == std::string::npos ? "" : text.substr(0, semi));
                r.Cells[qcolErrors] = "0";
                if (!serverText.empty())
                    r.Cells[qcolServer] = serverText;
            });
        }
    });
    // Counted after the command has ended, so it sees the committed state, or the old one after a
    // rollback. In the second case no jobs are asked back from their workers either, since nothing
    // about them has changed.
    CommandControl(ctx).QueueHasErrors = CheckQueueErrors(gui);
    CommandControl(ctx).QueueRecheck = !ctx.Filter.Errors;
    // "Try again now": a connection waiting to try a job again lets it go.
    TakeBackAtOnce(CommandControl(ctx), ok ? withWorker : std::vector<int>{});
    // A retried save job is the attachment thread's to take.
    if (ok)
        CommandControl(ctx).AutoSaveEvent.Set();
    wake.QueueEvent = true;
    return wake;
}

WakeActions SkipServer(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected) {
    WakeActions wake;
    auto rows = SelectedRows(*ctx.Store, selected);
    std::reverse(rows.begin(), rows.end());
    SkipLeftOut left;
    const bool ok = RunCommand(ctx, "Updating queue...", [&](RowChanges&) {
        // The counters start from zero with the body, and the user is told of them only after a
        // commit: following a rollback no job was moved, and a list of exceptions would suggest
        // that the others were.
        left = {};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ProgressGuard::Step(i, rows.size());
            SkipToNextGroup(*ctx.Gui, TargetOf(ctx.Store->At(rows[i])), left);
        }
    });
    // A job a connection holds (retrying it) is taken from it at once.
    TakeBackAtOnce(CommandControl(ctx));
    wake.QueueEvent = true;
    if (ok)
        TellSkipLeftOut(left);
    return wake;
}

WakeActions RestartServerCycle(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected) {
    WakeActions wake;
    TaskDialog d;
    d.instruction = "Include server-specific jobs?";
    d.content =
        "By default, article retrieval jobs that are set to use a specific server are left alone.\r\rDo you want to "
        "have any of these jobs that are in your selection revert to using the default server priority levels?";
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonYes | kButtonNo | kButtonCancel;
    // Yes also takes in messages bound to one server, No covers just the jobs in the server cycle,
    // and any other answer leaves the queue untouched.
    const int answer = Prompts().Show(d).result;
    if (answer != kResultYes && answer != kResultNo)
        return wake;
    const auto rows = SelectedRows(*ctx.Store, selected);
    std::vector<int> withWorker;
    const bool ok = RunCommand(ctx, "Updating queue...", [&](RowChanges&) {
        withWorker.clear();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ProgressGuard::Step(i, rows.size());
            const RowTarget t = TargetOf(ctx.Store->At(rows[i]));
            std::optional<QueueJobInfo> job = ReadRowJob(*ctx.Gui, t);
            if (!job)
                continue;
            // Header and group jobs bound to a server stay bound whatever the answer.
            const bool handled = job->ServerPriority > 0 || (t.Message && answer == kResultYes);
            if (!handled)
                continue;
            if (auto g = FirstServerGroup(*ctx.Gui)) {
                // Gathered so that their workers can be asked to let go after the commit;
                // EnterGroup leaves these jobs marked with InProcess 1. It is called without
                // resetError here, so errors stay on show, unlike in RetryJobs.
                AddJobsWithWorker(*ctx.Gui, t, withWorker);
                EnterGroup(*ctx.Gui, t, *g, false);
            }
        }
    });
    TakeBackAtOnce(CommandControl(ctx), ok ? withWorker : std::vector<int>{});
    wake.QueueEvent = true;
    return wake;
}

// A query that fails counts as no errors, so a command that calls this after its own work is not
// stopped by it.
bool CheckQueueErrors(Connection& gui) {
    try {
        MySQLRefresh(gui.EngineKind(), &gui, Now());
        Query q(gui);
        q.SQL.Add("select count(*) as ErrCount from queue");
        q.SQL.Add("where Error=1");
        q.Open();
        const bool any = !q.Eof() && q.Fields(0).AsInteger() > 0;
        q.Close();
        return any;
    } catch (const std::exception&) {
        return false;
    }
}

WakeActions DownloadNext(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected) {
    WakeActions wake;
    const auto rows = SelectedRows(*ctx.Store, selected);
    Connection& gui = *ctx.Gui;
    const bool ok = RunCommand(ctx, nullptr, [&](RowChanges& changes) {
        // One day before the earliest job that is not in error.
        Query first(gui);
        first.SQL.Add("select Expires from queue");
        first.SQL.Add("where Error=0");
        first.SQL.Add("order by Expires");
        first.SQL.Add("limit 1");
        first.Open();
        const TDateTime earliest = first.Eof() || first.Fields(0).IsNull() ? 0 : first.Fields(0).AsDateTime();
        first.Close();
        // A TDateTime counts in days, so 1.0 is one day: an earliest time of 45000.5 gives
        // 44999.5. The selected rows all get this same time, and running the command again for
        // other rows puts those a further day ahead.
        const TDateTime e = earliest - 1.0;
        for (std::size_t index : rows) {
            const QueueRow& row = ctx.Store->At(index);
            const RowTarget t = TargetOf(row);
            // Reads the priority from the table, not from the cell as ChangePriority does; for a
            // message its first job decides. A level of 8 becomes 5, 2 stays 2, and NULL counts as
            // 5.
            Query pq(gui);
            pq.SQL.Add("select Priority from queue");
            AddCondition(pq, t);
            pq.SQL.Add("order by QueueID");
            BindCondition(pq, t);
            pq.Open();
            if (pq.Eof()) {
                pq.Close();
                continue;
            }
            // A priority article keeps its priority; anything later moves up to normal.
            const std::int64_t p = std::min<std::int64_t>(pq.Fields(0).IsNull() ? 5 : pq.Fields(0).AsInteger(), 5);
            pq.Close();
            Exec(gui, {"update queue set", "Expires=:Expires,", "Priority=:Priority"}, t, [&](Query& q) {
                q.ParamByName("Expires").SetDateTime(e);
                q.ParamByName("Priority").SetInt(p);
            });
            changes.Patch(row.QueueRowTag, [p, e](QueueRow& r) {
                r.Cells[qcolPriority] = std::to_string(p);
                r.Cells[qcolExpires] = QueueExpiresText(e);
            });
        }
    });
    wake.CacheDirty = ok;
    return wake;
}

WakeActions DownloadTo(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected,
                       const std::optional<std::string>& folder) {
    WakeActions wake;
    wake.CacheDirty = true;
    // No value means that no folder was chosen, and no job is changed. An empty string is a choice
    // of its own: it is stored, and the row then shows the default folder.
    if (!folder)
        return wake;
    const std::string dir = *folder;
    const auto rows = SelectedRows(*ctx.Store, selected);
    RunCommand(ctx, nullptr, [&](RowChanges& changes) {
        for (std::size_t index : rows) {
            const QueueRow& row = ctx.Store->At(index);
            Exec(*ctx.Gui, {"update queue set", "SaveDir=:SaveDir"}, TargetOf(row),
                 [&](Query& q) { q.ParamByName("SaveDir").SetString(dir); });
            changes.Patch(row.QueueRowTag, [dir](QueueRow& r) {
                r.Cells[qcolAutoSave] = dir.empty() ? "<Default folder for Filetype>" : dir;
            });
        }
    });
    return wake;
}

// Binds article jobs to one server by setting ServerPriority to 0 and dropping their server list.
// From then on SkipServer counts them as bound, and RestartServerCycle takes them back into the
// cycle only when the user answers Yes.
WakeActions DownloadFrom(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected, std::int64_t serverID,
                         const std::string& serverName) {
    WakeActions wake;
    const auto rows = SelectedRows(*ctx.Store, selected);
    RunCommand(ctx, "Updating queue...", [&](RowChanges& changes) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ProgressGuard::Step(i, rows.size());
            const QueueRow& row = ctx.Store->At(rows[i]);
            // Set anew for each row: it stays 0 when the target has no article job, and the server
            // on show is then left as it is.
            std::int64_t affected = 0;
            try {
                // Only article jobs: a post keeps its outbox id, a header job its server.
                Exec(*ctx.Gui,
                     {"update queue set", "ServerID=:ServerID,", "ArticleIndex='0',", "RetryServerID=0,",
                      "ServerPriority=0,", "ServerList=NULL,", "NextServerID=0"},
                     TargetOf(row), [&](Query& q) { q.ParamByName("ServerID").SetInt(serverID); },
                     {"and (JobType='GETBODY' or JobType='GETBODYA')"}, &affected);
            } catch (const DatabaseError& e) {
                // Only a refused duplicate is skipped: any other failure
                // ends the command (its transaction rolls back), never goes
                // on in autocommit after the engine rolled it back.
                if (!e.IsDuplicate())
                    throw;
                // The row keeps its old server both in the table and on show, and the remaining
                // rows are still handled in the same transaction.
                continue;
            }
            if (affected > 0) {
                changes.Patch(row.QueueRowTag, [serverName](QueueRow& r) { r.Cells[qcolServer] = serverName; });
                // The view shows the hold given back once it is rebuilt.
                if (ReleaseLimitHold(*ctx.Gui, TargetOf(row)) > 0)
                    wake.QueueEvent = true;
            }
        }
    });
    wake.CacheDirty = true;
    // At once: a job another server's connection is retrying is taken from it.
    TakeBackAtOnce(CommandControl(ctx));
    return wake;
}

// Without a focused row that is still in the store, the state is returned as constructed. Finalize
// is the one entry that depends on the kind of row: it is offered for messages and not for single
// jobs.
QueuePopupState QueuePopup(const QueueRowStore& store, std::optional<std::int64_t> focusedTag) {
    QueuePopupState s;
    std::optional<std::size_t> focused = focusedTag ? store.FindByTag(*focusedTag) : std::nullopt;
    if (store.Empty() || !focused)
        return s;
    s.DownloadNow = s.DeleteJob = s.UnqueueAllJobs = s.DownloadTo = s.MoveTo = s.TBMoveTo = s.ReleaseJob =
        s.HoldJob = s.RetryJob = true;
    s.Finalize = store.At(*focused).IsMessageRow();
    return s;
}

}  // namespace cvp
