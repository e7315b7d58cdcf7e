#include "workgroups/HeaderRequests.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/Ascii.h"
#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "servers/HeaderJobs.h"
#include "services/JobServices.h"
#include "services/ServerGroups.h"

namespace cvp {

namespace {
void Sql(Query& q, std::initializer_list<const char*> lines) {
    q.SQL.Clear();
    for (const char* l : lines)
        q.SQL.Add(l);
}
}  // namespace

TNewHeadersRequest AutoGetNewHeaders(Connection& gui, bool headerOnlyIsPriority, TDateTime now) {
    TNewHeadersRequest result;
    {
        Transaction t(gui);
        // No server to ask: no job could be made, nor one in error run.
        if (std::optional<std::string> why = NoServerSwitchedOn(gui)) {
            result.NoServer = std::move(*why);
            return result;
        }
        std::vector<int> workgroups;
        Query wg(gui);
        Sql(wg, {"select WorkgroupID from workgroups", "where IsFolder=0", "order by Description"});
        for (wg.Open(); !wg.Eof(); wg.Next())
            workgroups.push_back(static_cast<int>(wg.Fields(0).AsInteger()));
        wg.Close();

        // A header job that ended in error (its server was down, say) is
        // this request's: put back as the queue's Retry puts it, or nothing
        // would ever fetch the workgroup's headers again. Not one the user
        // held, nor one of a server switched off since.
        Query failed(gui);
        Sql(failed, {"select QueueID, JobParams, NewsgroupID, OnHold from queue", "where WorkgroupID=:W",
                     "and JobType=:JobType", "and Error=1", "and (OnHold IS NULL or OnHold=0 or HoldReason=:Reason)",
                     "and ServerID in (select ServerID from servers", "where Disabled=0 or Disabled IS NULL)"});
        // Held by the last exit (a fetch it cut short, or one still waiting):
        // nobody held them on purpose, and the request is for them, as far
        // as it goes: not for a server switched off since (no job is made
        // for its subscriptions, and none of its would ever run). Jobs the
        // user held stay as they are.
        Query release(gui);
        Sql(release, {"update queue set", "OnHold=0,", "HoldReason=NULL", "where WorkgroupID=:W",
                      "and JobType=:JobType", "and OnHold=1", "and HoldReason=:Reason", "and Error=0",
                      "and ServerID in (select ServerID from servers", "where Disabled=0 or Disabled IS NULL)"});
        Query pending(gui);
        Sql(pending, {"select Description, OnHold, HoldReason, Error from queue", "where WorkgroupID=:W",
                      "and JobType=:JobType", "order by QueueID"});
        for (int w : workgroups) {
            struct Failed {
                std::int64_t QueueID;
                std::string JobParams;
                std::int64_t NewsgroupID;
                bool Held;
            };
            std::vector<Failed> retry;
            failed.ParamByName("W").SetInt(w);
            failed.ParamByName("JobType").SetString("GETHEADERS");
            failed.ParamByName("Reason").SetString(kShutdownHoldReason);
            for (failed.Open(); !failed.Eof(); failed.Next())
                retry.push_back({failed.Fields(0).AsInteger(),
                                 failed.Fields(1).IsNull() ? std::string() : Trim(failed.Fields(1).AsView()),
                                 failed.Fields(2).IsNull() ? 0 : failed.Fields(2).AsInteger(),
                                 !failed.Fields(3).IsNull() && failed.Fields(3).AsInteger() == 1});
            failed.Close();
            // One that the exit held too is counted as released, below.
            for (const Failed& f : retry)
                if (RetryJobInError(gui, f.QueueID, "GETHEADERS", f.JobParams, w, f.NewsgroupID) > 0 && !f.Held)
                    ++result.Requested;

            release.ParamByName("W").SetInt(w);
            release.ParamByName("JobType").SetString("GETHEADERS");
            release.ParamByName("Reason").SetString(kShutdownHoldReason);
            release.ExecSQL();
            result.Requested += static_cast<int>(release.RowsAffected());

            // A workgroup with a header job gets no further one. A waiting
            // job fetches in this run; one held or in error keeps the
            // workgroup's headers from it, and the run says which.
            pending.ParamByName("W").SetInt(w);
            pending.ParamByName("JobType").SetString("GETHEADERS");
            bool hasJob = false, waits = false;
            std::vector<std::string> blocking;
            for (pending.Open(); !pending.Eof(); pending.Next()) {
                hasJob = true;
                const bool held = !pending.Fields(1).IsNull() && pending.Fields(1).AsInteger() == 1;
                const bool inError = !pending.Fields(3).IsNull() && pending.Fields(3).AsInteger() == 1;
                if (!held && !inError) {
                    waits = true;
                    continue;
                }
                const std::string reason =
                    pending.Fields(2).IsNull() ? std::string() : Trim(pending.Fields(2).AsView());
                std::string why = inError ? "in error" : "";
                if (held)
                    why += std::string(why.empty() ? "" : ", ") + (reason.empty() ? "held" : "held: " + reason);
                blocking.push_back(Trim(pending.Fields(0).AsView()) + " (" + why + ")");
            }
            pending.Close();
            if (hasJob) {
                if (!waits)
                    result.Blocking.insert(result.Blocking.end(), blocking.begin(), blocking.end());
                continue;
            }

            TWorkgroupNodeRef node;
            node.NodeTag = w;
            for (const THeaderSubscription& s : RequestSubscriptions(gui, node)) {
                InsertHeaderJob(gui, HeaderRequestJob(s, THeaderRequestKind::NewHeaders, {},
                                                      HeaderJobPriority(headerOnlyIsPriority), now));
                ++result.Requested;
            }
        }
        t.Commit();
    }
    Control().QueueEvent.Set();
    return result;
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
