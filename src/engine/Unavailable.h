#pragma once
#include <functional>
#include <string>

#include "engine/ThreadManager.h"

namespace cvp {

// No server could deliver the job's part: the part gets GotPart 2, the
// message Complete 0, and, when nothing of it is stored or still to come,
// IsAvailable 0 and the list mark "NOTAVAIL". False when a header write or
// a read failed (the caller retries the job).
bool MarkUnavailable(TThreadManager& tm, TWorkerThread& worker);

// A part of the message in the parts table `parts` with this GotPart
// exists. Throws DatabaseError.
bool AnyPart(TThreadManager& tm, const std::string& parts, const std::string& headerId, int gotPart);

// A stored part whose body cannot be read when combining: the part waits
// again (GotPart 0) and the message is requested again in `queuedata`, so
// that the queue thread makes a job for its waiting parts.
void RequeueSegment(TThreadManager& tm, int workgroupId, const std::string& headerId,
                    const std::string& partMessageID, const std::string& saveDir, bool priorityArticle);

// The group statistics reset the range-request dialog; it belongs to the
// server windows, which install the reset (none: nothing happens).
void SetRequestRangeReset(std::function<void()> reset);
void ResetRequestRange();

}  // namespace cvp
