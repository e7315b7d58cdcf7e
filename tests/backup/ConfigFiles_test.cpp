// The Settings and Groups files on real databases: an export checked line by
// line by an independent Python reader against the tables, a round trip from
// the embedded database through the files into MariaDB and out again, files
// made on Windows, files that must change nothing, and the threads' pause.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "backup/ConfigTransfer.h"
#include "backup/GroupsFile.h"
#include "backup/SettingsFile.h"
#include "core/base/Prompter.h"
#include "servers/ServerRecord.h"
#include "workgroups/WorkgroupEditor.h"
#include "workgroups/Folders.h"
#include "support/SchemaDb.h"

#ifndef CVP_CVP_READER
#define CVP_CVP_READER "tests/backup/cvp_reader.py"
#endif

namespace cvp {
namespace {

namespace fs = std::filesystem;
using test::TestDatabase;

struct Db {
    explicit Db(Engine e) : db(e, "cvpfiles") {
        if (!db.Ok())
            return;
        conn = db.Open("gui");
        ok = test::BuildSchema(*conn);
        // The MariaDB template holds a few rows of its own (the built-in
        // programs, settings); the tests start from empty tables.
        for (const char* t : {"ppscripts", "ppsetprofiles", "scorecolors", "filters", "filtersettings", "profiles",
                              "layouts", "layoutdtl", "servers", "newsgroups", "workgroups", "workgrpdtl", "trackmsgs",
                              "schedule", "autofilters", "autofilterdtl", "wgautomate", "killfilter"})
            conn->ExecRaw(std::string("delete from ") + t);
        conn->ExecRaw("delete from settings where SettingName <> 'DBVersion'");
    }
    TestDatabase db;
    std::unique_ptr<Connection> conn;
    bool ok = false;
};

// Runs a statement with bound parameters: ints, texts, nulls and dates.
struct P {
    enum { I, S, N, D } kind;
    std::int64_t i = 0;
    std::string s;
    double d = 0;
};
P Int(std::int64_t v) { return {P::I, v, {}, 0}; }
P Str(std::string v) { return {P::S, 0, std::move(v), 0}; }
P Day(double v) { return {P::D, 0, {}, v}; }

void Run(Connection& c, const std::string& sql, const std::vector<std::pair<std::string, P>>& params = {}) {
    Query q(c);
    q.SQL.Add(sql);
    for (const auto& [name, p] : params) {
        Param& x = q.ParamByName(name);
        switch (p.kind) {
            case P::I: x.SetInt(p.i); break;
            case P::S: x.SetString(p.s); break;
            case P::N: x.SetNull(); break;
            case P::D: x.SetDateTime(p.d); break;
        }
    }
    q.ExecSQL();
}

std::vector<std::string> Rows(Connection& c, const std::string& sql) {
    std::vector<std::string> out;
    Query q(c);
    q.SQL.Add(sql);
    for (q.Open(); !q.Eof(); q.Next()) {
        std::string row;
        for (int i = 0; i < q.FieldCount(); ++i)
            row += (i ? "|" : "") + (q.Fields(i).IsNull() ? std::string("~") : q.Fields(i).AsString());
        out.push_back(row);
    }
    q.Close();
    return out;
}
std::string One(Connection& c, const std::string& sql) {
    auto r = Rows(c, sql);
    return r.empty() ? "<none>" : r.front();
}

constexpr double kJune15 = 40344.4375;  // 15 June 2010 10:30

// A configuration with a row in every table the two files carry, ids
// chosen so that the references between them are known.
void FillSample(Connection& c, const fs::path& dataFolder) {
    Run(c, "insert into settings (SettingName,SettingValue) values ('AAFirst','one'),('Blank',''),"
           "('Quoted','a=b; \"c\"'),('Literal','NULL'),('ZNull',NULL)");
    // A value over two lines would forge a setting line; it travels in base64.
    Run(c, "insert into settings (SettingName,SettingValue) values ('Multi',:V)", {{"V", Str("a\r\nForged=1")}});
    Run(c, "insert into filters (FilterID,FilterName,HideGroups) values (3,'Big files',2),(4,'Small',0)");
    Run(c, "insert into filtersettings (FilterID,Sequence,FilterJoin,FilterField,FilterOp,FilterValue) values "
           "(3,1,'AND','Size','>','1000'),(3,2,'OR','Subject','=','NULL'),(4,1,'AND','Lines','<','5')");
    Run(c,
        "insert into profiles (ProfileID,ProfileName,Identity,NetAddress,Organization,ReplyTo,UsedLast,Signature,"
        "XNoArchive,XFace,CustomHeaders) values (7,'Home','Me','me@example.org','','',1,:Sig,1,:XFace,NULL)",
        {{"Sig", Str("-- \r\nline one\r\nline two")}, {"XFace", Str("\"'x]&\\ab{\r\n  Y8}|\n")}});
    Run(c, "insert into scorecolors (RangeLow,RangeHigh,ScoreColor,Description) values "
           "(0,10,'clTeal','Low'),(11,100,'$00FF0000','High')");
    Run(c, "insert into ppscripts (ScriptID,Description,Executable,Parameters,WaitOnTerminate) values "
           "(21,'Unrar','/usr/bin/unrar','x -y',1),(22,'Par2','/usr/bin/par2','r <file>',0)");
    Run(c, "insert into ppsetprofiles (ProfileID,Description,Script1,Script2,Script3,Script4,Script5,File1,File2,"
           "File3,File4,File5,UnRarToFolder,Overwrite,IgnoreDLErrors) values "
           "(31,'Movies',22,21,0,0,0,'*.rar','*.par2','','','',1,0,1)");
    Run(c, "insert into layouts (LayoutID,LayoutName) values (41,'Wide')");
    Run(c, "insert into layoutdtl (LayoutID,ObjectName,Size,Minimized,Visible) values (41,'pnlNavigator',200,0,1)");

    Run(c,
        "insert into servers (ServerID,ServerName,ServerAddr,Port,RASRequired,RASName,LimitEnabled,DLLimit,"
        "LimitCutoff,ResetParam,LastLimitReset,Authenticate,UserID,Password,BytesPerLimit,BytesTotal,LastTotalReset,"
        "LastGroupCheck,Priority,MaxConnections,UseMsgID,ExcludeHeaders,Disabled,HeaderLimit,SmallMsgs,RetryLimit,"
        "RetryTimer,UseSSL,ResetOn430,HdrCompression) values (5,'Main','news.example.org','563',0,'',1,100,2,3,:D1,1,"
        "'user','p=w NULL',1000,12345678901,:D2,:D2,1,8,0,0,0,0,0,4,30,1,1,1)",
        {{"D1", Day(kJune15)}, {"D2", Day(40000.25)}});
    Run(c,
        "insert into servers (ServerID,ServerName,ServerAddr,Port,Authenticate,UserID,Password,MaxConnections,"
        "RetryLimit,RetryTimer,ResetOn430,UseMsgID,LastGroupCheck) values (6,'Backup','backup.example.org','119',0,NULL,"
        "NULL,2,3,60,0,1,:D)",
        {{"D", Day(kJune15)}});
    Run(c, "insert into newsgroups (ServerID,NewsgroupID,GroupName,IsNew,MsgCount,ProfileID,Hidden,Available) values "
           "(5,51,'alt.test',0,10,7,1,0),(6,52,'alt.test',1,0,0,0,1),(5,53,'alt.binaries',0,3,0,0,1)");
    Run(c,
        "insert into workgroups (WorkGroupID,Description,LastSortOrder,LastMessageID,LastFilter,IsFolder,SaveFolder,"
        "MoveTo,LocalCharSet,HideShow,GroupExclude,LayoutName,ScoreCol,MsgLimit) values "
        "(61,'Work',2,'<m@x>',3,0,'',62,-1,'HS','','Wide',1,500),(62,'Saved',0,'',0,1,'/home/u/saved',0,1252,'',"
        "'','',0,0)");
    Run(c,
        "insert into workgrpdtl (WorkgroupID,NewsGroupID,MessageLow,MessageHigh,MessageCount,Expiry,LastUpdate,"
        "LastHeader,LastSortOrder,LastMessageID,Deleted,LastFilter,ScoreCol,HideShow,LastNewHeader,GetNewAutoSelect) "
        "values (61,51,'1','500',20,30.5,:D1,'499',1,'<q@x>',0,4,3,'x',:D2,1),"
        "(61,52,'0','0',0,0,:D1,'0',0,'',0,0,0,'',NULL,0)",
        {{"D1", Day(kJune15)}, {"D2", Day(kJune15 + 1)}});
    Run(c, "insert into trackmsgs (MessageID,DeleteDate,OfInterest) values ('<a@b>',:D,1)", {{"D", Day(kJune15)}});
    Run(c,
        "insert into schedule (EventID,EventType,Sunday,Monday,StartTime,WorkgroupID,LastRun,FilterID,NextRun,"
        "Disabled," + QuoteColumnName(c.EngineKind(), "Repeat") +
            ",StopTime,RecInterval,Priority) values (71,'Delete With Filters',1,0,600,61,:D1,4,:D2,0,1,900,15,3),"
            "(72,'Get New Headers',0,1,0,0,:D1,7,:D2,1,0,0,0,5)",
        {{"D1", Day(kJune15)}, {"D2", Day(kJune15 + 0.5)}});
    Run(c, "insert into autofilters (FilterID,FilterName) values (81,'Rule filter')");
    Run(c, "insert into autofilterdtl (FilterID,Sequence,FilterJoin,FilterField,FilterOp,FilterValue) values "
           "(81,1,'AND','Subject','=','x'),(81,2,'','Sender','<>','')");
    Run(c,
        "insert into wgautomate (RecordID,WorkgroupID,NewsgroupID,FilterID,FolderID,AutoQueue,Priority,Trash,"
        "MarkInteresting,Disabled,QueueAsHold,MarkKeep,SaveDir,MarkRead,SetScore,ScoreValue,Expires,ExpDate,"
        "IgnoreBranch,LastMatchDate,LastMatchCount) values (91,61,52,81,62,1,4,0,1,0,1,0,NULL,0,1,50,1,:D1,0,:D2,5),"
        "(92,61,0,81,0,0,5,1,0,0,0,0,'/srv/x',0,0,0,0,NULL,1,NULL,0)",
        {{"D1", Day(kJune15 + 30)}, {"D2", Day(kJune15)}});
    Run(c, "insert into killfilter (FilterID,WorkgroupID,NewsgroupID,Author,Subject) values (95,61,53,'spammer','spam')");

    test::WriteFile(dataFolder / "cvp.ini", "[Folders]\r\nPicFolder=/home/u/pics\r\n[ImportExport]\r\nLastPath=/tmp\r\n");
    test::WriteFile(dataFolder / "Quick Filters.txt", "size>100\r\nsubject=x\r\n");
}

// Rows as the program's own windows write them: a server with a login, a
// workgroup, a folder and a subscription to a group on that server.
void FillByProgram(Connection& c) {
    TServerRecord server;
    server.ServerName = "Made";
    server.ServerAddr = "made.example.org";
    server.Authenticate = true;
    server.UserID = "login";
    server.Password = "pass word";
    server.LastGroupCheck = kJune15;
    const int serverId = InsertServer(c, server, kJune15);
    Run(c, "insert into newsgroups (ServerID,GroupName,IsNew,MsgCount,ProfileID,Hidden,Available) values "
           "(:S,'alt.made',0,0,0,0,1)",
        {{"S", Int(serverId)}});
    const std::string ng = One(c, "select NewsgroupID from newsgroups where GroupName='alt.made'");
    TWorkgroupSettings wg;
    wg.Description = "Made workgroup";
    wg.SaveFolder = "/srv/made";
    wg.GroupExclude = "re:";
    const auto wgId = SaveWorkgroup(c, wg, std::nullopt);
    ASSERT_TRUE(wgId);
    TFolderSettings folder;
    folder.Name = "Made folder";
    folder.SaveFolder = "/srv/folder";
    ASSERT_TRUE(SaveFolderSettings(c, folder, std::nullopt));
    InsertSubscriptionRow(c, *wgId, std::stoi(ng));
}

struct Prompted {
    Prompted() : p(std::make_shared<ScriptedPrompter>()) { SetPrompter(p); }
    ~Prompted() { SetPrompter(std::make_shared<NonInteractivePrompter>()); }
    std::shared_ptr<ScriptedPrompter> p;
};

TransferEnv EnvOf(Connection& c, const fs::path& dataFolder) {
    TransferEnv env;
    env.conn = &c;
    env.dataFolder = dataFolder;
    return env;
}

int PythonCheck(const fs::path& db, const fs::path& file, const fs::path& dataFolder, std::string* out) {
    int status = -1;
    *out = test::RunCommand(std::string(test::SystemPython()) + " " + CVP_CVP_READER + " check '" + db.string() +
                                "' '" + file.string() + "' '" + dataFolder.string() + "' 2>&1",
                            &status);
    return status;
}

// The lines of a file with the lines that carry ids of the writing database
// left out (keys and id columns that the import maps to new numbers).
std::vector<std::string> WithoutIds(const std::string& bytes) {
    static const std::set<std::string> idLines = {"FILTERID", "PROFILEID", "SCRIPTID", "SCRIPT1", "SCRIPT2",
                                                  "SCRIPT3", "SCRIPT4", "SCRIPT5", "NEWSGROUPID", "WORKGROUPID",
                                                  "EVENTID", "RECORDID", "LAYOUTID", "LASTFILTER", "MOVETO",
                                                  "DBVERSION"};
    std::vector<std::string> out;
    std::string section;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string line = bytes.substr(start, end - start);
        start = end + 2;
        if (line.rfind("NewSection=", 0) == 0)
            section = line.substr(11);
        const auto eq = line.find('=');
        const std::string name = UpperName(line.substr(0, eq == std::string::npos ? 0 : eq));
        // References written as names stay; numbers that are ids go.
        const bool byName = (section == "FilterSettings" && name == "FILTERID") ||
                            (section == "LayoutDtl" && name == "LAYOUTID") ||
                            (section == "WorkrpDtl" && (name == "WORKGROUPID" || name == "NEWSGROUPID")) ||
                            ((section == "Schedules" || section == "AutoFilterDtl" || section == "WGAutomate" ||
                              section == "KillFilter") &&
                             name != "EVENTID" && name != "RECORDID" && !(section == "KillFilter" && name == "FILTERID") &&
                             !(section == "Schedules" && name == "FILTERID"));
        if (idLines.count(name) && !byName)
            continue;
        // Each file names the data folder it came from.
        if (section == "DataFolder" && line.rfind("NewSection=", 0) != 0 && line.rfind("EndSection=", 0) != 0)
            continue;
        out.push_back(section + ": " + line);
    }
    return out;
}

// A null written from the embedded database into a MariaDB column that is
// declared NOT NULL comes back as that column's empty value.
bool NullWhereMariaDbTakesNone(const std::string& a, const std::string& c) {
    static const std::map<std::string, std::string> tables = {
        {"Servers", "servers"},     {"Newsgroups", "newsgroups"}, {"Workgroups", "workgroups"},
        {"WorkrpDtl", "workgrpdtl"}, {"TrackMsgs", "trackmsgs"},  {"Schedules", "schedule"},
        {"WGAutomate", "wgautomate"}, {"Profiles", "profiles"},   {"PPScripts", "ppscripts"},
        {"PPSetProfiles", "ppsetprofiles"}};
    const auto colon = a.find(": ");
    const auto eq = a.find('=');
    if (colon == std::string::npos || eq == std::string::npos || a.substr(eq) != "=NULL" ||
        c.compare(0, eq + 1, a, 0, eq + 1) != 0)
        return false;
    const auto t = tables.find(a.substr(0, colon));
    const SchemaTable* table = t == tables.end() ? nullptr : FindSchemaTable(t->second);
    const SchemaColumn* col = table ? table->FindColumn(a.substr(colon + 2, eq - colon - 2)) : nullptr;
    const std::string value = c.substr(eq + 1);
    return col && col->mysql.notNull && (value.empty() || value == "0" || value == "0.000000");
}

TEST(ConfigFiles, ExportAgreesWithTheTablesAndSurvivesARoundTripIntoMariaDB) {
    Prompted prompted;
    Db lite(Engine::ADS);
    ASSERT_TRUE(lite.ok);
    Db maria(Engine::MySQL);
    ASSERT_TRUE(maria.ok) << "no MariaDB test server";
    test::TempDir dataA("cvpdataA"), outA("cvpoutA"), dataB("cvpdataB"), outC("cvpoutC");
    FillSample(*lite.conn, dataA.Path());
    FillByProgram(*lite.conn);

    ASSERT_TRUE(ExportConfigFiles(EnvOf(*lite.conn, dataA.Path()), outA.Path(), ExportLevel::Groups));
    for (const char* f : {"Settings.cvp", "Groups.cvp"}) {
        std::string report;
        EXPECT_EQ(PythonCheck(lite.db.File(), outA / f, dataA.Path(), &report), 0) << f << "\n" << report;
    }

    prompted.p->answers.push_back({kResultYes});  // the programs the settings name
    ASSERT_EQ(ImportConfigFiles(EnvOf(*maria.conn, dataB.Path()), outA.Path(), ExportLevel::Groups),
              ImportOutcome::Complete);
    ASSERT_TRUE(ExportConfigFiles(EnvOf(*maria.conn, dataB.Path()), outC.Path(), ExportLevel::Groups));
    for (const char* f : {"Settings.cvp", "Groups.cvp"}) {
        // The MariaDB export parses too.
        int status = -1;
        const std::string dump = test::RunCommand(std::string(test::SystemPython()) + " " + CVP_CVP_READER + " dump '" +
                                                      (outC / f).string() + "' 2>&1",
                                                  &status);
        EXPECT_EQ(status, 0) << dump;
        const auto a = WithoutIds(test::ReadFile(outA / f)), c = WithoutIds(test::ReadFile(outC / f));
        EXPECT_EQ(a.size(), c.size()) << f;
        for (std::size_t i = 0; i < std::min(a.size(), c.size()); ++i)
            if (!NullWhereMariaDbTakesNone(a[i], c[i])) {
                EXPECT_EQ(a[i], c[i]) << f << " line " << i;
            }
    }
    EXPECT_EQ(test::ReadFile(dataB / "Quick Filters.txt"), "size>100\r\nsubject=x\r\n");
    for (const auto& [file, folder] :
         {std::pair{outA / "Settings.cvp", dataA.Path()}, {outC / "Settings.cvp", dataB.Path()}})
        EXPECT_NE(test::ReadFile(file).find("\r\nNewSection=DataFolder\r\n" + DataFolderText(folder) +
                                            "\r\nEndSection=DataFolder\r\nNewSection=INIFile\r\n"),
                  std::string::npos)
            << file;

    Connection& m = *maria.conn;
    // Numbers that point at rows of the same run follow their rows.
    EXPECT_EQ(One(m, "select f.FilterName from workgroups w join filters f on f.FilterID=w.LastFilter "
                     "where w.Description='Work'"),
              "Big files");
    EXPECT_EQ(One(m, "select t.Description from workgroups w join workgroups t on t.WorkGroupID=w.MoveTo "
                     "where w.Description='Work'"),
              "Saved");
    EXPECT_EQ(One(m, "select p.ProfileName from newsgroups n join profiles p on p.ProfileID=n.ProfileID "
                     "join servers s on s.ServerID=n.ServerID where s.ServerName='Main' and n.GroupName='alt.test'"),
              "Home");
    EXPECT_EQ(One(m, "select f.FilterName from workgrpdtl d join filters f on f.FilterID=d.LastFilter"), "Small");
    EXPECT_EQ(One(m, "select s1.Description, s2.Description from ppsetprofiles p join ppscripts s1 on "
                     "s1.ScriptID=p.Script1 join ppscripts s2 on s2.ScriptID=p.Script2"),
              "Par2|Unrar");
    // Columns the import once reset.
    EXPECT_EQ(One(m, "select ResetOn430 from servers where ServerName='Main'"), "1");
    EXPECT_EQ(One(m, "select HideGroups from filters where FilterName='Big files'"), "2");
    EXPECT_EQ(One(m, "select UsedLast from profiles"), "1");
    EXPECT_EQ(One(m, "select Expires, LastMatchCount from wgautomate where Priority=4"), "1|5");
    // The login and password as stored, a null login as null.
    EXPECT_EQ(Rows(m, "select UserID, Password from servers order by ServerName"),
              (std::vector<std::string>{"~|~", "login|pass word", "user|p=w NULL"}));
    // A parts table for workgroup 0 and for each new workgroup that is no folder.
    std::vector<std::string> parts{"wgparts00"};
    for (const auto& id : Rows(m, "select WorkGroupID from workgroups where IsFolder=0 order by WorkGroupID"))
        parts.push_back(PartsTableName(std::stoi(id)));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(Rows(m, "select table_name from information_schema.tables where table_schema=database() and "
                      "table_name like 'wgparts%' order by table_name"),
              parts);
}

TEST(ConfigFiles, ExportLevelZeroLeavesTheOtherFilesAndAsksBeforeReplacing) {
    Db lite(Engine::ADS);
    ASSERT_TRUE(lite.ok);
    test::TempDir data("cvpdata"), out("cvpout");
    FillSample(*lite.conn, data.Path());
    test::WriteFile(out / "GROUPS.CVP", "older groups");
    test::WriteFile(out / "SETTINGS.CVP", "older settings");
    {
        Prompted prompted;
        prompted.p->answers.push_back({kResultNo});
        ASSERT_TRUE(ExportConfigFiles(EnvOf(*lite.conn, data.Path()), out.Path(), ExportLevel::Settings));
        ASSERT_EQ(prompted.p->shown.size(), 1u);
        EXPECT_EQ(prompted.p->shown[0].instruction, "Overwrite Settings.cvp?");
        EXPECT_EQ(test::ReadFile(out / "SETTINGS.CVP"), "older settings");
    }
    {
        Prompted prompted;
        prompted.p->answers.push_back({kResultYes});
        ASSERT_TRUE(ExportConfigFiles(EnvOf(*lite.conn, data.Path()), out.Path(), ExportLevel::Settings));
    }
    EXPECT_FALSE(fs::exists(out / "SETTINGS.CVP"));
    EXPECT_EQ(test::ReadFile(out / "Settings.cvp").rfind("NewSection=Settings\r\n", 0), 0u);
    EXPECT_EQ(test::ReadFile(out / "GROUPS.CVP"), "older groups");

    // Without "Quick Filters.txt" the file has no such section, and its
    // import leaves the data folder's file alone.
    fs::remove(data / "Quick Filters.txt");
    {
        Prompted prompted;
        prompted.p->answers.push_back({kResultYes});
        ASSERT_TRUE(ExportConfigFiles(EnvOf(*lite.conn, data.Path()), out.Path(), ExportLevel::Settings));
    }
    EXPECT_EQ(test::ReadFile(out / "Settings.cvp").find("QuickFilters"), std::string::npos);
    test::WriteFile(data / "Quick Filters.txt", "mine\r\n");
    ImportRun run;
    ImportCvpFile(EnvOf(*lite.conn, data.Path()), run, out / "Settings.cvp", CvpFileKind::Settings);
    EXPECT_EQ(test::ReadFile(data / "Quick Filters.txt"), "mine\r\n");
}

class ConfigFilesDb : public ::testing::TestWithParam<Engine> {};

// Every row of every table either file restores.
std::vector<std::string> Dump(Connection& c) {
    std::vector<std::string> all;
    for (const char* t : {"settings", "filters", "filtersettings", "profiles", "scorecolors", "ppscripts",
                          "ppsetprofiles", "servers", "newsgroups", "workgroups", "workgrpdtl", "trackmsgs",
                          "schedule", "autofilters", "autofilterdtl", "wgautomate"})
        for (auto& r : Rows(c, std::string("select * from ") + t))
            all.push_back(std::string(t) + ": " + r);
    std::sort(all.begin(), all.end());
    return all;
}

TEST_P(ConfigFilesDb, ABadFileChangesNothing) {
    Db d(GetParam());
    ASSERT_TRUE(d.ok) << "no database";
    test::TempDir data("cvpdata"), out("cvpout");
    FillSample(*d.conn, data.Path());
    Prompted prompted;
    ASSERT_TRUE(ExportConfigFiles(EnvOf(*d.conn, data.Path()), out.Path(), ExportLevel::Groups));
    const std::string groups = test::ReadFile(out / "Groups.cvp");
    const std::string settings = test::ReadFile(out / "Settings.cvp");
    const std::vector<std::string> before = Dump(*d.conn);
    const std::string iniBefore = test::ReadFile(data / "cvp.ini");

    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        CvpFileKind kind;
        std::string text;
        const char* reason;
    } cases[] = {
        {"two servers of one name", CvpFileKind::Groups, replaced(groups, "ServerName=Backup", "ServerName=Main"),
         "two servers"},
        {"two settings of one name", CvpFileKind::Settings, replaced(settings, "Blank=", "aafirst="), "two settings"},
        {"a Sequence that is no number", CvpFileKind::Settings, replaced(settings, "Sequence=2", "Sequence=two"),
         "Sequence"},
        {"missing end line", CvpFileKind::Groups, groups.substr(0, groups.rfind("EndSection=KillFilter")),
         "no end line"},
        {"a record cut off", CvpFileKind::Groups, replaced(groups, "EndRecord\r\nEndSection=Servers", "EndSection=Servers"),
         "cut off"},
    };
    for (const Case& c : cases) {
        test::WriteFile(out / "bad.cvp", c.text);
        ImportRun run;
        try {
            ImportCvpFile(EnvOf(*d.conn, data.Path()), run, out / "bad.cvp", c.kind);
            ADD_FAILURE() << c.what << ": imported";
        } catch (const CvpFormatError& e) {
            EXPECT_NE(e.Reason().find(c.reason), std::string::npos) << c.what << ": " << e.what();
            EXPECT_GT(e.Line(), 0u) << c.what;
            EXPECT_FALSE(e.Section().empty()) << c.what;
        }
        EXPECT_EQ(Dump(*d.conn), before) << c.what;
        EXPECT_EQ(test::ReadFile(data / "cvp.ini"), iniBefore) << c.what;
    }
    // A value the engine refuses (a second filter of one name) rolls the file back as well.
    test::WriteFile(out / "bad.cvp", replaced(settings, "FilterName=Small", "FilterName=Big files"));
    ImportRun run;
    EXPECT_THROW(ImportCvpFile(EnvOf(*d.conn, data.Path()), run, out / "bad.cvp", CvpFileKind::Settings), DatabaseError);
    EXPECT_EQ(Dump(*d.conn), before);

    // Through the dialog's path: the box names the file, line and section;
    // the Settings file read before stays imported (the same rows here).
    fs::remove(out / "bad.cvp");
    test::WriteFile(out / "Groups.cvp", replaced(groups, "EndRecord\r\nEndSection=Servers", "EndSection=Servers"));
    TransferEnv env = EnvOf(*d.conn, data.Path());
    env.confirmPrograms = [](const std::vector<std::string>&) { return true; };
    EXPECT_EQ(ImportConfigFiles(env, out.Path(), ExportLevel::Groups), ImportOutcome::Failed);
    ASSERT_FALSE(prompted.p->shown.empty());
    EXPECT_EQ(prompted.p->shown.back().instruction, "Unable to load Groups");
    EXPECT_NE(prompted.p->shown.back().content.find("Groups.cvp; nothing of it was stored.\r\rLine "), std::string::npos)
        << prompted.p->shown.back().content;
    EXPECT_NE(prompted.p->shown.back().content.find(", section Servers: a record is cut off"), std::string::npos)
        << prompted.p->shown.back().content;
    auto groupsRows = [](const std::vector<std::string>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows)
            for (const char* t : {"servers:", "newsgroups:", "workgroups:", "workgrpdtl:", "trackmsgs:", "schedule:",
                                  "autofilters:", "autofilterdtl:", "wgautomate:"})
                if (r.rfind(t, 0) == 0)
                    out.push_back(r);
        return out;
    };
    EXPECT_EQ(groupsRows(Dump(*d.conn)), groupsRows(before));
    EXPECT_EQ(One(*d.conn, "select count(*) from filters where FilterName='Small'"), "1");
}

TEST_P(ConfigFilesDb, WindowsMadeFilesImport) {
    Db d(GetParam());
    ASSERT_TRUE(d.ok) << "no database";
    test::TempDir data("cvpdata"), in("cvpin");
    // Upper-case names, Windows-1252 text, comma decimals with four places,
    // backslash paths, the field name PASSWRD, the subscription section's two
    // names, a section under the end line's name, unknown and repeated
    // sections, a trailing Ctrl-Z.
    test::WriteFile(in / "SETTINGS.CVP",
                    "NewSection=Settings\r\nDBVersion=1.0\r\nSignatureName=Fran\xe7ois\r\nEndSection=Settings\r\n"
                    "NewSection=INIFile\r\n[Folders]\r\nPicFolder=C:\\Pics\r\nGenFolder=\\\\server\\share\r\n"
                    "  [Settings]\r\nDefaultPrinter=Laser\r\nEndSection=INIFile\r\n"
                    "NewSection=Filters\r\nStartRecord\r\nFilterID=9\r\nFilterName=Gro\xdf\r\nHideGroups=0\r\nEndRecord\r\n"
                    "EndSection=Filters\r\n"
                    "NewSection=PPScripts\r\nStartRecord\r\nScriptID=4\r\nDescription=Unrar\r\n"
                    "Executable=C:\\Program Files\\WinRAR\\unrar.exe\r\nParameters=NULL\r\nWaitOnTerminate=1\r\nEndRecord\r\n"
                    "EndSection=PPScripts\r\n"
                    "NewSection=PPSetProfiles\r\nStartRecord\r\nDescription=All\r\nScript1=4\r\nScript2=8\r\n"
                    "File1=NULL\r\nEndRecord\r\nEndSection=PPSetProfiles\r\n\x1a");
    test::WriteFile(
        in / "GROUPS.CVP",
        "NewSection=Servers\r\nStartRecord\r\nServerID=Main\r\nServerName=Main\r\nServerAddr=news\r\n"
        "PASSWRD=s\xe9same\r\nLastGroupCheck=40344,4375\r\nMaxConnections=x\r\nEndRecord\r\nEndSection=Servers\r\n"
        "NewSection=Unknown\r\nStartRecord\r\nA=1\r\nEndRecord\r\nEndSection=Unknown\r\n"
        "NewSection=Newsgroups\r\nStartRecord\r\nServerID=Main\r\nGroupName=alt.old\r\nEndRecord\r\nEndSection=Newsgroups\r\n"
        "NewSection=Newsgroups\r\nStartRecord\r\nServerID=Main\r\nGroupName=alt.test\r\nHidden=1\r\nEndRecord\r\n"
        "StartRecord\r\nGroupName=alt.two\r\nEndRecord\r\nEndSection=Newsgroups\r\n"
        "NewSection=Workgroups\r\nStartRecord\r\nWorkGroupID=3\r\nDescription=Caf\xe9\r\nIsFolder=0\r\n"
        "SaveFolder=D:\\Saves\r\nEndRecord\r\nEndSection=Workgroups\r\n"
        "NewSection=WorkrpDtl\r\nStartRecord\r\nWorkgroupID=Caf\xe9\r\nNewsGroupID=Main:alt.test\r\nExpiry=12345,5\r\n"
        "MessageLow= \r\nLastUpdate=40344,4375\r\nEndRecord\r\nEndSection=WorkgrpDtl\r\n"
        "NewSection=WorkgrpDtl\r\nStartRecord\r\nWorkgroupID=Caf\xe9\r\nNewsGroupID=Main:alt.two\r\nEndRecord\r\n"
        "EndSection=WorkgrpDtl\r\n"
        "NewSection=Schedules\r\nStartRecord\r\nEventType=Delete With Filters\r\nWorkgroupID=Caf\xe9\r\n"
        "FilterID=Gro\xdf\r\nPriority=high\r\nEndRecord\r\nStartRecord\r\nEventType=Other\r\nFilterID=NULL\r\nEndRecord\r\n"
        "EndSection=Schedules\r\n"
        "NewSection=AutoFilterDtl\r\nStartRecord\r\nFilterOp=NULL\r\nFilterJoin=NULL\r\nEndRecord\r\nEndSection=AutoFilterDtl\r\n"
        "NewSection=WGAutomate\r\nStartRecord\r\nSaveDir=NULL\r\nEndRecord\r\nStartRecord\r\nPriority=x\r\n"
        "SaveDir=E:\\x\r\nEndRecord\r\nEndSection=WGAutomate\r\n\x1a");
    Prompted prompted;
    prompted.p->answers.push_back({kResultYes});
    ASSERT_EQ(ImportConfigFiles(EnvOf(*d.conn, data.Path()), in.Path(), ExportLevel::Groups), ImportOutcome::Complete);
    Connection& c = *d.conn;
    EXPECT_NE(One(c, "select SettingValue from settings where SettingName='DBVersion'"), "1.0");
    EXPECT_EQ(One(c, "select SettingValue from settings where SettingName='SignatureName'"), "Fran\xc3\xa7ois");
    // Only absolute folders stay; the line's indentation goes.
    EXPECT_EQ(test::ReadFile(data / "cvp.ini"), "[Folders]\r\nGenFolder=//server/share\r\n[Settings]\r\nDefaultPrinter=Laser\r\n");
    EXPECT_EQ(One(c, "select FilterName from filters"), "Gro\xc3\x9f");
    EXPECT_EQ(One(c, "select Executable, Parameters from ppscripts"), "C:/Program Files/WinRAR/unrar.exe|~");
    // The slot naming a program the file does not hold is left empty; the profile stays.
    EXPECT_EQ(One(c, "select s.Description, p.Script2, p.File1 from ppsetprofiles p join ppscripts s on "
                     "s.ScriptID=p.Script1"),
              "Unrar|0|~");
    EXPECT_EQ(Rows(c, "select Password, Port, MaxConnections, RetryLimit, RetryTimer from servers"),
              (std::vector<std::string>{"s\xc3\xa9same|119|2|3|60"}));
    {
        Query q(c);
        q.SQL.Add("select LastGroupCheck from servers");
        q.Open();
        EXPECT_NEAR(q.Fields(0).AsDateTime(), kJune15, 1.0 / 86400);
        q.Close();
    }
    // The repeated section replaced the first; a record without ServerID kept the previous server and Hidden.
    EXPECT_EQ(Rows(c, "select s.ServerName, n.GroupName, n.Hidden from newsgroups n join servers s on "
                      "s.ServerID=n.ServerID order by n.GroupName"),
              (std::vector<std::string>{"Main|alt.test|1", "Main|alt.two|1"}));
    EXPECT_EQ(One(c, "select SaveFolder from workgroups"), "D:/Saves");
    EXPECT_EQ(Rows(c, "select n.GroupName, d.MessageLow, d.Expiry > 9998.99 and d.Expiry < 9999.01 from workgrpdtl d join newsgroups n on "
                      "n.NewsgroupID=d.NewsGroupID join workgroups w on w.WorkGroupID=d.WorkgroupID "
                      "where w.Description='Caf\xc3\xa9'"),
              (std::vector<std::string>{"alt.test|0|1"}));
    EXPECT_EQ(Rows(c, "select e.EventType, f.FilterName, e.Priority from schedule e left join filters f on "
                      "f.FilterID=e.FilterID order by e.EventType"),
              (std::vector<std::string>{"Delete With Filters|Gro\xc3\x9f|5", "Other|~|0"}));
    // "NULL" is a null where the column takes one, else an empty text; the operator "=".
    EXPECT_EQ(One(c, "select FilterID, FilterOp, FilterJoin from autofilterdtl"),
              GetParam() == Engine::MySQL ? "0|=|~" : "0|=|");
    EXPECT_EQ(Rows(c, "select Priority, SaveDir from wgautomate order by Priority"),
              (std::vector<std::string>{"0|E:/x", "5|~"}));
    // The closing box counts what was left out.
    ASSERT_FALSE(prompted.p->shown.empty());
    EXPECT_EQ(prompted.p->shown.back().instruction, "Import complete");
    EXPECT_NE(prompted.p->shown.back().content.find("\rPPSetProfiles: 1"), std::string::npos)
        << prompted.p->shown.back().content;
}

TEST_P(ConfigFilesDb, ThreadsArePausedForTheImportAndResumedAfter) {
    Db d(GetParam());
    ASSERT_TRUE(d.ok) << "no database";
    test::TempDir data("cvpdata"), out("cvpout");
    FillSample(*d.conn, data.Path());
    Prompted prompted;
    ASSERT_TRUE(ExportConfigFiles(EnvOf(*d.conn, data.Path()), out.Path(), ExportLevel::Groups));
    ThreadControl control;
    // A worker that notes each change of the pause flag, as a download
    // thread watches it between jobs.
    std::mutex m;
    std::vector<std::string> states{"running"};
    std::atomic<bool> stop{false}, sawPause{false};
    std::thread worker([&] {
        while (!stop) {
            const std::string now = control.PauseAllThreads ? "paused" : "running";
            {
                std::lock_guard<std::mutex> lock(m);
                if (states.back() != now)
                    states.push_back(now);
            }
            if (now == "paused")
                sawPause = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    TransferEnv env = EnvOf(*d.conn, data.Path());
    env.control = &control;
    env.waitForPause = [&] {
        for (int i = 0; i < 5000 && !sawPause; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return sawPause.load();
    };
    std::vector<std::string> partsCalls;
    env.createPartsTable = [&](int id) {
        partsCalls.push_back(control.PauseAllThreads ? "while paused" : "while running");
        EXPECT_TRUE(ConfigTransferRunning());  // the watch-folder timer waits
        const std::string sql = d.conn->EngineKind() == Engine::MySQL ? MySqlCreatePartsTable(id, true)
                                                                      : SqliteCreatePartsTable(id).front();
        d.conn->ExecRaw(sql);
    };
    env.confirmPrograms = [](const std::vector<std::string>&) { return true; };
    const ImportOutcome outcome = ImportConfigFiles(env, out.Path(), ExportLevel::Groups);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    worker.join();
    ASSERT_EQ(outcome, ImportOutcome::Complete);
    EXPECT_EQ(states, (std::vector<std::string>{"running", "paused", "running"}));
    EXPECT_EQ(partsCalls, (std::vector<std::string>{"while paused", "while paused"}));
    EXPECT_FALSE(ConfigTransferRunning());
    EXPECT_TRUE(control.CacheDirty);
    EXPECT_TRUE(control.ResumeEvent.WaitFor(0));
}

INSTANTIATE_TEST_SUITE_P(Engines, ConfigFilesDb, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

TEST(ConfigFiles, ProgramsAFileNamesAreConfirmedFirstAndADeclineChangesNothing) {
    Db lite(Engine::ADS);
    ASSERT_TRUE(lite.ok);
    test::TempDir data("cvpdata"), out("cvpout");
    FillSample(*lite.conn, data.Path());
    test::WriteFile(data / "cvp.ini", "[ExecOnShutdown]\r\nEnabled=1\r\nAppPath=/usr/bin/poweroff\r\n");
    Prompted prompted;
    ASSERT_TRUE(ExportConfigFiles(EnvOf(*lite.conn, data.Path()), out.Path(), ExportLevel::Settings));
    lite.conn->ExecRaw("delete from ppscripts");
    test::WriteFile(data / "cvp.ini", "[Settings]\r\n");
    // No answer: the question's default, No.
    EXPECT_EQ(ImportConfigFiles(EnvOf(*lite.conn, data.Path()), out.Path(), ExportLevel::Settings),
              ImportOutcome::Cancelled);
    ASSERT_FALSE(prompted.p->shown.empty());
    const TaskDialog& asked = prompted.p->shown.back();
    EXPECT_EQ(asked.instruction, "Import these programs?");
    for (const char* p : {"\r/usr/bin/unrar x -y", "\r/usr/bin/par2 r <file>", "\r/usr/bin/poweroff"})
        EXPECT_NE(asked.content.find(p), std::string::npos) << p << " in " << asked.content;
    EXPECT_EQ(One(*lite.conn, "select count(*) from ppscripts"), "0");
    EXPECT_EQ(test::ReadFile(data / "cvp.ini"), "[Settings]\r\n");
    prompted.p->answers.push_back({kResultYes});
    EXPECT_EQ(ImportConfigFiles(EnvOf(*lite.conn, data.Path()), out.Path(), ExportLevel::Settings),
              ImportOutcome::Complete);
    EXPECT_EQ(One(*lite.conn, "select count(*) from ppscripts"), "2");
}

TEST(ConfigFiles, StatementsQuoteTheEnginesReservedNames) {
    EXPECT_EQ(BackupInsertSql(Engine::MSSQL, "profiles", {"ProfileName", "Identity"}),
              "insert into profiles (ProfileName,[Identity]) values (:ProfileName,:Identity)");
    EXPECT_EQ(BackupInsertSql(Engine::MySQL, "schedule", {"Disabled", "Repeat"}),
              "insert into schedule (Disabled,`Repeat`) values (:Disabled,:Repeat)");
    EXPECT_EQ(BackupInsertSql(Engine::ADS, "schedule", {"Repeat", "Identity"}),
              "insert into schedule (Repeat,Identity) values (:Repeat,:Identity)");
}

TEST(ConfigFiles, ServerAndGroupSplitWhereTheServerIsKnown) {
    const std::unordered_map<std::string, std::int64_t> servers = {{"news:563", 1}, {"plain", 2}};
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(SplitServerGroup("news:563:alt.test", servers), Pair("news:563", "alt.test"));
    EXPECT_EQ(SplitServerGroup("plain:alt.test", servers), Pair("plain", "alt.test"));
    EXPECT_EQ(SplitServerGroup(":alt.test", servers), Pair("", "alt.test"));
    EXPECT_EQ(SplitServerGroup(":", servers), Pair("", ""));
    EXPECT_EQ(SplitServerGroup("gone:a:b", servers), Pair("gone", "a:b"));
}

}  // namespace
}  // namespace cvp

namespace cvp {
namespace {

TEST(ConfigFiles, RestoredFolderSettingsAreAbsoluteAndNeverTheRootOrHome) {
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/root";
    struct {
        std::string line;
        bool kept;
        std::string restored;
    } cases[] = {
        {"PicFolder=/home/u/pics", true, "PicFolder=/home/u/pics"},
        {"PicFolder=C:\\Pics", false, ""},
        {"GenFolder=\\\\server\\share", true, "GenFolder=//server/share"},
        {"TempFolder=", false, ""},
        {"TempFolder=/", false, ""},
        {"TempFolder=//", false, ""},
        {"TempFolder=" + home, false, ""},
        {"TempFolder=" + home + "/", false, ""},
        {"TempFolder=" + home + "/tmp", true, "TempFolder=" + home + "/tmp"},
        {"BodiesPath=\"/srv/bodies\"", true, "BodiesPath=\"/srv/bodies\""},
    };
    for (const auto& c : cases) {
        const auto out = RestoredIniLines({"[Settings]", "Keep=C:\\x", "[Folders]", c.line, "[Other]", "Path=C:\\y"});
        std::vector<std::string> want{"[Settings]", "Keep=C:\\x", "[Folders]"};
        if (c.kept)
            want.push_back(c.restored);
        want.insert(want.end(), {"[Other]", "Path=C:\\y"});
        EXPECT_EQ(out, want) << c.line;
    }
}

// Folders of cvp.ini that lay in the exporting data folder are taken in the
// importing one; others stay, and so do other sections' lines.
TEST(ConfigFiles, RestoredFoldersOfTheOldDataFolderAreTheNewOnes) {
    const struct {
        std::string line, restored;
    } cases[] = {
        {"BodiesPath=/old/data/Bodies", "BodiesPath=/new/d/Bodies"},
        {"HeaderPath=/old/data/Headers/", "HeaderPath=/new/d/Headers"},
        {"TempFolder=\"/old/data/Temp\"", "TempFolder=/new/d/Temp"},
        {"UserBatchPath=/old/data", "UserBatchPath=/new/d"},
        {"GenFolder=\\old\\data\\Saves", "GenFolder=/new/d/Saves"},
        {"PicFolder=/old/data2/Pics", "PicFolder=/old/data2/Pics"},
        {"VidFolder=/old/dat", "VidFolder=/old/dat"},
        {"AudFolder=/srv/audio", "AudFolder=/srv/audio"},
    };
    for (const auto& c : cases) {
        const auto out = RestoredIniLines({"[Folders]", c.line, "[Other]", "Path=/old/data/x"}, "/old/data", "/new/d");
        EXPECT_EQ(out, (std::vector<std::string>{"[Folders]", c.restored, "[Other]", "Path=/old/data/x"})) << c.line;
    }
}

}  // namespace
}  // namespace cvp
