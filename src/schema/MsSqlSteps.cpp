// The SQL Server branch of the upgrade chain, "44.0" to "108.0", as data.
#include "schema/MsSqlSteps.h"

#include <initializer_list>
#include <utility>

#include "schema/Schema108.h"

namespace cvp {

namespace {

// Builds the SQL text and metadata that take a SQL Server database from one schema version to the
// next; it runs nothing itself. Small helpers wrap a piece of SQL in a StepStatement with a mark,
// a message and a group, and BuildSteps lines these up into UpgradeStep entries whose version
// pairs form a chain. MsSqlUpgradeSteps builds that chain on first use and hands out the same
// table afterwards. The conversion of article numbers to text depends on which workgroups exist,
// so MsSqlArticleNumberStatements makes its list per call, while the table holds just a hook for
// it.
std::string L(std::initializer_list<std::string> lines) {
    std::string out;
    bool first = true;
    for (const std::string& line : lines) {
        // The break goes between lines, not after the last, so {"a", "b"} gives "a\r\nb". A flag
        // is used rather than a test for empty output, so an empty first line still counts as a
        // line, and an empty last line leaves the text ending in a break.
        if (!first) out += "\r\n";
        out += line;
        first = false;
    }
    return out;
}

// The other statement helpers end up here, so a new StepStatement field needs a default in one
// place. Group 0 means the statement shares no group; steps that tie statements together number
// their groups from 1 within the step.
StepStatement Mark(std::string sql, StepMark mark, std::string message = {}, int group = 0) {
    StepStatement s;
    s.sql = std::move(sql);
    s.mark = mark;
    s.message = std::move(message);
    s.group = group;
    return s;
}
// A Stop statement carries the message for its failure, which is why the message has no default
// here while Mark allows an empty one.
StepStatement Stop(std::string sql, std::string message, int group = 0) {
    return Mark(std::move(sql), StepMark::Stop, std::move(message), group);
}
StepStatement Plain(std::string sql) { return Mark(std::move(sql), StepMark::None); }
StepStatement Ignored(std::string sql) { return Mark(std::move(sql), StepMark::Ignore); }
// Used here for "create index" statements alone. The mark concerns an object that already exists,
// so the SQL must be a plain create whose name can be taken already.
StepStatement Retried(std::string sql) { return Mark(std::move(sql), StepMark::RetryDropExisting); }

// "alter table <t> ", "add <column>".
StepStatement Add(const std::string& table, const std::string& column, std::string message, int group = 0) {
    // The column argument holds the type as well: ("schedule", "Priority Integer") gives "alter
    // table schedule \r\nadd Priority Integer". A column added this way without NOT NULL and a
    // default is NULL in existing rows until an update fills it.
    return Stop(L({"alter table " + table + " ", "add " + column}), std::move(message), group);
}
// There is no where clause, so the whole table is set. The assignment may name several columns, as
// in "SkipGrouping=0,GroupThreshold=0". The statement is marked None and has no message unless
// twoShared later overrides both.
StepStatement Update(const std::string& table, const std::string& assignment, int group = 0) {
    StepStatement s = Plain(L({"update " + table + " set ", assignment}));
    s.group = group;
    return s;
}
// The look-up of a column's default constraint and the drop of the one found.
StepStatement DropDefault(const std::string& table, const std::string& column) {
    // The SQL here is the query that finds the constraint, not the drop itself. The message field
    // carries the table name instead of an error text, because the drop needs the table as well as
    // the constraint name that the query returns.
    return Mark(MsSqlDefaultConstraintLookup(table, column), StepMark::DropDefaultConstraint, table);
}

// Takes both versions as text for steps that don't run from one whole version to the next, such as
// "98.0" to "98.1". Other fields of the step, such as hook and showSplash, keep their defaults
// unless the caller sets them.
UpgradeStep S(const std::string& from, const std::string& to, std::vector<StepStatement> statements) {
    UpgradeStep step;
    step.from = from;
    step.to = to;
    step.statements = std::move(statements);
    return step;
}
// Covers the usual step by one whole version: 44 becomes "44.0" to "45.0". It can't express a step
// to or from "98.1"; those use the overload with two strings.
UpgradeStep S(int from, std::vector<StepStatement> statements) {
    return S(std::to_string(from) + ".0", std::to_string(from + 1) + ".0", std::move(statements));
}

std::string Proc(MsSqlProcedure p, int version) { return MsSqlProcedureText(p, version, false); }

// "CREATE TABLE <t> (", the columns, the last closed by ")".
std::string CreateTable(const std::string& head, const std::string& table,
                        std::initializer_list<std::pair<const char*, const char*>> columns) {
    // The head must bring its own trailing blank, as "create table " does.
    std::string s = head + table + " (";
    std::size_t i = 0;
    for (const auto& [name, definition] : columns) {
        s += "\r\n";
        s += name;
        s += ' ';
        s += definition;
        // The counter is raised before the comparison, so it holds the number of columns written
        // so far. With two columns the first sees 1 < 2 and gets a comma, the second sees 2 < 2
        // and gets the closing bracket. An empty column list would leave the bracket open.
        s += ++i < columns.size() ? "," : ")";
    }
    return s;
}

// Database id 0 stands for the current database in DBCC, so the procedure text needs no database
// name.
std::string ShrinkDB() { return L({"CREATE PROCEDURE ShrinkDB ", "AS", "DBCC ShrinkDatabase(0)"}); }

// The procedure works in two passes. The first cursor walks the base tables, named with their
// schema, and stores the DBCC SHOWCONTIG result for their indexes in #fraglist. The second cursor
// picks the indexes with a logical fragmentation of at least 30 and runs DBCC INDEXDEFRAG on them.
// Both loops fetch once before the WHILE and again at its end, because @@FETCH_STATUS reflects the
// last fetch.
std::string DefragDB() {
    // The INSERT into #fraglist names no columns, so their order and number must match what
    // SHOWCONTIG returns with TABLERESULTS. The decimals have no scale and hold whole numbers: a
    // fragmentation of 29.6 is stored as 30 and passes the limit. RTRIM turns the integer ids into
    // text, without which the + in @execstr would be taken as addition.
    return L({"CREATE PROCEDURE DefragDB ",
              "AS",
              "SET NOCOUNT ON;",
              "DECLARE @tablename varchar(255);",
              "DECLARE @execstr varchar(400);",
              "DECLARE @objectid int;",
              "DECLARE @indexid int;",
              "DECLARE @frag decimal;",
              "DECLARE @maxfrag decimal;",
              "SELECT @maxfrag = 30.0;",
              "DECLARE tables CURSOR FOR ",
              "SELECT TABLE_SCHEMA + '.' + TABLE_NAME",
              "FROM INFORMATION_SCHEMA.TABLES ",
              "WHERE TABLE_TYPE = 'BASE TABLE';",
              "CREATE TABLE #fraglist (",
              "ObjectName char(255),",
              "ObjectId int,",
              "IndexName char(255),",
              "IndexId int,",
              "Lvl int,",
              "CountPages int,",
              "CountRows int,",
              "MinRecSize int,",
              "MaxRecSize int,",
              "AvgRecSize int,",
              "ForRecCount int,",
              "Extents int,",
              "ExtentSwitches int,",
              "AvgFreeBytes int,",
              "AvgPageDensity int,",
              "ScanDensity decimal,",
              "BestCount int,",
              "ActualCount int,",
              "LogicalFrag decimal,",
              "ExtentFrag decimal);",
              "OPEN tables;",
              "FETCH NEXT FROM tables INTO @tablename;",
              "WHILE @@FETCH_STATUS = 0",
              "BEGIN",
              "INSERT INTO #fraglist ",
              "EXEC ('DBCC SHOWCONTIG (''' + @tablename + ''') WITH FAST, TABLERESULTS, ALL_INDEXES, NO_INFOMSGS');",
              "FETCH NEXT FROM tables INTO @tablename;",
              "END;",
              "CLOSE tables;",
              "DEALLOCATE tables;",
              "DECLARE indexes CURSOR FOR ",
              "SELECT ObjectName, ObjectId, IndexId, LogicalFrag",
              "FROM #fraglist WHERE LogicalFrag >= @maxfrag ",
              "AND INDEXPROPERTY (ObjectId, IndexName, 'IndexDepth') > 0;",
              "OPEN indexes;",
              "FETCH NEXT FROM indexes INTO @tablename, @objectid, @indexid, @frag;",
              "WHILE @@FETCH_STATUS = 0",
              "BEGIN",
              "SELECT @execstr = 'DBCC INDEXDEFRAG (0, ' + RTRIM(@objectid) + ', ' + RTRIM(@indexid) + ')';",
              "EXEC (@execstr);",
              "FETCH NEXT FROM indexes INTO @tablename, @objectid, @indexid, @frag;",
              "END;",
              "CLOSE indexes;",
              "DEALLOCATE indexes;",
              "DROP TABLE #fraglist;"});
}

// The order of the push_back calls is the order of the upgrade, and the "to" of a step must equal
// the "from" of the next, or the chain breaks there. Within a step the statements are also in
// working order: a column is added before it is filled, and a table is created before it is
// indexed. A new version goes at the end.
std::vector<UpgradeStep> BuildSteps() {
    std::vector<UpgradeStep> v;
    using P = MsSqlProcedure;

    // The step gets a name of its own because S can't set showSplash; the field has to be changed
    // before the step is moved into the list. The same is done for 45.0, and for the steps that
    // set a hook.
    UpgradeStep s44 = S(44, {Plain(Proc(P::ImportHeaders, 45)), Plain(Proc(P::ImportParts, 45))});
    s44.showSplash = false;
    v.push_back(std::move(s44));
    // The procedure flags the headers with the given message id as deleted, takes them out of the
    // queue, and records the purge in purgedata with that id as JobParams. CREATE PROCEDURE fails
    // where the name is already taken, which is what the Ignore mark is there for.
    UpgradeStep s45 = S(45, {Ignored(L({"CREATE PROCEDURE sp_MarkHeaderDeleted", "@pPurgeType Varchar(20),",
                                        "@pMessageID Varchar(120),", "@pPurgeOK Integer", "AS", "update wgheaders set",
                                        "IsDeleted=1,", "IsQueued=0 ", "where MessageRef=@pMessageID", "",
                                        "insert into purgedata (JobType,JobParams,PurgeOK) values ",
                                        "(@pPurgeType,@pMessageID,@pPurgeOK)", ""}))});
    s45.showSplash = false;
    v.push_back(std::move(s45));

    // Ties two statements together: both get the Stop mark, the same message and the same group,
    // whatever they carried before. An Update, elsewhere marked None, therefore counts as a Stop
    // here, so that a column that was added but could not be filled is reported like one that
    // could not be added.
    const auto twoShared = [](StepStatement a, StepStatement b, const std::string& message, int group) {
        a.mark = b.mark = StepMark::Stop;
        a.message = b.message = message;
        a.group = b.group = group;
        return std::vector<StepStatement>{std::move(a), std::move(b)};
    };
    // The table is created as it stands at 47.0. Step 58.0 adds WorkgroupID and NewsgroupID to it,
    // so putting them in this list would make that later step fail on a duplicate column.
    v.push_back(S(46, {Stop(CreateTable("create table ", "gsdata",
                                        {{"SearchID", "Integer Identity (1,1) NOT NULL"}, {"Description", "Varchar(50)"},
                                         {"SearchType", "Integer"}, {"RegularExp", "Integer"},
                                         {"SearchText", "Varchar(100)"}, {"DateOption", "Integer"},
                                         {"SearchDate", "DateTime"}, {"Complete", "Integer"}, {"Available", "Integer"},
                                         {"IsRead", "Integer"}, {"IsNew", "Integer"}, {"Retrieved", "Integer"},
                                         {"IsQueued", "Integer"}, {"IsSaved", "Integer"}}),
                            "Unable to create table GSData...")}));
    {
        // AutoExpire and its fill form group 1, AutoExpDelete and its fill group 2. Separate
        // numbers keep the two pairs apart within the step, so a message stays with the column it
        // names.
        std::vector<StepStatement> s = twoShared(Plain(L({"alter table workgrpdtl ", "add AutoExpire SmallInt"})),
                                                 Update("workgrpdtl", "AutoExpire=0"),
                                                 "Unable to add column: AutoExpire to WorkGrpDtl...", 1);
        // The vector returned by twoShared lives until the loop ends, since a range-based for
        // keeps its temporary alive, so moving the elements out of it is valid.
        for (auto& x : twoShared(Plain(L({"alter table workgrpdtl ", "add AutoExpDelete SmallInt"})),
                                 Update("workgrpdtl", "AutoExpDelete=0"),
                                 "Unable to add column: AutoExpDelete to WorkGrpDtl...", 2))
            s.push_back(std::move(x));
        v.push_back(S(47, std::move(s)));
    }
    // Nothing changes in the database here, but the entry has to stay: without it no step would
    // lead from 48.0 to 49.0.
    v.push_back(S(48, {}));
    // These are index changes, with no message or group. The drops are marked Ignore because an
    // index may be missing from a given database. The creates are split between RetryDropExisting
    // and Ignore; under Ignore, an existing index of the same name may stay with its old columns.
    v.push_back(S(49, {
        Retried("create index IX_WorkGrpDtl_WGID on workgrpdtl(WorkgroupID, NewsgroupID)"),
        Retried("create index IX_Workgroups_FID on workgroups(IsFolder)"),
        Ignored("drop index wgheaders.IX_WGHeaders_ArticleIndex"),
        Retried("create index IX_WGHeaders_WG on wgheaders(WorkgroupID, FolderID, IsDeleted)"),
        Retried("create index IX_WGHeaders_NG on wgheaders(NewsgroupID, FolderID, IsDeleted)"),
        Retried("create index IX_WGHeaders_FolderID on wgheaders(FolderID, IsDeleted)"),
        Retried("create index IX_Servers_Priority on servers(Priority, Disabled)"),
        Retried("create index IX_Queue_InProcess on queue(InProcess)"),
        Ignored("drop index queue.IX_Queue_Expires"),
        Ignored("drop index queue.IX_Queue_Priority"),
        Ignored("drop index queue.IX_Queue_Error"),
        Ignored("drop index queue.IX_Queue_OnHold"),
        Ignored("create index IX_Queue_QHE on queue(OnHold, Error)"),
        Ignored("create index IX_Queue_QAJNP on queue(ServerID, InProcess, OnHold, Error)"),
        Ignored("create index IX_Queue_QAJSP on queue(ServerPriority, ServerList, InProcess, OnHold, Error)"),
        Ignored("create index IX_Queue_QEO on queue(Priority, Expires)"),
        Ignored("create index IX_Queue_QHID on queue(HeaderID)"),
        Ignored("create index IX_Queue_QJP on queue(JobParams)"),
        Retried("create index IX_newsgroups_ServerID on newsgroups(ServerID, Groupname)"),
    }));
    v.push_back(S(50, twoShared(Plain(L({"alter table workgroups ", "add LocalCharSet Integer"})),
                                Update("workgroups", "LocalCharSet=-1"),
                                "Unable to add column: LocalCharSet to Workgroups...", 1)));
    {
        // Three statements belong together here, one more than twoShared takes, so the message is
        // held in a variable and the mark and group 1 are given by hand. The add comes first
        // because the updates refer to the new column.
        const std::string m = "Unable to add column: MarkKeep to WGAutomate...";
        std::vector<StepStatement> s = {Stop(L({"alter table wgautomate ", "add MarkKeep Integer"}), m, 1),
                                        Stop(L({"update wgautomate set ", "MarkKeep=1 where MarkInteresting=1"}), m, 1),
                                        Stop(L({"update wgautomate set ", "MarkKeep=0 where MarkKeep <> 1"}), m, 1)};
        v.push_back(S(51, std::move(s)));
    }
    v.push_back(S(52, {Add("wgautomate", "SaveDir Varchar(255)", "Unable to add column: SaveDir to WGAutomate...")}));
    v.push_back(S(53, twoShared(Plain(L({"alter table workgroups ", "add ThreadExpand SmallInt"})),
                                Update("workgroups", "ThreadExpand=0"),
                                "Unable to add column: ThreadExpand to Workgroups...", 1)));
    // There is no update after these adds, so ExpiryCol stays NULL in the existing rows of both
    // tables, and code reading it has to expect that.
    v.push_back(S(54, {Add("workgroups", "ExpiryCol Integer", "Unable to add column: ExpiryCol to Workgroups..."),
                       Add("workgrpdtl", "ExpiryCol Integer", "Unable to add column: ExpiryCol to WorkGrpDtl...")}));
    // The table and its index share group 1 and one message. ArticleIndex is made here as a
    // nullable Integer without a default; MsSqlArticleNumberStatements relies on this when it adds
    // a default to expdata without looking for an old one first.
    v.push_back(S(55, twoShared(Plain(CreateTable("create table ", "expdata",
                                                  {{"NewsgroupID", "Integer NULL"}, {"MessageID", "Varchar(120) NULL"},
                                                   {"MsgDate", "DateTime NULL"}, {"ArticleIndex", "Integer NULL"},
                                                   {"LastTest", "DateTime NULL"}})),
                                Plain("create index IX_ExpData on expdata(NewsgroupID,MsgDate)"),
                                "Unable to create table ExpData...", 1)));
    // SQL Server numbers the existing rows when an identity column is added, so AttachID can be
    // NOT NULL and the primary key at once, without a default or an update.
    v.push_back(S(56, {Add("profiles", "XNoArchive Tinyint", "Unable to add column: XNoArchive to Profiles..."),
                       Stop(L({"alter table attachqueue ", "add AttachID Integer Identity (1,1) NOT NULL ",
                               "CONSTRAINT PK_AttachID PRIMARY KEY"}),
                            "Unable to add column: AttachID to AttachQueue...")}));
    {
        std::vector<StepStatement> s = twoShared(Plain(L({"alter table servers ", "add RetryLimit SmallInt"})),
                                                 Update("servers", "RetryLimit=3"),
                                                 "Unable to add column: RetryLimit to Servers...", 1);
        for (auto& x : twoShared(Plain(L({"alter table servers ", "add RetryTimer SmallInt"})),
                                 Update("servers", "RetryTimer=60"), "Unable to add column: RetryTimer to Servers...", 2))
            s.push_back(std::move(x));
        v.push_back(S(57, std::move(s)));
    }
    {
        std::vector<StepStatement> s = twoShared(Plain(L({"alter table gsdata ", "add WorkgroupID Integer"})),
                                                 Update("gsdata", "WorkgroupID=0"),
                                                 "Unable to add column: WorkgroupID to GSData...", 1);
        for (auto& x : twoShared(Plain(L({"alter table gsdata ", "add NewsgroupID Integer"})),
                                 Update("gsdata", "NewsgroupID=0"), "Unable to add column: NewsgroupID to GSData...", 2))
            s.push_back(std::move(x));
        v.push_back(S(58, std::move(s)));
    }
    // Turns TotalBytes into text by way of a second column: copy to TotalBytes2, drop the old
    // column, add it again as Varchar(20), copy back, drop the helper. A value of 5000 ends as
    // '5000'. Defaults written inline get a generated name, so DropDefault has to find and remove
    // them before SQL Server lets the column go. The adds and updates stay separate statements,
    // since a batch is compiled as a whole and an update can't see a column added in the same one.
    v.push_back(S(59, {
        Plain("alter table wgheaders add TotalBytes2 Varchar(20) NOT NULL DEFAULT '0'"),
        Plain("update wgheaders set TotalBytes2=Cast(TotalBytes as Varchar(20))"),
        DropDefault("wgheaders", "TotalBytes"),
        Plain("alter table wgheaders drop column TotalBytes"),
        Plain("alter table wgheaders add TotalBytes Varchar(20) NOT NULL DEFAULT '0'"),
        Plain("update wgheaders set TotalBytes=TotalBytes2"),
        DropDefault("wgheaders", "TotalBytes2"),
        Plain("alter table wgheaders drop column TotalBytes2"),
        Plain(Proc(P::ImportHeaders, 60)),
    }));
    // The old index has the same name as the new constraint, whose own index needs that name, so
    // the drop must come first. Adding the constraint fails if two servers share a ServerName, and
    // the Ignore mark covers that too, so other code should not count on the names being unique.
    v.push_back(S(60, {Ignored("alter table servers drop constraint IX_Servers_Addr"),
                       Ignored("drop index servers.IX_Servers_Name"),
                       Ignored("alter table servers add constraint IX_Servers_Name UNIQUE (ServerName)")}));
    v.push_back(S(61, twoShared(Plain(L({"alter table wgautomate ", "add MarkRead Integer"})),
                                Update("wgautomate", "MarkRead=0"), "Unable to update table: WGAutomate...", 1)));
    v.push_back(S(62, twoShared(Plain(L({"alter table workgroups ", "add CrossPostLimit Integer"})),
                                Update("workgroups", "CrossPostLimit=0"), "Unable to update table: Workgroups...", 1)));
    v.push_back(S(63, {Add("queuedata", "AutoSave Integer", "Unable to update table: QueueData...")}));
    // The procedure comes after the new columns because SQL Server checks column names against
    // existing tables when it stores a procedure.
    v.push_back(S(64, {Add("wgheaders", "ScoreValue Integer", "Unable to update table: WGHeaders..."),
                       Add("workgroups", "ScoreCol Integer", "Unable to update table: Workgroups..."),
                       Add("workgrpdtl", "ScoreCol Integer", "Unable to update table: WorkGrpDtl..."),
                       Plain(Proc(P::ImportHeaders, 65))}));
    v.push_back(S(65, {Add("wgautomate", "SetScore Integer", "Unable to update table: WGAutomate..."),
                       Add("wgautomate", "ScoreValue Integer", "Unable to update table: WGAutomate..."),
                       Plain(L({"update wgautomate set ", "SetScore=0,", "ScoreValue=0"}))}));
    v.push_back(S(66, {Add("attachqueue", "Priority Integer", "Unable to update table: AttachQueue..."),
                       Update("attachqueue", "Priority=0"), Plain(Proc(P::ImportParts, 67))}));

    // 67.0 to 85.0
    v.push_back(S(67, {Plain(Proc(P::ImportHeaders, 68)), Plain(Proc(P::ImportGroupList, 68)),
                       Plain(Proc(P::ImportParts, 68))}));
    v.push_back(S(68, {Plain(CreateTable("CREATE TABLE ", "scorecolors",
                                         {{"RangeLow", "Integer"}, {"RangeHigh", "Integer"},
                                          {"ScoreColor", "Varchar(20)"}, {"Description", "Varchar(50)"}}))}));
    // The index and the constraint follow the table they belong to. UNIQUE on QueueID allows one
    // item per queue entry, and SQL Server counts NULL as a value here, so a single row at most
    // may have no QueueID. File1 to File5 hold 254 characters in ppsets but 50 in ppsetprofiles,
    // so a value that fits a set may not fit a profile.
    v.push_back(S(69, {
        Plain(CreateTable("CREATE TABLE ", "ppscripts",
                          {{"ScriptID", "Integer Identity (1,1) NOT NULL"}, {"Description", "Varchar(50)"},
                           {"Executable", "Varchar(254)"}, {"Parameters", "Varchar(100)"},
                           {"WaitOnTerminate", "Integer"}})),
        Plain(CreateTable("CREATE TABLE ", "ppsets",
                          {{"SetID", "Integer Identity (1,1) NOT NULL"}, {"Script1", "Integer"}, {"Script2", "Integer"},
                           {"Script3", "Integer"}, {"Script4", "Integer"}, {"Script5", "Integer"},
                           {"File1", "Varchar(254)"}, {"File2", "Varchar(254)"}, {"File3", "Varchar(254)"},
                           {"File4", "Varchar(254)"}, {"File5", "Varchar(254)"}})),
        Plain(CreateTable("CREATE TABLE ", "ppsetitems",
                          {{"ItemID", "Integer Identity (1,1) NOT NULL"}, {"SetID", "Integer"}, {"QueueID", "Integer"},
                           {"Attachment", "Varchar(254)"}})),
        Plain("create index IX_ppsetitems_SetID on ppsetitems(SetID)"),
        Plain("alter table ppsetitems add constraint IX_ppsetitems_QueueID UNIQUE (QueueID)"),
        Plain(CreateTable("CREATE TABLE ", "ppsetprofiles",
                          {{"ProfileID", "Integer Identity (1,1) NOT NULL"}, {"Description", "Varchar(50)"},
                           {"Script1", "Integer"}, {"Script2", "Integer"}, {"Script3", "Integer"},
                           {"Script4", "Integer"}, {"Script5", "Integer"}, {"File1", "Varchar(50)"},
                           {"File2", "Varchar(50)"}, {"File3", "Varchar(50)"}, {"File4", "Varchar(50)"},
                           {"File5", "Varchar(50)"}})),
    }));
    // Rows already deleted get 'M'; the others keep NULL in HowDeleted, and DeleteID is NULL
    // throughout.
    v.push_back(S(70, {Add("wgheaders", "HowDeleted Char(1)", "Unable to update table: WGHeaders..."),
                       Add("wgheaders", "DeleteID Integer", "Unable to update table: WGHeaders..."),
                       Plain(L({"update wgheaders set ", "HowDeleted='M' ", "where IsDeleted=1"}))}));
    v.push_back(S(71, {Add("servers", "UseSSL TinyInt", "Unable to update table: Servers..."),
                       Update("servers", "UseSSL=0")}));
    v.push_back(S(72, {Add("wgautomate", "Expires TinyInt", "Unable to update table: WGAutomate..."),
                       Add("wgautomate", "ExpDate DateTime", "Unable to update table: WGAutomate..."),
                       Update("wgautomate", "Expires=0")}));
    // The constraint allows one row per extension, so a second program for the same extension
    // can't be stored.
    v.push_back(S(73, {Plain(CreateTable("CREATE TABLE ", "attachexec",
                                         {{"ExecID", "Integer Identity (1,1) NOT NULL"}, {"Extension", "varchar(20)"},
                                          {"FileType", "varchar(50)"}, {"Description", "Varchar(50)"},
                                          {"Executable", "Varchar(254)"}, {"Parameters", "Varchar(100)"}})),
                       Plain("alter table attachexec add constraint IX_attachexec_Ext UNIQUE (Extension)")}));
    // This add is marked Ignore, unlike those made with Add, so it allows for a table that already
    // has IsCorrupt. The update still sets the whole column to 0, which also clears values stored
    // there earlier.
    v.push_back(S(74, {Ignored(L({"alter table wgheaders ", "add IsCorrupt TinyInt"})),
                       Update("wgheaders", "IsCorrupt=0"), Plain(Proc(P::ImportHeaders, 75))}));
    v.push_back(S(75, {Add("profiles", "XFace Text", "Unable to add column: XFace in Profiles...")}));
    v.push_back(S(76, {Add("outbox", "ProfileID Integer", "Unable to add column: ProfileID in Outbox...")}));
    v.push_back(S(77, {Add("wgautomate", "IgnoreBranch TinyInt", "Unable to add column: IgnoreBranch in WGAutomate..."),
                       Update("wgautomate", "IgnoreBranch=0")}));
    // Besides filling the new workgroups column, the step sets AutoExpire and AutoExpDelete in
    // workgrpdtl, which exist since step 47.0, back to 0. Values set there in the meantime are
    // lost.
    v.push_back(S(78, {Add("workgroups", "AutoExpire TinyInt", "Unable to add column: AutoExpre in Workgroups..."),
                       Update("workgroups", "AutoExpire=0"),
                       Plain(L({"update workgrpdtl set ", "AutoExpire=0,", "AutoExpDelete=0"}))}));
    v.push_back(S(79, {Add("queuedata", "PPSetID Integer", "Unable to add column: PPSetID in QueueData...")}));
    {
        // The step has no SQL of its own; the hook names the work to be done. It is still a full
        // link in the chain, from 80.0 to 81.0.
        UpgradeStep s80 = S(80, {});
        s80.hook = StepHook::MoveFolderSettings;
        v.push_back(std::move(s80));
    }
    v.push_back(S(81, {Add("workgroups", "AutoQueue Integer", "Unable to add column: AutoQueue in Workgroups..."),
                       Update("workgroups", "AutoQueue=0")}));
    v.push_back(S(82, {Add("ppsetprofiles", "UnRarToFolder Integer",
                           "Unable to add column: UnRarToFolder in PPSetProfiles..."),
                       Update("ppsetprofiles", "UnRarToFolder=1")}));
    v.push_back(S(83, {Add("ppsets", "UnRarToFolder Integer", "Unable to add column: UnRarToFolder in PPSets..."),
                       Update("ppsets", "UnRarToFolder=1")}));
    v.push_back(S(84, {Add("profiles", "CustomHeaders Text", "Unable to add column: CustomHeaders in Profiles...")}));

    // 85.0 to 108.0
    v.push_back(S(85, {Add("workgroups", "HideShow Char(25)", "Unable to add column: HideShow in Workgroups...")}));
    v.push_back(S(86, {Add("workgrpdtl", "HideShow Char(25)", "Unable to add column: HideShow in WorkGrpDtl...")}));
    v.push_back(S(87, {Add("schedule", "Priority Integer", "Unable to add column: Priority in Schedule..."),
                       Update("schedule", "Priority=5")}));
    v.push_back(S(88, {Add("workgrpdtl", "LastNewHeader DateTime", "Unable to add column: LastNewHeader in WorkGrpDtl...")}));
    // A NOT NULL column can be added to a table with rows only together with a default, which also
    // fills those rows with 0. The constraint gets a generated name, so a later change to Hidden
    // has to go through DropDefault first.
    v.push_back(S(89, {Add("newsgroups", "Hidden Integer NOT NULL DEFAULT 0", "Unable to add column: Hidden in Newsgroups..."),
                       Plain("update newsgroups set Hidden=0")}));
    v.push_back(S(90, {Add("ppsets", "Overwrite Integer", "Unable to add column: Overwrite in PPSets..."),
                       Update("ppsets", "Overwrite=0")}));
    v.push_back(S(91, {Add("ppsetprofiles", "Overwrite Integer", "Unable to add column: Overwrite in PPSetProfiles..."),
                       Update("ppsetprofiles", "Overwrite=0")}));
    v.push_back(S(92, {Add("ppsetitems", "MessageID Varchar(120)", "Unable to add column: MessageID in PPSetItems...")}));
    v.push_back(S(93, {Add("workgroups", "GroupExclude Varchar(120)", "Unable to add column: GroupExclude in Workgroups...")}));
    v.push_back(S(94, {Add("workgroups", "LayoutName Varchar(50)", "Unable to add column: LayoutName in Workgroups...")}));
    v.push_back(S(95, {Stop("create index IX_WGH_WGID_C on wgheaders(WorkgroupID,Complete)",
                            "Unable to create new index on WGHeaders...")}));
    v.push_back(S(96, {Add("newsgroups", "Available TinyInt", "Unable to add column: Available in Newsgroups..."),
                       Update("newsgroups", "Available = 1"), Plain(Proc(P::ImportGroupList, 97))}));
    {
        // The list is empty because the statements depend on the workgroups in the database, each
        // with a parts table of its own. MsSqlArticleNumberStatements builds them from the
        // workgroup ids.
        UpgradeStep s97 = S(97, {});
        s97.hook = StepHook::ArticleNumbersAsText;
        v.push_back(std::move(s97));
    }
    // The same two procedure texts close MsSqlArticleNumberStatements, so a database that enters
    // the chain at 98.0 gets them as well.
    v.push_back(S("98.0", "98.1", {Plain(Proc(P::ImportHeaders, 98)), Plain(Proc(P::ImportParts, 98))}));
    // The integer overload would label this step "98.0" to "99.0" and bypass 98.1, so both
    // versions are spelled out.
    v.push_back(S("98.1", "99.0", {Add("outbox", "Charset Integer", "Unable to add column: Charset in Outbox..."),
                                   Update("outbox", "Charset = 0"),
                                   Add("outbox", "Codepage Integer", "Unable to add column: Codepage in Outbox..."),
                                   Update("outbox", "Codepage = 0")}));
    v.push_back(S(99, {Add("ppsetprofiles", "IgnoreDLErrors TinyInt",
                           "Unable to add column: IgnoreDLErrors in PPSetProfiles..."),
                       Update("ppsetprofiles", "IgnoreDLErrors = 1"),
                       Add("ppsets", "IgnoreDLErrors TinyInt", "Unable to add column: IgnoreDLErrors in PPSets..."),
                       Update("ppsets", "IgnoreDLErrors = 1"),
                       Add("servers", "ResetOn430 TinyInt", "Unable to add column: ResetOn430 in Servers..."),
                       Update("servers", "ResetOn430 = 1")}));
    v.push_back(S(100, {Add("outbox", "FollowUp Varchar(100)", "Unable to add column: FollowUp in Outbox...")}));
    v.push_back(S(101, {Add("servers", "HdrCompression Integer", "Unable to add column: HdrCompression in Servers..."),
                        Update("servers", "HdrCompression=0")}));
    v.push_back(S(102, {Add("workgroups", "SkipGrouping Integer", "Unable to add column: SkipGrouping in Workgroups..."),
                        Add("workgroups", "GroupThreshold Integer", "Unable to add column: GroupThreshold in Workgroups..."),
                        Update("workgroups", "SkipGrouping=0,GroupThreshold=0")}));
    v.push_back(S(103, {Add("workgroups", "GetNewAutoSelect Integer",
                            "Unable to add column: GetNewAutoSelect in Workgroups..."),
                        Add("workgrpdtl", "GetNewAutoSelect Integer",
                            "Unable to add column: GetNewAutoSelect in WorkGrpDtl..."),
                        Update("workgroups", "GetNewAutoSelect=0"), Update("workgrpdtl", "GetNewAutoSelect=0")}));
    v.push_back(S(104, {Add("workgroups", "MsgLimit Integer", "Unable to add column: MsgLimit in Workgroups..."),
                        Update("workgroups", "MsgLimit=0")}));
    v.push_back(S(105, {Add("wgautomate", "LastMatchDate DateTime", "Unable to add column: LastMatchDate in WGAutomate..."),
                        Add("wgautomate", "LastMatchCount Integer",
                            "Unable to add column: LastMatchCount in WGAutomate...")}));
    v.push_back(S(106, {Add("workgroups", "GroupStyle Integer", "Unable to add column: GroupStyle in Workgroups..."),
                        Add("workgroups", "GroupCharCount Integer",
                            "Unable to add column: GroupCharCount in Workgroups..."),
                        Plain(L({"update workgroups set ", "GroupStyle = 0,", "GroupCharCount = 0"}))}));
    // CREATE PROCEDURE has to be the first statement in its batch, so the two texts can't be
    // joined into one. It also fails if the name is taken, and the step then stops with the
    // message for that procedure.
    v.push_back(S(107, {Stop(ShrinkDB(), "Unable to create stored procedure: ShrinkDB..."),
                        Stop(DefragDB(), "Unable to create stored procedure: DefragDB...")}));
    return v;
}

// Step 97.0 -> 98.0 for one column: its default constraint (under any name)
// goes, the column becomes text of 20 characters with the named default
// '0', and its values lose their blanks.
void ConvertColumn(std::vector<StepStatement>& v, const std::string& table, const std::string& column,
                   const std::string& constraint, const std::string& message) {
    // SQL Server refuses to change the type of a column while a default constraint depends on it,
    // so this has to come before the alter.
    v.push_back(DropDefault(table, column));
    // An index on the column stands in the way of the type change as well. The test compares the
    // exact lower-case name, so the caller must pass the table in that spelling or the index is
    // neither dropped here nor made again below.
    if (table == "missingheaders") v.push_back(Plain("drop index missingheaders.IX_missingheaders_Article"));
    // Both alters travel as one text under one message. For queue the second reads "alter table
    // queue add constraint DF_Queue_ArtIndex default '0' for ArticleIndex". Since the name is
    // fixed from here on, a later change can drop the constraint without a look-up. A NULL in the
    // column makes the first alter fail, because the new type is NOT NULL.
    v.push_back(Stop("alter table " + table + " alter column " + column + " Varchar(20) NOT NULL;\r\nalter table " +
                         table + " add constraint " + constraint + " default '0' for " + column,
                     message));
    if (table == "missingheaders")
        v.push_back(Plain("create index IX_missingheaders_Article on missingheaders(ArticleIndex)"));
    // As text, ' 123' and '123' are different values, though they were the same number. Trimming
    // both ends makes equal numbers compare equal again.
    v.push_back(Plain("update " + table + " set " + column + " = RTrim(LTrim(" + column + "))"));
}

}  // namespace

// The table is built on the first call, and C++ guarantees that this happens once even with
// several threads. The reference stays valid until the program ends, so callers can keep it or
// pointers to its steps.
const std::vector<UpgradeStep>& MsSqlUpgradeSteps() {
    static const std::vector<UpgradeStep> steps = BuildSteps();
    return steps;
}

// The query returns the constraint name as CName, or no row if the column has no default. The type
// 'D' limits it to defaults, parent_obj leads to the table, and sysconstraints ties the constraint
// to the column through colid. Names are compared with the bare object name, so pass them without
// brackets or owner.
std::string MsSqlDefaultConstraintLookup(const std::string& table, const std::string& column) {
    return L({"select\tc_obj.name as CName ", "from sysobjects c_obj ", "join syscomments com on c_obj.id = com.id ",
              "join sysobjects t_obj on c_obj.parent_obj = t_obj.id ",
              "join sysconstraints con on c_obj.id = con.constid ", "join syscolumns col on t_obj.id = col.id ",
              "and con.colid = col.colid ", "where c_obj.xtype = 'D' ", "and t_obj.name='" + table + "' ",
              "and col.name='" + column + "'"});
}

// The result is in the order it must run. Without workgroups it holds 24 statements: 2 for
// expdata, 5 for missingheaders with its index, 3 each for queue and wgheaders, 9 for the three
// workgrpdtl columns and 2 procedures. Each workgroup id adds 3, so two ids give 30.
std::vector<StepStatement> MsSqlArticleNumberStatements(const std::vector<int>& workgroupIds) {
    std::vector<StepStatement> v;
    // expdata's column was made without a default: nothing to look up.
    v.push_back(Stop("alter table expdata alter column ArticleIndex VarChar(20);\r\n"
                     "alter table expdata add constraint DF_ArticleIndex default '0' for ArticleIndex",
                     "Unable to modify column: ArticleIndex in ExpData..."));
    // Trimming NULL gives NULL, so rows without an article number stay as they are; the new
    // default '0' applies to rows inserted later without one.
    v.push_back(Plain("update expdata set ArticleIndex = RTrim(LTrim(ArticleIndex))"));
    ConvertColumn(v, "missingheaders", "ArticleIndex", "DF_MissingHeaders_ArtIndex",
                  "Unable to modify column: ArticleIndex in MissingHeaders...");
    ConvertColumn(v, "queue", "ArticleIndex", "DF_Queue_ArtIndex", "Unable to modify column: ArticleIndex in Queue...");
    ConvertColumn(v, "wgheaders", "ArticleIndex", "DF_WGH_ArtIndex", "Unable to modify column: ArticleIndex in WGHeaders...");
    // Each id must belong to an existing parts table, since the statements name it directly. An
    // empty list just leaves this part out.
    for (int id : workgroupIds) {
        const std::string t = PartsTableName(id);
        // Constraint names must be unique within a schema, not just within a table, so the table
        // name is made part of it.
        ConvertColumn(v, t, "MessageID", "DF_" + t + "_MID", "Unable to modify column: MessageID in " + t + "...");
    }
    // The three columns are converted one after another, each with a constraint name of its own,
    // because a default constraint belongs to a single column.
    ConvertColumn(v, "workgrpdtl", "MessageLow", "DF_WGD_MLow", "Unable to modify column: MessageLow in WorkGrpDtl...");
    ConvertColumn(v, "workgrpdtl", "MessageHigh", "DF_WGD_MHigh", "Unable to modify column: MessageHigh in WorkGrpDtl...");
    ConvertColumn(v, "workgrpdtl", "LastHeader", "DF_WGD_LHeader", "Unable to modify column: LastHeader in WorkGrpDtl...");
    // The procedures come last, so that they are stored when the columns have their new text type.
    v.push_back(Plain(Proc(MsSqlProcedure::ImportHeaders, 98)));
    v.push_back(Plain(Proc(MsSqlProcedure::ImportParts, 98)));
    return v;
}

}  // namespace cvp
