/*
 * Reads the newsgroups of one server or of all servers into a tree of server entries with their
 * group rows. LoadExplorer trims the filter, settles the list of server IDs and runs LoadServer
 * for them one after the other. LoadServer looks up the name, counts the server's rows for the
 * progress and then reads the groups. Nothing is kept between calls, so each load is a new read.
 */
#include "servers/GroupBrowse.h"

#include <algorithm>

#include "core/db/Query.h"
#include "core/text/TextUtils.h"

namespace cvp {

namespace {
// SQL Server alone gets the hint: its reads then neither wait for writers nor block them, at the
// price of seeing uncommitted rows.
const char* NoLock(Connection& c) { return c.EngineKind() == Engine::MSSQL ? " with (NOLOCK)" : ""; }

std::string ServerNameOf(Connection& gui, int serverID) {
    Query q(gui);
    q.SQL.Add(std::string("select ServerName from servers") + NoLock(gui) + " where ServerID=:S");
    q.ParamByName("S").SetInt(serverID);
    q.Open();
    std::string name = q.Eof() ? std::string("* Unknown Server *") : q.Fields(0).AsString();
    q.Close();
    return name;
}

// Builds one server's entry. An ID without a row in `servers` still gives an entry, under the
// placeholder name.
TExplorerServer LoadServer(Connection& gui, int serverID, const std::string& filter, bool newOnly,
                           const std::function<void(const std::string&, int)>& progress) {
    TExplorerServer s;
    s.ServerID = serverID;
    s.ServerName = ServerNameOf(gui, serverID);
    const std::string nl = NoLock(gui);
    std::int64_t divisor = 0;
    {
        Query q(gui);
        // The progress is measured against all rows of the server, including hidden and filtered
        // ones, so a narrowed read can finish below 100.
        q.SQL.Add("select count(*) from newsgroups" + nl + " where ServerID=:S");
        q.ParamByName("S").SetInt(serverID);
        q.Open();
        divisor = q.Eof() ? 0 : q.Fields(0).AsInteger();
        q.Close();
    }
    if (progress)
        progress(s.ServerName, 0);
    Query q(gui);
    q.SQL.Add("select n.NewsgroupID, n.GroupName, n.Available, n.IsNew, n.MsgCount, w.Description");
    q.SQL.Add("from newsgroups n" + nl);
    // The left joins keep groups that no workgroup subscribes, with Workgroup empty. A group
    // subscribed in two workgroups comes out as two rows.
    q.SQL.Add("left join workgrpdtl d" + nl + " on d.NewsgroupID=n.NewsgroupID");
    q.SQL.Add("left join workgroups w" + nl + " on w.WorkgroupID=d.WorkgroupID");
    q.SQL.Add("where n.ServerID=:S and n.Hidden=0");
    if (newOnly)
        q.SQL.Add("and n.IsNew=1");
    if (!filter.empty()) {
        q.SQL.Add("and n.GroupName like :F");
        q.ParamByName("F").SetString("%" + filter + "%");
    }
    // See LoadNewsgroupList: a sort beats the name index's table look-ups.
    q.SQL.Add(gui.EngineKind() == Engine::ADS ? "order by +n.GroupName" : "order by n.GroupName");
    q.ParamByName("S").SetInt(serverID);
    std::int64_t i = 0;
    for (q.Open(); !q.Eof(); q.Next()) {
        TExplorerGroup g;
        g.NewsgroupID = static_cast<int>(q.Fields(0).AsInteger());
        g.GroupName = q.Fields(1).AsString();
        const bool available = q.Fields(2).IsNull() || q.Fields(2).AsInteger() != 0;
        const bool isNew = !q.Fields(3).IsNull() && q.Fields(3).AsInteger() == 1;
        g.State = !available ? "Unavailable" : isNew ? "New" : "";
        g.MsgCount = q.Fields(4).IsNull() ? 0 : q.Fields(4).AsInteger();
        g.Workgroup = q.Fields(5).IsNull() ? std::string() : q.Fields(5).AsString();
        // Goes by the state shown, so an unavailable group that is still marked new does not make
        // its server bold.
        s.Bold = s.Bold || g.State == "New";
        s.Groups.push_back(std::move(g));
        // A stale count never divides by zero nor passes 100.
        if (progress && (++i & 1023) == 0)
            progress(s.ServerName, divisor > 0 ? static_cast<int>(std::min<std::int64_t>(i * 100 / divisor, 100)) : 100);
    }
    q.Close();
    return s;
}
}  // namespace

std::vector<std::pair<int, std::string>> ServerNames(Connection& gui) {
    std::vector<std::pair<int, std::string>> out;
    Query q(gui);
    q.SQL.Add(std::string("select ServerID, ServerName from servers") + NoLock(gui) + " order by ServerName");
    for (q.Open(); !q.Eof(); q.Next())
        out.emplace_back(static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString());
    q.Close();
    return out;
}

std::vector<TExplorerServer> LoadExplorer(Connection& gui, int serverID, const std::string& filterText, bool newOnly,
                                          const std::function<void(const std::string&, int)>& progress) {
    // A filter of blanks becomes empty here and so adds no condition.
    const std::string filter = Trim(filterText);
    std::vector<int> ids;
    if (serverID != 0) {
        ids.push_back(serverID);
    } else {
        for (const auto& [id, name] : ServerNames(gui))
            ids.push_back(id);
    }
    std::vector<TExplorerServer> out;
    for (int id : ids)
        out.push_back(LoadServer(gui, id, filter, newOnly, progress));
    return out;
}

}  // namespace cvp
