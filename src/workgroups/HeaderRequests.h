#pragma once
#include <cstdint>
#include <string>

#include "core/db/Connection.h"
#include "core/base/DateTime.h"
#include "services/NodeData.h"

// Header requests for every subscription and the mark-read commands of the
// workgroup tree, on the GUI connection. Database errors are thrown.

namespace cvp {

// One "GETHEADERS" job per subscription of each workgroup that has no header
// job in the queue yet (subscriptions of disabled servers are skipped); the
// group's headers in that workgroup lose IsNew first. A workgroup's header
// jobs that an exit held (a fetch it cut short) are released instead: they
// are this request's (those of a disabled server stay held). All in one transaction; then QueueEvent is set.
// Returns the number of jobs inserted or released.
int AutoGetNewHeaders(Connection& gui, bool headerOnlyIsPriority, TDateTime now);

// The node of the workgroup tree a mark-read command acts on.
using MarkReadNode = TWorkgroupNodeRef;

// "Mark &Read" on a workgroup root; false (nothing done) on any other node.
bool mnuWGMarkRead(Connection& gui, const MarkReadNode& node);
// "Mark All &Read" on a subscription, an aggregated subscription or a
// Saved Items folder; false (nothing done) on a root node.
bool mnuNGMarkRead(Connection& gui, const MarkReadNode& node);
// "Mark all Workgroups &Read": every header in the database.
void mnuWGRootMarkAllRead(Connection& gui);

}  // namespace cvp
