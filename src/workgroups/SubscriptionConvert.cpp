/*
 * Moves subscriptions between servers by rewriting the newsgroup id in the rows that hang on it,
 * and adds subscriptions by matching group names. One lookup finds a group's row on another
 * server, and a second tells which workgroup holds that row; both run before a subscription is
 * written, which keeps a newsgroup row in one workgroup. A conversion reads its source list to the
 * end first, then uses one transaction per group, so a cancel or an error keeps the groups already
 * committed.
 */
#include "workgroups/SubscriptionConvert.h"

#include <set>

#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "core/text/TextUtils.h"
#include "schema/Schema108.h"
#include "servers/HeaderJobs.h"
#include "workgroups/WorkgroupEditor.h"
#include "workgroups/GroupProperties.h"

namespace cvp {

namespace {

struct SourceRow {
    int WorkgroupID = 0;
    int NewsgroupID = 0;
    std::string GroupName;
};

}  // namespace

std::optional<int> NewsgroupOnServer(Connection& gui, int serverID, const std::string& name) {
    Query q(gui);
    // Should a server list a name twice, the lowest NewsgroupID wins, so repeated lookups agree on
    // one row.
    q.SQL.Add("select NewsgroupID from newsgroups where ServerID=:S and GroupName=:N order by NewsgroupID");
    q.ParamByName("S").SetInt(serverID);
    q.ParamByName("N").SetString(name);
    q.Open();
    std::optional<int> id;
    if (!q.Eof())
        id = static_cast<int>(q.Fields(0).AsInteger());
    q.Close();
    return id;
}

namespace {

// The workgroup (id, Description) that subscribes a newsgroup row, if any.
std::optional<std::pair<int, std::string>> SubscribedIn(Connection& gui, int newsgroupID) {
    Query q(gui);
    // The left join keeps a subscription whose workgroups row is gone: it still counts as held,
    // with an empty Description.
    q.SQL.Add("select d.WorkgroupID, w.Description from workgrpdtl d");
    q.SQL.Add("left join workgroups w on w.WorkgroupID=d.WorkgroupID where d.NewsgroupID=:G");
    q.ParamByName("G").SetInt(newsgroupID);
    q.Open();
    std::optional<std::pair<int, std::string>> out;
    if (!q.Eof())
        out = std::make_pair(static_cast<int>(q.Fields(0).AsInteger()),
                             q.Fields(1).IsNull() ? std::string() : q.Fields(1).AsString());
    q.Close();
    return out;
}

void Exec(Connection& gui, const std::string& sql, const std::vector<std::pair<const char*, int>>& ints) {
    Query q(gui);
    q.SQL.Add(sql);
    for (const auto& [name, v] : ints)
        q.ParamByName(name).SetInt(v);
    q.ExecSQL();
}

}  // namespace

TConvertResult ConvertSubscriptions(Connection& gui, const TConvertRequest& r,
                                    const std::function<bool(int, const std::string&)>& step) {
    TConvertResult result;
    // Filled and closed before the loop, because the loop rewrites the workgrpdtl rows that this
    // query walks.
    std::vector<SourceRow> rows;
    {
        Query q(gui);
        q.SQL.Add("select d.WorkgroupID, d.NewsgroupID, n.GroupName from workgrpdtl d");
        q.SQL.Add("inner join newsgroups n on n.NewsgroupID=d.NewsgroupID");
        if (r.AllWorkgroups) {
            q.SQL.Add("inner join workgroups w on w.WorkgroupID=d.WorkgroupID");
            q.SQL.Add("where n.ServerID=:S and w.IsFolder=0");
        } else {
            q.SQL.Add("where n.ServerID=:S and d.WorkgroupID=:W");
            q.ParamByName("W").SetInt(r.WorkgroupID);
        }
        q.SQL.Add("order by n.GroupName");
        q.ParamByName("S").SetInt(r.SourceServerID);
        for (q.Open(); !q.Eof(); q.Next())
            rows.push_back({static_cast<int>(q.Fields(0).AsInteger()), static_cast<int>(q.Fields(1).AsInteger()),
                            q.Fields(2).AsString()});
        q.Close();
    }
    result.Sources = static_cast<int>(rows.size());
    const int count = result.Sources;
    for (int i = 0; i < count; ++i) {
        const SourceRow& s = rows[i];
        // Asked before the transaction starts, so a cancel cannot leave a group half moved.
        if (step && !step(StepPercent(i + 1, count), s.GroupName)) {
            result.Cancelled = true;
            break;
        }
        Transaction t(gui);
        std::optional<int> N = NewsgroupOnServer(gui, r.TargetServerID, s.GroupName);
        // A group that the target does not list is passed over without counting as Skipped, so the
        // figures need not add up: 10 sources can give 6 moved, 1 skipped and 3 not listed.
        if (!N) {
            if (!r.AddMissing)
                continue;
            Query ins(gui);
            ins.SQL.Add("insert into newsgroups (ServerID, GroupName, IsNew, MsgCount) values (:S, :N, 1, 0)");
            ins.ParamByName("S").SetInt(r.TargetServerID);
            ins.ParamByName("N").SetString(s.GroupName);
            ins.ExecSQL();
            N = NewsgroupOnServer(gui, r.TargetServerID, s.GroupName);
            if (!N)
                continue;
        }
        if (SubscribedIn(gui, *N)) {
            // The same server, or the target group held elsewhere.
            ++result.Skipped;
            continue;
        }
        const int O = s.NewsgroupID, W = s.WorkgroupID;
        // The old NewsgroupID alone finds the row, since a newsgroup row sits in one workgroup.
        Exec(gui,
             "update workgrpdtl set NewsgroupID=:N, MessageLow='0', MessageHigh='0', MessageCount=0, Expiry=0, "
             "LastHeader='0' where NewsgroupID=:O",
             {{"N", *N}, {"O", O}});
        // Rules hang on workgroup and newsgroup together; a rule of another workgroup for the old
        // group stays as it is.
        Exec(gui, "update wgautomate set NewsgroupID=:N where WorkgroupID=:W and NewsgroupID=:O",
             {{"N", *N}, {"W", W}, {"O", O}});
        // Article numbers of the old server mean nothing on the new one:
        // the parts are fetched by Message-ID.
        Exec(gui, "update " + PartsTableName(W) + " set MessageID='0', NewsgroupID=:N where NewsgroupID=:O",
             {{"N", *N}, {"O", O}});
        // The headers take W as well, so one that carried another WorkgroupID joins the workgroup
        // that subscribes the group.
        Exec(gui, "update wgheaders set WorkgroupID=:W, NewsgroupID=:N where NewsgroupID=:O",
             {{"W", W}, {"N", *N}, {"O", O}});
        THeaderJob job;
        job.Description = "Catchup in " + s.GroupName;
        job.JobParams = kCatchupParams;
        job.ServerID = r.TargetServerID;
        job.WorkgroupID = W;
        job.NewsgroupID = *N;
        job.Priority = r.Priority;
        job.Expires = r.Now;
        job.ClearIsNew = false;
        // Queued in the same transaction as the move: a moved group without its catch-up job
        // cannot be committed.
        InsertHeaderJob(gui, job);
        t.Commit();
        ++result.Moved;
    }
    // A cancel arrives here too, so the jobs of the groups moved before it are announced.
    if (result.Moved > 0)
        Control().QueueEvent.Set();
    return result;
}

std::vector<std::string> AddSubscriptionsFromServers(Connection& gui, int W, int N, const std::vector<int>& serverIDs) {
    // A set gives the sorted result without duplicates: a group missing on two servers yields the
    // same text twice and is reported once.
    std::set<std::string> skipped;
    struct Source {
        int NewsgroupID, ServerID;
        std::string GroupName;
    };
    std::vector<Source> sources;
    {
        Query q(gui);
        q.SQL.Add("select d.NewsgroupID, n.ServerID, n.GroupName from workgrpdtl d");
        q.SQL.Add("inner join newsgroups n on n.NewsgroupID=d.NewsgroupID");
        // A newsgroup id other than 0 narrows the sources to that one group; W still decides where
        // the new rows go.
        if (N != 0) {
            q.SQL.Add("where d.NewsgroupID=:G");
            q.ParamByName("G").SetInt(N);
        } else {
            q.SQL.Add("where d.WorkgroupID=:W");
            q.ParamByName("W").SetInt(W);
        }
        q.SQL.Add("order by n.GroupName");
        for (q.Open(); !q.Eof(); q.Next())
            sources.push_back({static_cast<int>(q.Fields(0).AsInteger()), static_cast<int>(q.Fields(1).AsInteger()),
                               q.Fields(2).AsString()});
        q.Close();
    }
    for (int S : serverIDs) {
        for (const Source& src : sources) {
            if (src.ServerID == S)
                continue;
            const std::optional<int> T = NewsgroupOnServer(gui, S, src.GroupName);
            if (!T) {
                skipped.insert(src.GroupName + " (not in group list)");
                continue;
            }
            // Three outcomes: a free row is subscribed in W, one held by W passes silently, one
            // held elsewhere is reported. Looking it up for each pair matters: if W has the same
            // group from servers 1 and 2 and server 3 is added, the second source finds the row
            // that the first inserted.
            const auto held = SubscribedIn(gui, *T);
            if (!held) {
                InsertSubscriptionRow(gui, W, *T);
            } else if (held->first != W) {
                skipped.insert(src.GroupName + " (already subscribed in " + held->second + ")");
            }
        }
    }
    return {skipped.begin(), skipped.end()};
}

std::string SubscribeNewsgroup(Connection& gui, int W, int G) {
    // Check and insert share one transaction; the early return leaves it without a commit, having
    // written nothing.
    Transaction t(gui);
    if (const auto held = SubscribedIn(gui, G))
        return held->first == W ? std::string() : held->second;
    InsertSubscriptionRow(gui, W, G);
    t.Commit();
    return {};
}

int UnhideNewsgroups(Connection& gui, int serverID) {
    Query q(gui);
    // The Hidden test limits the returned count to rows that really change.
    q.SQL.Add("update newsgroups set Hidden=0 where ServerID=:S and Hidden<>0");
    q.ParamByName("S").SetInt(serverID);
    q.ExecSQL();
    return static_cast<int>(q.RowsAffected());
}

}  // namespace cvp
