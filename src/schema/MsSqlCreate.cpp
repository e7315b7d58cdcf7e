// The new SQL Server database at "44.0": tables, keys, indexes and the
// import procedures, as data.
#include <initializer_list>
#include <utility>

#include "schema/MsSqlSteps.h"

namespace cvp {

namespace {

// One column of a CREATE TABLE statement. The definition is everything after the name, so type,
// IDENTITY, nullability and default reach the server as written here.
struct Col {
    const char* name;
    const char* definition;
};

// "CREATE TABLE <t> (", one line per column, the last closed by ")".
std::string Table(const char* head, const char* table, std::initializer_list<Col> columns) {
    // Nothing is put between head and table, so head must end with its own blank.
    std::string s = std::string(head) + table + " (";
    std::size_t i = 0;
    for (const Col& c : columns) {
        s += "\r\n";
        s += c.name;
        s += ' ';
        s += c.definition;
        // The counter goes up before the comparison. With two columns the first sees 1 < 2 and
        // gets a comma, the second sees 2 < 2 and gets the closing bracket. An empty column list
        // would leave the bracket open, so a table needs at least one column.
        s += ++i < columns.size() ? "," : ")";
    }
    return s;
}

// SQL Server accepts a primary key only on NOT NULL columns, so a column named here must be
// declared that way in its Table call. Without further options the key also becomes the clustered
// index, by which the rows are stored.
std::string Primary(const char* table, const char* name, const char* columns) {
    return std::string("alter table ") + table + " add constraint " + name + " PRIMARY KEY (" + columns + ")";
}
// A second row with the same value makes the insert fail. SQL Server treats NULL as a value here
// too, so a nullable column can hold NULL in one row at most.
std::string Unique(const char* table, const char* name, const char* columns) {
    return std::string("alter table ") + table + " add constraint " + name + " UNIQUE (" + columns + ")";
}
// A plain index that lets values repeat. The arguments start with the table as in Primary and
// Unique, although the statement names the index first: "create index IX_commlog_ServerID on
// commlog(ServerID)".
std::string Index(const char* table, const char* name, const char* columns) {
    return std::string("create index ") + name + " on " + table + "(" + columns + ")";
}

// The separator is added only once some text is there, so empty strings at the front vanish
// without a line break, while an empty string further on leaves an empty line.
std::string Join(std::initializer_list<std::string> lines) {
    std::string out;
    for (const std::string& l : lines) {
        if (!out.empty()) out += "\r\n";
        out += l;
    }
    return out;
}

}  // namespace

std::string MsSqlCreateDatabaseStatement(const std::string& catalog) {
    return "CREATE DATABASE [" + catalog + "]";
}

std::string MsSqlDropDatabaseStatement(const std::string& catalog) {
    return "DROP DATABASE [" + catalog + "]";
}

// The database must exist before this runs. Under the full recovery model the log is kept until a
// log backup is taken, once a first full backup has been made, so the choice affects how the log
// grows.
std::string MsSqlRecoveryStatement(const std::string& catalog) {
    return "ALTER DATABASE [" + catalog + "] SET RECOVERY FULL";
}

// Each element is one statement, to be run on its own and in this order, because a key or index
// needs its table first. No table declares a foreign key: the server does not enforce, for
// example, that newsgroups.ServerID exists in servers, so deleting a parent row leaves the rows
// that refer to it.
std::vector<std::string> MsSqlCreateStatements() {
    const char* CT = "CREATE TABLE ";
    std::vector<std::string> v;
    // There is neither a key nor an index, so the same HeaderID and QueueID can be stored more
    // than once and a lookup reads the whole table.
    v.push_back(Table(CT, "attachqueue", {{"HeaderID", "Varchar(120)"}, {"QueueID", "Integer"}, {"SaveDir", "Varchar(200)"}}));

    // Char columns are padded with blanks to their full width: "OR" in FilterJoin is stored as "OR
    // " and "=" in FilterOp as "= ". SQL Server ignores the padding when it compares, but code
    // that reads the values back has to allow for it.
    v.push_back(Table(CT, "autofilterdtl", {{"FilterID", "Integer"}, {"Sequence", "Integer"}, {"FilterJoin", "Char(3)"},
                                            {"FilterField", "Varchar(20)"}, {"FilterOp", "Char(2)"},
                                            {"FilterValue", "Varchar(200)"}}));
    v.push_back(Index("autofilterdtl", "IX_autofilterdtl_FilterID", "FilterID"));
    v.push_back(Index("autofilterdtl", "IX_autofilterdtl_Sequence", "Sequence"));

    // IDENTITY (1,1) makes the server number the rows 1, 2, 3 and so on. An ordinary insert must
    // leave the column out, and the new number has to be read back before detail rows can use it.
    v.push_back(Table(CT, "autofilters", {{"FilterID", "Integer IDENTITY (1,1) NOT NULL"},
                                          {"FilterName", "Varchar(50) NOT NULL"}}));
    v.push_back(Primary("autofilters", "PK_autofilters", "FilterID"));
    // Names must differ by the rules of the column's collation. Under a case-insensitive one,
    // "Music" and "music" collide.
    v.push_back(Unique("autofilters", "IX_autofilters_Filtername", "FilterName"));

    // EventText takes 255 bytes. With ANSI warnings on, SQL Server refuses a longer value instead
    // of cutting it, so the writer has to shorten the text first.
    v.push_back(Table(CT, "commlog", {{"ServerID", "Integer"}, {"EventDate", "DateTime"}, {"EventText", "Varchar(255)"}}));
    v.push_back(Index("commlog", "IX_commlog_ServerID", "ServerID"));
    v.push_back(Index("commlog", "IX_commlog_EventDate", "EventDate"));

    // LimitCutoff is a key without IDENTITY, so whoever inserts a row chooses the number, and a
    // number already in use fails. The lower-case verb means the same to SQL Server.
    v.push_back(Table("create table ", "cutoffs", {{"LimitCutoff", "SmallInt NOT NULL"},
                                                   {"CutoffAlias", "Varchar(10) NOT NULL"}}));
    v.push_back(Primary("cutoffs", "PK_cutoffs", "LimitCutoff"));

    v.push_back(Table(CT, "filters", {{"FilterID", "Integer IDENTITY (1,1) NOT NULL"},
                                      {"FilterName", "Varchar(50) NOT NULL"}, {"HideGroups", "TINYINT"}}));
    v.push_back(Primary("filters", "PK_filters", "FilterID"));
    v.push_back(Unique("filters", "IX_filters_FilterName", "FilterName"));

    // The columns match autofilterdtl, but here the four filter columns are NOT NULL. A condition
    // without a value must store an empty string in FilterValue, where autofilterdtl would also
    // take NULL.
    v.push_back(Table(CT, "filtersettings", {{"FilterID", "Integer"}, {"Sequence", "Integer"},
                                             {"FilterJoin", "Char(3) NOT NULL"}, {"FilterField", "Varchar(20) NOT NULL"},
                                             {"FilterOp", "Char(2) NOT NULL"}, {"FilterValue", "Varchar(200) NOT NULL"}}));
    v.push_back(Index("filtersettings", "IX_filtersettings_FilterID", "FilterID"));
    v.push_back(Index("filtersettings", "IX_filtersettings_Sequence", "Sequence"));

    // An insert that leaves out WorkgroupID or NewsgroupID stores 0. Both identities start at 1,
    // so 0 normally matches no row in workgroups or newsgroups.
    v.push_back(Table(CT, "killfilter", {{"FilterID", "Integer IDENTITY (1,1) NOT NULL"},
                                         {"WorkgroupID", "Integer NOT NULL Default 0"},
                                         {"NewsgroupID", "Integer NOT NULL Default 0"},
                                         {"Author", "Varchar(250) NOT NULL"}, {"Subject", "Varchar(250) NOT NULL"}}));
    v.push_back(Primary("killfilter", "PK_killfilter", "FilterID"));

    v.push_back(Table(CT, "layoutdtl", {{"LayoutID", "Integer"}, {"ObjectName", "Char(20)"}, {"Size", "Integer"},
                                        {"Minimized", "TinyInt"}, {"Visible", "TinyInt"}}));
    v.push_back(Index("layoutdtl", "IX_layoutdtl_LayoutID", "LayoutID"));

    v.push_back(Table(CT, "layouts", {{"LayoutID", "Integer IDENTITY (1,1) NOT NULL"},
                                      {"LayoutName", "Varchar(50) NOT NULL"}}));
    v.push_back(Primary("layouts", "PK_layouts", "LayoutID"));
    // The index name has "layout" without the "s" of the table. A later statement that drops or
    // changes the constraint must use this exact name.
    v.push_back(Unique("layouts", "IX_layout_LayoutName", "LayoutName"));

    v.push_back(Table(CT, "logfile", {{"EventDate", "DateTime"}, {"ThreadID", "Char(10)"}, {"EventText", "Varchar(255)"}}));
    v.push_back(Index("logfile", "IX_logfile_EDate", "EventDate"));

    // Neither index is unique, so the same newsgroup and article number can be recorded twice. A
    // writer that wants one row per article has to check for itself.
    v.push_back(Table(CT, "missingheaders", {{"NewsgroupID", "Integer NOT NULL DEFAULT 0"},
                                             {"ArticleIndex", "Integer NOT NULL DEFAULT 0"}, {"AddDate", "DateTime"}}));
    v.push_back(Index("missingheaders", "IX_missingheaders_NewsgroupID", "NewsgroupID"));
    v.push_back(Index("missingheaders", "IX_missingheaders_Article", "ArticleIndex"));

    // MsgCount and ProfileID have no default and become NULL when left out, while IsNew becomes 0.
    // The table has no Available column at this version, and the ImportGroupList text names that
    // column only from version 97 on.
    v.push_back(Table(CT, "newsgroups", {{"ServerID", "Integer NOT NULL DEFAULT 0"},
                                         {"NewsgroupID", "Integer IDENTITY (1,1) NOT NULL"},
                                         {"GroupName", "Varchar(100) NOT NULL"}, {"IsNew", "TinyInt NOT NULL DEFAULT 0"},
                                         {"MsgCount", "Integer"}, {"ProfileID", "Integer"}}));
    v.push_back(Primary("newsgroups", "PK_newsgroups", "NewsgroupID"));
    // The index is not unique, so one group name can appear once for each server that carries it,
    // with ServerID telling the rows apart.
    v.push_back(Index("newsgroups", "IX_newsgroups_GroupName", "GroupName"));
    v.push_back(Index("newsgroups", "IX_newsgroups_ServerID", "ServerID"));

    // IDENTITY is a reserved word in SQL Server, so a column of that name needs the brackets here
    // and in every later statement that names it. The profiles table has the same column.
    v.push_back(Table(CT, "outbox", {{"MsgID", "Integer IDENTITY (1,1) NOT NULL"}, {"Sender", "Varchar(100)"},
                                     {"[Identity]", "Varchar(50)"}, {"Organization", "Varchar(50)"},
                                     {"ReplyTo", "Varchar(100)"}, {"ServerID", "Integer"}, {"Newsgroups", "TEXT"},
                                     {"DateSent", "DateTime"}, {"Subject", "Varchar(255)"}, {"ReferList", "TEXT"},
                                     {"Body", "TEXT"}, {"NoArchive", "TinyInt"}}));
    v.push_back(Primary("outbox", "PK_outbox", "MsgID"));

    v.push_back(Table(CT, "profiles", {{"ProfileID", "Integer IDENTITY (1,1) NOT NULL"}, {"ProfileName", "VARCHAR(50)"},
                                       {"[Identity]", "VARCHAR(50)"}, {"NetAddress", "VARCHAR(100)"},
                                       {"Organization", "VARCHAR(50)"}, {"ReplyTo", "VARCHAR(100)"},
                                       {"UsedLast", "TinyInt NOT NULL DEFAULT 0"}, {"Signature", "TEXT"}}));
    v.push_back(Primary("profiles", "PK_profiles", "ProfileID"));
    // Profile names are indexed but may repeat, unlike the names of filters and layouts. ProfileID
    // is the reliable way to refer to a profile.
    v.push_back(Index("profiles", "IX_profiles_Name", "ProfileName"));

    v.push_back(Table(CT, "purgedata", {{"JobType", "Varchar(20) NOT NULL"}, {"JobParams", "Varchar(120) NOT NULL"},
                                        {"PurgeOK", "TINYINT NOT NULL DEFAULT 0"}}));
    // The key is JobParams alone. Two rows with the same JobParams collide even when their JobType
    // differs.
    v.push_back(Primary("purgedata", "PK_purgedata", "JobParams"));
    v.push_back(Index("purgedata", "IX_purgedata_PurgeOK", "PurgeOK"));

    // ServerID has a default but still allows NULL: leaving it out stores 0, while an explicit
    // NULL stays NULL, so a query for 0 misses such rows. TINYINT runs from 0 to 255, which means
    // that raising Retries past 255 fails instead of wrapping round.
    v.push_back(Table(CT, "queue", {{"QueueID", "Integer IDENTITY (1,1) NOT NULL"},
                                    {"JobType", "Varchar(20) NOT NULL"},
                                    {"Description", "Varchar(255) NOT NULL"},
                                    {"ServerID", "Integer DEFAULT 0"},
                                    {"WorkgroupID", "Integer NOT NULL DEFAULT 0"},
                                    {"NewsgroupID", "Integer NOT NULL DEFAULT 0"},
                                    {"ArticleIndex", "Integer NOT NULL DEFAULT 0"},
                                    {"MsgDate", "DATETIME"},
                                    {"Bytes", "Integer NOT NULL DEFAULT 0"},
                                    {"JobParams", "Varchar(120) NOT NULL"},
                                    {"Priority", "TINYINT NOT NULL DEFAULT 0"},
                                    {"Expires", "DATETIME"},
                                    {"Error", "TINYINT NOT NULL DEFAULT 0"},
                                    {"ErrCondition", "Varchar(120) NULL"},
                                    {"OnHold", "TINYINT NOT NULL DEFAULT 0"},
                                    {"HoldReason", "Varchar(120) NULL"},
                                    {"NextServerID", "Integer NOT NULL DEFAULT 0"},
                                    {"RetryServerID", "Integer NOT NULL DEFAULT 0"},
                                    {"HeaderID", "Varchar(120)"},
                                    {"SaveDir", "Varchar(200) NULL"},
                                    {"Retries", "TINYINT NOT NULL DEFAULT 0"},
                                    {"InProcess", "TINYINT NOT NULL DEFAULT 0"},
                                    {"ServerList", "Varchar(50) NULL"},
                                    {"ServerPriority", "Integer NOT NULL DEFAULT 0"}}));
    v.push_back(Primary("queue", "PK_Queue", "QueueID"));
    v.push_back(Index("queue", "IX_Queue_Expires", "Expires"));
    v.push_back(Index("queue", "IX_Queue_Priority", "Priority"));
    v.push_back(Index("queue", "IX_Queue_Error", "Error"));
    v.push_back(Index("queue", "IX_Queue_Onhold", "OnHold"));

    // Priority starts at 5 here but at 0 in queue. Code that moves rows between the two should
    // name the column instead of relying on the default.
    v.push_back(Table(CT, "queuedata", {{"MessageID", "Varchar(120) NOT NULL"}, {"Priority", "TINYINT NOT NULL DEFAULT 5"},
                                        {"Subject", "Varchar(255) NOT NULL"}, {"OnHold", "TINYINT NOT NULL DEFAULT 0"},
                                        {"SaveDir", "Varchar(200)"}, {"SourceOnly", "TINYINT NOT NULL DEFAULT 0"}}));
    v.push_back(Primary("queuedata", "PK_queuedata", "MessageID"));

    // Each weekday has its own flag, so one row can cover several days. The times are SmallInt,
    // which ends at 32767: minutes of a day (up to 1439) fit, seconds (up to 86399) would not.
    // LastRun, NextRun, FilterID and RecInterval are NULL until something sets them.
    v.push_back(Table(CT, "schedule", {{"EventID", "Integer IDENTITY (1,1) NOT NULL"},
                                       {"EventType", "Varchar(50) NOT NULL"},
                                       {"Sunday", "TINYINT NOT NULL DEFAULT 0"},
                                       {"Monday", "TINYINT NOT NULL DEFAULT 0"},
                                       {"Tuesday", "TINYINT NOT NULL DEFAULT 0"},
                                       {"Wednesday", "TINYINT NOT NULL DEFAULT 0"},
                                       {"Thursday", "TINYINT NOT NULL DEFAULT 0"},
                                       {"Friday", "TINYINT NOT NULL DEFAULT 0"},
                                       {"Saturday", "TINYINT NOT NULL DEFAULT 0"},
                                       {"StartTime", "SmallInt NOT NULL DEFAULT 0"},
                                       {"WorkgroupID", "Integer NOT NULL DEFAULT 0"},
                                       {"LastRun", "DATETIME"},
                                       {"FilterID", "Integer"},
                                       {"NextRun", "DATETIME"},
                                       {"Disabled", "TINYINT NOT NULL DEFAULT 0"},
                                       {"Repeat", "TINYINT NOT NULL DEFAULT 0"},
                                       {"StopTime", "SmallInt NOT NULL DEFAULT 0"},
                                       {"RecInterval", "Integer"}}));
    v.push_back(Primary("schedule", "PK_Schedule", "EventID"));

    // The two byte counters are BIGINT because an Integer ends at 2,147,483,647, about 2 GB. Port
    // is text and required, with room for the five digits of 65535.
    v.push_back(Table(CT, "servers", {{"ServerID", "Integer IDENTITY (1,1) NOT NULL"},
                                      {"ServerName", "VARCHAR(25)"},
                                      {"ServerAddr", "VARCHAR(50)"},
                                      {"Port", "VARCHAR(5) NOT NULL"},
                                      {"RASRequired", "TINYINT NOT NULL DEFAULT 0"},
                                      {"RASName", "VARCHAR(50)"},
                                      {"LimitEnabled", "TINYINT NOT NULL DEFAULT 0"},
                                      {"DLLimit", "Integer NOT NULL DEFAULT 0"},
                                      {"LimitCutoff", "SmallInt NOT NULL DEFAULT 0"},
                                      {"ResetParam", "SmallInt NOT NULL DEFAULT 0"},
                                      {"LastLimitReset", "DATETIME"},
                                      {"Authenticate", "TINYINT NOT NULL DEFAULT 0"},
                                      {"UserID", "VARCHAR(50)"},
                                      {"Password", "VARCHAR(50)"},
                                      {"BytesPerLimit", "BIGINT NOT NULL DEFAULT 0"},
                                      {"BytesTotal", "BIGINT NOT NULL DEFAULT 0"},
                                      {"LastTotalReset", "DATETIME"},
                                      {"LastGroupCheck", "DATETIME"},
                                      {"Priority", "Integer NOT NULL DEFAULT 0"},
                                      {"MaxConnections", "Integer NOT NULL DEFAULT 2"},
                                      {"UseMsgID", "TINYINT NOT NULL DEFAULT 0"},
                                      {"ExcludeHeaders", "TINYINT NOT NULL DEFAULT 0"},
                                      {"Disabled", "TINYINT NOT NULL DEFAULT 0"},
                                      {"HeaderLimit", "SmallInt NOT NULL DEFAULT 0"},
                                      {"SmallMsgs", "SmallInt NOT NULL DEFAULT 0"}}));
    v.push_back(Primary("servers", "PK_Servers", "ServerID"));
    // The address alone must be unique, whatever the port, so one host cannot be entered twice
    // with different ports. ServerAddr is nullable, and the constraint allows only one row without
    // an address.
    v.push_back(Unique("servers", "IX_Servers_Addr", "ServerAddr"));
    v.push_back(Index("servers", "IX_Servers_Name", "ServerName"));

    // One row per setting, with the name as key and limited to 20 characters.
    // MsSqlWriteVersionStatement updates the row named DBVersion, but none of the statements here
    // inserts it.
    v.push_back(Table(CT, "settings", {{"SettingName", "Varchar(20) NOT NULL"}, {"SettingValue", "Varchar(200)"}}));
    v.push_back(Primary("settings", "PK_Settings", "SettingName"));

    v.push_back(Table(CT, "trackmsgs", {{"MessageID", "Varchar(120) NOT NULL"}, {"DeleteDate", "DATETIME"},
                                        {"OfInterest", "TINYINT NOT NULL DEFAULT 0"}}));
    v.push_back(Primary("trackmsgs", "PK_TrackMsgs", "MessageID"));
    v.push_back(Index("trackmsgs", "IX_TrackMsgs_DelDate", "DeleteDate"));

    // HeaderID has a plain index and there is no key, so one message can have many attachment
    // rows. Changing or deleting a single one needs FileName or another column in the condition as
    // well.
    v.push_back(Table(CT, "wgattach", {{"HeaderID", "VARCHAR(120) NOT NULL"}, {"FileName", "VARCHAR(255) NOT NULL"},
                                       {"SaveDate", "DATETIME"}, {"SavePath", "VARCHAR(255)"},
                                       {"Extension", "VARCHAR(20)"}}));
    v.push_back(Index("wgattach", "IX_wgattach_HeaderID", "HeaderID"));

    // The four ID columns after RecordID allow NULL and have no default, while the flags start at
    // 0. A query on a missing link must therefore test for NULL and not for 0.
    v.push_back(Table(CT, "wgautomate", {{"RecordID", "Integer IDENTITY (1,1) NOT NULL"},
                                         {"WorkgroupID", "Integer"},
                                         {"NewsgroupID", "Integer"},
                                         {"FilterID", "Integer"},
                                         {"FolderID", "Integer"},
                                         {"AutoQueue", "TinyInt NOT NULL Default 0"},
                                         {"Priority", "TinyInt NOT NULL Default 0"},
                                         {"Trash", "TinyInt NOT NULL Default 0"},
                                         {"MarkInteresting", "TinyInt NOT NULL Default 0"},
                                         {"Disabled", "TinyInt NOT NULL Default 0"},
                                         {"QueueAsHold", "TinyInt NOT NULL Default 0"}}));
    v.push_back(Primary("wgautomate", "PK_wgautomate", "RecordID"));
    v.push_back(Index("wgautomate", "IX_wgautomate_WGID", "WorkgroupID"));

    // PartID is the key and HeaderID only indexed, so one header can own several bodies. TEXT
    // columns cannot be compared with "=", grouped or used as an index key, so rows are found
    // through the two IDs.
    v.push_back(Table(CT, "wgbodies", {{"PartID", "VARCHAR(120) NOT NULL"}, {"Article", "TEXT"},
                                       {"HeaderID", "VARCHAR(120) NOT NULL"}}));
    v.push_back(Primary("wgbodies", "PK_wgbodies", "PartID"));
    v.push_back(Index("wgbodies", "IX_wgbodies_HeaderID", "HeaderID"));

    // MessageRef, ThreadSubject, Sender and Subject are required and have no default, so every
    // insert must supply them. Among the flags, IsAvailable and IsNew start at 1 and the others at
    // 0. FolderID, Keep and LastAScan are not in the column list of ImportHeaders; rows from that
    // procedure get 0, 0 and NULL there.
    v.push_back(Table(CT, "wgheaders", {{"MessageRef", "VARCHAR(120) NOT NULL"},
                                        {"ArticleIndex", "Integer NOT NULL DEFAULT 0"},
                                        {"ThreadSubject", "VARCHAR(255) NOT NULL"},
                                        {"IsRead", "TINYINT NOT NULL DEFAULT 0"},
                                        {"WorkgroupID", "Integer NOT NULL DEFAULT 0"},
                                        {"NewsgroupID", "Integer NOT NULL DEFAULT 0"},
                                        {"Sender", "VARCHAR(140) NOT NULL"},
                                        {"Subject", "VARCHAR(255) NOT NULL"},
                                        {"MsgDate", "DATETIME"},
                                        {"Reference", "TEXT"},
                                        {"TotalLines", "Integer NOT NULL DEFAULT 0"},
                                        {"TotalBytes", "Integer NOT NULL DEFAULT 0"},
                                        {"TotalParts", "Integer NOT NULL DEFAULT 0"},
                                        {"AvailParts", "Integer NOT NULL DEFAULT 0"},
                                        {"Complete", "TINYINT NOT NULL DEFAULT 0"},
                                        {"IsAvailable", "TINYINT NOT NULL DEFAULT 1"},
                                        {"Retrieved", "TINYINT NOT NULL DEFAULT 0"},
                                        {"HasAttachment", "TINYINT NOT NULL DEFAULT 0"},
                                        {"FileType", "CHAR(3)"},
                                        {"IsSaved", "TINYINT NOT NULL DEFAULT 0"},
                                        {"IsQueued", "TINYINT NOT NULL DEFAULT 0"},
                                        {"IsDeleted", "TINYINT NOT NULL DEFAULT 0"},
                                        {"IsNew", "TINYINT NOT NULL DEFAULT 1"},
                                        {"FolderID", "Integer NOT NULL DEFAULT 0"},
                                        {"Keep", "TinyInt NOT NULL DEFAULT 0"},
                                        {"LastAScan", "DATETIME"}}));
    // Because MessageRef is the key, one repeated value would make a whole INSERT ... SELECT fail.
    // ImportHeaders therefore removes known rows before it inserts, and from version 45 also
    // repeats within the file.
    v.push_back(Primary("wgheaders", "PK_WGHeaders", "MessageRef"));
    v.push_back(Index("wgheaders", "IX_WGHeaders_MsgDate", "MsgDate"));
    v.push_back(Index("wgheaders", "IX_WGHeaders_ArticleIndex", "ArticleIndex"));
    v.push_back(Index("wgheaders", "IX_WGHeaders_Subject", "Subject"));
    v.push_back(Index("wgheaders", "IX_WGHeaders_WG", "WorkgroupID"));
    v.push_back(Index("wgheaders", "IX_WGHeaders_NG", "NewsgroupID"));
    v.push_back(Index("wgheaders", "IX_WGHeaders_IsDel", "IsDeleted"));
    v.push_back(Index("wgheaders", "IX_WGHeaders_FolderID", "FolderID"));

    // HeaderID is the key here, so a header has at most one row, in contrast to wgbodies with one
    // row per part.
    v.push_back(Table(CT, "wgmessage", {{"HeaderID", "VARCHAR(120) NOT NULL"}, {"HeaderText", "TEXT"},
                                        {"MessageTxt", "TEXT"}}));
    v.push_back(Primary("wgmessage", "PK_WGMessage", "HeaderID"));

    // MessageID is a number in this table, whereas queuedata and trackmsgs keep text of up to 120
    // characters under the same name. GotPart is not filled by ImportParts, so imported parts
    // start at 0.
    v.push_back(Table(CT, "wgparts00", {{"HeaderID", "VARCHAR(255) NOT NULL"},
                                        {"MessageID", "INTEGER NOT NULL DEFAULT 0"},
                                        {"MessageRef", "VARCHAR(255) NOT NULL"},
                                        {"ByteCount", "INTEGER NOT NULL DEFAULT 0"},
                                        {"LineCount", "INTEGER NOT NULL DEFAULT 0"},
                                        {"Part", "INTEGER NOT NULL DEFAULT 0"},
                                        {"GotPart", "TINYINT NOT NULL DEFAULT 0"},
                                        {"NewsgroupID", "INTEGER NOT NULL DEFAULT 0"}}));
    v.push_back(Primary("wgparts00", "PK_WGParts00", "MessageRef"));
    v.push_back(Index("wgparts00", "IX_WGParts00_HeaderID", "HeaderID"));
    v.push_back(Index("wgparts00", "IX_WGParts00_Part", "Part"));
    v.push_back(Index("wgparts00", "IX_WGParts00_GotPart", "GotPart"));

    // LastMessageID is NOT NULL without a default, so a new workgroup must store at least an empty
    // string there. In workgrpdtl the column of that name allows NULL.
    v.push_back(Table(CT, "workgroups", {{"WorkGroupID", "INTEGER IDENTITY (1,1) NOT NULL"},
                                         {"Description", "VARCHAR(100) NOT NULL"},
                                         {"LastSortOrder", "SMALLINT NOT NULL DEFAULT 0"},
                                         {"LastMessageID", "VARCHAR(255) NOT NULL"},
                                         {"LastFilter", "INTEGER NOT NULL DEFAULT 0"},
                                         {"SubjCol", "INTEGER NOT NULL DEFAULT 0"},
                                         {"PartsCol", "INTEGER NOT NULL DEFAULT 0"},
                                         {"LinesCol", "INTEGER NOT NULL DEFAULT 0"},
                                         {"SizeCol", "INTEGER NOT NULL DEFAULT 0"},
                                         {"DateCol", "INTEGER NOT NULL DEFAULT 0"},
                                         {"FromCol", "INTEGER NOT NULL DEFAULT 0"},
                                         {"MsgIDCol", "INTEGER NOT NULL DEFAULT 0"},
                                         {"IsFolder", "TINYINT NOT NULL DEFAULT 0"},
                                         {"SaveFolder", "VARCHAR(255)"},
                                         {"IsDefault", "TINYINT NOT NULL DEFAULT 0"},
                                         {"SkipSaveDialog", "TINYINT NOT NULL DEFAULT 0"},
                                         {"MoveTo", "INTEGER NOT NULL DEFAULT 0"},
                                         {"PaneSetting", "TINYINT NOT NULL DEFAULT 0"},
                                         {"AutoZoom", "TINYINT NOT NULL DEFAULT 0"}}));
    // The column is declared as WorkGroupID and named WorkgroupID here, which matches under a
    // case-insensitive collation. The same holds for NewsGroupID and the second index of
    // workgrpdtl.
    v.push_back(Primary("workgroups", "PK_Workgroups", "WorkgroupID"));
    v.push_back(Unique("workgroups", "IX_Workgroups_Desc", "Description"));

    // No key covers WorkgroupID and NewsGroupID, so the server does not stop a newsgroup from
    // being linked to the same workgroup twice. Expiry keeps two decimals and ends at 999999.99.
    v.push_back(Table(CT, "workgrpdtl", {{"WorkgroupID", "INTEGER NOT NULL DEFAULT 0"},
                                         {"NewsGroupID", "INTEGER NOT NULL DEFAULT 0"},
                                         {"MessageLow", "INTEGER NOT NULL DEFAULT 0"},
                                         {"MessageHigh", "INTEGER NOT NULL DEFAULT 0"},
                                         {"MessageCount", "INTEGER NOT NULL DEFAULT 0"},
                                         {"Expiry", "DECIMAL(8, 2) NOT NULL DEFAULT 0.00"},
                                         {"LastUpdate", "DATETIME"},
                                         {"LastHeader", "INTEGER NOT NULL DEFAULT 0"},
                                         {"LastSortOrder", "SMALLINT DEFAULT 0"},
                                         {"LastMessageID", "VARCHAR(255)"},
                                         {"Deleted", "TINYINT NOT NULL DEFAULT 0"},
                                         {"LastFilter", "INTEGER NOT NULL DEFAULT 0"},
                                         {"SubjCol", "INTEGER NOT NULL DEFAULT 0"},
                                         {"PartsCol", "INTEGER NOT NULL DEFAULT 0"},
                                         {"LinesCol", "INTEGER NOT NULL DEFAULT 0"},
                                         {"SizeCol", "INTEGER NOT NULL DEFAULT 0"},
                                         {"DateCol", "INTEGER NOT NULL DEFAULT 0"},
                                         {"FromCol", "INTEGER NOT NULL DEFAULT 0"},
                                         {"MsgIDCol", "INTEGER NOT NULL DEFAULT 0"}}));
    v.push_back(Index("workgrpdtl", "IX_WorkGrpDtl_WGID", "WorkgroupID"));
    v.push_back(Index("workgrpdtl", "IX_WorkGrpDtl_NGID", "NewsgroupID"));

    // SQL Server wants CREATE PROCEDURE as the first statement of its batch, so each text is an
    // element of its own. Version 44 matches the tables above: these texts have no duplicate loop,
    // no code page option and no columns that came later.
    for (MsSqlProcedure p : {MsSqlProcedure::ImportGroupList, MsSqlProcedure::ImportHeaders, MsSqlProcedure::ImportParts})
        v.push_back(MsSqlProcedureText(p, 44, true));
    return v;
}

// ---------------------------------------------------------------------------
// The import procedures. The program never calls them (imports use bound
// inserts on every engine), but they are part of the schema. The file name
// and the parts table reach dynamic statements quoted: the file as a
// literal with its quotes doubled, the table as a bracketed name. The
// duplicate loop removes one row per pass, so one row of each MessageRef
// stays even when its rows share one article number.

std::string MsSqlProcedureText(MsSqlProcedure procedure, int version, bool create) {
    // CREATE fails when the procedure already exists and ALTER when it does not, so the caller
    // must choose by the state of the database.
    const std::string verb = create ? "CREATE PROCEDURE " : "ALTER PROCEDURE ";
    const bool raw = version >= 68;
    // This ends the literal that file begins. Before version 68 it adds only the closing quote of
    // the path; from 68 on it also adds with (Codepage='RAW'), which makes BULK INSERT load the
    // bytes without converting between code pages.
    const std::string codepage = raw ? "+''' with (Codepage=''RAW'')'" : "+''''";
    // The first two quotes put one quote into the dynamic statement and the third closes the T-SQL
    // literal; REPLACE then doubles the quotes in the path. A file C:\in\it's.txt gives from
    // 'C:\in\it''s.txt'. Even 255 quotes doubled to 510 fit the NVarchar(2000) variable.
    const std::string file = "'''+REPLACE(@pFile,'''','''''')";
    const bool loop = version >= 45;
    // From version 98 article numbers are loaded as text of up to 20 characters, so the temporary
    // tables also take numbers above the Integer limit of 2,147,483,647. The target column
    // converts them on insert and must be wide enough.
    const bool text98 = version >= 98;
    std::vector<std::string> l;

    // Declares the variables that the rest of the body uses. @MessageRef and @ArticleIndex serve
    // only the duplicate loop, so below version 45 they are left out with it. The type of
    // @ArticleIndex must follow the key column of the temporary table.
    auto declares = [&](bool articleAsText) {
        if (text98) {
            l.push_back("declare @vSQLText NVarchar(2000)");
            l.push_back("declare @MessageRef Varchar(120)");
            l.push_back(articleAsText ? "declare @ArticleIndex Varchar(20)" : "declare @ArticleIndex Integer");
        } else {
            l.push_back("declare @vSQLText NVarchar(2000) ");
            if (loop) {
                l.push_back("declare @MessageRef Varchar(120) ");
                l.push_back("declare @ArticleIndex Integer ");
            }
        }
    };
    // Adds the loop that leaves one row per MessageRef in temp. Take three rows of one MessageRef
    // with keys 5, 7 and 7: the first pass picks 7 and deletes one such row, the second deletes
    // the other, and then the count is 1 and the row with 5 stays. The key is ArticleIndex for
    // headers and MessageID for parts.
    auto dupLoop = [&](const std::string& temp, const std::string& key, bool nullFirst, bool trailingBlank) {
        // A declared T-SQL variable already starts as NULL, so this line only states it and does
        // not change the result.
        if (nullFirst) l.push_back("set @MessageRef=NULL");
        l.push_back("select TOP 1 @MessageRef=MessageRef from " + temp + " ");
        l.push_back(std::string("Group By MessageRef having (COUNT(MessageRef) > 1)") + (trailingBlank ? " " : ""));
        l.push_back("");
        // NULL stands for no more duplicates and is turned into 'QUIT' for the test, because
        // comparing NULL with <> would not give true or false.
        l.push_back("while IsNull(@MessageRef,'QUIT') <> 'QUIT' ");
        // Trailing blanks mean nothing to SQL, but SQL Server keeps a procedure's text as sent, so
        // they would show when stored definitions are compared.
        l.push_back(version >= 75 && temp == "#TempHeaderImport" ? "begin " : "begin");
        // The assignment runs for each matching row, so the last one in the order, the highest
        // key, stays in the variable. From version 98 the keys are text and sort as text: "9"
        // comes after "10".
        l.push_back("select @ArticleIndex = " + key + " from " + temp + " ");
        l.push_back("where MessageRef = @MessageRef order by " + key);
        l.push_back("");
        // TOP (1) matters when several rows share the MessageRef and the key. Without it they
        // would all go at once and the message would be lost from the import.
        l.push_back("delete TOP (1) from " + temp + " where MessageRef=@MessageRef and " + key + "=@ArticleIndex" +
                    (temp == "#TempHeaderImport" ? " " : ""));
        // A SELECT that finds no row leaves the variable at its old value. Without this reset the
        // loop would never end after the last duplicate is gone.
        l.push_back("set @MessageRef=NULL");
        l.push_back("");
        l.push_back("select TOP 1 @MessageRef=MessageRef from " + temp + " ");
        l.push_back("Group By MessageRef having (COUNT(MessageRef) > 1)");
        l.push_back("end");
        l.push_back("");
    };

    switch (procedure) {
        // Loads the file into a temporary table, drops the groups the server already has and
        // inserts the rest. @pServerID is used only to find the known names; the ServerID that is
        // stored comes from the file, so the two must agree.
        case MsSqlProcedure::ImportGroupList: {
            l.push_back(verb + "sp_ImportGroupList ");
            l.push_back("@pServerID Integer, @pFile Varchar(255)");
            l.push_back("AS ");
            l.push_back("declare @vSQLText NVarchar(2000) ");
            const bool available = version >= 97;
            // The table is created outside the dynamic statement. One created inside EXEC would be
            // gone when EXEC returns, while this one is visible there and lasts until the
            // procedure ends.
            l.push_back("create table #TempGroupImport (");
            l.push_back("ServerID Integer,");
            l.push_back("GroupName Varchar(100),");
            l.push_back("IsNew TinyInt,");
            // The closing bracket moves to the Available line when that column is present, so
            // exactly one of the two lines ends the list.
            l.push_back(available ? "MsgCount Integer," : "MsgCount Integer)");
            if (available) l.push_back("Available TinyInt)");
            l.push_back("");
            // No format is given, so BULK INSERT expects tabs between fields and fills the columns
            // by position. The file must have as many fields, in the same order, as the temporary
            // table of its version.
            l.push_back("set @vSQLText = 'BULK INSERT #TempGroupImport from " + file + codepage);
            l.push_back("EXEC (@vSQLText)");
            l.push_back("");
            l.push_back("delete from #TempGroupImport ");
            l.push_back("where GroupName in (select Groupname from newsgroups ");
            l.push_back("where ServerID=@pServerID)");
            l.push_back("");
            if (available) {
                // Source and target lists must change together. The column may be named only when
                // newsgroups has it, so the schema change that adds Available has to be applied
                // before this text is used.
                l.push_back("insert newsgroups (ServerID, GroupName, IsNew, MsgCount, Available) ");
                l.push_back("select ServerID, GroupName, IsNew, MsgCount, Available");
            } else {
                l.push_back("insert newsgroups (ServerID, GroupName, IsNew, MsgCount) ");
                l.push_back("select ServerID, GroupName, IsNew, MsgCount");
            }
            l.push_back("from #TempGroupImport");
            break;
        }
        case MsSqlProcedure::ImportHeaders: {
            l.push_back(verb + "sp_ImportHeaders ");
            l.push_back("@pFile Varchar(255) ");
            l.push_back("AS ");
            declares(true);
            // The columns in file order, 23 of them before version 65. TotalBytes is text from
            // version 60 on and is converted by the insert into wgheaders, so a value that is not
            // a number fails there and not during the load.
            std::vector<std::string> cols = {
                "MessageRef Varchar(120)", text98 ? "ArticleIndex Varchar(20)" : "ArticleIndex Integer",
                "ThreadSubject Varchar(255)", "IsRead TinyInt", "WorkgroupID Integer", "NewsgroupID Integer",
                "Sender Varchar(140)", "Subject Varchar(255)", "MsgDate DateTime", "Reference Text",
                "TotalLines Integer", version >= 60 ? "TotalBytes Varchar(20)" : "TotalBytes Integer",
                "TotalParts Integer", "AvailParts Integer", "Complete TinyInt", "IsAvailable TinyInt",
                "Retrieved TinyInt", "HasAttachment TinyInt", "FileType Char(3)", "IsSaved TinyInt",
                "IsQueued TinyInt", "IsDeleted TinyInt", "IsNew TinyInt"};
            // New columns go at the end, which gives 24 fields from version 65 and 25 from version
            // 75. A file written for one version does not fit the procedure of another across
            // these steps.
            if (version >= 65) cols.push_back("ScoreValue Int");
            if (version >= 75) cols.push_back("IsCorrupt Int");
            l.push_back("create table #TempHeaderImport (");
            // The list is closed only after the optional columns are added, so the bracket follows
            // IsNew, ScoreValue or IsCorrupt, whichever is last.
            for (std::size_t i = 0; i < cols.size(); ++i) l.push_back(cols[i] + (i + 1 < cols.size() ? "," : ")"));
            l.push_back("");
            l.push_back("set @vSQLText = 'BULK INSERT #TempHeaderImport from " + file + codepage);
            l.push_back("EXEC (@vSQLText)");
            l.push_back("");
            // Headers already in wgheaders keep their stored row, with its read and saved flags;
            // the import adds new ones and updates nothing.
            l.push_back("delete from #TempHeaderImport ");
            l.push_back("where MessageRef in (select MessageRef from wgheaders)");
            l.push_back("");
            // The order counts: with the known rows gone, the loop has to look only at repeats
            // among new ones, and after it the insert cannot meet the same MessageRef twice.
            if (loop) dupLoop("#TempHeaderImport", "ArticleIndex", version >= 65, true);
            // The tail is used in both the insert and the select list, so the optional columns
            // stay in step. It must grow under the same version tests as cols above.
            std::string tail = "IsSaved,IsQueued,IsDeleted,IsNew";
            if (version >= 65) tail += ",ScoreValue";
            if (version >= 75) tail += ",IsCorrupt";
            l.push_back("insert wgheaders (MessageRef,ArticleIndex,ThreadSubject,");
            l.push_back("IsRead,WorkgroupID,NewsgroupID,Sender,Subject,MsgDate,");
            l.push_back("Reference,TotalLines,TotalBytes,TotalParts,AvailParts,");
            l.push_back("Complete,IsAvailable,Retrieved,HasAttachment,FileType,");
            l.push_back(tail + ") ");
            l.push_back("select MessageRef,ArticleIndex,ThreadSubject,");
            l.push_back("IsRead,WorkgroupID,NewsgroupID,Sender,Subject,MsgDate,");
            l.push_back("Reference,TotalLines,TotalBytes,TotalParts,AvailParts,");
            l.push_back("Complete,IsAvailable,Retrieved,HasAttachment,FileType,");
            l.push_back(tail);
            l.push_back("from #TempHeaderImport");
            break;
        }
        // Works like ImportHeaders, but the target table arrives as a parameter. T-SQL takes no
        // variable as a table name, so each statement that touches it is built as text and run
        // through EXEC.
        case MsSqlProcedure::ImportParts: {
            // The quotes at both ends leave the surrounding literal and return to it. For
            // wgparts00 the statement that runs contains [wgparts00].
            const std::string table = "'+QUOTENAME(@pPartsTable)+'";
            l.push_back(verb + "sp_ImportParts ");
            l.push_back("@pFile Varchar(255), @pPartsTable Varchar(25) ");
            l.push_back("AS ");
            declares(true);
            // NewsgroupID stands fourth here but last in wgparts00. That does no harm, since the
            // final insert names its columns; only the file has to follow this order.
            l.push_back("create table #TempPartImport (");
            l.push_back("HeaderID Varchar(120),");
            l.push_back(text98 ? "MessageID Varchar(20)," : "MessageID Integer,");
            l.push_back("MessageRef Varchar(120),");
            l.push_back("NewsgroupID Integer,");
            l.push_back("ByteCount Integer,");
            l.push_back("LineCount Integer,");
            l.push_back("Part Integer)");
            l.push_back("");
            l.push_back("set @vSQLText = 'BULK INSERT #TempPartImport from " + file + codepage);
            l.push_back("EXEC (@vSQLText)");
            l.push_back("");
            // Both forms remove the parts that the target table already has, by join from version
            // 67 on and by subquery before. MessageRef is the key of wgparts00, so a known part
            // left in would make the insert fail.
            if (version >= 67)
                l.push_back("set @vSQLText = 'DELETE #TempPartImport FROM #TempPartImport INNER JOIN " + table + " ON " +
                            table + ".MessageRef = #TempPartImport.MessageRef WHERE " + table +
                            ".MessageRef IS NOT NULL'");
            else
                l.push_back("set @vSQLText = 'delete from #TempPartImport where MessageRef in (select MessageRef from " +
                            table + ")'");
            l.push_back("EXEC (@vSQLText)");
            l.push_back("");
            if (loop) dupLoop("#TempPartImport", "MessageID", version >= 67, false);
            // This must stay the last step, after known parts and repeats are gone. It is one
            // statement, so a single rejected row means that none of the parts are stored.
            l.push_back("set @vSQLText = 'insert " + table +
                        " (HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part) select "
                        "HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part from #TempPartImport'");
            l.push_back("EXEC (@vSQLText)");
            break;
        }
    }
    std::string out;
    // The break goes before each line except the first, so the text has none at its end, and the
    // empty lines pushed above are kept as they are.
    for (std::size_t i = 0; i < l.size(); ++i) {
        if (i) out += "\r\n";
        out += l[i];
    }
    return out;
}

// Only updates: when settings has no DBVersion row, the statement succeeds and changes nothing, so
// the row must be inserted beforehand. The blanks before the line breaks are part of the text.
std::string MsSqlWriteVersionStatement(const std::string& version) {
    return Join({"update settings set ", "SettingValue='" + version + "' ", "where SettingName='DBVersion'"});
}

}  // namespace cvp
