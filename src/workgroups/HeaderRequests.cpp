#include "workgroups/HeaderRequests.h"

#include <vector>

#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "servers/HeaderJobs.h"
#include "services/JobServices.h"

namespace cvp {

namespace {
void Sql(Query& q, std::initializer_list<const char*> lines) {
    q.SQL.Clear();
    for (const char* l : lines)
        q.SQL.Add(l);
}
}  // namespace

int AutoGetNewHeaders(Connection& gui, bool headerOnlyIsPriority, TDateTime now) {
    int requested = 0;
    {
        Transaction t(gui);
        std::vector<int> workgroups;
        Query wg(gui);
        Sql(wg, {"select WorkgroupID from workgroups", "where IsFolder=0", "order by Description"});
        for (wg.Open(); !wg.Eof(); wg.Next())
            workgroups.push_back(static_cast<int>(wg.Fields(0).AsInteger()));
        wg.Close();

        Query pending(gui);
        Sql(pending, {"select count(*) from queue", "where WorkgroupID=:W", "and JobType=:JobType"});
        // Held by the last exit (a fetch it cut short, or one still waiting):
        // nobody held them on purpose, and the request is for them, as far
        // as it goes: not for a server switched off since (no job is made
        // for its subscriptions, and none of its would ever run). Jobs the
        // user held, and those in error, stay as they are.
        Query release(gui);
        Sql(release, {"update queue set", "OnHold=0,", "HoldReason=NULL", "where WorkgroupID=:W",
                      "and JobType=:JobType", "and OnHold=1", "and HoldReason=:Reason", "and Error=0",
                      "and ServerID in (select ServerID from servers", "where Disabled=0 or Disabled IS NULL)"});
        for (int w : workgroups) {
            release.ParamByName("W").SetInt(w);
            release.ParamByName("JobType").SetString("GETHEADERS");
            release.ParamByName("Reason").SetString(kShutdownHoldReason);
            release.ExecSQL();
            requested += static_cast<int>(release.RowsAffected());
            pending.ParamByName("W").SetInt(w);
            pending.ParamByName("JobType").SetString("GETHEADERS");
            pending.Open();
            const bool hasJob = !pending.Eof() && pending.Fields(0).AsInteger() > 0;
            pending.Close();
            if (hasJob)
                continue;

            TWorkgroupNodeRef node;
            node.NodeTag = w;
            for (const THeaderSubscription& s : RequestSubscriptions(gui, node)) {
                InsertHeaderJob(gui, HeaderRequestJob(s, THeaderRequestKind::NewHeaders, {},
                                                      HeaderJobPriority(headerOnlyIsPriority), now));
                ++requested;
            }
        }
        t.Commit();
    }
    Control().QueueEvent.Set();
    return requested;
}

bool mnuWGMarkRead(Connection& gui, const MarkReadNode& node) {
    if (node.Level != 0 || node.NodeTag <= 0)
        return false;
    Query q(gui);
    Sql(q, {"update wgheaders set", "IsRead=1", "where WorkgroupID=:W"});
    q.ParamByName("W").SetInt(node.NodeTag);
    q.ExecSQL();
    return true;
}

bool mnuNGMarkRead(Connection& gui, const MarkReadNode& node) {
    if (node.Level <= 0)
        return false;
    Query q(gui);
    q.SQL.Add("update wgheaders set");
    q.SQL.Add("IsRead=1");
    if (node.ParentTag == SavedItemsNodeTag) {
        q.SQL.Add("where FolderID=:Tag");
        q.ParamByName("Tag").SetInt(node.NodeTag);
    } else if (node.Aggregated) {
        // The IDs come from the tree; each one is bound as a number.
        const std::vector<int> ids = AggregateIDList(node.AggregateIDs);
        if (ids.empty())
            return true;
        AddIdList(q, "where NewsgroupID in ", ids);
    } else {
        q.SQL.Add("where NewsgroupID=:Tag");
        q.ParamByName("Tag").SetInt(node.NodeTag);
    }
    q.ExecSQL();
    return true;
}

void mnuWGRootMarkAllRead(Connection& gui) {
    Query q(gui);
    q.SQL.Add("update wgheaders set IsRead=1");
    q.ExecSQL();
}

}  // namespace cvp
