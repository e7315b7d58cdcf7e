#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "services/ServerGroups.h"
#include "engine/JobModel.h"

// The queue view's commands on jobs: priority, hold and release, stop,
// delete, retry and the server cycle, download next / to a folder / from a
// server. Each runs in the GUI thread on the GUI connection: it takes the
// tags (QueueIDs) of the selected rows in row order and the view's rows,
// writes the table in one transaction, patches the rows once the
// transaction has committed and returns what the threads must be told.
// Questions go through Prompts(). A failure rolls the command's writes back,
// clears its flags, closes its progress window and is reported once.

namespace cvp {

struct WakeActions {
    bool QueueEvent = false;  // the queue thread rebuilds the view
    bool CacheDirty = false;  // the scheduler reloads its waiting jobs
    bool Recount = false;     // the scheduler counts the waiting jobs again now
};
// Sets the flags and events asked for.
void ApplyWake(const WakeActions& wake, ThreadControl& control);

struct QueueCommandContext {
    Connection* Gui = nullptr;
    QueueRowStore* Store = nullptr;
    QueueViewFilter Filter;
    ThreadControl* Control = nullptr;  // Control() when null
    // Whether the message list holds the message's row (Delete Selected
    // advises a reload when headers it shows were discarded).
    std::function<bool(const std::string& messageRef)> ListShowsMessage;
    std::function<void()> ReloadMessageList;
};

// The control state a command works on (Control() unless the context names one).
ThreadControl& CommandControl(const QueueCommandContext& ctx);

// Where a row's statements apply: every job of a message row, or one job.
struct RowTarget {
    bool Message = false;
    std::string HeaderID;
    std::int64_t QueueID = 0;
};
RowTarget TargetOf(const QueueRow& row);
RowTarget JobTarget(std::int64_t queueID);

// The job that stands for a target: a message's first job, or the job itself.
struct QueueJobInfo {
    std::int64_t QueueID = 0, WorkgroupID = 0, NewsgroupID = 0, ServerPriority = 0;
    std::string JobType, JobParams;
};
std::optional<QueueJobInfo> ReadRowJob(Connection& gui, const RowTarget& t);
// Puts the target's jobs into server group `g` (its first server list, no
// retries; with `resetError` also out of error). Jobs waiting for the
// attachment thread are spared; a job with a worker keeps its InProcess 1
// (the scheduler takes it back from a worker outside `g`, see
// TakeBackAtOnce); a job held for its server's used-up allowance is
// released when a server of `g` is within its allowance. Returns the jobs
// changed.
std::int64_t EnterGroup(Connection& gui, const RowTarget& t, const ServerGroup& g, bool resetError);

// Why Skip Current Server/Group left selected jobs where they were.
struct SkipLeftOut {
    int Bound = 0;      // bound to one server: no cycle to move on in
    int LastGroup = 0;  // no group after theirs
    int Saving = 0;     // every job of the row waits for the attachment thread
};
// Moves the target's jobs on to the group after theirs (read from the
// target's first job); the group entered, or nothing with the reason counted
// in `left` (nothing either when the job is gone).
std::optional<ServerGroup> SkipToNextGroup(Connection& gui, const RowTarget& t, SkipLeftOut& left);
// Tells the user, once, of the jobs a Skip could not move and why; nothing
// when it moved them all.
void TellSkipLeftOut(const SkipLeftOut& left);
// Wakes the scheduler to reload its jobs now: a job moved away from the
// server whose connection holds it (retrying it) is taken from that
// connection and handed out again.
void TakeBackAtOnce(ThreadControl& control);
// The same, and the jobs `withWorker` (Retry, Restart Server Cycle put them
// back at the start of their cycle) are taken from their connections even
// where they stay in the group they were in: a connection waiting to try
// one again on its first server lets it go at once, with its retry count.
void TakeBackAtOnce(ThreadControl& control, const std::vector<int>& withWorker);
// Adds to `ids` the QueueIDs of the target's jobs that a connection holds.
void AddJobsWithWorker(Connection& gui, const RowTarget& t, std::vector<int>& ids);
// Takes one job's target out of error (RetryJobInError: a "GETHEADERS" job
// of "ALL" goes on after the subscription's last header), sparing a job
// with a worker. Returns the jobs changed.
std::int64_t RetryJobError(Connection& gui, const RowTarget& t, const QueueJobInfo& job);

// --- priority, hold, release, stop, delete ---
WakeActions LowerPriority(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected);
WakeActions HigherPriority(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected);
WakeActions AssignPriorityLevel(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected);
WakeActions ReleaseSelected(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected);
WakeActions ReleaseAll(QueueCommandContext& ctx);
WakeActions HoldSelected(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected);
WakeActions HoldAll(QueueCommandContext& ctx);
// Holds the waiting jobs, pauses every thread and marks the stop pending;
// the status display thread resumes them once no connection is left.
WakeActions StopQueue(QueueCommandContext& ctx);
WakeActions DeleteSelected(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected);
WakeActions DeleteAll(QueueCommandContext& ctx);

// --- retry and the server cycle ---
WakeActions RetryJobs(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected);
WakeActions SkipServer(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected);
WakeActions RestartServerCycle(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected);
// Whether any job is in error; false when the count fails.
bool CheckQueueErrors(Connection& gui);

// --- download next, to a folder, from a server ---
WakeActions DownloadNext(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected);
// `folder` is the download-folder dialog's text; nullopt when it was cancelled.
WakeActions DownloadTo(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected,
                       const std::optional<std::string>& folder);
// Binds the selected article jobs to one server, outside the server cycle.
WakeActions DownloadFrom(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected, std::int64_t serverID,
                         const std::string& serverName);

// Which items of the view's popup menu are enabled.
struct QueuePopupState {
    bool DownloadNow = false, DeleteJob = false, UnqueueAllJobs = false, DownloadTo = false, MoveTo = false,
         TBMoveTo = false, ReleaseJob = false, HoldJob = false, RetryJob = false, Finalize = false;
};
QueuePopupState QueuePopup(const QueueRowStore& store, std::optional<std::int64_t> focusedTag);

// The tags of a command's selection as row indexes, in row order; tags
// without a row are left out.
std::vector<std::size_t> SelectedRows(const QueueRowStore& store, const std::vector<std::int64_t>& selected);

}  // namespace cvp
