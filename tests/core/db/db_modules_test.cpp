/*
 * Runs the ready-made statements and connections of a DataModule against real tables and checks
 * what they leave behind. The fixture makes a scratch database, takes the module from it, connects
 * the startup roles and creates by hand the tables the statements need. A test then sets
 * parameters by name, runs a query of the module and reads the outcome back over the GUI
 * connection. These tests run on ADS and on MySQL. The last test stands apart: it builds the
 * modules of three engines without connecting them and compares connection names and parameters
 * role by role.
 */
#include <gtest/gtest.h>

#include "core/db/RunQuery.h"
#include "support/TestDatabase.h"

using namespace cvp;
using cvp::test::TestDatabase;

// The database is declared before the module, so the module is destroyed first and its connections
// are gone before the database they belong to.
class ModuleTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        db = std::make_unique<TestDatabase>(GetParam(), "module");
        // A fatal assertion leaves SetUp at once, before dm is filled. The test body is then
        // skipped, but TearDown still runs.
        ASSERT_TRUE(db->Ok());
        dm = db->Module();
        dm->ConnectStartupRoles();
        const bool my = GetParam() == Engine::MySQL;
        Connection& c = dm->Conn(Role::GUI);
        // Just the columns these statements touch, in each engine's words.
        c.ExecRaw(my ? "create table logfile (EventDate datetime, ThreadID char(10), EventText text)"
                     : "create table logfile (EventDate Timestamp, ThreadID char(10), EventText Memo)");
        c.ExecRaw(my ? "create table purgedata (JobType char(20) NOT NULL default '', JobParams Char(120) not null "
                       "primary key, PurgeOK tinyint(1) unsigned NOT NULL default '0')"
                     : "create table purgedata (JobType char(20) NOT NULL, JobParams char(130) NOT NULL, PurgeOK "
                       "Integer NOT NULL default 0)");
        // Gives this table the uniqueness of JobParams that the MySQL one has through its primary
        // key. The repeated purge row in NamedStatementsRunOnTheirTables is refused because of it.
        if (!my)
            c.ExecRaw("create unique index purgedata_JobParams on purgedata (JobParams)");
        c.ExecRaw(my ? "create table wgbodies (PartID Varchar(120) not null primary key, Article longblob, HeaderID "
                       "Char(120))"
                     : "create table wgbodies (PartID char(130) NOT NULL unique, Article Blob, HeaderID Char(130))");
        std::string headers =
            "create table wgheaders (MessageRef varchar(120) not null primary key, ArticleIndex char(20), "
            "ThreadSubject varchar(255), IsRead int, WorkgroupID int, NewsgroupID int, Sender varchar(140), "
            "Subject varchar(255), MsgDate datetime, Reference text, TotalLines int, TotalBytes varchar(20), "
            "TotalParts int, AvailParts int, Complete int, IsAvailable int, Retrieved int, HasAttachment int, "
            "FileType char(3), IsSaved int, IsQueued int, IsDeleted int, IsNew int, ScoreValue int, HowDeleted "
            "char(1), DeleteID int, LastAScan datetime, IsCorrupt int)";
        c.ExecRaw(headers);
        // The id column numbers itself in both forms, starting from 1 in a new table, and
        // QueueInsertGivesTheNewId counts on that.
        c.ExecRaw(std::string("create table queue (QueueID ") +
                  (my ? "int auto_increment primary key" : "integer primary key autoincrement") +
                  ", JobType char(20), Description varchar(255), ServerID int, WorkgroupID int, NewsgroupID int, "
                  "ArticleIndex char(20), MsgDate datetime, Bytes bigint, JobParams text, HeaderID varchar(120), "
                  "Priority int, Expires datetime, SaveDir varchar(255), ServerPriority int, NextServerID int, "
                  "ServerList varchar(255), OnHold int, InProcess int)");
        c.ExecRaw("create table servers (ServerID int, ServerName varchar(50), BytesPerLimit bigint, BytesTotal bigint)");
    }
    void TearDown() override {
        // The module is still null when SetUp stopped at its assertion.
        if (dm)
            dm->DisconnectAll();
    }
    std::string One(const std::string& sql) {
        Query q(dm->Conn(Role::GUI));
        q.SQL.Add(sql);
        q.Open();
        return q.Eof() ? std::string("<none>") : q.Fields(0).AsString();
    }
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<DataModule> dm;
};

TEST_P(ModuleTest, RolesHaveTheirOwnConnections) {
    // Compares the addresses of the connections pair by pair: two roles sharing one Connection
    // object would fail even if both were open.
    for (Role r : kStartupRoles) {
        EXPECT_TRUE(dm->Conn(r).Connected()) << RoleName(r);
        for (Role o : kStartupRoles) {
            if (o != r) {
                EXPECT_NE(&dm->Conn(r), &dm->Conn(o));
            }
        }
    }
    // The on-demand roles stay closed until their users open them.
    EXPECT_FALSE(dm->Conn(Role::CreateDB).Connected());
    EXPECT_FALSE(dm->Conn(Role::PowerPurge).Connected());
    // The set of roles differs by engine, so code has to ask HasRole before using a role such as
    // Optimize, DBM or Maint.
    if (GetParam() == Engine::ADS) {
        EXPECT_TRUE(dm->HasRole(Role::Optimize));
        EXPECT_FALSE(dm->HasRole(Role::DBM));
        EXPECT_EQ(dm->Conn(Role::GUI).Name(), "AdsGUIConnection");
    } else {
        EXPECT_FALSE(dm->HasRole(Role::Optimize));
        EXPECT_TRUE(dm->HasRole(Role::Maint));
        EXPECT_EQ(dm->Conn(Role::GUI).Name(), "mySQLDatabaseGUI");
    }
    // A ready-made query is tied to the connection of its role. The addresses are compared because
    // an equal name would not prove that it is the same connection.
    EXPECT_EQ(&dm->QryT3Log.Conn(), &dm->Conn(Role::T3));
    EXPECT_EQ(&dm->QryParserAddHeader.Conn(), &dm->Conn(Role::Parser));
}

TEST_P(ModuleTest, NamedStatementsRunOnTheirTables) {
    // Each thread's log rows carry its label.
    const std::pair<Query*, const char*> logs[] = {
        {&dm->QryGUILog, "GUI"}, {&dm->QryT3Log, "Delete1"}, {&dm->QryT4Log, "Queue"}, {&dm->QryT5Log, "Cleanup"}};
    // The label goes in only as EventText. ThreadID is not set here, so the value found must come
    // from the query itself: QryT3Log, for example, has to write "Delete1".
    for (auto [q, label] : logs) {
        q->ParamByName("EventDate").SetDateTime(Now());
        q->ParamByName("EventText").SetString(label);
        q->ExecSQL();
        EXPECT_EQ(One(std::string("select ThreadID from logfile where EventText='") + label + "'"), label);
    }

    Query& add = dm->QryParserAddHeader;
    add.ParamByName("MessageRef").SetString("<a@b>");
    // This is 2^64-1, one more than twice the largest signed 64-bit number. It travels as text,
    // and its 20 digits just fill the char(20) column.
    add.ParamByName("ArticleIndex").SetString("18446744073709551615");
    add.ParamByName("ThreadSubject").SetString("subj");
    add.ParamByName("WorkgroupID").SetInt(3);
    add.ParamByName("NewsgroupID").SetInt(4);
    // The single byte E9 is not valid UTF-8 here. Reading the same bytes back shows that no
    // conversion took place on the way in or out.
    add.ParamByName("Sender").SetString("Jos\xe9 <j@x>");
    add.ParamByName("Subject").SetString("subj (1/2)");
    add.ParamByName("MsgDate").SetDateTime(EncodeDateTime({2020, 1, 2, 3, 4, 5, 0}));
    add.ParamByName("Reference").SetString("");
    add.ParamByName("TotalLines").SetInt(10);
    // The column is a varchar, so the size is passed as text; the value would not fit in 32 bits.
    add.ParamByName("TotalBytes").SetString("123456789012");
    add.ParamByName("TotalParts").SetInt(2);
    add.ParamByName("AvailParts").SetInt(1);
    add.ParamByName("Complete").SetInt(0);
    add.ExecSQL();
    EXPECT_EQ(One("select Sender from wgheaders where MessageRef='<a@b>'"), "Jos\xe9 <j@x>");
    // No parameter sets IsNew, so the 1 comes from the insert statement. The table holds a single
    // header, which is why no where clause is needed.
    EXPECT_EQ(One("select IsNew from wgheaders"), "1");

    Query& upd = dm->QryParserUpdStatus;
    upd.ParamByName("LineCount").SetInt(20);
    upd.ParamByName("ByteCount").SetString("99");
    upd.ParamByName("PartCount").SetInt(2);
    upd.ParamByName("Complete").SetInt(1);
    // Must equal the MessageRef inserted above: with another key the update would match no row and
    // RowsAffected would be 0.
    upd.ParamByName("HeaderID").SetString("<a@b>");
    upd.ExecSQL();
    EXPECT_EQ(upd.RowsAffected(), 1);

    // HowDeleted and DeleteID keep their presets.
    dm->QryHeaderMark.ParamByName("MessageID").SetString("<a@b>");
    dm->QryHeaderMark.ExecSQL();
    EXPECT_EQ(One("select HowDeleted from wgheaders"), "M");
    EXPECT_EQ(One("select IsDeleted from wgheaders"), "1");

    // Parameters keep their values after a run, so the second ExecSQL sends the same row again and
    // meets the unique key of purgedata.
    Query& del = dm->QryHeaderDel;
    del.ParamByName("PurgeType").SetString("HEADER");
    del.ParamByName("MessageID").SetString("<a@b>");
    del.ParamByName("PurgeOK").SetInt(1);
    del.ExecSQL();
    try {
        del.ExecSQL();
        // FAIL returns from the test instead of throwing, so the catch below cannot swallow it.
        FAIL() << "second purge row accepted";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.IsDuplicate());
    }

    // A body with NUL and high bytes, stored by the manager and read by the GUI.
    std::string body("line1\r\n\0\x80\xff.\r\n", 12);
    Query& store = dm->QryStoreBody1;
    store.ParamByName("PartID").SetString("<p1@x>");
    // The bytes are handed over as a blob, with their length, because a NUL inside would end a C
    // string early. Storing and reading use two different queries of the module, so both have to
    // leave the bytes alone.
    store.ParamByName("Article").SetBlob(body);
    store.ParamByName("HeaderID").SetString("<a@b>");
    store.ExecSQL();
    dm->QryBody.ParamByName("PartID").SetString("<p1@x>");
    dm->QryBody.Open();
    EXPECT_EQ(dm->QryBody.FieldByName("Article").AsBlob(), body);
    dm->QryBody.Close();

    // The same parameter twice in one statement.
    dm->Conn(Role::GUI).ExecRaw("insert into servers values (7, 'news', 0, 0)");
    // 5000000000 is above the 32-bit limit of 4294967295, so a narrowed value would show. The one
    // CurrentBytes value has to reach BytesTotal as well as BytesPerLimit, both of which start at
    // 0.
    dm->QryT1Server.ParamByName("CurrentBytes").SetInt(5000000000LL);
    dm->QryT1Server.ParamByName("ServerID").SetInt(7);
    dm->QryT1Server.ExecSQL();
    EXPECT_EQ(One("select BytesTotal from servers"), "5000000000");
    EXPECT_EQ(One("select BytesPerLimit from servers"), "5000000000");
}

TEST_P(ModuleTest, QueueInsertGivesTheNewId) {
    Query& q = dm->QryQueueInsert;
    // Two passes show that the id belongs to the row just written: the new table gives 1 for the
    // first insert and 2 for the second.
    for (int i = 0; i < 2; ++i) {
        // Each text parameter gets its own name as its value, which spares a table of test data.
        for (const char* p : {"JobType", "Description", "ArticleIndex", "JobParams", "HeaderID", "SaveDir", "ServerList"})
            q.ParamByName(p).SetString(p);
        for (const char* p : {"ServerID", "WorkgroupID", "NewsgroupID", "Bytes", "Priority", "ServerPriority",
                              "NextServerID", "OnHold"})
            q.ParamByName(p).SetInt(1);
        q.ParamByName("MsgDate").SetDateTime(Now());
        // A date-time counts in days, so adding 1 means one day later.
        q.ParamByName("Expires").SetDateTime(Now() + 1);
        std::int64_t id;
        // On MySQL the statement is opened like a select and hands back the id as a field named
        // QueueID. On ADS it is only executed, and the id is asked of the query afterwards.
        if (GetParam() == Engine::MySQL) {
            q.Open();
            id = q.FieldByName("QueueID").AsInteger();
            q.Close();
        } else {
            q.ExecSQL();
            id = q.LastInsertId();
        }
        EXPECT_EQ(id, i + 1);
    }
    // InProcess is not among the parameters set above, so its value comes from the statement.
    EXPECT_EQ(One("select InProcess from queue where QueueID=2"), "2");
}

TEST_P(ModuleTest, RunnersRetryAndReportPersistentFailure) {
    Query q(dm->Conn(Role::GUI));
    // A table that does not exist fails at each attempt, so repeating cannot help and the runner
    // has to let the error out in the end.
    q.SQL.Add("select count(*) as c from nosuchtable");
    try {
        GetParam() == Engine::MySQL ? RunMySQLQuery(q, false) : RunAdsQuery(q, false);
        FAIL() << "a failing query was reported as success";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::Other);
    }
    // A closed connection is opened first.
    dm->Conn(Role::GUI).Disconnect();
    q.SQL.Clear();
    // The same Query object is used again after a failure and a disconnect. The runner leaves it
    // open on its result, so the count can be read at once; it is 0 because this test queues
    // nothing.
    q.SQL.Add("select count(*) as c from queue");
    GetParam() == Engine::MySQL ? RunMySQLQuery(q, false) : RunAdsQuery(q, false);
    EXPECT_EQ(q.FieldByName("c").AsInteger(), 0);
}

// The fixture's tables are written for these two engines. The MSSQL module is covered only by the
// names and parameters test below.
INSTANTIATE_TEST_SUITE_P(Engines, ModuleTest, ::testing::Values(Engine::ADS, Engine::MySQL), cvp::test::EngineName);

// Each engine's module makes the connections of its roles under its own
// names, and new parameters reach every one of them with its role's changes.
TEST(ModuleConnections, EachEngineNamesItsRolesAndPassesParametersToAll) {
    cvp::test::TempDir dir("cvpnames");
    TDMADS ads(dir.Path());
    // The braces matter: with MariaDbParams() this line would declare a function instead of an
    // object.
    TdmMySQL my(MariaDbParams{});
    TDMMSSQL ms(OdbcParams{});
    // A null name means that the engine's module does not have the role.
    struct Row {
        Role role;
        const char *ads, *my, *ms;
    };
    const Row rows[] = {
        {Role::GUI, "AdsGUIConnection", "mySQLDatabaseGUI", "adoConnGUI"},
        {Role::T1, "AdsT1Connection", "mySQLDatabaseT1", "adoConnT1"},
        {Role::T3, "AdsT3Connection", "mySQLDatabaseT3", "adoConnT3"},
        {Role::T4, "AdsT4Connection", "mySQLDatabaseT4", "adoConnT4"},
        {Role::T5, "AdsT5Connection", "mySQLDatabaseT5", "adoConnT5"},
        {Role::Parser, "AdsParserConnection", "mySQLDatabaseParser", "adoConnParser"},
        {Role::AttachSave, "AdsAttachSaveConnection", "mySQLDatabaseAttachSave", "adoConnAttachSave"},
        {Role::PowerPurge, "AdsPowerPurgeConn", "mySQLDatabasePowerPurge", "adoConnPowerPurge"},
        {Role::CreateDB, "AdsCreateDBConn", "mySQLDatabaseCreateDB", nullptr},
        {Role::Optimize, "AdsOptimizeConn", nullptr, "adoConnOptimize"},
        {Role::DBM, nullptr, "mySQLDatabaseDBM", nullptr},
        {Role::Maint, nullptr, "mySQLDatabaseMaint", nullptr},
        {Role::ListLoad, "AdsListLoadConn", "mySQLDatabaseListLoad", "adoConnListLoad"},
        {Role::Search, "AdsSearchConn", "mySQLDatabaseSearch", "adoConnSearch"},
    };
    // A role added to the enumeration without a row here fails at this point instead of going
    // untested.
    ASSERT_EQ(std::size(rows), kRoleCount);
    for (const Row& r : rows) {
        SCOPED_TRACE(RoleName(r.role));
        // The first pair is spelled out because the element type of the list is deduced from it;
        // the two braced pairs that follow are then converted to that type.
        for (auto [module, name] : {std::pair<DataModule*, const char*>{&ads, r.ads}, {&my, r.my}, {&ms, r.ms}}) {
            // Stops the test when the table and the module disagree, so Conn is not asked for a
            // role that the module lacks.
            ASSERT_EQ(module->HasRole(r.role), name != nullptr);
            if (name) {
                EXPECT_EQ(module->Conn(r.role).Name(), name);
            }
        }
    }

    MariaDbParams mp;
    mp.host = "db.example";
    mp.readTimeoutSeconds = 60;
    my.SetParams(mp);
    OdbcParams op;
    op.connectionString = "DSN=x";
    ms.SetParams(op);
    // The cast relies on the roles being numbered from 0 upwards without gaps.
    for (std::size_t k = 0; k < kRoleCount; ++k) {
        const Role r = static_cast<Role>(k);
        SCOPED_TRACE(RoleName(r));
        if (my.HasRole(r)) {
            EXPECT_EQ(my.MySQL(r).Params().host, "db.example");
            // A role may change the timeout it is given, so the expected value comes from
            // RoleParams for that role and not from the 60 set above. The host is the same for all
            // roles.
            EXPECT_EQ(my.MySQL(r).Params().readTimeoutSeconds, TdmMySQL::RoleParams(r, mp).readTimeoutSeconds);
        }
        if (ms.HasRole(r)) {
            EXPECT_EQ(ms.Odbc(r).Params().connectionString, "DSN=x");
            EXPECT_EQ(ms.Odbc(r).Params().queryTimeoutSeconds, TDMMSSQL::RoleParams(r, op).queryTimeoutSeconds);
        }
    }
}
