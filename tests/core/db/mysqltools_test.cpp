// Table maintenance statements: their text, their result rows on MariaDB,
// and the module's three components.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/MySQLTools.h"
#include "support/TestDatabase.h"

using namespace cvp;
using cvp::test::TestDatabase;

TEST(MySQLTools, StatementTexts) {
    TMySQLTools t;
    t.TableList = {"queue"};
    t.MySQLOperation = TMySQLOperation::oCheck;
    t.CheckOption = TCheckOption::coFast;
    EXPECT_EQ(t.StatementText(), "CHECK TABLE queue FAST");
    t.TableList = {"wgheaders", "wgparts01"};
    t.MySQLOperation = TMySQLOperation::oOptimize;
    EXPECT_EQ(t.StatementText(), "OPTIMIZE TABLE wgheaders,wgparts01");
    t.MySQLOperation = TMySQLOperation::oRepair;
    t.RepairOption = TRepairOption::roExtended;
    EXPECT_EQ(t.StatementText(), "REPAIR TABLE wgheaders,wgparts01 EXTENDED");
    t.MySQLOperation = TMySQLOperation::oAnalyze;
    EXPECT_EQ(t.StatementText(), "ANALYZE TABLE wgheaders,wgparts01");
    t.MySQLOperation = TMySQLOperation::oRestore;
    t.Directory = "/backup";
    EXPECT_EQ(t.StatementText(), "RESTORE TABLE wgheaders, wgparts01 FROM '/backup'");
    // Nothing to do without a connection or tables.
    EXPECT_FALSE(t.Execute());
}

TEST(MySQLTools, ResultRowsReachTheirEvents) {
    TestDatabase db(Engine::MySQL, "tools");
    ASSERT_TRUE(db.Ok());
    MariaDbConnection conn("mySQLDatabaseMaint", db.Params(db.Catalog()));
    conn.Connect();
    conn.ExecRaw("create table queue (QueueID int) ENGINE=MyISAM");
    std::vector<std::string> ok, errors;
    TMySQLTools t;
    t.Database = &conn;
    t.OnSuccess = [&](const std::string& table, const std::string& status) { ok.push_back(table + ":" + status); };
    t.OnError = [&](const std::string& table, const std::string& message) { errors.push_back(table + ":" + message); };

    t.TableList = {"queue"};
    t.MySQLOperation = TMySQLOperation::oCheck;
    t.CheckOption = TCheckOption::coFast;
    EXPECT_TRUE(t.Execute());
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_EQ(ok[0].rfind(db.Catalog() + ".queue:", 0), 0u) << ok[0];
    EXPECT_TRUE(errors.empty());

    // A missing table: the server's "Error" row is an error; its closing
    // status row is not.
    ok.clear();
    t.TableList = {"nosuch"};
    t.MySQLOperation = TMySQLOperation::oRepair;
    EXPECT_TRUE(t.Execute());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("doesn't exist"), std::string::npos);
    EXPECT_EQ(ok, std::vector<std::string>{db.Catalog() + ".nosuch:Operation failed"});

    // What the server cannot do is reported per table, and nothing is sent:
    // the closed connection stays closed.
    conn.Disconnect();
    errors.clear();
    t.TableList = {"queue", "bad name;"};
    t.MySQLOperation = TMySQLOperation::oBackup;
    EXPECT_TRUE(t.Execute());
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_FALSE(conn.Connected());
    errors.clear();
    ok.clear();
    t.MySQLOperation = TMySQLOperation::oOptimize;
    EXPECT_TRUE(t.Execute());  // connects again for the statement
    EXPECT_EQ(errors, std::vector<std::string>{"bad name;:Not a table name"});
    ASSERT_FALSE(ok.empty());
    EXPECT_EQ(ok[0].rfind(db.Catalog() + ".queue:", 0), 0u) << ok[0];
}

// A connection that cannot be made is the caller's error, not success.
TEST(MySQLTools, ConnectionFailureIsRaised) {
    TestDatabase db(Engine::MySQL, "toolsfail");
    ASSERT_TRUE(db.Ok());
    MariaDbParams bad = db.Params(db.Catalog());
    bad.password = "not-the-password";
    MariaDbConnection conn("mySQLDatabaseMaint", bad);
    std::vector<std::string> events;
    TMySQLTools t(&conn, TMySQLOperation::oOptimize);
    t.TableList = {"queue"};
    t.OnSuccess = t.OnError = [&](const std::string& table, const std::string&) { events.push_back(table); };
    try {
        t.Execute();
        FAIL() << "no error without a connection";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Kind(), DbErrorKind::AccessDenied) << e.what();
    }
    EXPECT_TRUE(events.empty());
}

// The MariaDB module's components: optimize on the power purge's and the
// maintenance connection, extended repair on the GUI connection.
TEST(MySQLTools, TheModuleHoldsItsThreeComponents) {
    TestDatabase db(Engine::MySQL, "toolsdm");
    ASSERT_TRUE(db.Ok());
    TdmMySQL dm(db.Params(db.Catalog()));
    EXPECT_EQ(dm.MySQLTools.Database, &dm.Conn(Role::PowerPurge));
    EXPECT_EQ(dm.MySQLTools.MySQLOperation, TMySQLOperation::oOptimize);
    EXPECT_EQ(dm.DBMaintTool.Database, &dm.Conn(Role::Maint));
    EXPECT_EQ(dm.DBMaintTool.MySQLOperation, TMySQLOperation::oOptimize);
    EXPECT_EQ(dm.GUIMaintTool.Database, &dm.Conn(Role::GUI));
    EXPECT_EQ(dm.GUIMaintTool.MySQLOperation, TMySQLOperation::oRepair);
    EXPECT_EQ(dm.GUIMaintTool.RepairOption, TRepairOption::roExtended);

    // The on-demand maintenance connection is opened by the tool itself.
    dm.mySQLDatabaseGUI().Connect();
    dm.mySQLDatabaseGUI().ExecRaw("create table logfile (a int) ENGINE=MyISAM");
    std::vector<std::string> ok;
    dm.DBMaintTool.OnSuccess = [&](const std::string& table, const std::string& status) { ok.push_back(status); };
    dm.DBMaintTool.TableList = {"logfile"};
    EXPECT_TRUE(dm.DBMaintTool.Execute());
    EXPECT_TRUE(dm.mySQLDatabaseMaint().Connected());
    EXPECT_FALSE(ok.empty());
    dm.DisconnectAll();
}
