#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "engine/JobModel.h"

// The job details of one queue-view row: one line per job (all jobs of a
// message, or the one job), and Retry, Restart Server Cycle and Skip Current
// Server/Group on single jobs, always addressed by QueueID.

namespace cvp {

struct QueueDetailRow {
    std::int64_t QueueID = 0;
    std::string Description;
    std::string ErrCondition;
    std::string SizeText;    // FormatSize of Bytes
    std::string ServerText;  // the server's name, or "Priority Group n"
};
// The jobs behind a row, ordered by Description.
std::vector<QueueDetailRow> LoadQueueDetails(Connection& gui, const QueueRow& row);

// What a command changed in one line of the dialog.
struct QueueDetailChange {
    std::int64_t QueueID = 0;
    bool ClearError = false;               // the Error Condition cell becomes empty
    std::optional<std::string> ServerText;  // the Server/Group cell's new text
};

// Each runs in one transaction with a progress window; a failure is rolled
// back, reported, and gives no changes. A job a connection holds changes
// group as the others do and is taken from the connection when that is not
// of its new group (EnterGroup); the error reset spares jobs with a worker.
// Each wakes the scheduler (TakeBackAtOnce).
// Retry: error reset of every job; "GETBODY" jobs in a cycle also start it
// again at the first group; a "GETHEADERS" job of "ALL" goes on after the
// subscription's last header.
std::vector<QueueDetailChange> RetryDetailJobs(Connection& gui, const std::vector<std::int64_t>& queueIDs,
                                               ThreadControl& control);
// The first group again, for jobs in a cycle. Sets QueueEvent.
std::vector<QueueDetailChange> RestartDetailCycle(Connection& gui, const std::vector<std::int64_t>& queueIDs,
                                                  ThreadControl& control);
// The next group, for jobs in a cycle (the selection taken from the last
// line up); tells the user of the jobs it could not move. Sets QueueEvent.
std::vector<QueueDetailChange> SkipDetailServer(Connection& gui, const std::vector<std::int64_t>& queueIDs,
                                                ThreadControl& control);

}  // namespace cvp
