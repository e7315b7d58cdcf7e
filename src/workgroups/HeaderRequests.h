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
    // The header jobs that kept a subscription from the request, none of
    // its own waiting: "<description> (<why>)", held (by the user, say) or
    // in error on a server switched off.
    std::vector<std::string> Blocking;
};

// Takes up the header jobs of a workgroup (with `newsgroupID` above 0, of
// that subscription only) that an earlier run left, as a new request for
// them: one in error is put back as the queue's Retry puts it
// (RetryJobInError), one held by the exit or for the next run (no server,
// no room, a refused login) is released. Not one the user held, one held
// for a used-up allowance, nor one of a server switched off or gone. With
// `newHeaders`, only the new-headers jobs: those that go on after a last
// article, or whose JobParams is `*newHeaders`. Returns the jobs taken up.
int TakeUpHeaderJobs(Connection& gui, int workgroupID, int newsgroupID, const std::string* newHeaders);

// One "GETHEADERS" job per subscription of each workgroup that has no
// header job in the queue yet (subscriptions of disabled servers are
// skipped); the group's headers in that workgroup lose IsNew first. The
// header jobs an earlier run left are taken up instead (TakeUpHeaderJobs):
// they are this request's. All in one transaction; then QueueEvent is set.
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
