#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/Connection.h"
#include "core/base/DateTime.h"

// The job services of the main window on the GUI connection: job deletion,
// body purging, the retry of failed jobs, and the queue statements of
// start-up and shutdown. Every value is a bound parameter; each call's rows
// change in one transaction. Database errors are thrown (DatabaseError).

namespace cvp {

class DataModule;
class KeyBatch;
class Query;

// Removes every job of the message (whatever its state), its post-processing
// set items, and each set left without items. `ClearQueued` also clears the
// header's IsQueued; `WakeQueue` sets QueueEvent afterwards. In one
// transaction of its own, or in the caller's when one is open.
void DeleteJob(Connection& gui, const std::string& HeaderID, bool WakeQueue, bool ClearQueued);

// The download jobs of messages that go (to the Trash or for good), inside
// the caller's transaction: their queue rows whatever their state, the
// post-processing set items of those jobs (a set left with none of its
// items goes too) and the messages' attachment requests. `refs` is the SQL
// that gives the messages' keys (a subquery, or ":Ref"); `bind` sets its
// parameters.
void DropJobsOf(Connection& conn, const std::string& refs, const std::function<void(Query&)>& bind);

// DropJobsOf for a list of messages: the keys are looked up in groups, and
// only messages that have jobs cost statements of their own. Flush runs
// what is gathered (the destructor runs nothing).
class MessageJobsDrop {
public:
    explicit MessageJobsDrop(Connection& conn);
    ~MessageJobsDrop();
    MessageJobsDrop(const MessageJobsDrop&) = delete;
    MessageJobsDrop& operator=(const MessageJobsDrop&) = delete;

    void Add(std::string_view messageRef);
    void Flush();

private:
    Connection& conn_;
    std::unique_ptr<KeyBatch> find_;
    std::unique_ptr<KeyBatch> requests_;
    std::vector<std::string> queued_;
};

// Drops the stored body of the message: its body folder under `bodiesPath`
// (with `bodiesAsFiles`) or its wgbodies rows (without), marks its parts not
// fetched and the header saved with the body deleted (IsSaved 2).
void PurgeBody(Connection& gui, const std::string& MessageRef, bool bodiesAsFiles,
               const std::filesystem::path& bodiesPath);

// A save job in error ("SAVEATTACH") has no attachqueue row: the attachment
// thread drops it when the save fails. Before the job's error is cleared,
// in the same transaction, its row is written again as a queued save
// writes it (the job's folder, normal priority), or the job would wait for
// ever; a message that still has a row keeps it. By one job or by every
// job of a message; other jobs are left alone. Returns the rows written.
std::int64_t RestoreFailedSaveRow(Connection& gui, std::int64_t queueID);
std::int64_t RestoreFailedSaveRows(Connection& gui, const std::string& headerID);

// Takes one job out of error, as the queue's Retry does: no retries
// counted, its failed save's row put back (RestoreFailedSaveRow), and a
// "GETHEADERS" job of "ALL" going on after the subscription's last header.
// A job a connection holds (InProcess 1 or 3) is spared. `jobType`,
// `jobParams`, `workgroupID` and `newsgroupID` are the job's own. Returns
// the rows changed (0 or 1).
std::int64_t RetryJobInError(Connection& gui, std::int64_t queueID, std::string_view jobType,
                             std::string_view jobParams, std::int64_t workgroupID, std::int64_t newsgroupID);

// A job in error as the queue keeps it.
struct JobInError {
    std::int64_t QueueID = 0;
    std::int64_t ServerPriority = 0;
    std::int64_t WorkgroupID = 0;
    std::string JobType, HeaderID, Description;
    std::string ErrCondition;  // "<stored code>-<reason>", reduced to safe characters
    bool Held = false;
    std::string HoldReason;
};
// The jobs in error, in QueueID order.
std::vector<JobInError> JobsInError(Connection& gui);
// Puts the jobs back into the queue as ResetJobsWithErrors does (held ones
// stay held); inside the caller's transaction, or one of its own. Returns
// the number of jobs reset.
int ResetJobsInError(Connection& gui, const std::vector<JobInError>& jobs);
// Puts every failed job back into the queue (held ones stay held); jobs that
// cycle over a priority group restart on the first enabled group. Returns
// the number of jobs reset.
int ResetJobsWithErrors(Connection& gui);
// A hold that waits only for a later run, or for a new request: the exit's
// and those of a run that could not do the job (no server, no room, a
// refused login, a server that did not greet). Not the user's own, nor that
// of a used-up allowance (its reset releases it); no reason is read as the
// user's.
bool HeldForALaterRun(std::string_view reason);

// Jobs neither held nor in error; nullopt when the count failed (its
// reason in `error`, when given).
std::optional<long long> CountActiveJobs(Connection& gui, std::string* error = nullptr) noexcept;
// What the wait for idle waits for. While the queue thread runs
// (`queueThreadRuns`): CountActiveJobs and the download requests still to be
// expanded into jobs, in one statement, so that a request that becomes its
// jobs in between is counted once, either way. Once it has stopped, nothing
// in this run expands a request or releases the jobs it staged: only the
// jobs the scheduler can take count. While the attachment thread runs
// (`saveThreadRuns`), the saves waiting in attachqueue count too, but for
// those of messages with a held row (passed over until the next run).
std::optional<long long> CountWaitingWork(Connection& gui, bool queueThreadRuns, bool saveThreadRuns,
                                          std::string* error = nullptr) noexcept;
// The hold reason of the jobs an exit held.
inline constexpr const char* kShutdownHoldReason = "Application Shutdown";
// The hold reason of the jobs the user held (the queue's Hold, Hold All, Stop).
inline constexpr const char* kUserHoldReason = "Held by user";
// Holds the waiting jobs (kShutdownHoldReason); returns the rows held.
long long HoldQueue(Connection& gui);
// "-autostart": releases every held job; returns the rows released. With
// `keepUsersFailedJobs` (an unattended run, which takes up jobs in error) a
// job in error that the user held stays held: nobody is there to say
// otherwise (HeldForALaterRun tells the user's holds).
long long ReleaseHeldJobs(Connection& gui, bool keepUsersFailedJobs = false);

// The two sanity reads of start-up; the number of them that failed (0 to 2).
int CheckReadable(Connection& gui) noexcept;

// One activity row of the GUI in logfile through the module's log query.
inline constexpr std::size_t kMaxLogFileText = 255;
void LogFileRow(DataModule& dm, const std::string& text, TDateTime when);

}  // namespace cvp
