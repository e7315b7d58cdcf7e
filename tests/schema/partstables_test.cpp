#include <gtest/gtest.h>

#include "core/db/RunQuery.h"
#include "schema/PartsTables.h"
#include "support/TestDatabase.h"

using namespace cvp;
using cvp::test::TestDatabase;

TEST(PartsTableName, PadsIdsBelowTen) {
    const std::pair<int, const char*> cases[] = {
        {0, "wgparts00"}, {5, "wgparts05"}, {9, "wgparts09"}, {10, "wgparts10"}, {100, "wgparts100"}, {123, "wgparts123"}};
    for (auto [id, name] : cases)
        EXPECT_EQ(PartsTableName(id), name);
}

TEST(PartsTableName, IdsBelowOneShareWorkgroupZerosTable) {
    for (int id : {0, -1, -2, -100})
        EXPECT_EQ(PartsTableName(id), "wgparts00") << id;
}

class PartsTablesTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        db = std::make_unique<TestDatabase>(GetParam(), "parts");
        ASSERT_TRUE(db->Ok());
        dm = db->Module();
        dm->ConnectStartupRoles();
    }
    void TearDown() override {
        if (dm)
            dm->DisconnectAll();
    }
    std::string One(const std::string& sql) {
        Query q(dm->Conn(Role::GUI));
        q.SQL.Add(sql);
        q.Open();
        return q.Eof() ? std::string("<none>") : q.Fields(0).AsString();
    }
    void Create(int id) {
        if (GetParam() == Engine::MySQL)
            CreatePartsTable(static_cast<TdmMySQL&>(*dm), id, true);
        else
            CreatePartsTable(static_cast<TDMADS&>(*dm), id);
    }
    // Whether the table exists, seen from a connection of another role.
    bool Exists(const std::string& table) {
        Query q(dm->Conn(Role::T1));
        if (GetParam() == Engine::MySQL)
            q.SQL.Add("select count(*) from information_schema.TABLES where TABLE_SCHEMA=database() and "
                      "TABLE_NAME=:T");
        else
            q.SQL.Add("select count(*) from sqlite_master where type='table' and name=:T");
        q.ParamByName("T").SetString(table);
        q.Open();
        return q.Fields(0).AsInteger() > 0;
    }
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<DataModule> dm;
};

TEST_P(PartsTablesTest, PartsTablesAreCreatedOnceAndDropped) {
    const bool my = GetParam() == Engine::MySQL;
    auto create = [&](int id) {
        if (my)
            CreatePartsTable(static_cast<TdmMySQL&>(*dm), id, true);
        else
            CreatePartsTable(static_cast<TDMADS&>(*dm), id);
    };
    auto drop = [&](int id) {
        if (my)
            DropPartsTable(static_cast<TdmMySQL&>(*dm), id);
        else
            DropPartsTable(static_cast<TDMADS&>(*dm), id);
    };
    create(0);
    create(12);
    Query ins(dm->Conn(Role::Parser));
    ins.SQL.Add("insert into wgparts12 (HeaderID,MessageID,MessageRef,ByteCount,LineCount,Part,GotPart,NewsgroupID)");
    ins.SQL.Add("values (:H, :M, :R, 100, 2, 1, 0, 4)");
    ins.ParamByName("H").SetString("<h@x>");
    ins.ParamByName("M").SetString("18446744073709551615");
    ins.ParamByName("R").SetString("<r@x>");
    ins.ExecSQL();
    EXPECT_THROW(ins.ExecSQL(), DatabaseError);  // MessageRef is the key
    // Creating again leaves the table and its rows; no error reaches the caller.
    create(12);
    EXPECT_EQ(One("select MessageID from wgparts12"), "18446744073709551615");
    EXPECT_EQ(One("select count(*) from wgparts00"), "0");
    // Defaults of the columns the parser leaves out.
    Query ins2(dm->Conn(Role::Parser));
    ins2.SQL.Add("insert into wgparts00 (HeaderID, MessageRef) values ('<h>', '<r>')");
    ins2.ExecSQL();
    EXPECT_EQ(One("select MessageID from wgparts00"), "0");
    EXPECT_EQ(One("select GotPart from wgparts00"), "0");
    drop(12);
    drop(12);  // already gone: still silent
    drop(77);
    EXPECT_THROW(One("select count(*) from wgparts12"), DatabaseError);
    EXPECT_EQ(One("select count(*) from wgparts00"), "1");
    EXPECT_FALSE(dm->Conn(Role::CreateDB).Connected());
}

// The workgroup's row and its table, made while the GUI connection holds
// the workgroup's transaction open. The embedded engine makes the table
// inside that transaction; MariaDB makes it in a session of its own, since
// a table change there would commit the transaction on the spot.
TEST_P(PartsTablesTest, CreationWithTheWorkgroupsTransactionOpen) {
    const bool my = GetParam() == Engine::MySQL;
    Connection& gui = dm->Conn(Role::GUI);
    gui.ExecRaw(my ? "create table workgroups (WorkgroupID int primary key) ENGINE=InnoDB"
                   : "create table workgroups (WorkgroupID integer primary key)");
    if (!my)  // an old wait on the GUI's write lock would take this long
        static_cast<TDMADS&>(*dm).AdsCreateDBConn().Options().busyTimeoutMs = 500;
    auto addWorkgroup = [&](int id, bool commit) {
        Transaction tx(gui);
        Query ins(gui);
        ins.SQL.Add("insert into workgroups (WorkgroupID) values (:ID)");
        ins.ParamByName("ID").SetInt(id);
        ins.ExecSQL();
        Create(id);
        EXPECT_TRUE(gui.InTransaction());
        if (commit)
            tx.Commit();
        else
            tx.Rollback();
    };

    addWorkgroup(12, false);
    EXPECT_EQ(One("select count(*) from workgroups"), "0");  // not committed by the table change
    EXPECT_EQ(Exists("wgparts12"), my);                      // MariaDB: an empty table stays
    Create(12);                                               // and is taken as it is

    addWorkgroup(13, true);
    EXPECT_EQ(One("select count(*) from workgroups"), "1");
    EXPECT_TRUE(Exists("wgparts13"));
    Query ins(dm->Conn(Role::Parser));
    ins.SQL.Add("insert into wgparts13 (HeaderID, MessageRef) values ('<h>', '<r>')");
    ins.ExecSQL();
    EXPECT_EQ(One("select count(*) from wgparts13"), "1");
    EXPECT_FALSE(dm->Conn(Role::CreateDB).Connected());
}

// A table that cannot be made is reported, not swallowed: on the embedded
// engine another role's write transaction outlasts the wait, on MariaDB the
// session for the table cannot be opened.
TEST_P(PartsTablesTest, FailureReachesTheCaller) {
    const bool my = GetParam() == Engine::MySQL;
    std::unique_ptr<Transaction> tx;
    if (my) {
        MariaDbParams bad = db->Params(db->Catalog());
        bad.password = "not-the-password";
        static_cast<TdmMySQL&>(*dm).mySQLDatabaseCreateDB().SetParams(bad);
        tx = std::make_unique<Transaction>(dm->Conn(Role::GUI));
    } else {
        static_cast<TDMADS&>(*dm).AdsCreateDBConn().Options().busyTimeoutMs = 200;
        dm->Conn(Role::T1).ExecRaw("create table w (a int)");
        tx = std::make_unique<Transaction>(dm->Conn(Role::T1));
        dm->Conn(Role::T1).ExecRaw("insert into w values (1)");
    }
    try {
        Create(21);
        FAIL() << "the table was not made and nobody was told";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), my ? DbErrorKind::AccessDenied : DbErrorKind::Busy) << e.what();
    }
    tx.reset();
    EXPECT_FALSE(Exists("wgparts21"));
    EXPECT_FALSE(dm->Conn(Role::CreateDB).Connected());
    // No module open: no silent success either.
    SetDatabaseEngine(GetParam());
    EXPECT_THROW(CreatePartsTable(21, true), DatabaseError);
    SetDatabaseEngine(Engine::None);
}

TEST_P(PartsTablesTest, GlobalModuleServesTheEngineInUse) {
    SetDatabaseEngine(GetParam());
    DataModule* raw = dm.get();
    if (GetParam() == Engine::ADS)
        DMADS.reset(static_cast<TDMADS*>(dm.release()));
    else
        dmMySQL.reset(static_cast<TdmMySQL*>(dm.release()));
    EXPECT_EQ(ActiveDataModule(), raw);
    CreatePartsTable(5, true);
    Query q(raw->Conn(Role::GUI));
    q.SQL.Add("select count(*) as c from wgparts05");
    q.Open();
    EXPECT_EQ(q.FieldByName("c").AsInteger(), 0);
    q.Close();
    DropPartsTable(5);
    EXPECT_THROW(q.Open(), DatabaseError);
    raw->DisconnectAll();
    DMADS.reset();
    dmMySQL.reset();
    SetDatabaseEngine(Engine::None);
    EXPECT_EQ(ActiveDataModule(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Engines, PartsTablesTest, ::testing::Values(Engine::ADS, Engine::MySQL), cvp::test::EngineName);
