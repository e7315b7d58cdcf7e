#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"

// Moving subscriptions to the same group names on another server, and
// adding a workgroup's subscriptions from other servers. A newsgroup row is
// subscribed in one workgroup at most, on every path. GUI connection.

namespace cvp {

struct TConvertRequest {
    int SourceServerID = 0;
    int TargetServerID = 0;
    bool AllWorkgroups = false;
    int WorkgroupID = 0;      // without AllWorkgroups
    bool AddMissing = false;  // "Add newsgroup to server"
    int Priority = 5;
    TDateTime Now = 0;
};

struct TConvertResult {
    int Sources = 0;   // subscriptions of the source server found
    int Moved = 0;
    int Skipped = 0;   // the target group is subscribed already
    bool Cancelled = false;
};

// Each subscription of the source server moves in one transaction: its row
// (server figures reset), its automation rules, its parts rows (article
// numbers "0") and its headers take the target server's newsgroup row, and
// a CATCHUP job is queued for it, also when the target server is disabled;
// the headers keep their new marks. `step(percent, group)` runs before each
// one; false stops with the moves so far. Sets QueueEvent after the jobs.
TConvertResult ConvertSubscriptions(Connection& gui, const TConvertRequest& request,
                                    const std::function<bool(int, const std::string&)>& step = nullptr);

// "Add subscription from another news server": the subscriptions of
// workgroup W (or only newsgroup N) are added on each chosen server that
// lists the same group name and where no workgroup subscribes it. Returns
// the skipped groups, sorted without duplicates: "<group> (not in group
// list)" or "<group> (already subscribed in <workgroup>)".
std::vector<std::string> AddSubscriptionsFromServers(Connection& gui, int workgroupID, int newsgroupID,
                                                     const std::vector<int>& serverIDs);

// The newsgroup row of a group name on a server, if the server lists it.
std::optional<int> NewsgroupOnServer(Connection& gui, int serverID, const std::string& groupName);

// Subscribes one newsgroup row in workgroup W unless a workgroup holds it:
// empty when it is subscribed (now or already in W), else the Description
// of the workgroup that holds it.
std::string SubscribeNewsgroup(Connection& gui, int workgroupID, int newsgroupID);

// Shows every hidden group of a server again; the number unhidden.
int UnhideNewsgroups(Connection& gui, int serverID);

}  // namespace cvp
