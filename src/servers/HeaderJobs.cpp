/*
 * Turns a header request on a navigator node into "GETHEADERS" rows of `queue`.
 * PrepareHeaderRequest checks the request and fills the subscriptions through
 * RequestSubscriptions; a refusal is put into words by RefusalText. QueueHeaderRequest then has
 * HeaderRequestJob build one job per subscription and InsertHeaderJob write it, under a single
 * transaction. QueueRangeRefresh is a shorter way in for one group, and it sets QueueEvent itself,
 * which QueueHeaderRequest leaves to its caller.
 */
#include "servers/HeaderJobs.h"

#include <memory>

#include "core/base/Ascii.h"
#include "core/base/ThreadControl.h"
#include "core/db/Query.h"

namespace cvp {

namespace {
// NULL and 0 become the same "no date", which is the value NewHeadersParams tests for.
TDateTime DateOrZero(const Field& f) { return f.IsNull() ? 0 : f.AsDateTime(); }
}  // namespace

// The ids 7 and 9 with the lead "and x in " add the line "and x in (:N0,:N1)", with N0 bound to 7
// and N1 to 9. The list must not be empty, since "()" is not valid SQL; RequestSubscriptions
// returns before it gets that far. The names N0, N1 and so on must not be used elsewhere in the
// same query.
void AddIdList(Query& q, const std::string& lead, const std::vector<int>& ids) {
    std::string in = lead + "(";
    for (std::size_t i = 0; i < ids.size(); ++i)
        in += (i ? ",:N" : ":N") + std::to_string(i);
    q.SQL.Add(in + ")");
    for (std::size_t i = 0; i < ids.size(); ++i)
        q.ParamByName("N" + std::to_string(i)).SetInt(ids[i]);
}

// Works on the pair of workgroup and newsgroup: the same newsgroup subscribed in another workgroup
// keeps its marks there.
void ClearNewMarks(Connection& gui, int workgroupID, int newsgroupID) {
    Query notNew(gui);
    notNew.SQL.Add("update wgheaders set");
    notNew.SQL.Add("IsNew=0");
    notNew.SQL.Add("where WorkgroupID=:WorkgroupID");
    notNew.SQL.Add("and NewsgroupID=:NewsgroupID");
    notNew.ParamByName("WorkgroupID").SetInt(workgroupID);
    notNew.ParamByName("NewsgroupID").SetInt(newsgroupID);
    notNew.ExecSQL();
}

void InsertHeaderJob(Connection& gui, const THeaderJob& job) {
    // `own` is set only when no transaction is open. Inside a caller's transaction nothing is
    // committed here, so the caller decides about the marks and the job together. When a statement
    // throws, the Commit below is not reached.
    std::unique_ptr<Transaction> own;
    if (!gui.InTransaction())
        own = std::make_unique<Transaction>(gui);
    if (job.ClearIsNew)
        ClearNewMarks(gui, job.WorkgroupID, job.NewsgroupID);
    Query insert(gui);
    insert.SQL.Add("insert into queue (");
    insert.SQL.Add("JobType,Description,JobParams,MsgDate,ServerID,WorkgroupID,");
    insert.SQL.Add("NewsgroupID,Priority,Expires,InProcess,Error,OnHold) values (");
    insert.SQL.Add(":JobType,:Description,:JobParams,:MsgDate,:ServerID,:WorkgroupID,");
    insert.SQL.Add(":NewsgroupID,:Priority,:Expires,0,0,0)");
    insert.ParamByName("JobType").SetString("GETHEADERS");
    insert.ParamByName("Description").SetString(Trim(job.Description));
    insert.ParamByName("JobParams").SetString(Trim(job.JobParams));
    if (job.MsgDate)
        insert.ParamByName("MsgDate").SetDateTime(*job.MsgDate);
    else
        insert.ParamByName("MsgDate").SetNull();
    insert.ParamByName("ServerID").SetInt(job.ServerID);
    insert.ParamByName("WorkgroupID").SetInt(job.WorkgroupID);
    insert.ParamByName("NewsgroupID").SetInt(job.NewsgroupID);
    insert.ParamByName("Priority").SetInt(job.Priority);
    insert.ParamByName("Expires").SetDateTime(job.Expires);
    insert.ExecSQL();
    if (own)
        own->Commit();
}

// Without a last update or a last header there is no point to continue from, so the request falls
// back to the last 10000 headers. With both set but LastNewHeader 0, the job continues from
// LastHeader and MsgDate stays empty, to be stored as NULL.
TNewHeadersParams NewHeadersParams(const THeaderSubscription& s) {
    if (s.LastUpdate == 0 || IsBlankText(s.LastHeader))
        return {LastHeadersJobParams(10000), std::nullopt};
    TNewHeadersParams p{NewHeadersJobParams(s.LastHeader), std::nullopt};
    if (s.LastNewHeader != 0)
        p.MsgDate = s.LastNewHeader;
    return p;
}

// Builds the job in memory and does not touch the database. ClearIsNew keeps its default of true
// for all kinds, so inserting any of these jobs also clears the group's new marks.
THeaderJob HeaderRequestJob(const THeaderSubscription& s, THeaderRequestKind kind, const THeaderRequestParams& p,
                            int priority, TDateTime now) {
    THeaderJob job;
    job.ServerID = s.ServerID;
    job.WorkgroupID = s.WorkgroupID;
    job.NewsgroupID = s.NewsgroupID;
    job.Priority = priority;
    job.Expires = now;
    const std::string& g = s.GroupName;
    switch (kind) {
        case THeaderRequestKind::NewHeaders: {
            // The one kind whose parameters come from the subscription's own history instead of
            // the dialog, and the only one that can set MsgDate.
            TNewHeadersParams n = NewHeadersParams(s);
            job.Description = "Get new headers in " + g;
            job.JobParams = n.JobParams;
            job.MsgDate = n.MsgDate;
            break;
        }
        case THeaderRequestKind::AllHeaders:
            job.Description = "Get all headers in " + g;
            job.JobParams = AllHeadersJobParams(p.Days);
            break;
        case THeaderRequestKind::LastHeaders:
            job.Description = "Get last " + std::to_string(p.Count) + " headers in " + g;
            job.JobParams = LastHeadersJobParams(p.Count);
            break;
        case THeaderRequestKind::ByDate:
            // The description carries the dates as the user saw them, while the job parameters are
            // made from the date values; the caller must keep the two in step.
            job.Description = "Get headers in " + g + " from " + p.FromText + " to " + p.ToText;
            job.JobParams = SinceJobParams(p.From, p.To);
            break;
        case THeaderRequestKind::Range: {
            job.Description = "Get header range " + UInt64ToStr(p.Start) + "-" + UInt64ToStr(p.End) + " in " + g;
            job.JobParams = RangeJobParams(p.Start, p.End);
            break;
        }
        case THeaderRequestKind::Catchup:
            job.Description = "Catchup in " + g;
            job.JobParams = kCatchupParams;
            break;
    }
    return job;
}

TRefusalText RefusalText(TGroupRequestRefusal refusal) {
    switch (refusal) {
        case TGroupRequestRefusal::RangeOnAggregated:
            return {"Cannot get headers by range for aggregated groups",
                    "Getting headers by range is only available for indivdual newsgroups. You should expand the "
                    "group and perform your request on each individual newsgroup."};
        case TGroupRequestRefusal::NoSubscription:
            return {"Unable to process request", "Could not locate the selected newsgroup or the server is disabled."};
        case TGroupRequestRefusal::EmptyWorkgroup:
            return {"Unable to process request",
                    "The selected workgroup contains no subscribed newsgroups or the server is disabled."};
        case TGroupRequestRefusal::RangeOnWorkgroup:
            return {"Unable to process request",
                    "Selecting a range of headers is only applicable to an individual newsgroup."};
        // None, like a value outside the enum, ends in two empty texts.
        case TGroupRequestRefusal::None: break;
    }
    return {};
}

// The inner joins drop subscriptions whose newsgroup or server row is gone. A server whose
// Disabled is NULL counts as enabled.
std::vector<THeaderSubscription> RequestSubscriptions(Connection& gui, const TWorkgroupNodeRef& node) {
    std::vector<THeaderSubscription> rows;
    const TNodeKind kind = NodeKind(node);
    Query q(gui);
    q.SQL.Add("select workgrpdtl.WorkgroupID, workgrpdtl.NewsgroupID, newsgroups.ServerID, newsgroups.GroupName,");
    q.SQL.Add("workgrpdtl.LastUpdate, workgrpdtl.LastHeader, workgrpdtl.LastNewHeader");
    q.SQL.Add("from workgrpdtl");
    q.SQL.Add("inner join newsgroups on workgrpdtl.NewsgroupID=newsgroups.NewsgroupID");
    q.SQL.Add("inner join servers on newsgroups.ServerID=servers.ServerID");
    q.SQL.Add("where (servers.Disabled=0 or servers.Disabled IS NULL)");
    // On level 0 the node's tag is the workgroup's ID. Deeper nodes are matched by newsgroup ID
    // alone, so a newsgroup subscribed in three workgroups gives three rows, and later three jobs.
    if (node.Level == 0) {
        q.SQL.Add("and workgrpdtl.WorkgroupID=:WorkgroupID");
        q.ParamByName("WorkgroupID").SetInt(node.NodeTag);
    } else {
        // A folder (or anything else that is no subscription) has none.
        const std::vector<int> ids = NodeNewsgroupIDs(node);
        // Leaves before the query is opened, and keeps an empty list away from AddIdList.
        if (ids.empty() || kind == TNodeKind::Folder)
            return rows;
        AddIdList(q, "and workgrpdtl.NewsgroupID in ", ids);
    }
    // The two IDs break ties between equal group names, so the jobs are queued in a repeatable
    // order.
    q.SQL.Add("order by newsgroups.GroupName, workgrpdtl.WorkgroupID, workgrpdtl.NewsgroupID");
    for (q.Open(); !q.Eof(); q.Next()) {
        THeaderSubscription s;
        s.WorkgroupID = static_cast<int>(q.Fields(0).AsInteger());
        s.NewsgroupID = static_cast<int>(q.Fields(1).AsInteger());
        s.ServerID = static_cast<int>(q.Fields(2).AsInteger());
        s.GroupName = q.Fields(3).AsString();
        s.LastUpdate = DateOrZero(q.Fields(4));
        s.LastHeader = q.Fields(5).IsNull() ? std::string() : q.Fields(5).AsString();
        s.LastNewHeader = DateOrZero(q.Fields(6));
        rows.push_back(std::move(s));
    }
    q.Close();
    return rows;
}

// The order of the checks decides which message the user gets. Range on an aggregated group is
// refused without a query. Range on a workgroup is refused only after the read, so an empty
// workgroup is reported as EmptyWorkgroup even when Range was asked for.
TGroupRequestRefusal PrepareHeaderRequest(Connection& gui, const TWorkgroupNodeRef& node, THeaderRequestKind kind,
                                          std::vector<THeaderSubscription>& rows) {
    rows.clear();
    if (node.Level > 0 && node.Aggregated && kind == THeaderRequestKind::Range)
        return TGroupRequestRefusal::RangeOnAggregated;
    rows = RequestSubscriptions(gui, node);
    if (rows.empty())
        return node.Level > 0 ? TGroupRequestRefusal::NoSubscription : TGroupRequestRefusal::EmptyWorkgroup;
    if (node.Level == 0 && kind == THeaderRequestKind::Range) {
        // A refusal leaves `rows` empty, so a caller cannot queue the subscriptions by mistake.
        rows.clear();
        return TGroupRequestRefusal::RangeOnWorkgroup;
    }
    return TGroupRequestRefusal::None;
}

int QueueHeaderRequest(Connection& gui, const std::vector<THeaderSubscription>& rows, THeaderRequestKind kind,
                       const THeaderRequestParams& params, int priority, TDateTime now) {
    // InsertHeaderJob finds this transaction open and joins it. If the third of five inserts
    // throws, the Commit is not reached for the first two either. An empty `rows` commits nothing
    // and returns 0.
    Transaction t(gui);
    for (const THeaderSubscription& s : rows)
        InsertHeaderJob(gui, HeaderRequestJob(s, kind, params, priority, now));
    t.Commit();
    return static_cast<int>(rows.size());
}

void QueueRangeRefresh(Connection& gui, int serverId, int workgroupId, int newsgroupId, const std::string& groupName,
                       TDateTime now) {
    THeaderJob job;
    job.Description = "Update range for " + groupName;
    job.JobParams = kRefreshParams;
    job.ServerID = serverId;
    job.WorkgroupID = workgroupId;
    job.NewsgroupID = newsgroupId;
    job.Priority = 1;
    job.Expires = now;
    // This job only asks for the range, so the headers in the workgroup keep their new marks.
    job.ClearIsNew = false;
    InsertHeaderJob(gui, job);
    // Comes after the insert, which has been committed by then unless the caller holds a
    // transaction.
    Control().QueueEvent.Set();
}

}  // namespace cvp
