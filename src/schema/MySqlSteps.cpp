// The MariaDB branch of the upgrade chain, "1.0" to "108.0", as data.
#include "schema/MySqlSteps.h"

#include <initializer_list>
#include <utility>

#include "schema/Schema108.h"

namespace cvp {

namespace {

// A statement's lines, joined as the server receives them.
std::string L(std::initializer_list<const char*> lines) {
    // The break goes between lines only, so {"a", "b"} becomes "a", CR LF, "b" with nothing after
    // it. Since an empty result marks the first line, an empty string at the start of the list
    // would add no break.
    std::string out;
    for (const char* line : lines) {
        if (!out.empty()) out += "\r\n";
        out += line;
    }
    return out;
}

// The builders fill StepStatement by position, so they depend on the order of its fields. The
// final 0 is the group number of a statement that has not been given one by G.
StepStatement Stop(std::string sql, std::string message) {
    return {std::move(sql), {}, StepMark::Stop, std::move(message), 0};
}
// Carries a stop mark but no message; step 8.0 uses it for an index.
StepStatement StopSilent(std::string sql) { return {std::move(sql), {}, StepMark::StopSilent, {}, 0}; }
StepStatement Warn(std::string sql, std::string message) {
    return {std::move(sql), {}, StepMark::Warn, std::move(message), 0};
}
// For statements whose failure is expected on some databases, such as dropping an index that is
// not there or adding a column that exists already.
StepStatement Ignored(std::string sql) { return {std::move(sql), {}, StepMark::Ignore, {}, 0}; }
// Has neither a mark nor a message. Update builds on it, and so do the table creations of steps
// 68.0, 69.0 and 73.0.
StepStatement Plain(std::string sql) { return {std::move(sql), {}, StepMark::None, {}, 0}; }
// A CREATE TABLE whose options line carries `comment`.
StepStatement Create(StepStatement s, std::string comment) {
    // Changes only the comment, so the mark and message of the wrapped statement survive and both
    // Create(Stop(...)) and Create(Plain(...)) work. The engine is not known while the list is
    // built, so the options clause is added later by MySqlStatementText.
    s.tableComment = std::move(comment);
    return s;
}
// Statements sharing one handler.
StepStatement G(int group, StepStatement s) {
    // Numbers have a meaning only inside one step and start again at 1 in the next. A typical
    // group is an added column and the update that fills it, both with the same message.
    s.group = group;
    return s;
}

// "alter table <t> ", "add <column>" with a stop message.
StepStatement AddColumn(const std::string& table, const std::string& column, std::string message) {
    // The column text holds the name, the type and any default, and goes in unchanged.
    // AddColumn("queue", "Retries TinyInt(1)", ...) gives "alter table queue", a line break and
    // "add Retries TinyInt(1)".
    return Stop("alter table " + table + " \r\nadd " + column, std::move(message));
}
// There is no where clause, so every row of the table is set. The assignment may list several
// columns separated by commas, as step 65.0 does.
StepStatement Update(const std::string& table, const std::string& assignment) {
    return Plain("update " + table + " set \r\n" + assignment);
}

// Builds a step between two neighbouring whole versions: 4 gives "4.0" to "5.0". The pair around
// "98.1" cannot be expressed this way and is written out by hand in BuildSteps.
UpgradeStep S(int from, std::vector<StepStatement> statements) {
    UpgradeStep step;
    step.from = std::to_string(from) + ".0";
    step.to = std::to_string(from + 1) + ".0";
    step.statements = std::move(statements);
    return step;
}

// A step whose work cannot be a fixed list of statements. Its list stays empty and the hook value
// names the work to do instead.
UpgradeStep Hook(int from, StepHook hook) {
    UpgradeStep step = S(from, {});
    step.hook = hook;
    return step;
}

// Lays out the whole chain in order. Each step has to start at the version where the one before it
// ends, so a step without changes still needs its entry. Steps 1.0 to 107.0 with the extra one at
// "98.1" make 108 entries. Published steps build on each other, so a later change belongs in a new
// step at the end.
std::vector<UpgradeStep> BuildSteps() {
    std::vector<UpgradeStep> steps;
    auto add = [&steps](UpgradeStep step) { steps.push_back(std::move(step)); };

    // Held in a variable because updateDialogTitle has to be set before the step is moved into the
    // list. The old filter rows go with their two tables; nothing copies them into killfilter,
    // which keeps author and subject in one row.
    UpgradeStep s1 = S(1, {
        Stop("drop table killfile", "Unable to delete table: killfile..."),
        Stop("drop table killparts", "Unable to delete table: killparts..."),
        Create(Stop(L({"create table killfilter (", "FilterID int(15) unsigned NOT NULL auto_increment,",
                       "WorkgroupID int(12) unsigned NOT NULL,", "NewsgroupID int(15) unsigned NOT NULL,",
                       "Author varchar(250) NOT NULL,", "Subject varchar(250) NOT NULL,",
                       "PRIMARY KEY (FilterID)) "}),
                    "Unable to create table: killfilter..."),
               "Stores kill filters for undesired messages."),
    });
    s1.updateDialogTitle = true;
    add(std::move(s1));

    UpgradeStep s2 = S(2, {
        Create(Stop(L({"create table trackmsgs (", "MessageID varchar(255) NOT NULL,", "DeleteDate datetime,",
                       "PRIMARY KEY (MessageID),", "KEY DelDate (DeleteDate)) "}),
                    "Unable to create table: trackmsgs..."),
               "Stores message ID for sent messages."),
    });
    s2.updateDialogTitle = true;
    add(std::move(s2));

    // No schema change, but the entry is needed: without it no step would lead on from "3.0".
    add(S(3, {}));

    // IsNew gets the default '1', so headers already stored count as new after this step. The two
    // LastFilter columns start at 0 in existing rows, as their NOT NULL default fills them in.
    add(S(4, {
        Stop("alter table workgroups drop showincomplete", "Unable to drop column: ShowIncomplete from WorkGroups..."),
        AddColumn("workgroups", "LastFilter int(15) unsigned NOT NULL default '0'",
                  "Unable to add column: LastFilter to WorkGroups..."),
        AddColumn("workgrpdtl", "LastFilter int(15) unsigned NOT NULL default '0'",
                  "Unable to add column: LastFilter to WorkGrpDtl..."),
        AddColumn("wgheaders", "IsNew TinyInt(1) unsigned NOT NULL default '1'",
                  "Unable to add column: IsNew to WGHeaders..."),
        Create(Stop(L({"CREATE TABLE filters (", "FilterID int(15) unsigned NOT NULL auto_increment,",
                       "FilterName varchar(50) NOT NULL default '',", "PRIMARY KEY (FilterID),",
                       "UNIQUE KEY FilterName (FilterName)) "}),
                    "Unable to create table: Filters..."),
               "Stores user defined filter definitions"),
        Create(Stop(L({"CREATE TABLE filtersettings (", "FilterID int(15) unsigned,", "Sequence int(15) unsigned,",
                       "FilterJoin varchar(3) NOT NULL,", "FilterField varchar(20) NOT NULL,",
                       "FilterOp varchar(2) NOT NULL,", "FilterValue varchar(200) NOT NULL,",
                       "KEY FilterID (FilterID),", "KEY Sequence (Sequence)) "}),
                    "Unable to create table: FilterSettings..."),
               "Stores user defined filter settings"),
    }));

    {
        // The same seven columns go into both tables, which gives 14 statements: first all for
        // workgroups, then all for workgrpdtl.
        std::vector<StepStatement> v;
        // Each pair is the column name and the label for its message. They differ only for
        // PartsCol, which the message calls PartCol.
        const std::pair<const char*, const char*> cols[] = {{"SubjCol", "SubjCol"}, {"PartsCol", "PartCol"},
                                                            {"LinesCol", "LinesCol"}, {"SizeCol", "SizeCol"},
                                                            {"DateCol", "DateCol"},   {"FromCol", "FromCol"},
                                                            {"MsgIDCol", "MsgIDCol"}};
        for (const auto& [col, label] : cols) {
            v.push_back(AddColumn("workgroups", std::string(col) + " int(15) unsigned NOT NULL default '0'",
                                  std::string("Unable to add column: ") + label + " to WorkGroups..."));
        }
        for (const auto& [col, label] : cols) {
            v.push_back(AddColumn("workgrpdtl", std::string(col) + " int(15) unsigned NOT NULL default '0'",
                                  std::string("Unable to add column: ") + label + " to workgrpdtl..."));
        }
        add(S(5, std::move(v)));
    }

    // Replaces the wide Search index of the starting schema with two narrow ones. Index names are
    // not case-sensitive on the server, so "search" finds it. A failure here costs speed and not
    // data, and each statement is marked Ignore.
    add(S(6, {
        Ignored("alter table wgheaders drop index search"),
        Ignored("alter table wgheaders add index wgng (workgroupid,newsgroupid)"),
        Ignored("alter table wgheaders add index msgdel (isdeleted)"),
    }));

    // The order of the last three statements matters. The index QueueOrder covers ThreadWorker, so
    // it is dropped first, then the column goes, and then the index is created again over the four
    // columns that remain.
    add(S(7, {
        AddColumn("wgparts", "NewsgroupID int(15) unsigned NOT NULL default '0'",
                  "Unable to add column: NewsgroupID to wgparts..."),
        AddColumn("servers", "Priority int(15) unsigned NOT NULL default '0'",
                  "Unable to add column: Priority to servers..."),
        AddColumn("servers", "MaxConnections int(15) unsigned NOT NULL default '2'",
                  "Unable to add column: MaxConnections to servers..."),
        AddColumn("queue", "NextServerID int(15) unsigned NOT NULL default '0'",
                  "Unable to add column: NextServerID to queue..."),
        AddColumn("queue", "RetryServerID int(15) unsigned NOT NULL default '0'",
                  "Unable to add column: RetryServerID to queue..."),
        AddColumn("queue", "HeaderID Char(255)", "Unable to add column: HeaderID to queue..."),
        Stop(L({"alter table queue ", "drop index QueueOrder"}), "Unable to drop index: QueueOrder from queue..."),
        Stop(L({"alter table queue ", "drop ThreadWorker"}), "Unable to drop column: ThreadWorker from queue..."),
        Stop("create index QueueOrder on queue (Expires,Priority,Error,OnHold)",
             "Unable to add index: QueueOrder from queue..."),
    }));

    // The index on FolderID can only follow the statement that adds the column. Existing headers
    // get FolderID 0 from the default.
    add(S(8, {
        AddColumn("workgroups", "IsFolder TinyInt(1) unsigned NOT NULL default '0'",
                  "Unable to add column: IsFolder to Workgroups..."),
        AddColumn("wgheaders", "FolderID Int(15) unsigned NOT NULL default '0'",
                  "Unable to add column: FolderID to WGHeaders..."),
        StopSilent("alter table wgheaders add index wgfolderid (folderid)"),
        AddColumn("workgroups", "SaveFolder Varchar(255)", "Unable to add column: SaveFolder to Workgroups..."),
    }));

    add(S(9, {AddColumn("workgroups", "IsDefault TinyInt(1) unsigned NOT NULL default '0'",
                        "Unable to add column: IsDefault to Workgroups...")}));
    add(S(10, {Stop("alter table workgrpdtl add index wgdngid (newsgroupid)",
                    "Unable to add index: wgngid to workgrpdtl...")}));
    add(S(11, {Stop(L({"alter table wgheaders ", "drop XRef"}), "Unable to drop column: XRef in WGHeaders...")}));
    add(S(12, {AddColumn("trackmsgs", "OfInterest TinyInt(1) unsigned NOT NULL default '0'",
                         "Unable to add column: OfInterest in TrackMsgs...")}));
    add(S(13, {AddColumn("servers", "UseMsgID TinyInt(1) unsigned NOT NULL default '0'",
                         "Unable to add column: UseMsgID in Servers...")}));
    add(S(14, {AddColumn("profiles", "Signature Text", "Unable to add column: Signature in Profiles...")}));
    add(S(15, {}));

    // The columns of autofilterdtl match those of filtersettings from step 4.0, but here the
    // filter fields may be NULL.
    add(S(16, {
        Create(Stop(L({"CREATE TABLE autofilters (", "FilterID int(15) unsigned NOT NULL auto_increment,",
                       "FilterName varchar(50) NOT NULL default '',", "PRIMARY KEY  (FilterID)) "}),
                    "Unable to add table: AutoFilters..."),
               "Stores user defined automation filters"),
        Create(Stop(L({"CREATE TABLE autofilterdtl (", "FilterID int(15) unsigned default NULL,",
                       "Sequence int(15) unsigned default NULL,", "FilterJoin char(3),", "FilterField varchar(20),",
                       "FilterOp char(2),", "FilterValue varchar(200),", "KEY FilterID (FilterID),",
                       "KEY Sequence (Sequence)) "}),
                    "Unable to add table: AutoFilterDtl..."),
               "Stores automation filter settings"),
        Create(Stop(L({"CREATE TABLE wgautomate (", "RecordID Int(15) unsigned NOT NULL auto_increment,",
                       "WorkgroupID Int(12) unsigned,", "NewsgroupID Int(15) unsigned,", "FilterID Int(15) unsigned,",
                       "FolderID Int(15) unsigned,", "AutoQueue Int(1) unsigned,", "PRIMARY KEY (RecordID),",
                       "KEY WGAWG (WorkgroupID)) "}),
                    "Unable to add table: WGAutomate..."),
               "Workgroup automation settings"),
    }));

    // Declared without NOT NULL or a default, so rows that exist already read NULL here and not 0.
    // The same goes for the other columns up to step 28.0 that are added in this short form; code
    // reading them has to allow for NULL.
    add(S(17, {AddColumn("wgautomate", "Priority TinyInt(1)", "Unable to add column: Priority in WGAutomate...")}));
    add(S(18, {}));
    add(S(19, {AddColumn("missingheaders", "AddDate Datetime",
                         "Unable to add column: AddDate in MissingHeaders...")}));
    add(S(20, {AddColumn("newsgroups", "MsgCount Int(12)", "Unable to add column: MsgCount in Newsgroups...")}));
    add(S(21, {
        AddColumn("queue", "SaveDir Char(200)", "Unable to add column: SaveDir in Queue..."),
        AddColumn("queuedata", "SaveDir Char(200)", "Unable to add column: SaveDir in QueueData..."),
    }));
    add(S(22, {AddColumn("servers", "ExcludeHeaders TinyInt(1)",
                         "Unable to add column: ExcludeHeaders in Servers...")}));
    add(S(23, {AddColumn("servers", "Disabled TinyInt(1)", "Unable to add column: Disabled in Servers...")}));
    add(S(24, {}));
    add(S(25, {AddColumn("schedule", "FilterID Int(12)", "Unable to add column: FilterID in Schedule...")}));
    add(S(26, {AddColumn("wgautomate", "Trash Int(12)", "Unable to add column: Trash in WGAutomate...")}));

    // layoutdtl has no primary key, only an index on LayoutID, so one layout can own many rows.
    // LayoutName is unique in layouts, so two layouts cannot share a name.
    add(S(27, {
        Create(Stop(L({"CREATE TABLE layouts (", "LayoutID int(15) unsigned NOT NULL auto_increment,",
                       "LayoutName varchar(50) NOT NULL default '',", "PRIMARY KEY  (LayoutID),",
                       "UNIQUE KEY LayoutName (LayoutName)) "}),
                    "Unable to add table: Layouts..."),
               "Stores user defined layouts"),
        Create(Stop(L({"CREATE TABLE layoutdtl (", "LayoutID int(15) unsigned default NULL,", "ObjectName char(20),",
                       "Size Int(15) unsigned,", "Minimized Int(1) unsigned,", "Visible Int(1) unsigned,",
                       "KEY LayoutID (LayoutID)) "}),
                    "Unable to add table: LayoutDtl..."),
               "Stores layout settings"),
    }));

    add(S(28, {AddColumn("wgheaders", "Keep Int(12)", "Unable to add column: Keep in WGHeaders...")}));
    add(S(29, {
        Create(Stop(L({"CREATE TABLE commlog (", "ServerID int(15) unsigned,", "EventDate DateTime,",
                       "EventText Char(255),", "KEY ServerID (ServerID),", "KEY EventDate (EventDate)) "}),
                    "Unable to add table: CommLog..."),
               "Server communication log"),
    }));

    // Brings the HeaderID, MessageRef, MessageID and PartID columns named here to one width of
    // 120, so that they can hold the same values. MODIFY replaces the whole column definition,
    // which means that NOT NULL has to be repeated and a default that is not repeated is gone. A
    // stored value longer than 120 characters makes the alter fail in strict mode and is cut off
    // otherwise.
    add(S(30, {
        Stop(L({"alter table wgheaders ", "modify MessageRef Varchar(120) not null,",
                "modify Sender Varchar(140) not null"}),
             "Unable to update table: WGHeaders..."),
        Stop(L({"alter table wgparts ", "modify HeaderID Char(120) not null,", "modify MessageRef Char(120) not null"}),
             "Unable to update table: WGParts..."),
        Stop(L({"alter table purgedata ", "modify JobParams Char(120) not null"}),
             "Unable to update table: PurgeData..."),
        Stop(L({"alter table queue ", "modify JobParams Char(120) not null,", "modify ErrCondition Char(120) null,",
                "modify HoldReason Char(120) null,", "modify HeaderID Char(120) null"}),
             "Unable to update table: Queue..."),
        Stop(L({"alter table queuedata ", "modify MessageID Char(120) not null"}),
             "Unable to update table: QueueData..."),
        Stop(L({"alter table trackmsgs ", "modify MessageID Char(120) not null"}),
             "Unable to update table: TrackMsgs..."),
        Stop(L({"alter table wgattach ", "modify HeaderID Char(120) not null"}), "Unable to update table: WGAttach..."),
        Stop(L({"alter table wgbodies ", "modify PartID Varchar(120) not null"}), "Unable to update table: WGBodies..."),
        Stop(L({"alter table wgmessage ", "modify HeaderID Varchar(120) not null"}),
             "Unable to update table: WGMessage..."),
    }));

    // From here on parts live in one table per workgroup. Which tables are needed depends on the
    // workgroups found in the database, so the work cannot be listed here.
    // MySqlArticleNumberStatements relies on the result when it goes through the tables by
    // workgroup id.
    add(Hook(31, StepHook::SplitPartsTable));

    // The index needs the HeaderID column added just before it; its width of 120 matches the other
    // HeaderID columns after step 30.0.
    add(S(32, {
        AddColumn("wgbodies", "HeaderID Char(120)", "Unable to add column: HeaderID in WGBodies..."),
        Ignored("alter table wgbodies add index wgbheader (HeaderID)"),
        AddColumn("newsgroups", "ProfileID Integer(12)", "Unable to add column: ProfileID in Newsgroups..."),
    }));
    // Widens both columns from 30 to 50 characters. Neither NOT NULL nor a default is given, so
    // they stay nullable.
    add(S(33, {Stop(L({"alter table servers ", "modify UserID Char(50),", "modify Password Char(50)"}),
                    "Unable to alter column: UserID and Password in Servers...")}));
    // The five columns added here are tried once more in step 36.0.
    add(S(34, {
        AddColumn("queue", "Retries TinyInt(1)", "Unable to add column: Retries in Queue..."),
        AddColumn("workgroups", "SkipSaveDialog TinyInt(1)", "Unable to add column: SkipSaveSialog in Workgroups..."),
        AddColumn("wgautomate", "MarkInteresting TinyInt(1)", "Unable to add column: MarkInteresting in WGAutomate..."),
        AddColumn("filters", "HideGroups TinyInt(1)", "Unable to add column: HideGroups in Filters..."),
        AddColumn("outbox", "NoArchive TinyInt(1)", "Unable to add column: NoArchive in Outbox..."),
    }));
    add(S(35, {
        AddColumn("schedule", "NextRun DateTime", "Unable to add column: NextRun in Schedule..."),
        AddColumn("schedule", "Disabled TinyInt(1)", "Unable to add column: Disabled in Schedule..."),
    }));
    // The last five statements repeat the columns of step 34.0. On a database that went through
    // that step the server answers with a duplicate column error, hence the mark Ignore; where a
    // column is absent, it is added now. AutoZoom is the one statement in the chain that is marked
    // Warn.
    add(S(36, {
        AddColumn("workgroups", "MoveTo Int(12)", "Unable to add column: MoveTo in Workgroups..."),
        AddColumn("wgattach", "SaveDate DateTime", "Unable to add column: SaveDate in WGAttach..."),
        AddColumn("wgattach", "SavePath Char(255)", "Unable to add column: SavePath in WGAttach..."),
        AddColumn("wgattach", "Extension Char(20)", "Unable to add column: Extension in WGAttach..."),
        AddColumn("workgroups", "PaneSetting TinyInt(1)", "Unable to add column: PaneSetting in Workgroups..."),
        Warn(L({"alter table workgroups ", "add AutoZoom TinyInt(1)"}),
             "Unable to add column: AutoZoom in Workgroups..."),
        Ignored(L({"alter table queue ", "add Retries TinyInt(1)"})),
        Ignored(L({"alter table workgroups ", "add SkipSaveDialog TinyInt(1)"})),
        Ignored(L({"alter table wgautomate ", "add MarkInteresting TinyInt(1)"})),
        Ignored(L({"alter table filters ", "add HideGroups TinyInt(1)"})),
        Ignored(L({"alter table outbox ", "add NoArchive TinyInt(1)"})),
    }));
    add(S(37, {
        AddColumn("queuedata", "SourceOnly TinyInt(1)", "Unable to add column: SourceOnly in QueueData..."),
        AddColumn("wgautomate", "Disabled TinyInt(1)", "Unable to add column: Disabled in WGAutomate..."),
    }));
    // Finding no such row is not an error: the delete then succeeds with no rows affected.
    add(S(38, {Stop(L({"delete from settings ", "where SettingName='AutoDelete'"}),
                    "Unable to delete obsolete setting: AutoDelete...")}));
    // ServerPriority is filled with 0 at once through its NOT NULL default, while InProcess and
    // ServerList start as NULL in existing rows.
    add(S(39, {
        AddColumn("queue", "InProcess TinyInt(1)", "Unable to add column: InProcess to Queue..."),
        AddColumn("queue", "ServerList Char(50)", "Unable to add column: ServerList to Queue..."),
        AddColumn("queue", "ServerPriority Int(12) NOT NULL default '0'",
                  "Unable to add column: ServerPriority to Queue..."),
        Create(Stop(L({"create table attachqueue (", "HeaderID Char(120),", "QueueID Int(15),", "SaveDir Char(200)) "}),
                    "Unable to add table: AttachQueue..."),
               "Attachment processing queue"),
    }));
    add(S(40, {AddColumn("wgheaders", "LastAScan DateTime", "Unable to add column: LastAScan to WGHeaders...")}));
    // The updates turn the NULL that the new columns hold in existing rows into 0. The columns
    // themselves get no default, so a row inserted later without a value still reads NULL.
    add(S(41, {
        AddColumn("servers", "HeaderLimit SmallInt(2)", "Unable to add column: HeaderLimit to Servers..."),
        Ignored(L({"update servers set ", "HeaderLimit=0"})),
        AddColumn("servers", "SmallMsgs SmallInt(2)", "Unable to add column: SmallMsgs to Servers..."),
        Ignored(L({"update servers set ", "SmallMsgs=0"})),
    }));
    // Repeat is a reserved word in MariaDB, so it needs backticks in the alter and in the update.
    // RecInterval and StopTime are not filled and stay NULL.
    add(S(42, {
        AddColumn("schedule", "`Repeat` TinyInt(1)", "Unable to add column: Repeat to Schedule..."),
        Ignored(L({"update schedule set ", "`Repeat`=0"})),
        AddColumn("schedule", "RecInterval Int(12)", "Unable to add column: RecInterval to Schedule..."),
        AddColumn("schedule", "StopTime Int(2)", "Unable to add column: StopTime to Schedule..."),
    }));
    add(S(43, {
        AddColumn("wgautomate", "QueueAsHold TinyInt(1)", "Unable to add column: QueueAsHold to WGAutomate..."),
        Ignored(L({"update wgautomate set ", "QueueAsHold=0"})),
    }));

    // Two steps without statements that also turn showSplash off. They go through a variable
    // because S leaves that field at its default.
    for (int from : {44, 45}) {
        UpgradeStep quiet = S(from, {});
        quiet.showSplash = false;
        add(std::move(quiet));
    }

    add(S(46, {
        Create(Stop(L({"create table gsdata (", "SearchID Int(15) unsigned NOT NULL auto_increment,",
                       "Description Varchar(50),", "SearchType TinyInt(1),", "RegularExp TinyInt(1),",
                       "SearchText Varchar(100),", "DateOption TinyInt(1),", "SearchDate DateTime,",
                       "Complete TinyInt(1),", "Available TinyInt(1),", "IsRead TinyInt(1),", "IsNew TinyInt(1),",
                       "Retrieved TinyInt(1),", "IsQueued TinyInt(1),", "IsSaved TinyInt(1),",
                       "PRIMARY KEY (SearchID)) "}),
                    "Unable to create table GSData..."),
               "Stores saved global search parameters"),
    }));
    // Each new column and the update that sets it to 0 form a group, so the step has two handlers
    // for four statements. Both statements of a group carry the same message.
    add(S(47, {
        G(1, AddColumn("workgrpdtl", "AutoExpire TinyInt(1)", "Unable to add column: AutoExpire to WorkGrpDtl...")),
        G(1, Stop(L({"update workgrpdtl set ", "AutoExpire=0"}), "Unable to add column: AutoExpire to WorkGrpDtl...")),
        G(2, AddColumn("workgrpdtl", "AutoExpDelete TinyInt(1)",
                       "Unable to add column: AutoExpDelete to WorkGrpDtl...")),
        G(2, Stop(L({"update workgrpdtl set ", "AutoExpDelete=0"}),
                  "Unable to add column: AutoExpDelete to WorkGrpDtl...")),
    }));
    // A signed column can hold negative values, which the unsigned one refused; in exchange the
    // upper limit falls from 4294967295 to 2147483647. The three changes to queue repeat the width
    // of step 30.0 and spell out that the columns may be NULL.
    add(S(48, {
        Ignored(L({"alter table wgheaders ",
                   "modify WorkgroupID Integer SIGNED NOT NULL, modify NewsgroupID Integer SIGNED NOT NULL"})),
        Ignored(L({"alter table workgroups ", "modify LastFilter Integer SIGNED NOT NULL Default '0'"})),
        Ignored(L({"alter table workgrpdtl ", "modify LastFilter Integer SIGNED NOT NULL Default '0'"})),
        Ignored(L({"alter table queue ", "modify HoldReason Char(120) NULL"})),
        Ignored(L({"alter table queue ", "modify ErrCondition Char(120) NULL"})),
        Ignored(L({"alter table queue ", "modify HeaderID Char(120) NULL"})),
    }));
    // Rebuilds the indexes. ServerGroup and WorkgroupID are dropped before they are added again
    // under the same name, as the server refuses a duplicate key name. Swapping ServerGroup to
    // start with ServerID takes away fast access by group name alone, which NGNames gives back.
    // wgng and wgfolderid can go because WGH_WGID and WGH_FID start with the same columns. Every
    // statement is marked Ignore, so an index that is missing or already there is no obstacle.
    add(S(49, {
        Ignored("alter table newsgroups drop index ServerGroup"),
        Ignored("alter table newsgroups add index ServerGroup (ServerID, Groupname)"),
        Ignored("alter table newsgroups add index NGNames (Groupname)"),
        Ignored("alter table queue drop index QueueOrder"),
        Ignored("alter table queue add index QInprocess (InProcess)"),
        Ignored("alter table queue add index QHE (OnHold, Error)"),
        Ignored("alter table queue add index QAJNP (ServerID, InProcess, OnHold, Error)"),
        Ignored("alter table queue add index QAJSP (ServerPriority, ServerList, InProcess, OnHold, Error)"),
        Ignored("alter table queue add index QEO (Priority, Expires)"),
        Ignored("alter table queue add index QHID (HeaderID)"),
        Ignored("alter table queue add index QJP (JobParams)"),
        Ignored("alter table servers add index SPO (Priority, Disabled)"),
        Ignored("alter table wgheaders drop index Article"),
        Ignored("alter table wgheaders drop index wgng"),
        Ignored("alter table wgheaders drop index wgfolderid"),
        Ignored("alter table wgheaders add index WGH_WGID (WorkgroupID, FolderID, IsDeleted)"),
        Ignored("alter table wgheaders add index WGH_NGID (NewsgroupID, FolderID, IsDeleted)"),
        Ignored("alter table wgheaders add index WGH_FID (FolderID, IsDeleted)"),
        Ignored("alter table workgroups add index W_IF (IsFolder)"),
        Ignored("alter table workgrpdtl drop index WorkgroupID"),
        Ignored("alter table workgrpdtl add index WorkgroupID (WorkgroupID, NewsgroupID)"),
    }));
    // The column is declared signed because existing rows are set to -1, a value outside the 0 and
    // up range of an unsigned column.
    add(S(50, {
        G(1, AddColumn("workgroups", "LocalCharSet Int(12) SIGNED", "Unable to add column: LocalCharSet to Workgroups...")),
        G(1, Stop(L({"update workgroups set ", "LocalCharSet=-1"}), "Unable to add column: LocalCharSet to Workgroups...")),
    }));
    add(S(51, {
        G(1, AddColumn("wgautomate", "MarkKeep TinyInt(1)", "Unable to add column: MarkKeep to WGAutomate...")),
        G(1, Stop(L({"update wgautomate set ", "MarkKeep=1 where MarkInteresting=1"}),
                  "Unable to add column: MarkKeep to WGAutomate...")),
        G(1, Stop(L({"update wgautomate set ", "MarkKeep=0 where MarkKeep <> 1"}),
                  "Unable to add column: MarkKeep to WGAutomate...")),
    }));
    add(S(52, {AddColumn("wgautomate", "SaveDir Varchar(255)", "Unable to add column: SaveDir to WGAutomate...")}));
    add(S(53, {
        G(1, AddColumn("workgroups", "ThreadExpand TinyInt(1)", "Unable to add column: ThreadExpand to Workgroups...")),
        G(1, Stop(L({"update workgroups set ", "ThreadExpand=0"}), "Unable to add column: ThreadExpand to Workgroups...")),
    }));
    add(S(54, {
        AddColumn("workgroups", "ExpiryCol Int(15)", "Unable to add column: ExpiryCol to Workgroups..."),
        AddColumn("workgrpdtl", "ExpiryCol Int(15)", "Unable to add column: ExpiryCol to WorkGrpDtl..."),
    }));
    // The index belongs to the same group as its table and shares its message, since it cannot be
    // created if the table was not.
    add(S(55, {
        G(1, Create(Stop(L({"create table expdata (", "NewsgroupID Int(15) NULL,", "MessageID Char(120) NULL,",
                            "MsgDate DateTime NULL,", "ArticleIndex Int(15) NULL,", "LastTest DateTime NULL) "}),
                         "Unable to create table ExpData..."),
                    "Stores sample MessageID data for retention testing")),
        G(1, Stop("create index ExpDataSearch on expdata (NewsgroupID,MsgDate)", "Unable to create table ExpData...")),
    }));
    // An auto_increment column must be part of a key, so the column and its primary key have to be
    // added in one alter. The server numbers the existing rows while it rebuilds the table.
    add(S(56, {
        AddColumn("profiles", "XNoArchive TinyInt(1)", "Unable to add column: XNoArchive to Profiles..."),
        Stop(L({"alter table attachqueue ", "add AttachID int(15) unsigned NOT NULL auto_increment,",
                "add PRIMARY KEY (AttachID)"}),
             "Unable to add column: AttachID to AttachQueue..."),
    }));
    // Existing servers get 3 and 60 instead of NULL. As the columns have no default, code that
    // inserts a server has to supply both values itself.
    add(S(57, {
        G(1, AddColumn("servers", "RetryLimit SmallInt(2)", "Unable to add column: RetryLimit to Servers...")),
        G(1, Stop(L({"update servers set ", "RetryLimit=3"}), "Unable to add column: RetryLimit to Servers...")),
        G(2, AddColumn("servers", "RetryTimer Int(10)", "Unable to add column: RetryTimer to Servers...")),
        G(2, Stop(L({"update servers set ", "RetryTimer=60"}), "Unable to add column: RetryTimer to Servers...")),
    }));
    add(S(58, {
        G(1, AddColumn("gsdata", "WorkgroupID Int(15)", "Unable to add column: WorkgroupID to GSData...")),
        G(1, Stop(L({"update gsdata set ", "WorkgroupID=0"}), "Unable to add column: WorkgroupID to GSData...")),
        G(2, AddColumn("gsdata", "NewsgroupID Int(15)", "Unable to add column: NewsgroupID to GSData...")),
        G(2, Stop(L({"update gsdata set ", "NewsgroupID=0"}), "Unable to add column: NewsgroupID to GSData...")),
    }));
    // An unsigned int ends at 4294967295 bytes, just under 4 GiB. Twenty characters are enough for
    // the largest unsigned 64-bit number, 18446744073709551615. As text the values compare
    // character by character, so "9" sorts after "10" unless a query converts them to numbers.
    add(S(59, {Stop(L({"alter table wgheaders ", "change TotalBytes TotalBytes Varchar(20) DEFAULT '0' NOT NULL"}),
                    "Unable to alter column: TotalBytes in WGHeaders...")}));
    // Lifts the unique key on the address, so several server rows may share one. The unique key on
    // ServerName is left in place.
    add(S(60, {Stop("drop index ServerAddr on servers", "Unable to alter table: Servers...")}));
    add(S(61, {
        G(1, AddColumn("wgautomate", "MarkRead TinyInt(1)", "Unable to alter table: WGAutomate...")),
        G(1, Stop(L({"update wgautomate set ", "MarkRead=0"}), "Unable to alter table: WGAutomate...")),
    }));
    add(S(62, {
        G(1, AddColumn("workgroups", "CrossPostLimit Int(12)", "Unable to alter table: Workgroups...")),
        G(1, Stop(L({"update workgroups set ", "CrossPostLimit=0"}), "Unable to alter table: Workgroups...")),
    }));
    add(S(63, {AddColumn("queuedata", "AutoSave TinyInt(1)", "Unable to alter table: QueueData...")}));
    // None of the three columns is filled, so headers stored before this step have a ScoreValue of
    // NULL and not 0.
    add(S(64, {
        AddColumn("wgheaders", "ScoreValue Int(15)", "Unable to alter table: WGHeaders..."),
        AddColumn("workgroups", "ScoreCol Int(15)", "Unable to alter table: Workgroups..."),
        AddColumn("workgrpdtl", "ScoreCol Int(15)", "Unable to alter table: WorkGrpDtl..."),
    }));
    // One update sets both columns, after both have been added.
    add(S(65, {
        AddColumn("wgautomate", "SetScore TinyInt(1)", "Unable to alter table: WGAutomate..."),
        AddColumn("wgautomate", "ScoreValue Int(15)", "Unable to alter table: WGAutomate..."),
        Update("wgautomate", "SetScore=0,\r\nScoreValue=0"),
    }));
    add(S(66, {
        AddColumn("attachqueue", "Priority TinyInt(1)", "Unable to alter table: AttachQueue..."),
        Update("attachqueue", "Priority=0"),
    }));
    add(S(67, {}));

    // Ranges are not checked by the schema: there is no key, so overlapping or repeated ranges are
    // accepted.
    add(S(68, {
        Create(Plain(L({"CREATE TABLE scorecolors (", "RangeLow int(15) signed,", "RangeHigh int(15) signed,",
                        "ScoreColor Char(20),", "Description Char(50)) "})),
               "Stores user defined score range colors"),
    }));
    // The keys of ppsetitems are unnamed, so the server names them after their column. QueueID is
    // unique: a queue entry can belong to one item at most, although several rows may hold NULL
    // there. The script columns default to 0, while the file columns may be NULL.
    add(S(69, {
        Create(Plain(L({"CREATE TABLE ppscripts (", "ScriptID int(15) unsigned NOT NULL auto_increment,",
                        "Description varchar(50),", "Executable varchar(254),", "Parameters varchar(100),",
                        "WaitOnTerminate TinyInt(1),", "PRIMARY KEY (ScriptID)) "})),
               "Post processing scripts"),
        Create(Plain(L({"CREATE TABLE ppsets (", "SetID int(15) unsigned NOT NULL auto_increment,",
                        "Script1 Int(15) NOT NULL default '0',", "Script2 Int(15) NOT NULL default '0',",
                        "Script3 Int(15) NOT NULL default '0',", "Script4 Int(15) NOT NULL default '0',",
                        "Script5 Int(15) NOT NULL default '0',", "File1 varchar(254),", "File2 varchar(254),",
                        "File3 varchar(254),", "File4 varchar(254),", "File5 varchar(254),",
                        "PRIMARY KEY (SetID)) "})),
               "Post processing sets"),
        Create(Plain(L({"CREATE TABLE ppsetitems (", "ItemID int(15) unsigned NOT NULL auto_increment,",
                        "SetID int(15),", "QueueID int(15),", "Attachment varchar(254),", "PRIMARY KEY (ItemID),",
                        "KEY (SetID),", "UNIQUE KEY (QueueID)) "})),
               "Post processing set items"),
        Create(Plain(L({"CREATE TABLE ppsetprofiles (", "ProfileID int(15) unsigned NOT NULL auto_increment,",
                        "Description varchar(50),", "Script1 Int(15) NOT NULL default '0',",
                        "Script2 Int(15) NOT NULL default '0',", "Script3 Int(15) NOT NULL default '0',",
                        "Script4 Int(15) NOT NULL default '0',", "Script5 Int(15) NOT NULL default '0',",
                        "File1 varchar(50),", "File2 varchar(50),", "File3 varchar(50),", "File4 varchar(50),",
                        "File5 varchar(50),", "PRIMARY KEY (ProfileID)) "})),
               "Post processing set profiles"),
    }));
    // The update must follow the column it writes. Headers that are already deleted get 'M'; for
    // the others HowDeleted stays NULL, and DeleteID is NULL for all existing rows.
    add(S(70, {
        AddColumn("wgheaders", "HowDeleted Char(1)", "Unable to alter table: WGHeaders..."),
        AddColumn("wgheaders", "DeleteID Int(12)", "Unable to alter table: WGHeaders..."),
        Plain(L({"update wgheaders set ", "HowDeleted='M' ", "where IsDeleted=1"})),
    }));
    add(S(71, {
        AddColumn("servers", "UseSSL TinyInt(1)", "Unable to alter table: Servers..."),
        Update("servers", "UseSSL=0"),
    }));
    // ExpDate is left NULL; with Expires set to 0 in the same step, existing rows have the flag
    // off and no date.
    add(S(72, {
        AddColumn("wgautomate", "Expires TinyInt(1)", "Unable to alter table: WGAutomate..."),
        AddColumn("wgautomate", "ExpDate DateTime", "Unable to alter table: WGAutomate..."),
        Update("wgautomate", "Expires=0"),
    }));
    // The unique key on Extension allows one override per file extension.
    add(S(73, {
        Create(Plain(L({"CREATE TABLE attachexec (", "ExecID int(15) unsigned NOT NULL auto_increment,",
                        "Extension varchar(20),", "FileType varchar(50),", "Description varchar(50),",
                        "Executable varchar(254),", "Parameters varchar(100),", "PRIMARY KEY (ExecID), ",
                        "UNIQUE KEY (Extension)) "})),
               "Attachment file association user overrides"),
    }));
    add(S(74, {
        AddColumn("wgheaders", "IsCorrupt TinyInt(1)", "Unable to alter table: WGHeaders..."),
        Update("wgheaders", "IsCorrupt=0"),
    }));
    add(S(75, {AddColumn("profiles", "XFace Text", "Unable to add column: XFace in Profiles...")}));
    add(S(76, {AddColumn("outbox", "ProfileID Integer", "Unable to add column: ProfileID in Outbox...")}));
    add(S(77, {
        AddColumn("wgautomate", "IgnoreBranch TinyInt(1)", "Unable to add column: IgnoreBranch in WGAutomate..."),
        Update("wgautomate", "IgnoreBranch=0"),
    }));
    // Besides filling the new column, this sets AutoExpire and AutoExpDelete from step 47.0 back
    // to 0 in every workgrpdtl row, so values stored there before the step are lost.
    add(S(78, {
        AddColumn("workgroups", "AutoExpire TinyInt(1)", "Unable to add column: AutoExpire in Workgroups..."),
        Update("workgroups", "AutoExpire=0"),
        Update("workgrpdtl", "AutoExpire=0,\r\nAutoExpDelete=0"),
    }));
    add(S(79, {AddColumn("queuedata", "PPSetID Int(15)", "Unable to add column: PPSetID in QueueData...")}));
    // No statements are listed; the hook stands for the whole content of this step.
    add(Hook(80, StepHook::MoveFolderSettings));
    add(S(81, {
        AddColumn("workgroups", "AutoQueue Int(15)", "Unable to add column: AutoQueue in Workgroups..."),
        Update("workgroups", "AutoQueue=0"),
    }));
    // Existing profiles get 1, and step 83.0 does the same for the sets. New rows without a value
    // read NULL.
    add(S(82, {
        AddColumn("ppsetprofiles", "UnRarToFolder Int(15)", "Unable to add column: UnRarToFolder in PPSetProfiles..."),
        Update("ppsetprofiles", "UnRarToFolder=1"),
    }));
    add(S(83, {
        AddColumn("ppsets", "UnRarToFolder Int(15)", "Unable to add column: UnRarToFolder in PPSets..."),
        Update("ppsets", "UnRarToFolder=1"),
    }));
    add(S(84, {AddColumn("profiles", "CustomHeaders Text", "Unable to add column: CustomHeaders in Profiles...")}));

    add(S(85, {AddColumn("workgroups", "HideShow Char(25)", "Unable to add column: HideShow in Workgroups...")}));
    add(S(86, {AddColumn("workgrpdtl", "HideShow Char(25)", "Unable to add column: HideShow in WorkGrpDtl...")}));
    // Schedules that exist already are given priority 5.
    add(S(87, {
        AddColumn("schedule", "Priority SmallInt(2)", "Unable to add column: Priority in Schedule..."),
        Update("schedule", "Priority=5"),
    }));
    add(S(88, {AddColumn("workgrpdtl", "LastNewHeader DateTime",
                         "Unable to add column: LastNewHeader in WorkGrpDtl...")}));
    // The NOT NULL default already puts 0 into existing rows, so the update after it leaves the
    // values as they are.
    add(S(89, {
        AddColumn("newsgroups", "Hidden TinyInt(1) NOT NULL DEFAULT '0'", "Unable to add column: Hidden in Newsgroups..."),
        Plain("update newsgroups set Hidden=0"),
    }));
    add(S(90, {
        AddColumn("ppsets", "Overwrite Int(15)", "Unable to add column: Overwrite in PPSets..."),
        Update("ppsets", "Overwrite=0"),
    }));
    add(S(91, {
        AddColumn("ppsetprofiles", "Overwrite Int(15)", "Unable to add column: Overwrite in PPSetProfiles..."),
        Update("ppsetprofiles", "Overwrite=0"),
    }));
    // As wide as the message ids after step 30.0, so no id that fits there is cut here.
    add(S(92, {AddColumn("ppsetitems", "MessageID Varchar(120)", "Unable to add column: MessageID in PPSetItems...")}));
    add(S(93, {AddColumn("workgroups", "GroupExclude Varchar(120)",
                         "Unable to add column: GroupExclude in Workgroups...")}));
    add(S(94, {AddColumn("workgroups", "LayoutName Varchar(50)", "Unable to add column: LayoutName in Workgroups...")}));
    // Serves searches by workgroup and completeness. It stands beside WGH_WGID, whose second
    // column is FolderID, so both are kept.
    add(S(95, {Stop("create index WGH_WGID_C on wgheaders (WorkgroupID,Complete)",
                    "Unable to create new index on WGHeaders...")}));
    // Newsgroups already known are taken as available, so they do not read NULL after the step.
    add(S(96, {
        AddColumn("newsgroups", "Available TinyInt(1)", "Unable to add column: Available in Newsgroups..."),
        Update("newsgroups", "Available = 1"),
    }));
    // The statements come from MySqlArticleNumberStatements, because they cover one parts table
    // per workgroup and the ids are known only from the database being upgraded.
    add(Hook(97, StepHook::ArticleNumbersAsText));

    {
        // S can only produce whole versions, so both halves are filled in by hand. The first half
        // changes nothing, but a database at "98.0" needs it to reach "98.1", and the work is
        // attached to the second half. Merging the two into S(98, ...) would leave a database that
        // stands at "98.1" without a step to continue from.
        UpgradeStep a;
        a.from = "98.0";
        a.to = "98.1";
        add(std::move(a));
        UpgradeStep b;
        b.from = "98.1";
        b.to = "99.0";
        b.statements = {
            AddColumn("outbox", "Charset Int(12)", "Unable to add column: Charset in Outbox..."),
            Update("outbox", "Charset = 0"),
            AddColumn("outbox", "Codepage Int(12)", "Unable to add column: Codepage in Outbox..."),
            Update("outbox", "Codepage = 0"),
        };
        add(std::move(b));
    }

    // All three flags are switched on for existing rows, unlike most flags in the chain, which
    // start at 0.
    add(S(99, {
        AddColumn("ppsetprofiles", "IgnoreDLErrors TinyInt(1)",
                  "Unable to add column: IgnoreDLErrors in PPSetProfiles..."),
        Update("ppsetprofiles", "IgnoreDLErrors = 1"),
        AddColumn("ppsets", "IgnoreDLErrors TinyInt(1)", "Unable to add column: IgnoreDLErrors in PPSets..."),
        Update("ppsets", "IgnoreDLErrors = 1"),
        AddColumn("servers", "ResetOn430 TinyInt(1)", "Unable to add column: ResetOn430 in Servers..."),
        Update("servers", "ResetOn430 = 1"),
    }));
    add(S(100, {AddColumn("outbox", "FollowUp Varchar(100)", "Unable to add column: FollowUp in Outbox...")}));
    add(S(101, {
        AddColumn("servers", "HdrCompression Integer", "Unable to add column: HdrCompression in Servers..."),
        Update("servers", "HdrCompression=0"),
    }));
    add(S(102, {
        AddColumn("workgroups", "SkipGrouping Integer", "Unable to add column: SkipGrouping in Workgroups..."),
        AddColumn("workgroups", "GroupThreshold Integer", "Unable to add column: GroupThreshold in Workgroups..."),
        Update("workgroups", "SkipGrouping=0,GroupThreshold=0"),
    }));
    // The setting exists for the workgroup and for each of its newsgroup rows; both tables get the
    // column before either is filled.
    add(S(103, {
        AddColumn("workgroups", "GetNewAutoSelect Integer", "Unable to add column: GetNewAutoSelect in Workgroups..."),
        AddColumn("workgrpdtl", "GetNewAutoSelect Integer", "Unable to add column: GetNewAutoSelect in WorkGrpDtl..."),
        Update("workgroups", "GetNewAutoSelect=0"),
        Update("workgrpdtl", "GetNewAutoSelect=0"),
    }));
    add(S(104, {
        AddColumn("workgroups", "MsgLimit Integer", "Unable to add column: MsgLimit in Workgroups..."),
        Update("workgroups", "MsgLimit=0"),
    }));
    // There is no update here on purpose of the data: until a first value is written, both columns
    // read NULL.
    add(S(105, {
        AddColumn("wgautomate", "LastMatchDate DateTime", "Unable to add column: LastMatchDate in WGAutomate..."),
        AddColumn("wgautomate", "LastMatchCount Integer", "Unable to add column: LastMatchCount in WGAutomate..."),
    }));
    add(S(106, {
        AddColumn("workgroups", "GroupStyle Integer", "Unable to add column: GroupStyle in Workgroups..."),
        AddColumn("workgroups", "GroupCharCount Integer", "Unable to add column: GroupCharCount in Workgroups..."),
        Update("workgroups", "GroupStyle = 0,\r\nGroupCharCount = 0"),
    }));
    // The end of the chain, leading to "108.0" without a change. A further step goes after this
    // line and has to start at 108.
    add(S(107, {}));
    return steps;
}

// Produces the same change for each fixed table; the label is used only in the message. Char(20)
// has room for any unsigned 64-bit number, and without NOT NULL the column accepts NULL.
StepStatement ModifyArticleIndex(const std::string& table, const std::string& label) {
    return Stop("alter table " + table + " \r\nmodify ArticleIndex Char(20) default '0'",
                "Unable to modify column: ArticleIndex in " + label + "...");
}

}  // namespace

// The list is built on the first call and shared from then on, so the reference stays valid until
// the program ends. Steps with a hook appear here with an empty statement list.
const std::vector<UpgradeStep>& MySqlUpgradeSteps() {
    static const std::vector<UpgradeStep> steps = BuildSteps();
    return steps;
}

// Quotes and backslashes are doubled so that neither can end or alter the literal: it's becomes
// 'it''s'. Doubling the backslash fits the server's default mode, in which it is an escape
// character.
std::string MySqlTableOptions(bool useInnoDB, const std::string& comment) {
    std::string quoted;
    for (char c : comment) {
        if (c == '\'') quoted += "''";
        else if (c == '\\') quoted += "\\\\";
        else quoted += c;
    }
    // The engine is always named, so the table type does not depend on the default engine
    // configured on the server.
    return std::string(useInnoDB ? "ENGINE=InnoDB" : "ENGINE=MyISAM") + " COMMENT='" + quoted + "'";
}

// A non-empty comment is what marks a statement as a table creation. A CREATE TABLE that is not
// wrapped in Create would be sent without options and get the server's default engine.
std::string MySqlStatementText(const StepStatement& statement, bool useInnoDB) {
    if (statement.tableComment.empty()) return statement.sql;
    return statement.sql + "\r\n" + MySqlTableOptions(useInnoDB, statement.tableComment);
}

// Builds the content of step 97.0 for one database, in the order it has to run. The fixed tables
// give 8 statements, each workgroup id gives 2 and workgrpdtl gives 2, so the ids 0 and 3 make 8 +
// 4 + 2 = 14. With an empty list no parts table is touched and 10 remain.
std::vector<StepStatement> MySqlArticleNumberStatements(const std::vector<int>& workgroupIds) {
    std::vector<StepStatement> v;
    const std::pair<const char*, const char*> fixed[] = {
        {"expdata", "ExpData"}, {"missingheaders", "MissingHeaders"}, {"queue", "Queue"}, {"wgheaders", "WGHeaders"}};
    // Each column is first changed to text and then trimmed, because the trimmed result is meant
    // to be stored as text. The trim removes spaces at both ends and changes no digits.
    for (const auto& [table, label] : fixed) {
        v.push_back(ModifyArticleIndex(table, label));
        v.push_back(Update(table, "ArticleIndex = Trim(ArticleIndex)"));
    }
    // A table has to exist for every id passed in, as the alter carries a stop mark. A repeated id
    // would only repeat the same two statements.
    for (int id : workgroupIds) {
        const std::string t = PartsTableName(id);
        // NOT NULL as the parts table is created: the column is the same
        // whichever way the table came to exist.
        v.push_back(Stop("alter table " + t + " \r\nmodify MessageID Char(20) NOT NULL default '0'",
                         "Unable to alter column: MessageID in " + t + "..."));
        v.push_back(Update(t, "MessageID = Trim(MessageID)"));
    }
    // One alter for all three columns lets the server rebuild the table once instead of three
    // times.
    v.push_back(Stop(L({"alter table workgrpdtl ", "modify MessageLow Char(20) default '0',",
                        "modify MessageHigh Char(20) default '0',", "modify LastHeader Char(20) default '0'"}),
                     "Unable to alter table: WorkGrpDtl..."));
    // The new values depend only on their own column, so the order of the three assignments does
    // not matter.
    v.push_back(Update("workgrpdtl", "MessageLow = Trim(MessageLow),\r\nMessageHigh = Trim(MessageHigh),\r\n"
                                     "LastHeader = Trim(LastHeader)"));
    return v;
}

}  // namespace cvp
