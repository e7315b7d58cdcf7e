// Table maintenance statements: their text, and their result rows on MariaDB.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/MySQLTools.h"
#include "schema/TestCatalog.h"

namespace cvp {
namespace {

// Builds a TMySQLTools from a table list, an operation and its options, then checks both the SQL
// it produces and how Execute() hands on the server's answer. The first test needs no server:
// StatementText() reads the fields as they stand, so one object serves for several statements. The
// second runs against a MariaDB catalog and collects what OnSuccess and OnError receive in two
// lists. These lists and the catalog's record of executed statements are emptied before checks
// that rely on their exact contents.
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
    TestCatalog db;
    ASSERT_TRUE(db.Open("tools"));
    ASSERT_TRUE(db.Must("create table queue (QueueID int) ENGINE=MyISAM"));
    std::vector<std::string> ok, errors;
    TMySQLTools t;
    t.Database = &db;
    t.OnSuccess = [&](const std::string& table, const std::string& status) { ok.push_back(table + ":" + status); };
    t.OnError = [&](const std::string& table, const std::string& message) { errors.push_back(table + ":" + message); };

    t.TableList = {"queue"};
    t.MySQLOperation = TMySQLOperation::oCheck;
    t.CheckOption = TCheckOption::coFast;
    EXPECT_TRUE(t.Execute());
    ASSERT_EQ(ok.size(), 1u);
    // rfind with position 0 matches only at the start, so this checks the catalog-qualified table
    // name and leaves the server's status text open.
    EXPECT_EQ(ok[0].rfind(db.Name() + ".queue:", 0), 0u) << ok[0];
    EXPECT_TRUE(errors.empty());

    // A missing table: the server's "Error" row is an error; its closing
    // status row is not.
    ok.clear();
    t.TableList = {"nosuch"};
    t.MySQLOperation = TMySQLOperation::oRepair;
    // Execute() returns true although the repair fails: the failure arrives through OnError, not
    // through the return value.
    EXPECT_TRUE(t.Execute());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("doesn't exist"), std::string::npos);
    EXPECT_EQ(ok, std::vector<std::string>{db.Name() + ".nosuch:Operation failed"});

    // What the server cannot do is reported per table, and nothing is sent.
    errors.clear();
    db.executed.clear();
    t.TableList = {"queue", "bad name;"};
    t.MySQLOperation = TMySQLOperation::oBackup;
    EXPECT_TRUE(t.Execute());
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_TRUE(db.executed.empty());
    errors.clear();
    t.MySQLOperation = TMySQLOperation::oOptimize;
    EXPECT_TRUE(t.Execute());
    // The bad name is reported and dropped, while the valid one still goes to the server in the
    // shortened list.
    EXPECT_EQ(errors, std::vector<std::string>{"bad name;:Not a table name"});
    EXPECT_EQ(db.executed, std::vector<std::string>{"OPTIMIZE TABLE queue"});
}

}  // namespace
}  // namespace cvp
