#include "workgroups/HeaderRequests.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// The JobParams of a new-headers job that goes on after a last article.
bool GoesOnAfterAnArticle(std::string_view jobParams) { return IsDigitText(jobParams); }

}  // namespace

int TakeUpHeaderJobs(Connection& gui, int workgroupID, int newsgroupID, const std::string* newHeaders) {
    struct Left {
        std::int64_t QueueID;
        std::string JobParams;
        std::int64_t NewsgroupID;
        bool Held, InError;
    };
    std::vector<Left> left;
    {
        Query q(gui);
        Sql(q, {"select QueueID, JobParams, NewsgroupID, OnHold, HoldReason, Error from queue", "where WorkgroupID=:W",
                "and JobType=:JobType", "and (Error=1 or OnHold=1)", "and ServerID in (select ServerID from servers",
                "where Disabled=0 or Disabled IS NULL)"});
        if (newsgroupID > 0) {
            q.SQL.Add("and NewsgroupID=:N");
            q.ParamByName("N").SetInt(newsgroupID);
        }
        q.SQL.Add("order by QueueID");
        q.ParamByName("W").SetInt(workgroupID);
        q.ParamByName("JobType").SetString("GETHEADERS");
        for (q.Open(); !q.Eof(); q.Next()) {
            Left l{q.Fields(0).AsInteger(), q.Fields(1).IsNull() ? std::string() : Trim(q.Fields(1).AsView()),
                   q.Fields(2).IsNull() ? 0 : q.Fields(2).AsInteger(),
                   !q.Fields(3).IsNull() && q.Fields(3).AsInteger() == 1,
                   !q.Fields(5).IsNull() && q.Fields(5).AsInteger() == 1};
            if (l.Held && !HeldForALaterRun(q.Fields(4).IsNull() ? std::string_view() : TrimView(q.Fields(4).AsView())))
                continue;
            if (newHeaders && !GoesOnAfterAnArticle(l.JobParams) && l.JobParams != *newHeaders)
                continue;
            left.push_back(std::move(l));
        }
        q.Close();
    }
    int taken = 0;
    Query release(gui);
    Sql(release, {"update queue set", "OnHold=0,", "HoldReason=NULL", "where QueueID=:QueueID", "and OnHold=1"});
    for (const Left& l : left) {
        // One a connection still holds stays as it is.
        if (l.InError && RetryJobInError(gui, l.QueueID, "GETHEADERS", l.JobParams, workgroupID, l.NewsgroupID) == 0)
            continue;
        if (l.Held) {
            release.ParamByName("QueueID").SetInt(l.QueueID);
            release.ExecSQL();
        }
        ++taken;
    }
    return taken;
}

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

        Query pending(gui);
        Sql(pending, {"select NewsgroupID, Description, OnHold, HoldReason, Error from queue", "where WorkgroupID=:W",
                      "and JobType=:JobType", "order by QueueID"});
        for (int w : workgroups) {
            // What an earlier run left (a job that met its server down, one
            // held by the exit or for the next run) is this request's, or
            // nothing would ever fetch those headers again. Not a job the
            // user held, nor one of a server switched off since: no job is
            // made for its subscription, and none of its would run.
            result.Requested += TakeUpHeaderJobs(gui, w, 0, nullptr);

            // A subscription with a header job gets no further one: a
            // waiting job fetches in this run; one held or in error keeps
            // its headers from it, and the run says which. The workgroup's
            // other subscriptions are asked for all the same.
            struct Jobs {
                bool Waits = false;
                std::vector<std::string> Blocking;
            };
            std::map<std::int64_t, Jobs> jobs;
            std::vector<std::int64_t> order;
            pending.ParamByName("W").SetInt(w);
            pending.ParamByName("JobType").SetString("GETHEADERS");
            for (pending.Open(); !pending.Eof(); pending.Next()) {
                const std::int64_t group = pending.Fields(0).IsNull() ? 0 : pending.Fields(0).AsInteger();
                auto [it, added] = jobs.try_emplace(group);
                if (added)
                    order.push_back(group);
                const bool held = !pending.Fields(2).IsNull() && pending.Fields(2).AsInteger() == 1;
                const bool inError = !pending.Fields(4).IsNull() && pending.Fields(4).AsInteger() == 1;
                if (!held && !inError) {
                    it->second.Waits = true;
                    continue;
                }
                const std::string reason =
                    pending.Fields(3).IsNull() ? std::string() : Trim(pending.Fields(3).AsView());
                std::string why = inError ? "in error" : "";
                if (held)
                    why += std::string(why.empty() ? "" : ", ") + (reason.empty() ? "held" : "held: " + reason);
                it->second.Blocking.push_back(Trim(pending.Fields(1).AsView()) + " (" + why + ")");
            }
            pending.Close();
            for (const std::int64_t group : order)
                if (const Jobs& j = jobs[group]; !j.Waits)
                    result.Blocking.insert(result.Blocking.end(), j.Blocking.begin(), j.Blocking.end());

            TWorkgroupNodeRef node;
            node.NodeTag = w;
            for (const THeaderSubscription& s : RequestSubscriptions(gui, node)) {
                if (jobs.count(s.NewsgroupID))
                    continue;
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
