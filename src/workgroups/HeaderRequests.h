#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/db/Connection.h"
#include "core/base/DateTime.h"
#include "services/NodeData.h"

// Header requests for every subscription and the mark-read commands of the
// workgroup tree, on the GUI connection. Database errors are thrown.

namespace cvp {

// What AutoGetNewHeaders did.
struct TNewHeadersRequest {
    // Jobs inserted, released or put back.
    int Requested = 0;
    // Why nothing was asked: no news server is switched on (NoServerSwitchedOn).
    std::string NoServer;
    // The header jobs that kept a workgroup from the request, none of its
    // own waiting: "<description> (<why>)", held (by the user, or for the
    // next run) or in error on a server switched off.
    std::vector<std::string> Blocking;
};

// One "GETHEADERS" job per subscription of each workgroup that has no header
// job in the queue yet (subscriptions of disabled servers are skipped); the
// group's headers in that workgroup lose IsNew first. A workgroup's header
// jobs that an exit held (a fetch it cut short) are released instead, and
// those that ended in error are put back as the queue's Retry does: they
// are this request's (those of a disabled server, and those the user held,
// stay as they are). All in one transaction; then QueueEvent is set.
TNewHeadersRequest AutoGetNewHeaders(Connection& gui, bool headerOnlyIsPriority, TDateTime now);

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
