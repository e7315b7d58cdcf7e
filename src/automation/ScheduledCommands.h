#pragma once
#include "core/base/DateTime.h"
#include "core/db/Connection.h"

namespace cvp {

// "Get New Headers" of a scheduled task: every subscription on an enabled
// server of the workgroup (0: of every workgroup, Saved Items folders
// left out), through the navigator's own request path, at `priority`.
// GUI connection. Returns the number of header jobs queued.
int ScheduledGetNewHeaders(Connection& gui, int workgroupID, int priority, TDateTime now);

}  // namespace cvp
