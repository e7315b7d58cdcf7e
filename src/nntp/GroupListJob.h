#pragma once
// Group-list jobs: the whole LIST of a server, or the NEWGROUPS since a date.
// TWorkerThread::RunGroupListJob (GroupListJob.cpp) runs them; one result
// line per group ("name span") waits in ResultLines for the scheduler.
#include "core/base/DateTime.h"

namespace cvp {

// The NEWGROUPS date of a job whose SinceDate is `sinceDate`: one day
// before it, sent in local time.
inline TDateTime NewGroupsRequestDate(TDateTime sinceDate) { return sinceDate - 1.0; }

}  // namespace cvp
