/*
 * Reads, inserts and updates rows of the table servers, queues the job that fetches a server's
 * group list, and flips the Disabled switch. InsertServer and UpdateServer share
 * BindDialogColumns, so a new dialog column needs a change in that function and in both SQL texts.
 * ReadServer loads the full record, while the writers leave out or override some of its fields, so
 * a record read and written back can change the row. The queue event follows the commit of the
 * job's row.
 */
#include "servers/ServerRecord.h"

#include <optional>

#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "engine/JobParams.h"
#include "services/ServerGroups.h"

namespace cvp {

namespace {
// An unset value is bound as NULL, while an empty string is bound as text; OptionalText keeps the
// same distinction when reading.
void Text(Query& q, const char* name, const std::optional<std::string>& value) {
    if (value)
        q.ParamByName(name).SetString(*value);
    else
        q.ParamByName(name).SetNull();
}

// The dialog's columns, shared by the insert and the update.
void BindDialogColumns(Query& q, const TServerRecord& s) {
    const bool blocked = s.LimitCutoff == kCutoffBlockAccount;
    q.ParamByName("ServerName").SetString(s.ServerName);
    q.ParamByName("ServerAddr").SetString(s.ServerAddr);
    q.ParamByName("Port").SetString(s.Port);
    q.ParamByName("MaxConnections").SetInt(s.MaxConnections);
    q.ParamByName("HeaderLimit").SetInt(s.HeaderLimit);
    q.ParamByName("SmallMsgs").SetInt(s.SmallMsgs);
    q.ParamByName("Priority").SetInt(s.Priority);
    q.ParamByName("RetryLimit").SetInt(s.RetryLimit);
    q.ParamByName("RetryTimer").SetInt(s.RetryTimer);
    // The constant is stored whatever RASName the record carries; RASRequired is likewise set to 0
    // in both statements.
    q.ParamByName("RASName").SetString(kDefaultRASName);
    q.ParamByName("LimitEnabled").SetInt(s.LimitEnabled ? 1 : 0);
    q.ParamByName("DLLimit").SetInt(s.DLLimit);
    q.ParamByName("LimitCutoff").SetInt(blocked ? kCutoffBlockAccount : s.LimitCutoff);
    // A record with period 3 and ResetParam 15 is stored with 0; for the other periods the value
    // goes through unchanged.
    q.ParamByName("ResetParam").SetInt(blocked ? 0 : s.ResetParam);
    q.ParamByName("HdrCompression").SetInt(s.HdrCompression);
    q.ParamByName("Authenticate").SetInt(s.Authenticate ? 1 : 0);
    // Saving with Authenticate off writes NULL over a stored user name and password, so switching
    // it on again later needs both supplied anew.
    Text(q, "UserID", s.Authenticate ? s.UserID : std::nullopt);
    Text(q, "Password", s.Authenticate ? s.Password : std::nullopt);
    q.ParamByName("UseMsgID").SetInt(s.UseMsgID ? 1 : 0);
    q.ParamByName("ResetOn430").SetInt(s.ResetOn430 ? 1 : 0);
    q.ParamByName("UseSSL").SetInt(s.UseSSL ? 1 : 0);
    q.ParamByName("ExcludeHeaders").SetInt(s.ExcludeHeaders ? 1 : 0);
}

std::optional<std::string> OptionalText(const Field& f) {
    if (f.IsNull())
        return std::nullopt;
    return f.AsString();
}

int Int(const Query& q, const char* name) { return static_cast<int>(q.FieldByName(name).AsInteger()); }
// Just the value 1 counts as true, so a column holding 2 or -1 reads as false.
bool Flag(const Query& q, const char* name) { return q.FieldByName(name).AsInteger() == 1; }
TDateTime Date(const Query& q, const char* name) {
    Field f = q.FieldByName(name);
    return f.IsNull() ? 0 : f.AsDateTime();
}
}  // namespace

// Columns are looked up by name, so select * does not tie this to their order in the table. A
// missing row gives nullopt before any field is read.
std::optional<TServerRecord> ReadServer(Connection& gui, int serverId) {
    Query q(gui);
    q.SQL.Add("select * from servers");
    q.SQL.Add("where ServerID=:ServerID");
    q.ParamByName("ServerID").SetInt(serverId);
    q.Open();
    if (q.Eof()) {
        q.Close();
        return std::nullopt;
    }
    TServerRecord s;
    s.ServerID = Int(q, "ServerID");
    s.ServerName = q.FieldByName("ServerName").AsString();
    s.ServerAddr = q.FieldByName("ServerAddr").AsString();
    s.Port = q.FieldByName("Port").AsString();
    s.MaxConnections = Int(q, "MaxConnections");
    s.HeaderLimit = Int(q, "HeaderLimit");
    s.SmallMsgs = Int(q, "SmallMsgs");
    s.Priority = Int(q, "Priority");
    s.RetryLimit = Int(q, "RetryLimit");
    s.RetryTimer = Int(q, "RetryTimer");
    s.RASRequired = Int(q, "RASRequired");
    s.RASName = q.FieldByName("RASName").AsString();
    s.LimitEnabled = Flag(q, "LimitEnabled");
    s.DLLimit = q.FieldByName("DLLimit").AsInteger();
    s.LimitCutoff = Int(q, "LimitCutoff");
    s.ResetParam = Int(q, "ResetParam");
    s.LastLimitReset = Date(q, "LastLimitReset");
    s.HdrCompression = Int(q, "HdrCompression");
    s.Authenticate = Flag(q, "Authenticate");
    s.UserID = OptionalText(q.FieldByName("UserID"));
    s.Password = OptionalText(q.FieldByName("Password"));
    s.BytesPerLimit = q.FieldByName("BytesPerLimit").AsInteger();
    s.BytesTotal = q.FieldByName("BytesTotal").AsInteger();
    s.LastTotalReset = Date(q, "LastTotalReset");
    s.UseMsgID = Flag(q, "UseMsgID");
    s.ResetOn430 = Flag(q, "ResetOn430");
    s.UseSSL = Flag(q, "UseSSL");
    s.ExcludeHeaders = Flag(q, "ExcludeHeaders");
    // Left unset on NULL, so the record can tell NULL from a stored 0; IsDisabled treats both as
    // enabled.
    Field disabled = q.FieldByName("Disabled");
    if (!disabled.IsNull())
        s.Disabled = static_cast<int>(disabled.AsInteger());
    s.LastGroupCheck = Date(q, "LastGroupCheck");
    q.Close();
    return s;
}

bool ServerNameTaken(Connection& gui, std::string_view name, int ownServerId) {
    Query q(gui);
    q.SQL.Add("select ServerID from servers");
    q.SQL.Add("where ServerName=:ServerName");
    // Without this test a server saved under its unchanged name would collide with its own row.
    q.SQL.Add("and ServerID<>:ServerID");
    q.ParamByName("ServerName").SetString(name);
    q.ParamByName("ServerID").SetInt(ownServerId);
    q.Open();
    const bool taken = !q.Eof();
    q.Close();
    return taken;
}

int InsertServer(Connection& gui, const TServerRecord& server, TDateTime now) {
    Query q(gui);
    q.SQL.Add("insert into servers (");
    q.SQL.Add("ServerName,ServerAddr,Port,MaxConnections,HeaderLimit,SmallMsgs,Priority,");
    q.SQL.Add("RetryLimit,RetryTimer,RASRequired,RASName,LimitEnabled,DLLimit,LimitCutoff,");
    q.SQL.Add("ResetParam,LastLimitReset,HdrCompression,Authenticate,");
    q.SQL.Add("UserID,Password,BytesPerLimit,BytesTotal,");
    q.SQL.Add("LastTotalReset,UseMsgID,ResetOn430,UseSSL,ExcludeHeaders) values (");
    q.SQL.Add(":ServerName,:ServerAddr,:Port,:MaxConnections,:HeaderLimit,:SmallMsgs,:Priority,");
    q.SQL.Add(":RetryLimit,:RetryTimer,0,:RASName,:LimitEnabled,:DLLimit,:LimitCutoff,");
    q.SQL.Add(":ResetParam,:Now,:HdrCompression,:Authenticate,");
    q.SQL.Add(":UserID,:Password,0,0,");
    q.SQL.Add(":Now,:UseMsgID,:ResetOn430,:UseSSL,:ExcludeHeaders)");
    BindDialogColumns(q, server);
    // One binding of Now feeds both LastLimitReset and LastTotalReset, so the two start out
    // identical.
    q.ParamByName("Now").SetDateTime(now);
    q.ExecSQL();

    // The new id is read back by name, with no engine-specific call, which works because a
    // duplicate name would already have made the insert throw. The result is 0 if no row is found.
    Query key(gui);
    key.SQL.Add("select ServerID from servers");
    key.SQL.Add("where ServerName=:ServerName");
    key.ParamByName("ServerName").SetString(server.ServerName);
    key.Open();
    const int id = key.Eof() ? 0 : static_cast<int>(key.Fields(0).AsInteger());
    key.Close();
    return id;
}

void UpdateServer(Connection& gui, const TServerRecord& server) {
    // Joins a transaction the caller has open, and then leaves commit or rollback to the caller.
    // Otherwise t holds one of its own, and an exception on the way destroys it uncommitted,
    // undoing the update and the release together.
    std::optional<Transaction> t;
    if (!gui.InTransaction())
        t.emplace(gui);
    Query q(gui);
    q.SQL.Add("update servers set");
    q.SQL.Add("ServerName=:ServerName,");
    q.SQL.Add("ServerAddr=:ServerAddr,");
    q.SQL.Add("Port=:Port,");
    q.SQL.Add("MaxConnections=:MaxConnections,");
    q.SQL.Add("HeaderLimit=:HeaderLimit,");
    q.SQL.Add("SmallMsgs=:SmallMsgs,");
    q.SQL.Add("RetryLimit=:RetryLimit,");
    q.SQL.Add("RetryTimer=:RetryTimer,");
    q.SQL.Add("RASRequired=0,");
    q.SQL.Add("RASName=:RASName,");
    q.SQL.Add("LimitEnabled=:LimitEnabled,");
    q.SQL.Add("DLLimit=:DLLimit,");
    q.SQL.Add("LimitCutoff=:LimitCutoff,");
    q.SQL.Add("ResetParam=:ResetParam,");
    q.SQL.Add("Priority=:Priority,");
    q.SQL.Add("UseMsgID=:UseMsgID,");
    q.SQL.Add("ResetOn430=:ResetOn430,");
    q.SQL.Add("UseSSL=:UseSSL,");
    q.SQL.Add("ExcludeHeaders=:ExcludeHeaders,");
    q.SQL.Add("HdrCompression=:HdrCompression,");
    q.SQL.Add("Authenticate=:Authenticate,");
    q.SQL.Add("UserID=:UserID,");
    q.SQL.Add("Password=:Password");
    q.SQL.Add("where ServerID=:ServerID");
    BindDialogColumns(q, server);
    q.ParamByName("ServerID").SetInt(server.ServerID);
    // Has to run before the holds are released, so that the row already carries the new limits by
    // then.
    q.ExecSQL();
    // An allowance switched off or raised gives back the jobs held for it.
    ReleaseAllowanceHolds(gui, server.ServerID);
    if (t)
        t->Commit();
}

bool QueueGroupListJob(Connection& gui, int serverId, const std::string& serverName, TDateTime now) {
    {
        // The inner block limits the life of t: the early return drops it before anything was
        // written, and the normal path commits before the event below is set.
        Transaction t(gui);
        Query q(gui);
        q.SQL.Add("select QueueID from queue");
        q.SQL.Add("where JobType=:JobType");
        q.SQL.Add("and ServerID=:ServerID");
        // A failed row, with Error other than 0, does not block a new request; a held or running
        // one with Error 0 does.
        q.SQL.Add("and Error=0");
        q.ParamByName("JobType").SetString("GETGROUPS");
        q.ParamByName("ServerID").SetInt(serverId);
        q.Open();
        const bool live = !q.Eof();
        q.Close();
        if (live)
            return false;

        // Shares the transaction with the insert, so the marks are cleared only when a job is
        // really queued.
        Query notNew(gui);
        notNew.SQL.Add("update newsgroups set");
        notNew.SQL.Add("IsNew=0");
        notNew.SQL.Add("where ServerID=:ServerID");
        notNew.ParamByName("ServerID").SetInt(serverId);
        notNew.ExecSQL();

        Query insert(gui);
        insert.SQL.Add("insert into queue (");
        insert.SQL.Add("JobType,Description,ServerID,WorkgroupID,");
        insert.SQL.Add("NewsgroupID,JobParams,Priority,");
        insert.SQL.Add("Expires,InProcess,Error,OnHold) values (");
        insert.SQL.Add(":JobType,:Description,:ServerID,0,");
        insert.SQL.Add("0,:JobParams,1,");
        // The three zeros are InProcess, Error and OnHold: the row starts as waiting, and its
        // Error 0 is what the check above finds on a second call.
        insert.SQL.Add(":Expires,0,0,0)");
        insert.ParamByName("JobType").SetString("GETGROUPS");
        insert.ParamByName("Description").SetString("Get all newsgroups for " + serverName);
        insert.ParamByName("ServerID").SetInt(serverId);
        insert.ParamByName("JobParams").SetString(kAllGroupsParams);
        insert.ParamByName("Expires").SetDateTime(now);
        insert.ExecSQL();
        t.Commit();
    }
    // Signalled after the commit, because a thread woken earlier might not find the row yet.
    Control().QueueEvent.Set();
    return true;
}

bool ToggleServerDisabled(Connection& gui, int serverId) {
    Query q(gui);
    q.SQL.Add("select Disabled from servers");
    q.SQL.Add("where ServerID=:ServerID");
    q.ParamByName("ServerID").SetInt(serverId);
    q.Open();
    if (q.Eof()) {
        q.Close();
        return false;
    }
    // NULL and 0 both count as enabled and become 1; any other value, 2 for example, becomes 0.
    const bool wasEnabled = q.Fields(0).IsNull() || q.Fields(0).AsInteger() == 0;
    q.Close();
    Query u(gui);
    u.SQL.Add("update servers set");
    u.SQL.Add("Disabled=:Disabled");
    u.SQL.Add("where ServerID=:ServerID");
    u.ParamByName("Disabled").SetInt(wasEnabled ? 1 : 0);
    u.ParamByName("ServerID").SetInt(serverId);
    u.ExecSQL();
    return true;
}

}  // namespace cvp
