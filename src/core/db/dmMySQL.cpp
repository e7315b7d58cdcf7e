#include "core/db/dmMySQL.h"

namespace cvp {

std::unique_ptr<TdmMySQL> dmMySQL;

TdmMySQL::TdmMySQL(const MariaDbParams& params)
    : DataModule(Engine::MySQL,
                 [&](Role r, const char* name) -> std::unique_ptr<Connection> {
                     return std::make_unique<MariaDbConnection>(name, RoleParams(r, params));
                 }),
      GUIStoreMsg(Conn(Role::GUI), "GUIStoreMsg"),
      GUIStoreBody(Conn(Role::GUI), "GUIStoreBody"),
      QrySaveToOutbox(Conn(Role::GUI), "QrySaveToOutbox"),
      QryApplyGroup(Conn(Role::GUI), "QryApplyGroup"),
      QryGroupHeaders(Conn(Role::Parser), "QryGroupHeaders"),
      QryCreateDB(Conn(Role::CreateDB), "QryCreateDB"),
      QryDBM(Conn(Role::DBM), "QryDBM"),
      MySQLTools(&Conn(Role::PowerPurge), TMySQLOperation::oOptimize),
      DBMaintTool(&Conn(Role::Maint), TMySQLOperation::oOptimize),
      GUIMaintTool(&Conn(Role::GUI), TMySQLOperation::oRepair, TRepairOption::roExtended) {
    SetCommonStatements();
    Lines(QryServers, {"select *, password as passwrd", "from servers", "order by ServerName"});
    Lines(QryNGSelect, {"select W.*,N.GroupName,S.ServerName", "from workgrpdtl as W",
                        "inner join newsgroups as N on N.NewsgroupID=W.NewsgroupID",
                        "inner join servers as S on S.ServerID=N.ServerID", "where WorkgroupID=:WGID",
                        "order by GroupName"});
    Lines(QryKillFilters, {"select K.*,W.Description,N.GroupName from killfilter as K",
                           "left join workgroups as W on W.WorkgroupID=K.WorkgroupID",
                           "left join newsgroups as N on N.NewsgroupID=K.NewsgroupID", "order by author, subject"});
    Lines(QryProfiles, {"select * from profiles", "order by ProfileName"});
    Lines(QryHeaderDel, {"insert into purgedata (JobType,JobParams,PurgeOK) values", "(:PurgeType,:MessageID,:PurgeOK)"});
    Lines(GUIStoreMsg, {"insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:HeaderID, :HeaderText, "
                        ":MessageTxt)"});
    Lines(GUIStoreBody, {"insert into wgbodies (HeaderID,PartID,Article) values (:HeaderID,:PartID,:Article)"});
    Lines(QrySaveToOutbox, {"insert into outbox ", "(Sender,Identity,Organization,ReplyTo,ServerID,NoArchive,Newsgroups,",
                            "Subject,ReferList,Body,ProfileID,Charset,Codepage,Followup)", "values",
                            "(:From,:Identity,:Organization,:ReplyTo,:ServerID,:NoArchive,:Newsgroups,:Subject,",
                            ":References,:Body,:ProfileID,:Charset,:Codepage,:Followup)"});
    Lines(QryApplyGroup, {"update wgheaders set ", "Reference=:GroupID", "where MessageRef=:MessageID"});
    Lines(QryT1Server, {"update servers set ", "BytesPerLimit=BytesPerLimit+:CurrentBytes, ",
                        "BytesTotal=BytesTotal+:CurrentBytes ", "where ServerID=:ServerID"});
    Lines(QryT3Queue, {"select * from purgedata", "where PurgeOK=1"});
    Lines(QryQueueInsert, {"insert into queue (JobType,Description,ServerID,",
                           "WorkgroupID,NewsgroupID,ArticleIndex,MsgDate,Bytes,",
                           "JobParams,HeaderID,Priority,Expires,SaveDir,",
                           "ServerPriority,NextServerID,ServerList,OnHold,InProcess)", "values",
                           "(:JobType,:Description,:ServerID,:WorkgroupID,:NewsgroupID,",
                           ":ArticleIndex,:MsgDate,:Bytes,:JobParams,:HeaderID,:Priority,",
                           ":Expires,:SaveDir,:ServerPriority,:NextServerID,:ServerList,", ":OnHold,2);",
                           "select Last_Insert_ID() as QueueID"});
    Lines(QryParserAddHeader,
          {"insert into wgheaders (MessageRef,ArticleIndex,ThreadSubject,IsRead,WorkgroupID,",
           "NewsgroupID,Sender,Subject,MsgDate,Reference,TotalLines,TotalBytes,",
           "TotalParts,AvailParts,Complete,IsAvailable,Retrieved,HasAttachment,",
           "FileType,IsSaved,IsQueued,IsDeleted,IsNew,ScoreValue)", "values",
           "(:MessageRef,:ArticleIndex,:ThreadSubject,0,:WorkgroupID,:NewsgroupID,",
           ":Sender,:Subject,:MsgDate,:Reference,:TotalLines,:TotalBytes,",
           ":TotalParts,:AvailParts,:Complete,1,0,0,NULL,0,0,0,1,0)"});
    Lines(QryGroupHeaders, {"update wgheaders set ", "Reference=:GroupID", "where MessageRef=:MessageID"});
}

void TdmMySQL::SetParams(const MariaDbParams& params) { SetRoleParams<MariaDbConnection>(params, RoleParams); }

MariaDbParams TdmMySQL::RoleParams(Role role, MariaDbParams params) {
    switch (role) {
        case Role::GUI:
        case Role::CreateDB:
        case Role::DBM:
        case Role::Maint:
        case Role::PowerPurge:
            if (params.readTimeoutSeconds != 0 && params.readTimeoutSeconds < kMariaDbLongReadTimeout)
                params.readTimeoutSeconds = kMariaDbLongReadTimeout;
            break;
        default: break;
    }
    return params;
}

}  // namespace cvp
