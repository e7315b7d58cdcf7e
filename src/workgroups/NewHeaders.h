#pragma once
#include <string>
#include <utility>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"
#include "services/NodeData.h"

// The navigator's new-headers commands: one new-headers job per
// subscription on an enabled server, for the selected node, for several
// workgroups or for several subscriptions of one workgroup. Each job clears
// the new marks of its group with its own insert, so a subscription that
// gets no job keeps them. GUI connection; long work shows the shared
// progress window; messages go through Prompts(). QueueEvent is set after
// the rows are written. A job insert that fails on MariaDB ends any of them
// with "Database corruption detected!" (jobs queued before stay, no
// QueueEvent); a deadlock victim on SQL Server is run again.

namespace cvp {

struct TNewHeadersResult {
    int Queued = 0;
    // A subscription node whose server is disabled (or a node that is no
    // subscription): "The server is disabled" was shown, nothing queued.
    bool Refused = false;
    // MariaDB refused a job insert: "Database corruption detected!" was
    // shown; the jobs queued before stay, QueueEvent is not set.
    bool InsertFailed = false;
};

// `GetNewHeaders("SELECTED")`: the selected node (a workgroup, a
// subscription, an aggregated group or one of its per-server children).
// Imported Messages, Saved Items and Trash queue nothing without a message;
// a folder or a subscription without an enabled server is refused.
TNewHeadersResult GetNewHeadersSelected(Connection& gui, const TWorkgroupNodeRef& node, int priority, TDateTime now);

// `GetNewHeaders("ALL")`: the picked workgroups (picker row tags) with every
// subscription on an enabled server. QueueEvent is set even when none was
// picked.
int GetNewHeadersForWorkgroups(Connection& gui, const std::vector<int>& workgroupIDs, int priority, TDateTime now);

// "Get New Headers for Multiple Newsgroups": the picked subscriptions of
// workgroup W (NewsgroupID, the row text for the Description). A
// subscription on a disabled server is skipped without a message.
int GetNewHeadersForNewsgroups(Connection& gui, int workgroupID, const std::vector<std::pair<int, std::string>>& picked,
                               int priority, TDateTime now);

// The refusal of "Get Headers..." for a node, as (instruction, content);
// empty instruction: the dialog may open. The Trash node gives "-" (the
// command does nothing).
std::pair<std::string, std::string> GetHeadersRefusal(const TWorkgroupNodeRef* node);

}  // namespace cvp
