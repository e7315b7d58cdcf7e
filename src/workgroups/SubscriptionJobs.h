#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/db/Connection.h"

// The download jobs of a subscription or a workgroup while it is removed or
// moved: a job must never outlive the rows it stores into (the scheduler
// stores a part by the job's WorkgroupID). GUI connection; the caller runs
// these inside the transaction of its change.

namespace cvp {

// Which jobs: those of a newsgroup or of a workgroup (by the job's own
// column), and every job for a message of it.
enum class JobScope { Newsgroup, Workgroup };

// A removal or move refused because a worker (or the attachment thread)
// holds a job of it.
class JobsHeldError : public std::runtime_error {
public:
    JobsHeldError();
};

// Jobs of the scope that a worker or the attachment thread holds now.
std::int64_t HeldJobCount(Connection& gui, JobScope scope, int id);

// Deletes the scope's jobs that nobody holds, with their post-processing
// set items (a set left empty goes too) and their attachment requests.
// Throws JobsHeldError (the caller's transaction then rolls back) when a
// held job remains. Marks the scheduler's job cache stale once the
// caller's transaction commits.
void DeleteIdleJobs(Connection& gui, JobScope scope, int id);

// A subscription moved from workgroup oldW to newW: its jobs take newW.
// Throws JobsHeldError when one is held. Marks the job cache stale once
// the caller's transaction commits.
void MoveSubscriptionJobs(Connection& gui, int newsgroupID, int oldW, int newW);

}  // namespace cvp
