/*
 * Lists the jobs behind one queue row and carries out the details dialog's retry, restart-cycle
 * and skip commands on chosen jobs. The three commands share one runner, which handles all the ids
 * in a single transaction and returns the changes the dialog may show only if that transaction
 * committed. What is done to each job is passed in as a callback built on the helpers of the queue
 * view's own commands. Once the runner is back, each command signals the threads through the
 * control state.
 */
#include "queue/QueueDetails.h"

#include <algorithm>
#include <functional>

#include "core/base/Ascii.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "core/text/TextUtils.h"
#include "services/ServerGroups.h"
#include "queue/QueueCommands.h"
#include "queue/QueueViewText.h"
#include "services/ShellServices.h"

namespace cvp {

namespace {

// NULL reads as 0, the same value JobServerText gets for a stored 0.
std::int64_t IntOf(const Field& f) { return f.IsNull() ? 0 : f.AsInteger(); }

// One command of the dialog: a progress window, one transaction, the changes
// only once it has committed (*committed says whether it did).
std::vector<QueueDetailChange> RunDetailCommand(
    Connection& gui, const char* header, const std::vector<std::int64_t>& ids,
    const std::function<void(std::int64_t, std::vector<QueueDetailChange>&)>& perJob, bool* committed = nullptr) {
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    std::vector<QueueDetailChange> changes;
    ShowProgress(header, "Please wait...", false);
    // Closes the window on every way out, including an exception the handler below does not catch.
    struct Closer {
        ~Closer() { CloseProgress(); }
    } closer;
    try {
        Transaction t(gui);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // Multiplying before dividing keeps the integer percentage from collapsing to 0: three
            // ids give 33, 66 and 100. An empty list never gets here, so there is no division by
            // zero.
            StepProgress("*", "*", static_cast<int>((i + 1) * 100 / ids.size()));
            // A callback that returns early skips just its own job; one that throws ends the whole
            // batch before the commit.
            perJob(ids[i], changes);
        }
        t.Commit();
        if (committed)
            *committed = true;
    } catch (const std::exception& e) {
        ShowMessage("The queue could not be changed", e.what(), TaskIcon::Error);
        // Entries gathered for earlier jobs go too, since their writes were never committed.
        changes.clear();
    }
    return changes;
}

}  // namespace

std::vector<QueueDetailRow> LoadQueueDetails(Connection& gui, const QueueRow& row) {
    const ServerNames names = ReadServerNames(gui);
    Query q(gui);
    q.SQL.Add("select QueueID, Description, ErrCondition, Bytes, ServerID, NextServerID, ServerPriority from queue");
    // The SQL text is built in order, so the row's condition has to sit between the select and the
    // "order by".
    AddRowCondition(q, row);
    q.SQL.Add("order by Description");
    std::vector<QueueDetailRow> rows;
    for (q.Open(); !q.Eof(); q.Next()) {
        QueueDetailRow r;
        r.QueueID = IntOf(q.Fields(0));
        r.Description = q.Fields(1).AsString();
        r.ErrCondition = q.Fields(2).IsNull() ? "" : Trim(q.Fields(2).AsView());
        r.SizeText = FormatSize(IntOf(q.Fields(3)));
        // The arguments run opposite to the select list: priority (6), next server (5), then
        // server (4).
        r.ServerText = JobServerText(names, IntOf(q.Fields(6)), IntOf(q.Fields(5)), IntOf(q.Fields(4)));
        rows.push_back(std::move(r));
    }
    q.Close();
    return rows;
}

std::vector<QueueDetailChange> RetryDetailJobs(Connection& gui, const std::vector<std::int64_t>& ids,
                                               ThreadControl& control) {
    std::vector<int> withWorker;
    bool committed = false;
    auto changes = RunDetailCommand(
        gui, "Resetting selected items...", ids,
        [&](std::int64_t id, auto& out) {
            const RowTarget t = JobTarget(id);
            std::optional<QueueJobInfo> job = ReadRowJob(gui, t);
            if (!job)
                return;  // gone since the dialog was filled
            QueueDetailChange c;
            c.QueueID = id;
            std::int64_t changed = 0;
            // Only plain article jobs start their cycle again; the others keep their place in it.
            if (job->JobType == kJobGetBody && job->ServerPriority > 0) {
                std::optional<ServerGroup> g = FirstServerGroup(gui);
                // Without a usable first group the job is left untouched and unreported, and the
                // batch goes on.
                if (!g || g->Priority == 0 || g->Count == 0)
                    return;
                AddJobsWithWorker(gui, t, withWorker);
                changed = EnterGroup(gui, t, *g, true);
                c.ServerText = g->DisplayText;
            } else {
                // Collected whatever the update then changes: RetryJobError spares a job held by a
                // connection, and this list is what gets such a job taken back.
                AddJobsWithWorker(gui, t, withWorker);
                changed = RetryJobError(gui, t, *job);
            }
            if (changed > 0) {
                c.ClearError = true;
                out.push_back(std::move(c));
            }
        },
        &committed);
    // After a failure the list is dropped, so no connection gives up a job whose retry was not
    // stored; the scheduler is woken all the same.
    TakeBackAtOnce(control, committed ? withWorker : std::vector<int>{});
    // A retried save job is the attachment thread's to take.
    if (committed)
        control.AutoSaveEvent.Set();
    return changes;
}

// Unlike Retry, this takes jobs of any type that have a server cycle and leaves their error state
// alone, hence the false passed to EnterGroup and in the change.
std::vector<QueueDetailChange> RestartDetailCycle(Connection& gui, const std::vector<std::int64_t>& ids,
                                                  ThreadControl& control) {
    std::vector<int> withWorker;
    bool committed = false;
    auto changes = RunDetailCommand(
        gui, "Resetting server cycle...", ids,
        [&](std::int64_t id, auto& out) {
            const RowTarget t = JobTarget(id);
            std::optional<QueueJobInfo> job = ReadRowJob(gui, t);
            // A job bound to its server has no cycle to restart.
            if (!job || job->ServerPriority == 0)
                return;
            std::optional<ServerGroup> g = FirstServerGroup(gui);
            if (!g || g->Priority == 0)
                return;
            AddJobsWithWorker(gui, t, withWorker);
            if (EnterGroup(gui, t, *g, false) > 0)
                out.push_back({id, false, g->DisplayText});
        },
        &committed);
    TakeBackAtOnce(control, committed ? withWorker : std::vector<int>{});
    control.QueueEvent.Set();
    return changes;
}

std::vector<QueueDetailChange> SkipDetailServer(Connection& gui, const std::vector<std::int64_t>& ids,
                                                ThreadControl& control) {
    // Ids 5, 7, 9 are handled as 9, 7, 5, and the changes come back in that order as well.
    std::vector<std::int64_t> bottomUp(ids.rbegin(), ids.rend());
    SkipLeftOut left;
    bool committed = false;
    auto changes = RunDetailCommand(
        gui, "Updating queue...", bottomUp,
        [&](std::int64_t id, auto& out) {
            if (std::optional<ServerGroup> g = SkipToNextGroup(gui, JobTarget(id), left))
                out.push_back({id, false, g->DisplayText});
        },
        &committed);
    // No worker list is needed here: a skipped job leaves its group, which is enough for the
    // scheduler to take it back from a connection outside the new one.
    TakeBackAtOnce(control);
    control.QueueEvent.Set();
    // The counts grow while the batch runs, so after a failure they describe a skip that did not
    // happen, and the user has already been shown the error.
    if (committed)
        TellSkipLeftOut(left);
    return changes;
}

}  // namespace cvp
