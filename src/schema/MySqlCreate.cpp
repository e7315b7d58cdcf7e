// The tables of a new MariaDB catalog at schema version "1.0". The upgrade
// chain takes it from there to the current version.
#include <initializer_list>
#include <string>
#include <vector>

#include "schema/MySqlSteps.h"

namespace cvp {

namespace {

// One table of the starting schema: its text lines and the comment for its options clause. The
// engine is not part of the data, because it is chosen per call in MySqlCreateStatements.
struct CreateTable {
    const char* comment;
    // The first line doubles as a key, since MySqlCreateStatements compares it with the wgbodies
    // text, so a list must not be empty. The last line has to close the column list as well as its
    // key, because the options clause follows directly.
    std::vector<const char*> lines;  // up to the line that closes the keys
};

// Each statement: "CREATE TABLE t (", the columns, the keys, then the
// table options line added at run time.
const std::vector<CreateTable>& Tables10() {
    // This is the fixed starting point of the upgrade chain, not the current schema, so a new
    // column belongs in a new step and not here. The steps count on exactly this shape: step 1.0
    // drops killfile and killparts, step 4.0 drops ShowIncomplete from workgroups, step 7.0 drops
    // ThreadWorker and the index QueueOrder from queue. A column added both here and in a step
    // would make that step's alter fail as a duplicate. The zero-date defaults need an sql_mode
    // that accepts them.
    static const std::vector<CreateTable> tables = {
        {"Stores kill filters for undesired messages.",
         {"CREATE TABLE killfile (",
          "FilterID int(15) unsigned NOT NULL auto_increment,",
          "KillName varchar(50) NOT NULL default '',",
          "WorkgroupID int(12) unsigned NOT NULL default '0',",
          "NewsgroupID int(15) unsigned NOT NULL default '0',",
          "PRIMARY KEY (FilterID),",
          "KEY Groups (NewsgroupID,WorkgroupID),",
          "KEY Killname (KillName)) "}},
        {"Stores atomic kill filter values.",
         {"CREATE TABLE killparts (",
          "FilterID int(15) unsigned NOT NULL default '0',",
          "TypeID int(1) NOT NULL auto_increment,",
          "Author char(100) NOT NULL default '',",
          "Subject char(100) NOT NULL default '',",
          "PRIMARY KEY (TypeID),",
          "KEY FilterID (FilterID)) "}},
        {"Logs Corvane Pro activities",
         {"CREATE TABLE logfile (",
          "EventDate datetime NOT NULL default '0000-00-00 00:00:00',",
          "ThreadID char(10) NOT NULL default '',",
          "EventText char(255) NOT NULL default '',",
          "KEY EventDate (EventDate)) "}},
        {"Stores missing articles for later retrieval.",
         {"CREATE TABLE missingheaders (",
          "NewsgroupID int(15) unsigned NOT NULL default '0',",
          "ArticleIndex int(15) unsigned NOT NULL default '0',",
          "KEY NewsgroupID (NewsgroupID,ArticleIndex)) "}},
        {"Newsgroup Information.",
         {"CREATE TABLE newsgroups (",
          "ServerID int(3) unsigned NOT NULL default '0',",
          "NewsgroupID int(15) unsigned NOT NULL auto_increment,",
          "GroupName varchar(100) NOT NULL default '',",
          "IsNew tinyint(1) unsigned NOT NULL default '0',",
          "PRIMARY KEY (NewsgroupID),",
          "KEY ServerGroup (GroupName,ServerID)) "}},
        {"Stores messages sent or to be sent.",
         {"CREATE TABLE outbox (",
          "MsgID int(15) unsigned NOT NULL auto_increment,",
          "Sender varchar(100) NOT NULL default '',",
          "Identity varchar(50) NOT NULL default '',",
          "Organization varchar(50) NOT NULL default '',",
          "ReplyTo varchar(100) NOT NULL default '',",
          "ServerID int(12) unsigned NOT NULL default '0',",
          "Newsgroups text NOT NULL,",
          "DateSent datetime default NULL,",
          "Subject varchar(255) default NULL,",
          "ReferList text,",
          "Body longblob,",
          "PRIMARY KEY (MsgID),",
          "KEY DateSent (DateSent)) "}},
        {"Stores sender profile information",
         {"CREATE TABLE profiles (",
          "ProfileID int(12) unsigned NOT NULL auto_increment,",
          "ProfileName varchar(50) NOT NULL default '',",
          "Identity varchar(50) NOT NULL default '',",
          "NetAddress varchar(100) NOT NULL default '',",
          "Organization varchar(50) NOT NULL default '',",
          "ReplyTo varchar(100) NOT NULL default '',",
          "UsedLast tinyint(1) unsigned NOT NULL default '0',",
          "PRIMARY KEY (ProfileID),",
          "KEY ProfileName (ProfileName)) "}},
        {"Trash folder.",
         {"CREATE TABLE purgedata (",
          "JobType char(20) NOT NULL default '',",
          "JobParams char(255) NOT NULL default '',",
          "PurgeOK tinyint(1) unsigned NOT NULL default '0',",
          "PRIMARY KEY (JobParams),",
          "KEY PurgeOK (PurgeOK)) "}},
        {"Job queue.",
         {"CREATE TABLE queue (",
          "QueueID int(15) unsigned NOT NULL auto_increment,",
          "JobType char(20) NOT NULL default '',",
          "Description char(255) NOT NULL default '',",
          "ServerID int(3) unsigned NOT NULL default '0',",
          "WorkgroupID int(12) unsigned NOT NULL default '0',",
          "NewsgroupID int(15) unsigned NOT NULL default '0',",
          "ArticleIndex int(15) unsigned NOT NULL default '0',",
          "MsgDate datetime default NULL,",
          "Bytes int(15) unsigned NOT NULL default '0',",
          "JobParams char(255) NOT NULL default '',",
          "Priority tinyint(1) unsigned NOT NULL default '0',",
          "Expires datetime NOT NULL default '0000-00-00 00:00:00',",
          "ThreadWorker smallint(2) unsigned NOT NULL default '0',",
          "Error tinyint(1) unsigned NOT NULL default '0',",
          "ErrCondition char(200) NULL,",
          "OnHold tinyint(1) unsigned NOT NULL default '0',",
          "HoldReason char(200) NULL,",
          "PRIMARY KEY (QueueID),",
          "KEY QueueOrder (Expires,Priority,ThreadWorker,Error,OnHold)) "}},
        {"Temporarily hold jobs to be queued.",
         {"CREATE TABLE queuedata (",
          "MessageID char(255) NOT NULL default '',",
          "Priority tinyint(1) unsigned NOT NULL default '0',",
          "Subject char(255) NOT NULL default '',",
          "OnHold tinyint(1) unsigned NOT NULL default '0',",
          "PRIMARY KEY (MessageID)) "}},
        {"Scheduled events.",
         {"CREATE TABLE schedule (",
          "EventID int(15) unsigned NOT NULL auto_increment,",
          "EventType char(50) NOT NULL default '',",
          "Sunday tinyint(1) unsigned NOT NULL default '0',",
          "Monday tinyint(1) unsigned NOT NULL default '0',",
          "Tuesday tinyint(1) unsigned NOT NULL default '0',",
          "Wednesday tinyint(1) unsigned NOT NULL default '0',",
          "Thursday tinyint(1) unsigned NOT NULL default '0',",
          "Friday tinyint(1) unsigned NOT NULL default '0',",
          "Saturday tinyint(1) unsigned NOT NULL default '0',",
          "StartTime int(2) unsigned NOT NULL default '0',",
          "WorkgroupID int(12) unsigned NOT NULL default '0',",
          "LastRun datetime NOT NULL default '0000-00-00 00:00:00',",
          "PRIMARY KEY (EventID)) "}},
        {"Stores news server connection information.",
         {"CREATE TABLE servers (",
          "ServerID int(3) unsigned NOT NULL auto_increment,",
          "ServerName varchar(25) NOT NULL default '0',",
          "ServerAddr varchar(50) NOT NULL default '0',",
          "Port varchar(5) NOT NULL default '119',",
          "RASRequired tinyint(1) unsigned NOT NULL default '0',",
          "RASName varchar(50) default NULL,",
          "LimitEnabled tinyint(1) unsigned NOT NULL default '0',",
          "DLLimit int(10) unsigned NOT NULL default '0',",
          "LimitCutoff smallint(1) unsigned NOT NULL default '0',",
          "ResetParam smallint(2) unsigned NOT NULL default '0',",
          "LastLimitReset datetime default NULL,",
          "Authenticate tinyint(1) unsigned NOT NULL default '0',",
          "UserID varchar(30) default NULL,",
          "Password varchar(30) default NULL,",
          "BytesPerLimit bigint(28) unsigned NOT NULL default '0',",
          "BytesTotal bigint(28) unsigned NOT NULL default '0',",
          "LastTotalReset datetime default NULL,",
          "LastGroupCheck datetime NOT NULL default '0000-00-00 00:00:00',",
          "PRIMARY KEY (ServerID),",
          "UNIQUE KEY ServerAddr (ServerAddr),",
          "UNIQUE KEY ServerName (ServerName)) "}},
        {"Program preferences.",
         {"CREATE TABLE settings (",
          "SettingName varchar(20) NOT NULL default '',",
          "SettingValue varchar(200) default NULL,",
          "PRIMARY KEY (SettingName)) "}},
        {"Stores list of attachments",
         {"CREATE TABLE wgattach (",
          "HeaderID char(255) NOT NULL default '0',",
          "FileName char(255) NOT NULL default '',",
          "KEY HeaderID (HeaderID)) "}},
        {"Stores bodies for each part",
         {"CREATE TABLE wgbodies (",
          "PartID varchar(255) NOT NULL default '',",
          "Article longblob,",
          "PRIMARY KEY (PartID)) "}},
        {"Store threaded headers",
         {"CREATE TABLE wgheaders (",
          "MessageRef varchar(255) NOT NULL default '',",
          "ArticleIndex int(15) unsigned NOT NULL default '0',",
          "ThreadSubject varchar(255) NOT NULL default '',",
          "IsRead tinyint(1) unsigned NOT NULL default '0',",
          "WorkgroupID int(12) unsigned NOT NULL default '0',",
          "NewsgroupID int(15) unsigned NOT NULL default '0',",
          "Sender varchar(255) default NULL,",
          "Subject varchar(255) NOT NULL default '',",
          "MsgDate datetime default NULL,",
          "Reference text,",
          "XRef varchar(255) default NULL,",
          "TotalLines int(15) unsigned NOT NULL default '0',",
          "TotalBytes int(15) unsigned NOT NULL default '0',",
          "TotalParts int(15) unsigned NOT NULL default '0',",
          "AvailParts int(15) unsigned NOT NULL default '0',",
          "Complete tinyint(1) unsigned NOT NULL default '0',",
          "IsAvailable tinyint(1) unsigned NOT NULL default '1',",
          "Retrieved tinyint(1) unsigned NOT NULL default '0',",
          "HasAttachment tinyint(1) unsigned NOT NULL default '0',",
          "FileType char(3) default NULL,",
          "IsSaved tinyint(1) unsigned NOT NULL default '0',",
          "IsQueued tinyint(1) unsigned NOT NULL default '0',",
          "IsDeleted tinyint(3) unsigned NOT NULL default '0',",
          "PRIMARY KEY (MessageRef),",
          "KEY MsgDate (MsgDate),",
          "KEY Article (ArticleIndex),",
          "KEY Search (Complete,IsDeleted,NewsgroupID,WorkgroupID,Retrieved),",
          "KEY Subject (Subject)) "}},
        {"Stores message headers and text extracted from BODIES",
         {"CREATE TABLE wgmessage (",
          "HeaderID varchar(255) NOT NULL default '0',",
          "HeaderText blob,",
          "MessageTxt blob,",
          "PRIMARY KEY (HeaderID)) "}},
        {"Stores message parts",
         {"CREATE TABLE wgparts (",
          "HeaderID char(255) NOT NULL default '',",
          "MessageID int(15) unsigned NOT NULL default '0',",
          "MessageRef char(255) NOT NULL default '',",
          "ByteCount int(15) unsigned NOT NULL default '0',",
          "LineCount int(15) unsigned NOT NULL default '0',",
          "Part int(15) unsigned NOT NULL default '0',",
          "GotPart tinyint(1) unsigned NOT NULL default '0',",
          "PRIMARY KEY (MessageRef),",
          "KEY HeaderID (HeaderID,Part,GotPart)) "}},
        {"Workgroup folder information.",
         {"CREATE TABLE workgroups (",
          "WorkGroupID int(12) unsigned NOT NULL auto_increment,",
          "Description varchar(100) NOT NULL default '',",
          "LastSortOrder smallint(2) unsigned NOT NULL default '0',",
          "LastMessageID varchar(255) NOT NULL default '',",
          "ShowIncomplete tinyint(3) unsigned NOT NULL default '0',",
          "PRIMARY KEY (WorkGroupID),",
          "UNIQUE KEY Description (Description)) "}},
        {"Workgroup content information.",
         {"CREATE TABLE workgrpdtl (",
          "WorkgroupID int(12) unsigned NOT NULL default '0',",
          "NewsGroupID int(15) unsigned NOT NULL default '0',",
          "MessageLow int(15) unsigned NOT NULL default '0',",
          "MessageHigh int(15) unsigned NOT NULL default '0',",
          "MessageCount int(15) unsigned NOT NULL default '0',",
          "Expiry decimal(8,2) NOT NULL default '0.00',",
          "LastUpdate datetime default '0000-00-00 00:00:00',",
          "LastHeader int(15) unsigned NOT NULL default '0',",
          "LastSortOrder smallint(2) unsigned NOT NULL default '0',",
          "LastMessageID varchar(255) NOT NULL default '',",
          "Deleted tinyint(3) unsigned NOT NULL default '0',",
          "KEY WorkgroupID (WorkgroupID)) "}},
    };
    // Built on the first call and kept until the program ends, so the reference stays valid for
    // callers. There are no foreign keys between the tables, so their order in the list is free as
    // far as the server is concerned.
    return tables;
}

}  // namespace

// Decides whether a name can stand in a statement without quotes: ASCII letters, digits and
// underscores, 1 to 64 of them. For example "my_db1" passes, while "my-db" is refused at the
// hyphen and an empty string is refused at once.
bool ValidCatalogName(const std::string& catalog) {
    // 64 is the server's limit for a database name. The size is in bytes, which equals characters
    // here because the loop below lets only ASCII through.
    if (catalog.empty() || catalog.size() > 64) return false;
    for (unsigned char c : catalog) {
        // The ranges are spelled out instead of calling isalnum, so the answer does not change
        // with the process locale. Bytes from 0x80 up, as in UTF-8 text with accents, fall outside
        // all three ranges and are refused.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The name is put in as it stands, without quotes or a check, so a caller has to pass it through
// ValidCatalogName first. With IF NOT EXISTS, a catalog that is already there makes the statement
// succeed and leaves that catalog as it is, including its own character set.
std::string MySqlCreateDatabaseStatement(const std::string& catalog) {
    // The character set becomes the default for tables created in the catalog, because the CREATE
    // TABLE texts name none. It also bears on the keys: latin1 takes one byte per character, so
    // the varchar(255) primary key of wgheaders needs 255 bytes. At four bytes per character the
    // same key would need 1020, above MyISAM's limit of 1000 bytes for a key.
    return "CREATE DATABASE IF NOT EXISTS " + catalog + " \r\nCHARACTER SET 'latin1' \r\nCOLLATE 'latin1_swedish_ci'";
}

// Turns the table list into statements ready to send, in list order, with the engine chosen by the
// flag. The 20 tables give 21 statements, as wgbodies is followed by an alter of its own. The
// caller has to run them inside the new catalog, since the table names carry no database prefix.
std::vector<std::string> MySqlCreateStatements(bool useInnoDB) {
    std::vector<std::string> out;
    for (const auto& t : Tables10()) {
        std::string sql;
        // Each line gets a line break, the last one too, so the options clause starts on its own
        // line. For killfile the end reads "KEY Killname (KillName)) ", a line break, then
        // "ENGINE=MyISAM COMMENT='Stores kill filters for undesired messages.'" when useInnoDB is
        // false.
        for (const char* line : t.lines) sql += std::string(line) + "\r\n";
        // The same helper serves the tables that upgrade steps create, so both kinds get the same
        // form of options and the same escaping of the comment.
        sql += MySqlTableOptions(useInnoDB, t.comment);
        // sql is moved from here and must not be read afterwards; the test below therefore goes
        // back to t.lines.
        out.push_back(std::move(sql));
        // The match is on the whole first line, with its case and spacing. If that line is edited
        // in the list without changing this text, the alter below is silently left out and the
        // table keeps the server's default size limits.
        if (std::string(t.lines.front()) == "CREATE TABLE wgbodies (") {
            // MyISAM takes the size of its row pointers from the product of these two options,
            // here 200000000000 * 50 = 10000000000000 bytes. The alter must come after its table
            // exists, and running it straight after the create means that the table is still empty
            // when it is rebuilt.
            out.emplace_back("alter table wgbodies max_rows = 200000000000 avg_row_length = 50");
        }
    }
    return out;
}

}  // namespace cvp
