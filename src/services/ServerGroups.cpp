#include "services/ServerGroups.h"

#include "core/base/ThreadControl.h"
#include "core/db/EngineSql.h"
#include "core/db/Query.h"

namespace cvp {

namespace {

std::int64_t LowestPriorityAbove(Connection& conn, std::int64_t after) {
    const Engine e = conn.EngineKind();
    Query q(conn);
    q.SQL.Add(SelectTop(e, 1) + "Priority from servers" + NoLock(e));
    q.SQL.Add("where Priority > :After");
    q.SQL.Add("and (Disabled=0 or Disabled IS NULL)");
    q.SQL.Add("order by Priority" + LimitTail(e, 1));
    q.ParamByName("After").SetInt(after);
    q.Open();
    const std::int64_t p = q.Eof() || q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    return p > 0 ? p : 0;
}

}  // namespace

std::int64_t ImportSourceServer(Connection& conn) {
    const Engine e = conn.EngineKind();
    Query q(conn);
    q.SQL.Add(SelectTop(e, 1) + "ServerID from servers");
    q.SQL.Add("order by case when Disabled=0 or Disabled IS NULL then 0 else 1 end,");
    q.SQL.Add("case when Priority > 0 then 0 else 1 end, Priority, ServerID" + LimitTail(e, 1));
    q.Open();
    const std::int64_t id = q.Eof() || q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    return id;
}

const char* NoServerReason(bool anyServer) {
    return anyServer ? "Every news server is disabled" : "There is no news server";
}

std::optional<std::string> NoServerSwitchedOn(Connection& conn) {
    Query q(conn);
    q.SQL.Add("select count(*), sum(case when Disabled=0 or Disabled IS NULL then 1 else 0 end) from servers");
    q.Open();
    const std::int64_t all = q.Eof() || q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
    const std::int64_t on = q.Eof() || q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger();
    q.Close();
    if (on > 0)
        return std::nullopt;
    return std::string(NoServerReason(all > 0));
}

std::string ServerListEntry(std::int64_t serverID) { return "[" + std::to_string(serverID) + "]"; }

std::int64_t FirstGroupPriority(Connection& conn) { return LowestPriorityAbove(conn, 0); }

std::int64_t NextGroupPriority(Connection& conn, std::int64_t after) {
    return LowestPriorityAbove(conn, after < 0 ? 0 : after);
}

ServerGroup LoadServerGroup(Connection& conn, std::int64_t priority) {
    ServerGroup g;
    g.Priority = priority;
    Query q(conn);
    q.SQL.Add("select ServerID, ServerName, LimitEnabled, DLLimit, BytesPerLimit from servers");
    q.SQL.Add("where Priority=:P");
    q.SQL.Add("and (Disabled=0 or Disabled IS NULL)");
    q.SQL.Add("order by ServerID");
    q.ParamByName("P").SetInt(priority);
    for (q.Open(); !q.Eof(); q.Next()) {
        g.NextServerID = q.Fields(0).AsInteger();
        const std::string entry = ServerListEntry(g.NextServerID);
        // Whole entries only: a cut entry would name another server.
        if (g.LeftOut.empty() && g.ServerList.size() + entry.size() <= kServerListWidth) {
            g.ServerList += entry;
            auto number = [&](int col) { return q.Fields(col).IsNull() ? 0.0 : q.Fields(col).AsFloat(); };
            if (!AllowanceUsedUp(number(2) == 1, number(4), number(3)))
                ++g.WithinAllowance;
        } else
            g.LeftOut += entry;
        g.DisplayText = q.Fields(1).AsString();
        ++g.Count;
    }
    q.Close();
    if (g.Count != 1) {
        g.NextServerID = 0;
        g.DisplayText = "Priority Group " + std::to_string(priority);
    }
    return g;
}

std::optional<ServerGroup> FirstServerGroup(Connection& conn) {
    const std::int64_t p = FirstGroupPriority(conn);
    if (p <= 0)
        return std::nullopt;
    return LoadServerGroup(conn, p);
}

std::optional<ServerGroup> NextServerGroup(Connection& conn, std::int64_t after) {
    const std::int64_t p = NextGroupPriority(conn, after);
    if (p <= 0)
        return std::nullopt;
    return LoadServerGroup(conn, p);
}

bool AllowanceUsedUp(bool limitEnabled, double bytesPerLimit, double dlLimitMB) {
    return limitEnabled && bytesPerLimit / 1048576.0 >= dlLimitMB - 2;
}

std::int64_t ReleaseAllowanceHolds(Connection& conn, std::int64_t serverID) {
    Query server(conn);
    server.SQL.Add("select LimitEnabled, DLLimit, BytesPerLimit from servers");
    server.SQL.Add("where ServerID=:ServerID");
    server.ParamByName("ServerID").SetInt(serverID);
    server.Open();
    if (server.Eof()) {
        server.Close();
        return 0;
    }
    auto number = [&](int col) { return server.Fields(col).IsNull() ? 0.0 : server.Fields(col).AsFloat(); };
    const bool usedUp = AllowanceUsedUp(number(0) == 1, number(2), number(1));
    server.Close();
    if (usedUp)
        return 0;
    Query release(conn);
    release.SQL.Add("update queue set OnHold=0, HoldReason=NULL");
    release.SQL.Add("where OnHold=1 and HoldReason=:Reason");
    release.SQL.Add("and " + ContainsText(conn.EngineKind(), "ServerList", "Entry"));
    release.ParamByName("Reason").SetString(kServerLimitReached);
    release.ParamByName("Entry").SetString(ServerListEntry(serverID));
    release.ExecSQL();
    const std::int64_t released = release.RowsAffected();
    if (released > 0)
        conn.RunAfterCommit([] {
            ThreadControl& c = Control();
            c.CacheDirty = true;
            c.ThreadManagerEvent.Set();
            c.QueueEvent.Set();
        });
    return released;
}

}  // namespace cvp
