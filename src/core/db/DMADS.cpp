#include "core/db/DMADS.h"

#include <algorithm>
#include <atomic>

namespace cvp {

std::unique_ptr<TDMADS> DMADS;

namespace {
std::atomic<int> g_busyTimeoutCap{0};
}  // namespace

void SetSqliteBusyTimeoutCap(int ms) { g_busyTimeoutCap = ms > 0 ? ms : 0; }

SqliteOptions AdsRoleOptions(Role role) {
    SqliteOptions options;
    if (role == Role::GUI) {
        options.busyTimeoutMs = kSqliteGuiBusyTimeoutMs;
        options.backgroundCheckpoint = true;
        options.cacheKiB = kSqliteGuiCacheKiB;
        options.bufferedLog = true;
    }
    // The scheduler's and the attachment thread's commits neither: a
    // checkpoint syncs the file, and on a disk busy with the download's own
    // writes that took the scheduler (every connection waiting on it) and
    // the saving of files off their work for hundreds of milliseconds.
    // The header import commits large batches while the header jobs, the
    // scheduler and the lists wait for the write lock: its checkpoints run
    // on the checkpoint thread, never inside its commits.
    if (role == Role::T1 || role == Role::AttachSave || role == Role::Parser)
        options.backgroundCheckpoint = true;
    // The delete thread's purge groups commit every 100 ms: a checkpoint in
    // one of them held the group's lock for most of a second.
    if (role == Role::T3)
        options.backgroundCheckpoint = true;
    // The import lets waiting writers in; its own waits are not theirs.
    if (role == Role::Parser)
        options.countWaits = false;
    // The import's commits write hundreds of MiB of log: in blocks, not two
    // system calls a page.
    if (role == Role::Parser)
        options.bufferedLog = true;
    if (const int cap = g_busyTimeoutCap.load(); cap > 0)
        options.busyTimeoutMs = std::min(options.busyTimeoutMs, cap);
    return options;
}

std::filesystem::path TDMADS::DatabaseFile(const std::filesystem::path& dataFolder) {
    return dataFolder / "Data" / "Corvane.add";
}

TDMADS::TDMADS(const std::filesystem::path& dataFolder)
    : DataModule(Engine::ADS,
                 [&](Role r, const char* name) -> std::unique_ptr<Connection> {
                     return std::make_unique<SqliteConnection>(name, DatabaseFile(dataFolder), AdsRoleOptions(r));
                 }),
      GUIStoreMsg(Conn(Role::GUI), "GUIStoreMsg"),
      GUIStoreBody(Conn(Role::GUI), "GUIStoreBody"),
      QrySavetoOutbox(Conn(Role::GUI), "QrySavetoOutbox"),
      QryParserAddParts(Conn(Role::Parser), "QryParserAddParts"),
      QryCreateDB(Conn(Role::CreateDB), "QryCreateDB"),
      QryOptimize(Conn(Role::Optimize), "QryOptimize"),
      file_(DatabaseFile(dataFolder)) {
    SetCommonStatements();
    Lines(QryServers, {"select * from servers", "order by ServerName"});
    Lines(QryNGSelect, {"select W.*,N.GroupName,S.ServerName", "from workgrpdtl W",
                        "inner join newsgroups N on N.NewsgroupID=W.NewsgroupID",
                        "inner join servers S on S.ServerID=N.ServerID", "where WorkgroupID=:WGID",
                        "order by GroupName"});
    Lines(QryKillFilters, {"select K.*,W.Description,N.GroupName from killfilter K",
                           "left join workgroups W on W.WorkgroupID=K.WorkgroupID",
                           "left join newsgroups N on N.NewsgroupID=K.NewsgroupID", "order by author, subject"});
    Lines(QryProfiles, {"select * from Profiles", "order by ProfileName"});
    Lines(QryHeaderDel, {"insert into PurgeData (JobType,JobParams,PurgeOK) values", "(:PurgeType,:MessageID,:PurgeOK)"});
    Lines(GUIStoreMsg, {"insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:HeaderID, :HeaderText, "
                        ":MessageTxt)"});
    Lines(GUIStoreBody, {"insert into wgbodies (HeaderID,PartID,Article) values (:HeaderID,:PartID,:Article)"});
    Lines(QrySavetoOutbox, {"insert into outbox ", "(Sender,Identity,Organization,ReplyTo,ServerID,NoArchive,Newsgroups,",
                            "Subject,ReferList,Body,ProfileID,Charset,Codepage,Followup)", "values",
                            "(:From,:Identity,:Organization,:ReplyTo,:ServerID,:NoArchive,:Newsgroups,:Subject,",
                            ":References,:Body,:ProfileID,:Charset,:Codepage,:Followup)"});
    Lines(QryT1Server, {"update Servers set ", "BytesPerLimit=BytesPerLimit+:CurrentBytes, ",
                        "BytesTotal=BytesTotal+:CurrentBytes ", "where ServerID=:ServerID"});
    Lines(QryT3Queue, {"select * from PurgeData", "where PurgeOK=1"});
    Lines(QryQueueInsert, {"insert into queue (JobType,Description,ServerID,",
                           "WorkgroupID,NewsgroupID,ArticleIndex,MsgDate,Bytes,",
                           "JobParams,HeaderID,Priority,Expires,SaveDir,",
                           "ServerPriority,NextServerID,ServerList,OnHold,InProcess)", "values",
                           "(:JobType,:Description,:ServerID,:WorkgroupID,:NewsgroupID,",
                           ":ArticleIndex,:MsgDate,:Bytes,:JobParams,:HeaderID,:Priority,",
                           ":Expires,:SaveDir,:ServerPriority,:NextServerID,:ServerList,", ":OnHold,2)"});
    Lines(QryParserAddHeader,
          {"insert into wgheaders (MessageRef,ArticleIndex,ThreadSubject,IsRead,WorkgroupID,",
           "NewsgroupID,Sender,Subject,MsgDate,Reference,TotalLines,TotalBytes,",
           "TotalParts,AvailParts,Complete,IsAvailable,Retrieved,HasAttachment,",
           "FileType,IsSaved,IsQueued,IsDeleted,IsNew,ScoreValue,IsCorrupt)", "values",
           "(:MessageRef,:ArticleIndex,:ThreadSubject,0,:WorkgroupID,:NewsgroupID,",
           ":Sender,:Subject,:MsgDate,:Reference,:TotalLines,:TotalBytes,",
           ":TotalParts,:AvailParts,:Complete,1,0,0,NULL,0,0,0,1,0,0)"});
}

}  // namespace cvp
