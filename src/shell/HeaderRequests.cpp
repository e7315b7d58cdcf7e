/*
 * Queues header download jobs and marks stored headers as read, through the caller's connection.
 * AutoGetNewHeaders works in one transaction: it lists the workgroups, passes over those with a
 * GETHEADERS job, clears the new flags of the others' subscriptions and inserts a job for each,
 * then signals the queue event. The mark-read functions run at most one update each and open no
 * transaction of their own.
 */
#include "shell/HeaderRequests.h"

#include <vector>

#include "core/db/Query.h"
#include "core/base/ThreadControl.h"
#include "core/text/TextUtils.h"
#include "shell/CommandLine.h"

namespace cvp {

namespace {
void Sql(Query& q, std::initializer_list<const char*> lines) {
    q.SQL.Clear();
    for (const char* l : lines)
        q.SQL.Add(l);
}

// One row of the subscription query, kept in memory so that the query is closed before the updates
// and inserts run. Without HasMsgDate the job gets a null MsgDate.
struct Subscription {
    std::int64_t NewsgroupID = 0, ServerID = 0;
    std::string GroupName, JobParams;
    bool HasMsgDate = false;
    TDateTime MsgDate = 0;
};

// A stored zero date counts as missing, the same as null.
bool Blank(const Field& f) { return f.IsNull() || f.AsDateTime() == 0; }
}  // namespace

int AutoGetNewHeaders(Connection& gui, bool headerOnlyIsPriority, TDateTime now) {
    int inserted = 0;
    {
        Transaction t(gui);
        std::vector<std::int64_t> workgroups;
        Query wg(gui);
        Sql(wg, {"select WorkgroupID from workgroups", "where IsFolder=0", "order by Description"});
        for (wg.Open(); !wg.Eof(); wg.Next())
            workgroups.push_back(wg.Fields(0).AsInteger());
        wg.Close();

        Query pending(gui);
        Sql(pending, {"select count(*) from queue", "where WorkgroupID=:W", "and JobType=:JobType"});
        Query subs(gui);
        Sql(subs, {"select workgrpdtl.NewsgroupID, workgrpdtl.LastUpdate, workgrpdtl.LastHeader,",
                   "workgrpdtl.LastNewHeader, newsgroups.ServerID, newsgroups.GroupName",
                   "from workgrpdtl",
                   "inner join newsgroups on workgrpdtl.NewsgroupID=newsgroups.NewsgroupID",
                   "inner join servers on servers.ServerID=newsgroups.ServerID",
                   "where workgrpdtl.WorkgroupID=:W", "and (servers.Disabled=0 or servers.Disabled IS NULL)",
                   "order by newsgroups.GroupName"});
        Query notNew(gui);
        Sql(notNew, {"update wgheaders set", "IsNew=0", "where WorkgroupID=:W", "and NewsgroupID=:N"});
        Query insert(gui);
        Sql(insert, {"insert into queue (", "JobType,Description,JobParams,MsgDate,ServerID,WorkgroupID,",
                     "NewsgroupID,Priority,Expires,", "InProcess,Error,OnHold) values (",
                     ":JobType,:Description,:JobParams,:MsgDate,:ServerID,:W,", ":N,:Priority,:Expires,", "0,0,0)"});

        for (std::int64_t w : workgroups) {
            pending.ParamByName("W").SetInt(w);
            pending.ParamByName("JobType").SetString("GETHEADERS");
            pending.Open();
            // One GETHEADERS row is enough to skip the whole workgroup, so repeated calls do not
            // pile up jobs. The count ignores InProcess, Error and OnHold, so a failed or held job
            // blocks new ones too.
            const bool hasJob = !pending.Eof() && pending.Fields(0).AsInteger() > 0;
            pending.Close();
            if (hasJob)
                continue;

            std::vector<Subscription> list;
            subs.ParamByName("W").SetInt(w);
            for (subs.Open(); !subs.Eof(); subs.Next()) {
                Subscription s;
                s.NewsgroupID = subs.Fields(0).AsInteger();
                const bool updated = !Blank(subs.Fields(1));
                // Without a LastUpdate the job asks for LAST10000; otherwise it carries the stored
                // LastHeader unchanged, and the date below is added only if LastNewHeader is set
                // as well.
                s.JobParams = updated ? subs.Fields(2).AsString() : std::string("LAST10000");
                if (updated && !Blank(subs.Fields(3))) {
                    s.HasMsgDate = true;
                    s.MsgDate = subs.Fields(3).AsDateTime();
                }
                s.ServerID = subs.Fields(4).AsInteger();
                s.GroupName = subs.Fields(5).AsString();
                list.push_back(std::move(s));
            }
            subs.Close();

            for (const Subscription& s : list) {
                // Headers already stored lose their new flag in the same transaction that queues
                // the job, so the two changes are committed together.
                notNew.ParamByName("W").SetInt(w);
                notNew.ParamByName("N").SetInt(s.NewsgroupID);
                notNew.ExecSQL();

                insert.ParamByName("JobType").SetString("GETHEADERS");
                insert.ParamByName("Description").SetString("Get new headers in " + s.GroupName);
                insert.ParamByName("JobParams").SetString(s.JobParams);
                if (s.HasMsgDate)
                    insert.ParamByName("MsgDate").SetDateTime(s.MsgDate);
                else
                    insert.ParamByName("MsgDate").SetNull();
                insert.ParamByName("ServerID").SetInt(s.ServerID);
                insert.ParamByName("W").SetInt(w);
                insert.ParamByName("N").SetInt(s.NewsgroupID);
                insert.ParamByName("Priority").SetInt(headerOnlyIsPriority ? 1 : 5);
                insert.ParamByName("Expires").SetDateTime(now);
                insert.ExecSQL();
                ++inserted;
            }
        }
        t.Commit();
    }
    // Set after the commit, so that a thread woken by it can find the new rows. It is set even
    // when nothing was inserted.
    Control().QueueEvent.Set();
    return inserted;
}

// Accepts only a top-level node with a positive tag, which serves as the WorkgroupID. True means
// that the update ran, not that rows changed.
bool mnuWGMarkRead(Connection& gui, const MarkReadNode& node) {
    if (node.Level != 0 || node.NodeTag <= 0)
        return false;
    Query q(gui);
    Sql(q, {"update wgheaders set", "IsRead=1", "where WorkgroupID=:W"});
    q.ParamByName("W").SetInt(node.NodeTag);
    q.ExecSQL();
    return true;
}

// Handles the nodes below the top level. The newsgroup updates have no WorkgroupID condition, so
// they reach that newsgroup's headers in every workgroup.
bool mnuNGMarkRead(Connection& gui, const MarkReadNode& node) {
    if (node.Level <= 0)
        return false;
    Query q(gui);
    q.SQL.Add("update wgheaders set");
    q.SQL.Add("IsRead=1");
    if (node.ParentTag == kSavedItemsNodeTag) {
        q.SQL.Add("where FolderID=:Tag");
        q.ParamByName("Tag").SetInt(node.NodeTag);
    } else if (node.Aggregated) {
        // The IDs come from the tree; each one is bound as a number.
        std::vector<std::int64_t> ids;
        std::string item;
        // The added comma ends the last item, so it is parsed in the loop like the others: "12,15"
        // yields 12 and 15. Items that ParseInteger rejects are dropped.
        for (char ch : node.AggregateIDs + ",") {
            if (ch != ',') {
                item += ch;
                continue;
            }
            if (auto n = ParseInteger(Trim(item)))
                ids.push_back(*n);
            item.clear();
        }
        // An empty list would produce "in ()", which is not valid SQL; the node still counts as
        // handled.
        if (ids.empty())
            return true;
        std::string in = "where NewsgroupID in (";
        // Two IDs give "in (:N0,:N1)"; the loop below binds them by the same index.
        for (std::size_t i = 0; i < ids.size(); ++i)
            in += (i ? ",:N" : ":N") + std::to_string(i);
        q.SQL.Add(in + ")");
        for (std::size_t i = 0; i < ids.size(); ++i)
            q.ParamByName("N" + std::to_string(i)).SetInt(ids[i]);
    } else {
        q.SQL.Add("where NewsgroupID=:Tag");
        q.ParamByName("Tag").SetInt(node.NodeTag);
    }
    q.ExecSQL();
    return true;
}

// There is no condition, so headers in saved folders are marked too.
void mnuWGRootMarkAllRead(Connection& gui) {
    Query q(gui);
    q.SQL.Add("update wgheaders set IsRead=1");
    q.ExecSQL();
}

}  // namespace cvp
