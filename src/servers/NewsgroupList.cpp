/*
 * Lists the newsgroups of one server and changes that list. FirstServerWithNewsgroups offers a
 * server to start with, LoadNewsgroupList turns a server name into its counts and rows, and
 * NewsgroupListCaption words the counts. The other functions take the ServerID from such a
 * listing: they queue a check for new groups, hide groups, or add or unhide one typed by the user.
 * Hiding and adding show their own messages, so they must run where a dialog can be shown.
 */
#include "servers/NewsgroupList.h"

#include "core/base/Ascii.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/db/EngineSql.h"
#include "core/db/Query.h"
#include "core/text/TextUtils.h"
#include "engine/JobParams.h"

namespace cvp {

namespace {
// An empty suffix on engines other than SQL Server, where the hint lets reads pass locked rows and
// may show uncommitted data.
const char* NoLock(Connection& c) { return c.EngineKind() == Engine::MSSQL ? " with (NOLOCK)" : ""; }

void Notice(const std::string& instruction, const std::string& content, TaskIcon icon = TaskIcon::Information) {
    ShowMessage(instruction, content, icon);
}

// The rows' conditions shared by the count and the list.
void AddListConditions(Query& q, int serverID, const std::string& filter, bool newOnly) {
    // Text and values are added under the same filter test, so :F is bound exactly when it is in
    // the statement. The filter must come in trimmed; "abc" matches anywhere in a name, as
    // "%abc%".
    q.SQL.Add("where ServerID=:S and Hidden=0");
    if (newOnly)
        q.SQL.Add("and IsNew=1");
    if (!filter.empty())
        q.SQL.Add("and GroupName like :F");
    q.ParamByName("S").SetInt(serverID);
    if (!filter.empty())
        q.ParamByName("F").SetString("%" + filter + "%");
}

// Expects a query with its text and values set but not yet opened, and leaves it closed; no row
// counts as 0.
std::int64_t CountOf(Query& q) {
    q.Open();
    const std::int64_t n = q.Eof() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    return n;
}
}  // namespace

// Picks the first server by name that has at least one group row, hidden ones included. Gives an
// empty string when there is none.
std::string FirstServerWithNewsgroups(Connection& gui) {
    const Engine e = gui.EngineKind();
    Query q(gui);
    // The limit of one row is asked for at the head and again at the tail, as engines differ in
    // where they take it.
    q.SQL.Add(SelectTop(e, 1) + "s.ServerName from servers s" + NoLock(gui));
    q.SQL.Add(std::string("where exists (select 1 from newsgroups n") + NoLock(gui) + " where n.ServerID=s.ServerID)");
    q.SQL.Add("order by s.ServerName" + LimitTail(e, 1));
    q.Open();
    std::string name = q.Eof() ? std::string() : q.Fields(0).AsString();
    q.Close();
    return name;
}

TNewsgroupListing LoadNewsgroupList(Connection& gui, const std::string& serverName, const std::string& filter,
                                    bool newOnly, bool byCount) {
    TNewsgroupListing out;
    const std::string nl = NoLock(gui);
    {
        Query q(gui);
        q.SQL.Add("select ServerID, ServerName from servers" + nl + " where ServerName=:N");
        q.ParamByName("N").SetString(serverName);
        q.Open();
        if (!q.Eof()) {
            out.ServerID = static_cast<int>(q.Fields(0).AsInteger());
            out.ServerName = q.Fields(1).AsString();
        }
        q.Close();
    }
    // 0 stands for "no such server": the caller gets an empty listing and can tell by the
    // ServerID.
    if (out.ServerID == 0)
        return out;
    const std::string f = Trim(filter);
    out.Filtered = !f.empty();
    {
        Query q(gui);
        // The total leaves the filter and the new-only switch aside, so the caption can set the
        // matches against it.
        q.SQL.Add("select count(*) from newsgroups" + nl + " where ServerID=:S");
        q.ParamByName("S").SetInt(out.ServerID);
        out.Total = CountOf(q);
    }
    if (f.empty() && !newOnly) {
        out.Matched = out.Total;
    } else {
        Query q(gui);
        q.SQL.Add("select count(*) from newsgroups" + nl);
        AddListConditions(q, out.ServerID, f, newOnly);
        out.Matched = CountOf(q);
    }
    Query q(gui);
    q.SQL.Add("select GroupName, IsNew, Available, MsgCount from newsgroups" + nl);
    AddListConditions(q, out.ServerID, f, newOnly);
    // On the embedded engine "+" keeps the name's collation but lets the
    // rows be read in table order and sorted once, instead of one table
    // look-up per index entry (several times faster on 150,000 groups).
    q.SQL.Add(byCount ? "order by MsgCount desc"
                      : gui.EngineKind() == Engine::ADS ? "order by +GroupName" : "order by GroupName");
    // Only a size hint; rows that arrive after the count still fit, as the vector grows.
    out.Items.reserve(static_cast<std::size_t>(out.Matched));
    for (q.Open(); !q.Eof(); q.Next()) {
        TNewsgroupItem item;
        item.GroupName = q.Fields(0).AsString();
        const bool available = !q.Fields(2).IsNull() && q.Fields(2).AsInteger() != 0;
        const bool isNew = !q.Fields(1).IsNull() && q.Fields(1).AsInteger() == 1;
        // Unavailable wins over New, so a group marked new that is not available shows as
        // Unavailable.
        item.State = !available ? TGroupState::Unavailable : isNew ? TGroupState::New : TGroupState::Plain;
        item.MsgCount = q.Fields(3).IsNull() ? 0 : q.Fields(3).AsInteger();
        out.Items.push_back(std::move(item));
    }
    q.Close();
    return out;
}

// A total of 1200 with 35 matches reads "Available Newsgroups - 1200 groups (35 match filter)".
// The new-only switch alone does not add the part in brackets.
std::string NewsgroupListCaption(const TNewsgroupListing& l) {
    std::string s = "Available Newsgroups - " + std::to_string(l.Total) + " groups";
    if (l.Filtered)
        s += " (" + std::to_string(l.Matched) + " match filter)";
    return s;
}

// Returns false, with nothing written, when the server already has such a job; true once the job
// is committed.
bool QueueNewGroupsJob(Connection& gui, int serverID, const std::string& serverName, TDateTime now) {
    {
        Transaction t(gui);
        Query q(gui);
        // The job's state is not looked at, so a row that is on hold or in error also blocks a
        // second one.
        q.SQL.Add("select QueueID from queue where JobType='GETGROUPS' and ServerID=:S");
        q.ParamByName("S").SetInt(serverID);
        q.Open();
        const bool waiting = !q.Eof();
        q.Close();
        if (waiting)
            return false;
        Query c(gui);
        c.SQL.Add("select LastGroupCheck from servers where ServerID=:S");
        c.ParamByName("S").SetInt(serverID);
        c.Open();
        TDateTime since = 0;
        if (!c.Eof() && !c.Fields(0).IsNull())
            since = c.Fields(0).AsDateTime();
        c.Close();
        Query notNew(gui);
        // The old marks go in the same transaction as the insert, so they are not lost when the
        // job cannot be written. LastGroupCheck is only read here.
        notNew.SQL.Add("update newsgroups set IsNew=0 where ServerID=:S");
        notNew.ParamByName("S").SetInt(serverID);
        notNew.ExecSQL();
        Query ins(gui);
        ins.SQL.Add("insert into queue (JobType, Description, ServerID, WorkgroupID, NewsgroupID, JobParams, Priority,");
        ins.SQL.Add("Expires, InProcess, Error, OnHold) values ('GETGROUPS', :D, :S, 0, 0, :P, 1, :E, 0, 0, 0)");
        ins.ParamByName("D").SetString(std::string(CutToBytes("Get new groups for " + serverName, 255)));
        ins.ParamByName("S").SetInt(serverID);
        // A missing or zero (MySQL's zero date) check asks for every group since day 0.
        ins.ParamByName("P").SetString(since > 0 ? NewGroupsJobParams(since) : std::string("0"));
        ins.ParamByName("E").SetDateTime(now);
        ins.ExecSQL();
        t.Commit();
    }
    // Set outside the block above, when the transaction is finished, so that a thread woken by it
    // can find the row.
    Control().QueueEvent.Set();
    return true;
}

// Returns the names that were really hidden, in the order given, so the caller can drop just those
// from its list. No transaction is opened here, so groups already hidden do not depend on the
// later ones.
std::vector<std::string> HideNewsgroups(Connection& gui, int serverID, const std::vector<std::string>& names) {
    std::vector<std::string> hidden;
    const std::string nl = NoLock(gui);
    for (const std::string& name : names) {
        Query q(gui);
        q.SQL.Add("select NewsgroupID from newsgroups" + nl + " where GroupName=:N and ServerID=:S");
        q.ParamByName("N").SetString(name);
        q.ParamByName("S").SetInt(serverID);
        q.Open();
        // A name without a row ends the whole run, and the names hidden so far are returned. A
        // subscribed group further down is only skipped.
        if (q.Eof()) {
            q.Close();
            Notice("Unable to retrieve newsgroup ID numbers",
                   "Corvane Pro was not able to retrieve the required newsgroup ID numbers from the database.",
                   TaskIcon::Error);
            return hidden;
        }
        const std::int64_t id = q.Fields(0).AsInteger();
        q.Close();
        Query sub(gui);
        sub.SQL.Add("select WorkgroupID from workgrpdtl" + nl + " where NewsgroupID=:G");
        sub.ParamByName("G").SetInt(id);
        sub.Open();
        const bool subscribed = !sub.Eof();
        sub.Close();
        if (subscribed) {
            Notice("Unable to hide newsgroup",
                   "You are currently subscribed to:\r\r" + name + "\r\rThis newsgroup will not be hidden.");
            continue;
        }
        Query u(gui);
        u.SQL.Add("update newsgroups set Hidden=1 where NewsgroupID=:G");
        u.ParamByName("G").SetInt(id);
        u.ExecSQL();
        hidden.push_back(name);
    }
    return hidden;
}

// Gives the name as stored, which can differ from the typed text, or nothing when the list did not
// change. The caller cannot tell a refusal from a "no" to the question.
std::optional<std::string> AddCustomNewsgroup(Connection& gui, int serverID, const std::string& typed) {
    // Trimmed and cut before the lookup, so the duplicate check and the insert see the same name.
    // Typed text of 120 plain letters is looked up and stored as its first 100.
    const std::string name = std::string(CutToBytes(Trim(typed), 100));
    if (name.empty()) {
        Notice("Newsgroup cannot be blank", "The custom newsgroup cannot be blank.");
        return std::nullopt;
    }
    Query q(gui);
    q.SQL.Add(std::string("select Hidden from newsgroups") + NoLock(gui) + " where ServerID=:S and GroupName=:N");
    q.ParamByName("S").SetInt(serverID);
    q.ParamByName("N").SetString(name);
    q.Open();
    const bool found = !q.Eof();
    // A NULL in Hidden counts as visible, so such a group ends in the duplicate message and not in
    // the question.
    const bool hidden = found && !q.Fields(0).IsNull() && q.Fields(0).AsInteger() != 0;
    q.Close();
    if (!found) {
        Query ins(gui);
        ins.SQL.Add("insert into newsgroups (ServerID, GroupName, IsNew, MsgCount) values (:S, :N, 1, 0)");
        ins.ParamByName("S").SetInt(serverID);
        ins.ParamByName("N").SetString(name);
        ins.ExecSQL();
        return name;
    }
    if (hidden) {
        if (!AskYesNo("Unhide newsgroup?", "A group named \"" + name +
                                          "\" is hidden for the current server.\r\rWould you like to unhide this "
                                          "newsgroup?"))
            return std::nullopt;
        // Only Hidden changes, so the group returns with the count and marks it had before.
        Query u(gui);
        u.SQL.Add("update newsgroups set Hidden=0 where ServerID=:S and GroupName=:N");
        u.ParamByName("S").SetInt(serverID);
        u.ParamByName("N").SetString(name);
        u.ExecSQL();
        return name;
    }
    Notice("Duplicate newsgroup", "A group named \"" + name + "\" already exists for the current server.");
    return std::nullopt;
}

}  // namespace cvp
