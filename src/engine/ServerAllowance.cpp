// Server allowances and priority groups: the byte counters of each server,
// moving a job on to the next server of its group or to the next group,
// and the periodic pass over the jobs of disabled and over-allowance
// servers.
#include "core/base/Ascii.h"
#include "core/db/EngineSql.h"
#include "services/ServerGroups.h"
#include "engine/ThreadManager.h"
#include "services/ServerViews.h"

namespace cvp {

namespace {

// The list without the first occurrence of `entry`.
std::string WithoutEntry(const std::string& list, const std::string& entry) {
    std::string rest = list;
    const std::size_t at = rest.find(entry);
    if (at != std::string::npos)
        rest.erase(at, entry.size());
    return rest;
}

}  // namespace

void TThreadManager::PostServerStats(int serverId, double downloadedMB, double totalMB) {
    try {
        PostServerStatsUpdate(serverId, StampOnly, downloadedMB, totalMB);
    } catch (...) {
    }
}

void TThreadManager::PostBytesRetrieved(int serverId, std::int64_t bytes) {
    if (bytes <= 0)
        return;  // adding nothing changes nothing
    try {
        Query q(conn_);
        q.SQL.Add("update servers set ");
        q.SQL.Add("BytesPerLimit=COALESCE(BytesPerLimit,0)+:CurrentBytes, ");
        q.SQL.Add("BytesTotal=COALESCE(BytesTotal,0)+:CurrentBytes ");
        q.SQL.Add("where ServerID=:ServerID");
        q.ParamByName("CurrentBytes").SetInt(bytes);
        q.ParamByName("ServerID").SetInt(serverId);
        ExecQuery(q);
    } catch (const DatabaseError& e) {
        TableError("Updating server statistics", "Unable to update SERVERS - Possible corruption detected", "SERVERS",
                   e.what());
    }
}

bool TThreadManager::MoveToRest(int queueId, const std::string& rest) {
    Query q(conn_);
    q.SQL.Add("update queue set ");
    q.SQL.Add("NextServerID=0,");
    q.SQL.Add("ServerList=:ServerList,");
    q.SQL.Add("Retries=0,");
    q.SQL.Add("InProcess=0 ");
    q.SQL.Add("where QueueID=:QueueID");
    q.ParamByName("ServerList").SetString(rest);
    q.ParamByName("QueueID").SetInt(queueId);
    return RouteWrite(q);
}

bool TThreadManager::RouteWrite(Query& q) {
    try {
        ExecQuery(q);
        return true;
    } catch (const DatabaseError& e) {
        TableError("Get next server", "Unable to update QUEUE - possible corruption detected", "QUEUE", e.what());
        return false;
    }
}

// Puts a job into priority group `priority`: its enabled servers become the
// job's list. False after a reported failure.
bool TThreadManager::EnterGroup(int queueId, std::int64_t priority, std::string& viewServer, std::string& serverList,
                                bool touchCache) {
    ServerGroup g;
    try {
        g = LoadServerGroup(conn_, priority);
    } catch (const DatabaseError& e) {
        TableError("Get next server", "Unable to read SERVERS - possible corruption detected", "SERVERS", e.what());
        return false;
    }
    if (!g.LeftOut.empty())
        LogSchedulerEvent("Processing Queue Job", "Priority Group " + std::to_string(priority) + ": servers " +
                                                      g.LeftOut + " do not fit the job's server list and are left out");
    viewServer = g.DisplayText;
    serverList = g.ServerList;
    Query q(conn_);
    q.SQL.Add("update queue set ");
    q.SQL.Add("NextServerID=:NextServerID,");
    q.SQL.Add("ServerList=:ServerList,");
    q.SQL.Add("InProcess=0,");
    q.SQL.Add("Retries=0,");
    q.SQL.Add("ServerPriority=:ServerPriority ");
    q.SQL.Add("where QueueID=:QueueID");
    q.ParamByName("NextServerID").SetInt(g.NextServerID);
    q.ParamByName("ServerList").SetString(g.ServerList);
    q.ParamByName("ServerPriority").SetInt(priority);
    q.ParamByName("QueueID").SetInt(queueId);
    if (!RouteWrite(q))
        return false;
    if (touchCache)
        if (TCacheRow* row = cache_.Find(queueId)) {
            row->NextServerID = static_cast<int>(g.NextServerID);
            row->ServerList = g.ServerList;
            row->InProcess = 0;
            row->Retries = 0;
            row->ServerPriority = static_cast<int>(priority);
        }
    return true;
}

bool TThreadManager::GetNextServer(TPoolWorker& pw) {
    const int queueId = pw.Worker->Job.QueueID;
    const Engine e = conn_.EngineKind();
    std::string list;
    try {
        Query q(conn_);
        q.SQL.Add("select ServerList from queue" + NoLock(e) + " ");
        q.SQL.Add("where QueueID=:QueueID");
        q.ParamByName("QueueID").SetInt(queueId);
        OpenQuery(q);
        list = q.Eof() || q.Fields(0).IsNull() ? std::string() : q.Fields(0).AsString();
        q.Close();
    } catch (const DatabaseError& ex) {
        TableError("Get next server", "Unable to read QUEUE - possible corruption detected", "QUEUE", ex.what());
        return false;
    }
    const std::string rest = WithoutEntry(list, ServerListEntry(pw.Server.ServerID));
    std::string written;
    if (!IsBlankText(rest)) {
        // Another server of the group tries it.
        if (!MoveToRest(queueId, rest))
            return false;
        if (TCacheRow* row = cache_.Find(queueId)) {
            row->NextServerID = 0;
            row->ServerList = rest;
            row->Retries = 0;
            row->InProcess = 0;
        }
        written = rest;
        UpdateQueueStatus(pw);
    } else {
        // The group is exhausted: the next enabled group.
        std::int64_t next = 0;
        try {
            next = NextGroupPriority(conn_, pw.Server.Priority);
        } catch (const DatabaseError& ex) {
            TableError("Get next server", "Unable to read SERVERS - possible corruption detected", "SERVERS",
                       ex.what());
            return false;
        }
        if (next <= 0)
            return false;
        if (!EnterGroup(queueId, next, ViewServer, written, true))
            return false;
        ShowJobServer(pw);
        UpdateQueueStatus(pw);
    }
    // A cache that does not hold the job as written is reloaded.
    const TCacheRow* row = cache_.Find(queueId);
    if (!row || row->ServerList != written)
        ResetQueueMemoryTable();
    return true;
}

void TThreadManager::HoldListedJobs(const std::string& entry, const std::string& reason) {
    try {
        Query q(conn_);
        q.SQL.Add("update queue set ");
        q.SQL.Add("OnHold=1,");
        q.SQL.Add("HoldReason=:HoldReason ");
        q.SQL.Add("where " + ContainsText(conn_.EngineKind(), "ServerList", "Entry") + " ");
        q.SQL.Add("and OnHold=0 and Error=0 and InProcess=0");
        q.ParamByName("HoldReason").SetString(reason);
        q.ParamByName("Entry").SetString(entry);
        ExecQuery(q);
    } catch (const DatabaseError&) {
    }
}

bool TThreadManager::PassListedJobsOn(const std::string& entry, const std::string& reason, bool& changed) {
    const Engine e = conn_.EngineKind();
    struct Row {
        int QueueID, ServerPriority;
        std::string ServerList;
    };
    std::vector<Row> rows;
    try {
        Query q(conn_);
        q.SQL.Add("select QueueID, ServerList, ServerPriority from queue" + NoLock(e) + " ");
        q.SQL.Add("where " + ContainsText(e, "ServerList", "Entry") + " ");
        q.SQL.Add("and OnHold=0 and Error=0 and InProcess=0");
        q.SQL.Add("order by QueueID");
        q.ParamByName("Entry").SetString(entry);
        for (OpenQuery(q); !q.Eof(); q.Next())
            rows.push_back({static_cast<int>(q.Fields(0).AsInteger()),
                            q.Fields(2).IsNull() ? 0 : static_cast<int>(q.Fields(2).AsInteger()),
                            q.Fields(1).IsNull() ? std::string() : q.Fields(1).AsString()});
        q.Close();
    } catch (const DatabaseError&) {
        return false;  // the pass ends silently
    }
    for (const Row& r : rows) {
        const std::string rest = WithoutEntry(r.ServerList, entry);
        if (!IsBlankText(rest)) {
            if (!MoveToRest(r.QueueID, rest))
                return false;
            changed = true;
            continue;
        }
        std::int64_t next = 0;
        try {
            next = NextGroupPriority(conn_, r.ServerPriority);
        } catch (const DatabaseError& ex) {
            TableError("Get next server", "Unable to read SERVERS - possible corruption detected", "SERVERS",
                       ex.what());
            return false;
        }
        if (next <= 0) {
            HoldListedJobs(entry, reason);
            changed = true;
            return true;  // the hold covered the rest
        }
        std::string view, list;
        if (!EnterGroup(r.QueueID, next, view, list, false))
            return false;
        changed = true;
    }
    return true;
}

void TThreadManager::ServerLimitPass() {
    bool changed = false;
    for (const std::string& entry : DisabledServers)
        if (!PassListedJobsOn(entry, "Servers Disabled", changed))
            return;
    if (!LimitedServers.empty() && settings_->SkipOnLimit) {
        for (const std::string& entry : LimitedServers)
            if (!PassListedJobsOn(entry, kServerLimitReached, changed))
                return;
    } else {
        for (const std::string& entry : LimitedServers) {
            HoldListedJobs(entry, kServerLimitReached);
            changed = true;
        }
    }
    if (changed)
        c_.QueueEvent.Set();
}

}  // namespace cvp
