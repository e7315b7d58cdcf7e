// The embedded database created at "108.0" against an expectation written
// column by column from the table lists (not from the schema description).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "schema/Schema108.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

// Columns: "name:TYPE[:nn][:<default as written>]" or "name:INTEGER:pk" for
// the auto-increment key. Indexes: "+" unique, "-" plain, "name(col,col)"
// without the table prefix.
struct Expected {
    // Table name as SQLite stores it. ExpectedIndexes also puts it in front of the index names, so
    // its letter case has to match the created schema exactly.
    const char* table;
    // Items are separated by spaces, so a column list inside the brackets must not contain one. An
    // empty string stands for a table with no index at all and yields an empty set.
    const char* indexes;
    // Order counts here: the list is compared element by element with the columns in their
    // declared order, so a new column belongs at the position where the table has it.
    std::vector<std::string> columns;
};

// The list is built on the first call and lives until the program ends, which is what lets
// ExpectationFor hand out references into it. The order of the tables is free, since their names
// are compared as a set; the order of columns within a table is not.
const std::vector<Expected>& Expectation() {
    static const std::vector<Expected> tables = {
    {"servers",
     "+ServerName(ServerName)",
     {"ServerID:INTEGER:pk", "ServerName:TEXT:nn", "ServerAddr:TEXT:nn", "Port:TEXT:nn:'119'",
      "RASRequired:INTEGER:nn:0", "RASName:TEXT", "LimitEnabled:INTEGER:nn:0",
      "DLLimit:INTEGER:nn:0", "LimitCutoff:INTEGER:nn:0", "ResetParam:INTEGER:nn:0",
      "LastLimitReset:REAL", "Authenticate:INTEGER:nn:0", "UserID:TEXT", "Password:TEXT",
      "BytesPerLimit:REAL:nn:0", "BytesTotal:REAL:nn:0", "LastTotalReset:REAL",
      "LastGroupCheck:REAL", "Priority:INTEGER:nn:0", "MaxConnections:INTEGER:nn:2",
      "UseMsgID:INTEGER", "ExcludeHeaders:INTEGER", "Disabled:INTEGER", "HeaderLimit:INTEGER",
      "SmallMsgs:INTEGER", "RetryLimit:INTEGER", "RetryTimer:INTEGER", "UseSSL:INTEGER",
      "ResetOn430:INTEGER", "HdrCompression:INTEGER"}},
    {"newsgroups",
     "-Groupname(GroupName) -ServerID(ServerID)",
     {"ServerID:INTEGER:nn:0", "NewsgroupID:INTEGER:pk", "GroupName:TEXT:nn", "IsNew:INTEGER:nn:0",
      "MsgCount:INTEGER", "ProfileID:INTEGER", "Hidden:INTEGER:nn:0", "Available:INTEGER"}},
    {"workgroups",
     "+Description(Description)",
     {"WorkGroupID:INTEGER:pk", "Description:TEXT:nn", "LastSortOrder:INTEGER:nn:0",
      "LastMessageID:TEXT", "LastFilter:INTEGER:nn:0", "SubjCol:INTEGER:nn:0",
      "PartsCol:INTEGER:nn:0", "LinesCol:INTEGER:nn:0", "SizeCol:INTEGER:nn:0",
      "DateCol:INTEGER:nn:0", "FromCol:INTEGER:nn:0", "MsgIDCol:INTEGER:nn:0",
      "IsFolder:INTEGER:nn:0", "SaveFolder:TEXT", "IsDefault:INTEGER:nn:0",
      "SkipSaveDialog:INTEGER", "MoveTo:INTEGER", "PaneSetting:INTEGER", "AutoZoom:INTEGER",
      "LocalCharSet:INTEGER", "ThreadExpand:INTEGER", "ExpiryCol:INTEGER", "CrossPostLimit:INTEGER",
      "ScoreCol:INTEGER", "AutoExpire:INTEGER", "AutoQueue:INTEGER", "HideShow:TEXT",
      "GroupExclude:TEXT", "LayoutName:TEXT", "SkipGrouping:INTEGER", "GroupThreshold:INTEGER",
      "GetNewAutoSelect:INTEGER", "MsgLimit:INTEGER", "GroupStyle:INTEGER",
      "GroupCharCount:INTEGER"}},
    {"workgrpdtl",
     "-WorkgroupID(WorkgroupID) -NewsgroupID(NewsGroupID)",
     {"WorkgroupID:INTEGER:nn:0", "NewsGroupID:INTEGER:nn:0", "MessageLow:TEXT:'0'",
      "MessageHigh:TEXT:'0'", "MessageCount:INTEGER:nn:0", "Expiry:REAL:nn:0.00", "LastUpdate:REAL",
      "LastHeader:TEXT:'0'", "LastSortOrder:INTEGER:nn:0", "LastMessageID:TEXT",
      "Deleted:INTEGER:nn:0", "LastFilter:INTEGER:nn:0", "SubjCol:INTEGER:nn:0",
      "PartsCol:INTEGER:nn:0", "LinesCol:INTEGER:nn:0", "SizeCol:INTEGER:nn:0",
      "DateCol:INTEGER:nn:0", "FromCol:INTEGER:nn:0", "MsgIDCol:INTEGER:nn:0", "AutoExpire:INTEGER",
      "AutoExpDelete:INTEGER", "ExpiryCol:INTEGER", "ScoreCol:INTEGER", "HideShow:TEXT",
      "LastNewHeader:REAL", "GetNewAutoSelect:INTEGER"}},
    {"commlog",
     "-ServerID(ServerID) -EventDate(EventDate)",
     {"ServerID:INTEGER", "EventDate:REAL", "EventText:TEXT"}},
    {"missingheaders",
     "-NewsgroupID(NewsgroupID) -ArticleIndex(ArticleIndex)",
     {"NewsgroupID:INTEGER:nn:0", "ArticleIndex:TEXT:'0'", "AddDate:REAL"}},
    {"expdata",
     "-expdata_IX(NewsgroupID,MsgDate)",
     {"NewsgroupID:INTEGER", "MessageID:TEXT", "MsgDate:REAL", "ArticleIndex:TEXT:'0'",
      "LastTest:REAL"}},
    {"wgheaders",
     "+MessageRef(MessageRef) -MsgDate(MsgDate) -Article(ArticleIndex) -Subject(Subject) -WGNG(WorkgroupID,NewsgroupID) -IsDeleted(IsDeleted) -WGFolderID(FolderID) -wgh_wgid_c(WorkgroupID,Complete)"
     // added after 108.0: the navigator's unread tests, an automation rule's candidates
     " -WGH_NG_Unread(NewsgroupID,IsRead,IsDeleted,FolderID) -WGH_WG_Unread(WorkgroupID,IsRead,IsDeleted,FolderID)"
     " -WGH_WG_Candidates(WorkgroupID,FolderID,IsDeleted,IsQueued)",
     {"MessageRef:TEXT:nn", "ArticleIndex:TEXT:'0'", "ThreadSubject:TEXT:nn", "IsRead:INTEGER:nn:0",
      "WorkgroupID:INTEGER:nn:0", "NewsgroupID:INTEGER:nn:0", "Sender:TEXT", "Subject:TEXT:nn",
      "MsgDate:REAL", "Reference:TEXT", "TotalLines:INTEGER:nn:0", "TotalBytes:TEXT:nn:'0'",
      "TotalParts:INTEGER:nn:0", "AvailParts:INTEGER:nn:0", "Complete:INTEGER:nn:0",
      "IsAvailable:INTEGER:nn:1", "Retrieved:INTEGER:nn:0", "HasAttachment:INTEGER:nn:0",
      "FileType:TEXT", "IsSaved:INTEGER:nn:0", "IsQueued:INTEGER:nn:0", "IsDeleted:INTEGER:nn:0",
      "IsNew:INTEGER:nn:1", "FolderID:INTEGER:nn:0", "ExpDate:REAL", "Keep:INTEGER",
      "LastAScan:REAL", "ScoreValue:INTEGER", "HowDeleted:TEXT", "DeleteID:INTEGER",
      "IsCorrupt:INTEGER"}},
    {"wgparts00",
     "+MessageRef(MessageRef) -HeaderID(HeaderID) -Part(Part) -GotPart(GotPart)",
     {"HeaderID:TEXT:nn", "MessageID:TEXT:nn:'0'", "MessageRef:TEXT:nn", "ByteCount:INTEGER:nn:0",
      "LineCount:INTEGER:nn:0", "Part:INTEGER:nn:0", "GotPart:INTEGER:nn:0",
      "NewsgroupID:INTEGER:nn:0"}},
    {"wgbodies",
     "+PartID(PartID) -HeaderID(HeaderID)",
     {"PartID:TEXT:nn", "Article:BLOB", "HeaderID:TEXT"}},
    {"wgmessage",
     "+HeaderID(HeaderID)",
     {"HeaderID:TEXT:nn", "HeaderText:BLOB", "MessageTxt:BLOB"}},
    {"wgattach",
     "-HeaderID(HeaderID)",
     {"HeaderID:TEXT:nn", "FileName:TEXT:nn", "SaveDate:REAL", "SavePath:TEXT", "Extension:TEXT"}},
    {"trackmsgs",
     "+MessageID(MessageID) -DelDate(DeleteDate)",
     {"MessageID:TEXT:nn", "DeleteDate:REAL", "OfInterest:INTEGER:nn:0"}},
    {"purgedata",
     "+JobParams(JobParams) -PurgeBit(PurgeOK)",
     {"JobType:TEXT:nn", "JobParams:TEXT:nn", "PurgeOK:INTEGER:nn:0"}},
    {"queue",
     "-Expiry(Expires) -Priority(Priority) -Error(Error) -OnHold(OnHold) -HeaderID(HeaderID) -ServerID(ServerID) -NextServerID(NextServerID)",
     {"QueueID:INTEGER:pk", "JobType:TEXT:nn", "Description:TEXT:nn", "ServerID:INTEGER:nn:0",
      "WorkgroupID:INTEGER:nn:0", "NewsgroupID:INTEGER:nn:0", "ArticleIndex:TEXT:'0'",
      "MsgDate:REAL", "Bytes:INTEGER:nn:0", "JobParams:TEXT:nn", "Priority:INTEGER:nn:0",
      "Expires:REAL", "Error:INTEGER:nn:0", "ErrCondition:TEXT", "OnHold:INTEGER:nn:0",
      "HoldReason:TEXT", "NextServerID:INTEGER:nn:0", "RetryServerID:INTEGER:nn:0", "HeaderID:TEXT",
      "SaveDir:TEXT", "Retries:INTEGER", "InProcess:INTEGER", "ServerList:TEXT",
      "ServerPriority:INTEGER:nn:0"}},
    {"queuedata",
     "+MessageId(MessageID)",
     {"MessageID:TEXT:nn:'0'", "Priority:INTEGER:nn:0", "Subject:TEXT:nn", "OnHold:INTEGER:nn:0",
      "SaveDir:TEXT", "SourceOnly:INTEGER", "AutoSave:INTEGER", "PPSetID:INTEGER"}},
    {"attachqueue",
     "",
     {"HeaderID:TEXT", "QueueID:INTEGER", "SaveDir:TEXT", "AttachID:INTEGER:pk",
      "Priority:INTEGER"}},
    {"ppscripts",
     "",
     {"ScriptID:INTEGER:pk", "Description:TEXT", "Executable:TEXT", "Parameters:TEXT",
      "WaitOnTerminate:INTEGER"}},
    {"ppsetprofiles",
     "",
     {"ProfileID:INTEGER:pk", "Description:TEXT", "Script1:INTEGER", "Script2:INTEGER",
      "Script3:INTEGER", "Script4:INTEGER", "Script5:INTEGER", "File1:TEXT", "File2:TEXT",
      "File3:TEXT", "File4:TEXT", "File5:TEXT", "UnRarToFolder:INTEGER", "Overwrite:INTEGER",
      "IgnoreDLErrors:INTEGER"}},
    {"ppsets",
     "",
     {"SetID:INTEGER:pk", "Script1:INTEGER", "Script2:INTEGER", "Script3:INTEGER",
      "Script4:INTEGER", "Script5:INTEGER", "File1:TEXT", "File2:TEXT", "File3:TEXT", "File4:TEXT",
      "File5:TEXT", "UnRarToFolder:INTEGER", "Overwrite:INTEGER", "IgnoreDLErrors:INTEGER"}},
    {"ppsetitems",
     "-SetID(SetID) +QueueID(QueueID)",
     {"ItemID:INTEGER:pk", "SetID:INTEGER", "QueueID:INTEGER", "Attachment:TEXT",
      "MessageID:TEXT"}},
    {"attachexec",
     "+Extension(Extension)",
     {"ExecID:INTEGER:pk", "Extension:TEXT", "FileType:TEXT", "Description:TEXT", "Executable:TEXT",
      "Parameters:TEXT"}},
    {"filters",
     "+FilterName(FilterName)",
     {"FilterID:INTEGER:pk", "FilterName:TEXT:nn", "HideGroups:INTEGER"}},
    {"filtersettings",
     "-FilterID(FilterID) -Sequence(Sequence)",
     {"FilterID:INTEGER", "Sequence:INTEGER", "FilterJoin:TEXT:nn", "FilterField:TEXT:nn",
      "FilterOp:TEXT:nn", "FilterValue:TEXT:nn"}},
    {"autofilters",
     "",
     {"FilterID:INTEGER:pk", "FilterName:TEXT:nn"}},
    {"autofilterdtl",
     "-FilterID(FilterID) -Sequence(Sequence)",
     {"FilterID:INTEGER", "Sequence:INTEGER", "FilterJoin:TEXT:nn", "FilterField:TEXT:nn",
      "FilterOp:TEXT:nn", "FilterValue:TEXT:nn"}},
    {"wgautomate",
     "",
     {"RecordID:INTEGER:pk", "WorkgroupID:INTEGER", "NewsgroupID:INTEGER", "FilterID:INTEGER",
      "FolderID:INTEGER", "AutoQueue:INTEGER", "Priority:INTEGER", "Trash:INTEGER",
      "MarkInteresting:INTEGER", "Disabled:INTEGER", "QueueAsHold:INTEGER", "MarkKeep:INTEGER",
      "SaveDir:TEXT", "MarkRead:INTEGER", "SetScore:INTEGER", "ScoreValue:INTEGER",
      "Expires:INTEGER", "ExpDate:REAL", "IgnoreBranch:INTEGER", "LastMatchDate:REAL",
      "LastMatchCount:INTEGER"}},
    {"killfilter",
     "",
     {"FilterID:INTEGER:pk", "WorkgroupID:INTEGER:nn", "NewsgroupID:INTEGER:nn", "Author:TEXT:nn",
      "Subject:TEXT:nn"}},
    {"scorecolors",
     "",
     {"RangeLow:INTEGER", "RangeHigh:INTEGER", "ScoreColor:TEXT", "Description:TEXT"}},
    {"gsdata",
     "",
     {"SearchID:INTEGER:pk", "Description:TEXT", "SearchType:INTEGER", "RegularExp:INTEGER",
      "SearchText:TEXT", "DateOption:INTEGER", "SearchDate:REAL", "Complete:INTEGER",
      "Available:INTEGER", "IsRead:INTEGER", "IsNew:INTEGER", "Retrieved:INTEGER",
      "IsQueued:INTEGER", "IsSaved:INTEGER", "WorkgroupID:INTEGER", "NewsgroupID:INTEGER"}},
    {"schedule",
     "",
     {"EventID:INTEGER:pk", "EventType:TEXT:nn", "Sunday:INTEGER:nn:0", "Monday:INTEGER:nn:0",
      "Tuesday:INTEGER:nn:0", "Wednesday:INTEGER:nn:0", "Thursday:INTEGER:nn:0",
      "Friday:INTEGER:nn:0", "Saturday:INTEGER:nn:0", "StartTime:INTEGER:nn:0",
      "WorkgroupID:INTEGER:nn:0", "LastRun:REAL", "FilterID:INTEGER", "NextRun:REAL",
      "Disabled:INTEGER", "Repeat:INTEGER", "RecInterval:INTEGER", "StopTime:INTEGER",
      "Priority:INTEGER"}},
    {"settings",
     "+SettingName(SettingName)",
     {"SettingName:TEXT:nn", "SettingValue:TEXT"}},
    {"profiles",
     "-ProfileName(ProfileName)",
     {"ProfileID:INTEGER:pk", "ProfileName:TEXT:nn", "Identity:TEXT:nn", "NetAddress:TEXT:nn",
      "Organization:TEXT", "ReplyTo:TEXT", "UsedLast:INTEGER:nn:0", "Signature:TEXT",
      "XNoArchive:INTEGER", "XFace:TEXT", "CustomHeaders:TEXT"}},
    {"outbox",
     "",
     {"MsgID:INTEGER:pk", "Sender:TEXT:nn", "Identity:TEXT:nn", "Organization:TEXT", "ReplyTo:TEXT",
      "ServerID:INTEGER:nn:0", "Newsgroups:TEXT", "DateSent:REAL", "Subject:TEXT", "ReferList:TEXT",
      "Body:BLOB", "NoArchive:INTEGER", "ProfileID:INTEGER", "Charset:INTEGER", "Codepage:INTEGER",
      "FollowUp:TEXT"}},
    {"layouts",
     "+LayoutName(LayoutName)",
     {"LayoutID:INTEGER:pk", "LayoutName:TEXT:nn"}},
    {"layoutdtl",
     "-LayoutID(LayoutID)",
     {"LayoutID:INTEGER", "ObjectName:TEXT", "Size:INTEGER", "Minimized:INTEGER",
      "Visible:INTEGER"}},
    {"logfile",
     "-EDate(EventDate)",
     {"EventDate:REAL:nn", "ThreadID:TEXT:nn", "EventText:TEXT:nn"}},

    };
    return tables;
}

// Owns one SQLite connection for a test. Exec hands the result code back so that a test can expect
// a refusal, while ExecAll and Rows turn an error into a test failure themselves. Results come
// back as plain text, which keeps the comparisons in the tests down to strings.
class Db {
public:
    // Opening a path where no file exists creates an empty database. A failure is recorded with
    // ADD_FAILURE because the ASSERT macros return from the function they are in, which a
    // constructor does not allow; the test body therefore still runs on.
    explicit Db(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "open " << path;
    }
    // Tests declare the TempDir before the Db, so the connection is closed before the directory
    // object is destroyed. Closing also relies on Rows having finalized its statements, as SQLite
    // refuses to close a connection that still has open ones.
    ~Db() { sqlite3_close(db_); }
    // A copy would hold the same handle, and both destructors would close it.
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Returns SQLite's code without judging it. The message goes to lastError_, which a successful
    // call leaves as it was, so the text is meaningful only right after a call that failed.
    int Exec(const std::string& sql) {
        char* err = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
        if (err) {
            lastError_ = err;
            // SQLite allocated the message, so it has to be released with sqlite3_free, and only
            // after the text has been copied.
            sqlite3_free(err);
        }
        return rc;
    }
    // Stops at the first statement that fails and prints it with SQLite's message. ASSERT_EQ
    // leaves only this function, which must return void for that reason; the calling test is
    // marked as failed but continues with its next line.
    void ExecAll(const std::vector<std::string>& statements) {
        for (const auto& s : statements) ASSERT_EQ(Exec(s), SQLITE_OK) << lastError_ << "\n" << s;
    }
    // Rows of a query, each row's columns joined by "|" (NULL as "~").
    std::vector<std::string> Rows(const std::string& sql) {
        std::vector<std::string> rows;
        sqlite3_stmt* st = nullptr;
        // When preparing fails, SQLite leaves the statement null, so the early return has nothing
        // to finalize. The empty result comes with a recorded failure and is not mistaken for a
        // query without rows.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db_) << "\n" << sql;
            return rows;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (i) row += "|";
                // SQLite converts the value to text here, so an integer 1 and a text '1' look the
                // same in the result; a test that cares about the stored type has to ask for
                // typeof() in its SQL. The pointer is valid only until the next step, hence the
                // copy into row.
                const auto* t = sqlite3_column_text(st, i);
                row += t ? reinterpret_cast<const char*>(t) : "~";
            }
            rows.push_back(row);
        }
        sqlite3_finalize(st);
        return rows;
    }
    std::string One(const std::string& sql) {
        const auto rows = Rows(sql);
        return rows.empty() ? std::string("<none>") : rows[0];
    }
    std::set<std::string> TableNames() {
        // The name filter leaves out SQLite's own tables, such as sqlite_sequence, which it
        // creates by itself as soon as a table has an AUTOINCREMENT key. Without it the comparison
        // with the expected names would fail.
        const auto rows = Rows("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
        return {rows.begin(), rows.end()};
    }
    const std::string& LastError() const { return lastError_; }

private:
    sqlite3* db_ = nullptr;
    std::string lastError_;
};

// table_info rows in the expectation's notation.
std::vector<std::string> ActualColumns(Db& db, const std::string& table) {
    std::vector<std::string> out;
    // "notnull" is quoted because it is also an SQL keyword. Sorting by cid gives the declared
    // order that the expectation is written in.
    for (const auto& row : db.Rows("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" +
                                   table + "') ORDER BY cid")) {
        std::vector<std::string> f;
        std::stringstream ss(row);
        // Splits the joined row into name, type, not-null flag, default and key position. This
        // holds as long as none of these contains a "|" itself. For the servers table,
        // "Port|TEXT|1|'119'|0" becomes five parts and ends as "Port:TEXT:nn:'119'".
        for (std::string part; std::getline(ss, part, '|');) f.push_back(part);
        std::string s = f[0] + ":" + f[1];
        // The last part is the column's position in the primary key, counted from 1, and 0 for a
        // column outside it. For a key column the not-null flag and the default are left out of
        // the notation.
        if (f[4] == "1") {
            s += ":pk";
        } else {
            if (f[2] == "1") s += ":nn";
            // The default is the SQL text from the CREATE statement, not its value: a string keeps
            // its quotes, and 0.00 differs from 0. "Expiry|REAL|1|0.00|0" gives
            // "Expiry:REAL:nn:0.00". A "~" is the NULL that Rows wrote for a column without a
            // default.
            if (f[3] != "~") s += ":" + f[3];
        }
        out.push_back(s);
    }
    return out;
}

std::set<std::string> ActualIndexes(Db& db, const std::string& table) {
    std::set<std::string> out;
    // The list also holds the indexes SQLite makes for UNIQUE constraints, under names of its own.
    // A constraint written into a table in place of a named unique index would therefore show up
    // as a difference.
    for (const auto& row : db.Rows("SELECT name, \"unique\" FROM pragma_index_list('" + table + "')")) {
        const auto bar = row.find('|');
        const std::string name = row.substr(0, bar);
        std::string cols;
        // The column order inside an index decides which queries can use it, so it is part of the
        // comparison; seqno is that order.
        for (const auto& c : db.Rows("SELECT name FROM pragma_index_info('" + name + "') ORDER BY seqno"))
            cols += (cols.empty() ? "" : ",") + c;
        // Builds the same form as ExpectedIndexes: the row "servers_ServerName|1" with the column
        // ServerName becomes "+servers_ServerName(ServerName)".
        out.insert((row.substr(bar + 1) == "1" ? "+" : "-") + name + "(" + cols + ")");
    }
    return out;
}

std::set<std::string> ExpectedIndexes(const Expected& e) {
    std::set<std::string> out;
    std::stringstream ss(e.indexes);
    // Puts the table name between the sign and the rest, so "+ServerName(ServerName)" of servers
    // becomes "+servers_ServerName(ServerName)". The prefix is added even where the short name
    // already repeats the table: "-expdata_IX(...)" stands for an index called expdata_expdata_IX.
    for (std::string item; ss >> item;) out.insert(item.substr(0, 1) + e.table + "_" + item.substr(1));
    return out;
}

// Both checks are EXPECT, so a wrong column list does not hide a wrong index, and a loop over
// several tables reports each one that differs.
void ExpectTableMatches(Db& db, const Expected& e) {
    EXPECT_EQ(ActualColumns(db, e.table), e.columns) << "table " << e.table;
    EXPECT_EQ(ActualIndexes(db, e.table), ExpectedIndexes(e)) << "table " << e.table;
}

const Expected& ExpectationFor(const std::string& table) {
    for (const auto& e : Expectation())
        if (table == e.table) return e;
    // There is no entry to return a reference to. GoogleTest reports the exception as a failure of
    // the running test, so a misspelt table name cannot pass unnoticed.
    throw std::logic_error("no expectation for " + table);
}

TEST(SqliteSchema, NewDatabaseHasEveryTableAsListed) {
    test::TempDir dir;
    Db db((dir / "Corvane.add").string());
    db.ExecAll(SqliteCreateSchema());

    std::set<std::string> expectedNames;
    for (const auto& e : Expectation()) expectedNames.insert(e.table);
    // The names went through a set, so a table entered twice in the expectation would make this
    // count fall short.
    EXPECT_EQ(expectedNames.size(), 37u);  // 36 tables and wgparts00
    // Equality of the sets works in both directions: a table missing from the database fails, and
    // so does one the expectation does not know.
    EXPECT_EQ(db.TableNames(), expectedNames);
    for (const auto& e : Expectation()) ExpectTableMatches(db, e);
    EXPECT_EQ(db.One("PRAGMA integrity_check"), "ok");
}

TEST(SqliteSchema, CreatingAgainAndTheTableCheckChangeNothing) {
    test::TempDir dir;
    Db db((dir / "Corvane.add").string());
    db.ExecAll(SqliteCreateSchema());
    // This row is the witness for the data: a second creation that dropped and rebuilt the table
    // would lose it, even though the schema would look the same afterwards.
    ASSERT_EQ(db.Exec("INSERT INTO settings (SettingName, SettingValue) VALUES ('DBVersion', '108.0')"), SQLITE_OK);
    // The sql column holds the text of each CREATE statement, so the later comparison notices even
    // a table or index rebuilt with different wording.
    const auto before = db.Rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");

    // ExecAll requires success for each statement, so creating the schema has to tolerate objects
    // that are already there.
    db.ExecAll(SqliteCreateSchema());
    const auto tables = db.TableNames();
    EXPECT_TRUE(SqliteMissingTableStatements(tables).empty());
    // Table names are matched without regard to case, as SQLite does.
    std::set<std::string> upper;
    // Takes a copy of each name, because the elements of a set are const and cannot be changed in
    // place.
    for (auto name : tables) {
        std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        upper.insert(name);
    }
    EXPECT_TRUE(SqliteMissingTableStatements(upper).empty());

    EXPECT_EQ(db.Rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"), before);
    EXPECT_EQ(db.One("SELECT SettingValue FROM settings"), "108.0");
}

TEST(SqliteSchema, TableCheckRecreatesMissingTablesInTheirCurrentForm) {
    test::TempDir dir;
    Db db((dir / "Corvane.add").string());
    db.ExecAll(SqliteCreateSchema());
    // A row in a table that is not dropped, to show further down that the repair leaves existing
    // tables and their contents alone.
    ASSERT_EQ(db.Exec("INSERT INTO servers (ServerName, ServerAddr) VALUES ('news', 'news.example')"), SQLITE_OK);
    // Dropping a table in SQLite drops its indexes with it, so the repair has to bring back the
    // indexes as well as the columns.
    ASSERT_EQ(db.Exec("DROP TABLE wgheaders"), SQLITE_OK);
    ASSERT_EQ(db.Exec("DROP TABLE queue"), SQLITE_OK);
    ASSERT_EQ(db.Exec("DROP TABLE wgparts00"), SQLITE_OK);

    // The names are read after the drops, so the three tables are absent from the set that is
    // passed in.
    db.ExecAll(SqliteMissingTableStatements(db.TableNames()));

    // Every later column and index is there again (the old check brought
    // them back with only their first columns).
    for (const char* t : {"wgheaders", "queue", "wgparts00"}) ExpectTableMatches(db, ExpectationFor(t));
    EXPECT_EQ(db.One("SELECT ServerName FROM servers"), "news");
    // The single parts table of early versions does not come back.
    EXPECT_EQ(db.TableNames().count("wgparts"), 0u);
}

TEST(SqliteSchema, StoredValuesKeepTheirFormAndKeysHold) {
    test::TempDir dir;
    Db db((dir / "Corvane.add").string());
    db.ExecAll(SqliteCreateSchema());

    // Message-ID keys hold the whole text, far beyond the old widths.
    const std::string longId = "<" + std::string(300, 'x') + "@example.invalid>";
    // Names the three NOT NULL columns without a default, plus a date and a size; the rest is left
    // to the defaults. The size has 18 digits and goes in as text.
    ASSERT_EQ(db.Exec("INSERT INTO wgheaders (MessageRef, ThreadSubject, Subject, MsgDate, TotalBytes) VALUES ('" +
                      longId + "', 's', 's', 45000.25, '123456789012345678')"),
              SQLITE_OK)
        << db.LastError();
    // typeof() shows the stored type, which the text conversion in Rows would hide. ArticleIndex
    // and IsNew were not inserted, so their 0 and 1 are the column defaults. The ID is 318
    // characters long: 300 times "x", the opening "<" and the 17 characters after them.
    EXPECT_EQ(db.One("SELECT length(MessageRef), typeof(MsgDate), MsgDate, ArticleIndex, IsNew, "
                     "typeof(TotalBytes), TotalBytes FROM wgheaders"),
              std::to_string(longId.size()) + "|real|45000.25|0|1|text|123456789012345678");
    // The other values differ and are valid, so it is the unique index on MessageRef that refuses
    // this row.
    EXPECT_NE(db.Exec("INSERT INTO wgheaders (MessageRef, ThreadSubject, Subject) VALUES ('" + longId + "', 't', 't')"),
              SQLITE_OK);

    // Auto-increment keys number rows from 1 and never reuse a number.
    ASSERT_EQ(db.Exec("INSERT INTO queue (JobType, Description, JobParams) VALUES ('GETHEADERS', 'a', '1')"), SQLITE_OK);
    ASSERT_EQ(db.Exec("INSERT INTO queue (JobType, Description, JobParams) VALUES ('GETHEADERS', 'b', '2')"), SQLITE_OK);
    // Removes the row with the highest number on purpose. A plain INTEGER PRIMARY KEY would give
    // the next row 2 again; with AUTOINCREMENT SQLite remembers the highest number used, and the
    // next row gets 3.
    ASSERT_EQ(db.Exec("DELETE FROM queue WHERE QueueID=2"), SQLITE_OK);
    ASSERT_EQ(db.Exec("INSERT INTO queue (JobType, Description, JobParams) VALUES ('GETHEADERS', 'c', '3')"), SQLITE_OK);
    EXPECT_EQ(db.Rows("SELECT QueueID, ArticleIndex, Priority FROM queue ORDER BY QueueID"),
              (std::vector<std::string>{"1|0|0", "3|0|0"}));

    // Unique on every engine: a second row with the same value is refused.
    ASSERT_EQ(db.Exec("INSERT INTO ppsetitems (SetID, QueueID) VALUES (1, 7)"), SQLITE_OK);
    // Only QueueID repeats while SetID differs, which shows that the index covers QueueID alone
    // and not the pair.
    EXPECT_EQ(db.Exec("INSERT INTO ppsetitems (SetID, QueueID) VALUES (2, 7)"), SQLITE_CONSTRAINT);
    ASSERT_EQ(db.Exec("INSERT INTO attachexec (Extension) VALUES ('nfo')"), SQLITE_OK);
    EXPECT_EQ(db.Exec("INSERT INTO attachexec (Extension) VALUES ('nfo')"), SQLITE_CONSTRAINT);

    // Setting names hold at most 20 characters.
    EXPECT_EQ(db.Exec("INSERT INTO settings (SettingName) VALUES ('" + std::string(20, 'n') + "')"), SQLITE_OK);
    // The 21 characters are a different name from the 20 stored just before, so the unique index
    // is not what refuses them; the length limit is. The column comparison cannot see such a
    // limit, as table_info reports only the type TEXT.
    EXPECT_EQ(db.Exec("INSERT INTO settings (SettingName) VALUES ('" + std::string(21, 'n') + "')"),
              SQLITE_CONSTRAINT);
}

TEST(SqliteSchema, PartsTablesOfWorkgroups) {
    // The number is padded to two digits and simply grows beyond that: 9 gives "09", 100 gives
    // "100".
    EXPECT_EQ(PartsTableName(0), "wgparts00");
    EXPECT_EQ(PartsTableName(9), "wgparts09");
    EXPECT_EQ(PartsTableName(10), "wgparts10");
    EXPECT_EQ(PartsTableName(100), "wgparts100");

    test::TempDir dir;
    Db db((dir / "Corvane.add").string());
    // Runs in an empty database, so the statements for a parts table must not depend on the rest
    // of the schema.
    db.ExecAll(SqliteCreatePartsTable(12));
    db.ExecAll(SqliteCreatePartsTable(5));
    ASSERT_EQ(db.Exec("INSERT INTO wgparts12 (HeaderID, MessageRef) VALUES ('<h>', '<p1>')"), SQLITE_OK);
    db.ExecAll(SqliteCreatePartsTable(12));  // an existing table keeps its rows
    // Part, GotPart and MessageID were not inserted and show their defaults, which also proves
    // that the row from before the second creation is still there.
    EXPECT_EQ(db.One("SELECT HeaderID, MessageID, Part, GotPart FROM wgparts12"), "<h>|0|0|0");

    const Expected& tmpl = ExpectationFor("wgparts00");
    for (const std::string t : {"wgparts12", "wgparts05"}) {
        EXPECT_EQ(ActualColumns(db, t), tmpl.columns);
        // Index names are unique across a whole SQLite database, so each parts table needs its own
        // name in them. That is why the set is written out here: ExpectedIndexes would put
        // wgparts00 in front.
        EXPECT_EQ(ActualIndexes(db, t),
                  (std::set<std::string>{"+" + t + "_MessageRef(MessageRef)", "-" + t + "_HeaderID(HeaderID)",
                                         "-" + t + "_Part(Part)", "-" + t + "_GotPart(GotPart)"}));
    }
}

}  // namespace
}  // namespace cvp
