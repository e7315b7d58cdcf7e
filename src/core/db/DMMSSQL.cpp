/*
 * Builds the data module for SQL Server: ODBC connections made per role, queries tied to those
 * connections, and their T-SQL texts. The constructor gives the base class a factory for
 * connections, attaches its own queries to the connection of the role that uses them, and then
 * fills in the statements. Since a query belongs to one role's connection, the same SQL appears
 * twice where two roles need it. RoleParams decides the time-outs both at construction and when
 * SetParams brings new settings. ADOErrorNumbers stands apart and turns a connection's ODBC
 * diagnostics into text.
 */
#include "core/db/DMMSSQL.h"

namespace cvp {

// Owns the instance and starts out null, so code that goes through it depends on the module having
// been created first.
std::unique_ptr<TDMMSSQL> DMMSSQL;

// The base class is initialized before the members, which is why the queries can already ask Conn
// for their role's connection in the initializer list.
TDMMSSQL::TDMMSSQL(const OdbcParams& params)
    : DataModule(Engine::MSSQL,
                 [&](Role r, const char* name) -> std::unique_ptr<Connection> {
                     // The settings are captured by reference but RoleParams takes them by value,
                     // so each role adjusts its own copy and the caller's object stays as it was.
                     return std::make_unique<OdbcConnection>(name, RoleParams(r, params));
                 }),
      QryGUIStoreMsg(Conn(Role::GUI), "QryGUIStoreMsg"),
      QryGUIStoreBody(Conn(Role::GUI), "QryGUIStoreBody"),
      QrySaveToOutbox(Conn(Role::GUI), "QrySaveToOutbox"),
      QryApplyGroup(Conn(Role::GUI), "QryApplyGroup"),
      QryGUIStoreHeader(Conn(Role::GUI), "QryGUIStoreHeader"),
      QryQueueAdd(Conn(Role::GUI), "QryQueueAdd"),
      QryProfileInsert(Conn(Role::GUI), "QryProfileInsert"),
      QryProfileUpdate(Conn(Role::GUI), "QryProfileUpdate"),
      QryGroupHeaders(Conn(Role::Parser), "QryGroupHeaders"),
      QryWGAttach(Conn(Role::AttachSave), "QryWGAttach"),
      QryUpdatePPSetItems(Conn(Role::AttachSave), "QryUpdatePPSetItems"),
      QryOptimize(Conn(Role::Optimize), "QryOptimize") {
    // Runs before the Lines calls below, so for a query that gets a text from both, the one given
    // here comes last.
    SetCommonStatements();
    // GUI role
    Lines(QryServers, {"select *, password as passwrd", "from servers with (NOLOCK)", "order by ServerName"});
    Lines(QryStatus, {"select * from servers with (NOLOCK)", "where serverID=:ServerID"});
    Lines(QryWGSelect, {"select * from workgroups with (NOLOCK)", "where IsFolder=0", "order by Description"});
    // NOLOCK reads without shared locks: the list does not wait for writers, but may show rows
    // that are not committed yet. WorkgroupID carries no alias, so only one of the three tables
    // may have a column of that name.
    Lines(QryNGSelect, {"select W.*,N.GroupName,S.ServerName", "from workgrpdtl as W with (NOLOCK)",
                        "inner join newsgroups as N with (NOLOCK) on N.NewsgroupID=W.NewsgroupID",
                        "inner join servers as S with (NOLOCK) on S.ServerID=N.ServerID", "where WorkgroupID=:WGID",
                        "order by GroupName"});
    // Left joins keep a filter that has no matching workgroup or newsgroup; its Description or
    // GroupName is then null.
    Lines(QryKillFilters, {"select K.*,W.Description,N.GroupName from killfilter as K with (NOLOCK)",
                           "left join workgroups as W with (NOLOCK) on W.WorkgroupID=K.WorkgroupID",
                           "left join newsgroups as N with (NOLOCK) on N.NewsgroupID=K.NewsgroupID",
                           "order by author, subject"});
    // The inner join leaves out a message whose server row no longer exists.
    Lines(QryOutbox, {"select * ", "from outbox with (NOLOCK)",
                      "inner join servers with (NOLOCK) on outbox.serverid=servers.serverid", "order by MsgID"});
    Lines(QryProfiles, {"select * from Profiles with (NOLOCK)", "order by ProfileName"});
    // Has no NOLOCK hint, unlike the list queries around it, so it reads under the session's own
    // isolation level.
    Lines(QryBody, {"select * from wgbodies", "where PartID=:PartID"});
    // SQL Server marks the header itself; the purge request is not queued.
    Lines(QryHeaderDel, {"update wgheaders set", "IsDeleted=:PurgeType", "where MessageRef=:MessageID"});
    Lines(QryGUIStoreMsg, {"insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:HeaderID, :HeaderText, "
                           ":MessageTxt)"});
    Lines(QryGUIStoreBody, {"insert into wgbodies (HeaderID,PartID,Article) values (:HeaderID,:PartID,:Article)"});
    // Identity is a reserved word in T-SQL, so the column needs the brackets; the parameter
    // :Identity does not.
    Lines(QrySaveToOutbox,
          {"insert into outbox ", "(Sender,[Identity],Organization,ReplyTo,ServerID,NoArchive,Newsgroups,",
           "Subject,ReferList,Body,ProfileID,Charset,Codepage,Followup)", "values",
           "(:From,:Identity,:Organization,:ReplyTo,:ServerID,:NoArchive,:Newsgroups,:Subject,",
           ":References,:Body,:ProfileID,:Charset,:Codepage,:Followup)"});
    Lines(QryApplyGroup, {"update wgheaders set ", "Reference=:GroupID", "where MessageRef=:MessageID"});
    // The value bound as :HeaderID goes into MessageRef. Columns and values pair up by position,
    // so a new column needs its value at the same place in the second list.
    Lines(QryGUIStoreHeader,
          {"insert into wgheaders (MessageRef,ArticleIndex,ThreadSubject,",
           "IsRead,WorkgroupID,NewsgroupID,Sender,Subject,MsgDate,Reference,TotalLines,",
           "TotalBytes,TotalParts,AvailParts,Complete,IsAvailable,Retrieved,HasAttachment,FileType,",
           "IsSaved,IsQueued,IsDeleted,IsNew,ScoreValue,IsCorrupt) values",
           "(:HeaderID,:ArticleIndex,:ThreadSubject,:IsRead,:WorkgroupID,:NewsgroupID,",
           ":Sender,:Subject,:MsgDate,:Reference,:TotalLines,:TotalBytes,",
           ":TotalParts,:AvailParts,:Complete,:IsAvailable,:Retrieved,:HasAttachment,",
           ":FileType,:IsSaved,:IsQueued,:IsDeleted,:IsNew,0,0)"});
    // The insert and the select form one batch, so the new id comes back as a result row in column
    // QueueID. @@IDENTITY is the last identity value of the session in any scope: a trigger on
    // queue that inserts into another identity table would change it.
    Lines(QryQueueAdd, {"insert into queue (JobType,Description,ServerID,",
                        "WorkgroupID,NewsgroupID,ArticleIndex,MsgDate,Bytes,", "JobParams,HeaderID,Priority,Expires,SaveDir,",
                        "ServerPriority,NextServerID,ServerList,OnHold,InProcess)", "values",
                        "(:JobType,:Description,:ServerID,:WorkgroupID,:NewsgroupID,",
                        ":ArticleIndex,:MsgDate,:Bytes,:JobParams,:HeaderID,:Priority,",
                        ":Expires,:SaveDir,:ServerPriority,:NextServerID,:ServerList,", ":OnHold,:InProcess) ",
                        "select @@IDENTITY as QueueID"});
    Lines(QryProfileInsert, {"insert into profiles (ProfileName,[Identity],NetAddress,Organization,",
                             "ReplyTo,UsedLast,Signature,CustomHeaders,XFace) values (:ProfileName,",
                             ":Identity,:NetAddress,:Organization,:ReplyTo,0,:Signature,", ":CustomHeaders,:XFaceData)"});
    // UsedLast is left out on purpose of the set list's scope: the insert starts it at 0 and an
    // edit of the profile keeps its current value.
    Lines(QryProfileUpdate, {"update profiles set", "ProfileName=:ProfileName,", "[Identity]=:Identity,",
                             "NetAddress=:NetAddress,", "Organization=:Organization,", "ReplyTo=:ReplyTo,",
                             "Signature=:Signature,", "CustomHeaders=:CustomHeaders,", "XFace=:XFaceData",
                             "where ProfileID=:ProfileID"});
    // T1 role
    Lines(QryStoreMsg1, {"insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:HeaderID, :HeaderText, "
                         ":MessageTxt)"});
    // Adding inside the statement avoids a read followed by a write: with BytesTotal at 1000 and
    // :CurrentBytes at 200 the row ends at 1200. ODBC numbers placeholders per occurrence, so
    // :CurrentBytes fills two of them.
    Lines(QryT1Server, {"update servers set ", "BytesPerLimit=BytesPerLimit+:CurrentBytes, ",
                        "BytesTotal=BytesTotal+:CurrentBytes ", "where ServerID=:ServerID"});
    // T3 role
    Lines(QryT3Queue, {"select * from purgedata with (NOLOCK)", "where PurgeOK=1"});
    // T4 role
    Lines(QryT4Queue, {"select * from queuedata with (NOLOCK)"});
    // Differs from QryQueueAdd in that InProcess is fixed at 2 instead of bound, and the new id
    // comes back as NewQueueID, the name a caller must read.
    Lines(QryQueueInsert, {"insert into queue (JobType,Description,ServerID,",
                           "WorkgroupID,NewsgroupID,ArticleIndex,MsgDate,Bytes,",
                           "JobParams,HeaderID,Priority,Expires,SaveDir,",
                           "ServerPriority,NextServerID,ServerList,OnHold,InProcess)", "values",
                           "(:JobType,:Description,:ServerID,:WorkgroupID,:NewsgroupID,",
                           ":ArticleIndex,:MsgDate,:Bytes,:JobParams,:HeaderID,:Priority,",
                           ":Expires,:SaveDir,:ServerPriority,:NextServerID,:ServerList,", ":OnHold,2)",
                           "select @@IDENTITY as NewQueueID"});
    // Parser role
    Lines(QryParserAddHeader,
          {"insert into wgheaders (MessageRef,ArticleIndex,ThreadSubject,IsRead,WorkgroupID,",
           "NewsgroupID,Sender,Subject,MsgDate,Reference,TotalLines,TotalBytes,",
           "TotalParts,AvailParts,Complete,IsAvailable,Retrieved,HasAttachment,",
           "FileType,IsSaved,IsQueued,IsDeleted,IsNew,ScoreValue)", "values",
           "(:MessageRef,:ArticleIndex,:ThreadSubject,0,:WorkgroupID,:NewsgroupID,",
           ":Sender,:Subject,:MsgDate,:Reference,:TotalLines,:TotalBytes,",
           ":TotalParts,:AvailParts,:Complete,1,0,0,NULL,0,0,0,1,0)"});
    // Same text as QryApplyGroup, but on the Parser connection, since a connection serves one
    // thread at a time.
    Lines(QryGroupHeaders, {"update wgheaders set ", "Reference=:GroupID", "where MessageRef=:MessageID"});
    // AttachSave role
    Lines(QryWGAttach, {"update wgattach set ", "SavePath=:SavePath,", "Extension=:Extension,", "SaveDate=:SaveDate",
                        "where HeaderID=:HeaderID", "and FileName=:Filename"});
    Lines(QryUpdatePPSetItems,
          {"update ppsetitems set ", "MessageID=:MessageID,", "Attachment=:SavePath", "where QueueID=:QueueID"});
}

// Hands RoleParams on with the settings, because the raw values do not carry the time-outs that
// differ by role.
void TDMMSSQL::SetParams(const OdbcParams& params) { SetRoleParams<OdbcConnection>(params, RoleParams); }

OdbcParams TDMMSSQL::RoleParams(Role role, OdbcParams params) {
    // A statement that gets no answer fails after its time-out, so that a
    // hung server ends in the runners' retries and their report instead of
    // a thread that waits for ever. Creation, the upgrade steps, the repair
    // window (GUI), the bulk purge and the optimizer run single statements
    // that may take hours on a large catalog.
    switch (role) {
        case Role::GUI:
        case Role::PowerPurge:
        case Role::Optimize: params.queryTimeoutSeconds = kMsSqlLongQueryTimeout; break;
        // A role added later lands here and gets the shorter limit unless it is listed above.
        default: params.queryTimeoutSeconds = kMsSqlQueryTimeout; break;
    }
    // Replaces whatever login time-out the caller had set, for every role.
    params.loginTimeoutSeconds = 120;
    return params;
}

// Lists the native error numbers in the order Errors() yields them: diagnostics 1205 and 3621 give
// "[1205][3621]". The brackets keep numbers apart, so a search for "[120]" does not match 1205.
// The result is empty when there are no diagnostics or the connection is not an ODBC one.
std::string ADOErrorNumbers(const Connection& connection) {
    const auto* odbc = dynamic_cast<const OdbcConnection*>(&connection);
    if (!odbc)
        return {};
    std::string out;
    for (const OdbcDiag& d : odbc->Errors())
        out += "[" + std::to_string(d.native) + "]";
    return out;
}

}  // namespace cvp
