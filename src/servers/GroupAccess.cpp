/*
 * Works out which servers carry one group name and switches a single server on or off for it.
 * LoadGroupAccess lists the servers as Disabled, turns the newsgroup ID into a group name and
 * raises the servers that have a row of that name. ToggleGroupAccess takes one of the loaded rows
 * and inserts or deletes in `newsgroups` to match. The two share no state but the database and the
 * caller's row.
 */
#include "servers/GroupAccess.h"

#include "core/base/Prompter.h"
#include "core/db/Query.h"
#include "core/text/TextUtils.h"

namespace cvp {

const char* GroupAccessText(TGroupAccess access) {
    switch (access) {
        case TGroupAccess::Enabled: return "Enabled";
        case TGroupAccess::HeaderSource: return "Header Source";
        case TGroupAccess::Disabled: break;
    }
    // Disabled breaks out to here, so a value outside the enum reads as "Disabled" too.
    return "Disabled";
}

TGroupAccessList LoadGroupAccess(Connection& gui, int newsgroupID) {
    TGroupAccessList list;
    {
        Query q(gui);
        q.SQL.Add("select ServerID, ServerName from servers order by ServerName");
        for (q.Open(); !q.Eof(); q.Next())
            list.Rows.push_back({static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString()});
        q.Close();
    }
    {
        Query q(gui);
        q.SQL.Add("select GroupName from newsgroups where NewsgroupID=:G");
        q.ParamByName("G").SetInt(newsgroupID);
        q.Open();
        if (!q.Eof())
            list.GroupName = q.Fields(0).AsString();
        q.Close();
    }
    // An unknown ID or an empty name still gives the list of servers, all left at Disabled.
    if (list.GroupName.empty())
        return list;
    Query q(gui);
    q.SQL.Add("select n.ServerID, (select count(*) from workgrpdtl d where d.NewsgroupID=n.NewsgroupID)");
    q.SQL.Add("from newsgroups n where n.GroupName=:N");
    q.ParamByName("N").SetString(list.GroupName);
    for (q.Open(); !q.Eof(); q.Next()) {
        const int server = static_cast<int>(q.Fields(0).AsInteger());
        const bool subscribed = q.Fields(1).AsInteger() > 0;
        // A server may hold several rows of the name. One subscribed row settles it: counts of 2
        // and then 0 stay HeaderSource, and 0 and then 2 rise from Enabled to HeaderSource.
        for (TServerAccessRow& r : list.Rows)
            if (r.ServerID == server && r.Access != TGroupAccess::HeaderSource)
                r.Access = subscribed ? TGroupAccess::HeaderSource : TGroupAccess::Enabled;
    }
    q.Close();
    return list;
}

// The branch follows the state in `row`, not a fresh read, so the row should come from a recent
// load.
bool ToggleGroupAccess(Connection& gui, const std::string& groupName, TServerAccessRow& row) {
    switch (row.Access) {
        case TGroupAccess::HeaderSource:
            ShowMessage("This newsgroup/server cannot be disabled",
                        "The selected newsgroup/server is subscribed to a Workgroup and is used for header retrievals.",
                        TaskIcon::Information);
            return false;
        case TGroupAccess::Enabled: {
            // A row that became subscribed meanwhile is never removed.
            Query q(gui);
            q.SQL.Add("delete from newsgroups where GroupName=:N and ServerID=:S");
            q.SQL.Add("and not exists (select 1 from workgrpdtl d where d.NewsgroupID=newsgroups.NewsgroupID)");
            q.ParamByName("N").SetString(groupName);
            q.ParamByName("S").SetInt(row.ServerID);
            q.ExecSQL();
            row.Access = TGroupAccess::Disabled;
            return true;
        }
        case TGroupAccess::Disabled: {
            Query q(gui);
            q.SQL.Add("insert into newsgroups (ServerID, GroupName, IsNew, MsgCount) values (:S, :N, 1, 0)");
            q.ParamByName("S").SetInt(row.ServerID);
            q.ParamByName("N").SetString(std::string(CutToBytes(groupName, 100)));
            q.ExecSQL();
            row.Access = TGroupAccess::Enabled;
            return true;
        }
    }
    return false;
}

}  // namespace cvp
