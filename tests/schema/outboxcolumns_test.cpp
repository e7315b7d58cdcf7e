// The columns every start adds after the current version (the outbox's
// MessageID and PostReply, wgheaders' SubjectHash): a start that cannot add
// them (the database locked by another program) stops with the upgrade's
// error instead of running on to posts or header imports that fail; once
// the lock is gone the next start adds them, keeping the rows an older
// version stored, and later starts change nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Prompter.h"
#include "schema/DBVersion.h"
#include "schema/Schema108.h"
#include "schema/TestCatalog.h"
#include "schema/UpgradeDriver.h"
#include "support/MariaDb.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

class OutboxColumns : public ::testing::Test {
protected:
    void SetUp() override {
        prompter_ = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter_);
    }
    void TearDown() override { SetPrompter(nullptr); }

    // One start on a database that is already at the current version. A
    // table held by another session is waited for a second (MariaDB).
    bool Start(SchemaDb& db) {
        std::string version = kCurrentDBVersion;
        UpgradeOptions options;
        options.lockWaitSeconds = 1;
        options.splash = [this](const std::string& text) { splash_.push_back(text); };
        return UpdDatabase(db, version, options);
    }

    // A locked start is refused and said so; the start after the lock has
    // gone adds the columns (the splash saying so: a MyISAM table is
    // copied); a third start adds nothing and says nothing.
    void Check(SchemaDb& db, const std::function<void()>& lock, const std::function<void()>& unlock,
               const std::function<std::vector<std::string>()>& columns) {
        Check(db, lock, unlock, columns, "MessageID and PostReply", {"MsgID"}, {"MsgID", "MessageID", "PostReply"});
    }
    void Check(SchemaDb& db, const std::function<void()>& lock, const std::function<void()>& unlock,
               const std::function<std::vector<std::string>()>& columns, const std::string& said,
               const std::vector<std::string>& before, const std::vector<std::string>& after) {
        lock();
        EXPECT_FALSE(Start(db));
        ASSERT_EQ(prompter_->shown.size(), 1u);
        EXPECT_EQ(prompter_->shown[0].instruction, "Unable to update the database");
        EXPECT_NE(prompter_->shown[0].content.find(said), std::string::npos) << prompter_->shown[0].content;
        unlock();
        EXPECT_EQ(columns(), before);
        splash_.clear();
        EXPECT_TRUE(Start(db));
        EXPECT_EQ(columns(), after);
        EXPECT_EQ(splash_, std::vector<std::string>{"Updating database..."});
        splash_.clear();
        EXPECT_TRUE(Start(db));
        EXPECT_EQ(prompter_->shown.size(), 1u);
        EXPECT_TRUE(splash_.empty()) << ::testing::PrintToString(splash_);
    }

    static std::vector<std::string> SqliteColumns(SqliteDb& db, const std::string& table) {
        std::vector<std::string> out;
        std::vector<SqlRow> rows;
        std::vector<std::string> names;
        EXPECT_TRUE(db.SelectWithNames("select name from pragma_table_info('" + table + "')", names, rows).ok);
        for (const auto& r : rows)
            out.push_back(r.at(0).value_or(""));
        return out;
    }
    static std::vector<std::string> MariaDbColumns(TestCatalog& db, const std::string& table) {
        return db.Rows("select COLUMN_NAME from information_schema.COLUMNS where TABLE_SCHEMA='" + db.Name() +
                       "' and TABLE_NAME='" + table + "' order by ORDINAL_POSITION");
    }
    // Once done, a start changes no table (and needs no right to).
    void ExpectNoChangeAtStart(TestCatalog& db) {
        db.executed.clear();
        EXPECT_TRUE(Start(db));
        EXPECT_TRUE(std::none_of(db.executed.begin(), db.executed.end(), [](const std::string& sql) {
            return sql.rfind("ALTER", 0) == 0;
        })) << ::testing::PrintToString(db.executed);
    }

    std::shared_ptr<ScriptedPrompter> prompter_;
    std::vector<std::string> splash_;
};

TEST_F(OutboxColumns, AnEmbeddedDatabaseLockedAtStartIsReported) {
    test::TempDir dir;
    const std::string file = (dir / "Corvane.add").string();
    SqliteDb db(file);
    ASSERT_TRUE(db.Exec("CREATE TABLE outbox (MsgID INTEGER PRIMARY KEY)").ok);
    // Another program holds the file.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    auto exec = [&](const char* sql) { ASSERT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK); };
    Check(
        db, [&] { exec("BEGIN EXCLUSIVE"); }, [&] { exec("COMMIT"); }, [&] { return SqliteColumns(db, "outbox"); });
    sqlite3_close(other);
}

TEST_F(OutboxColumns, AMariaDbCatalogLockedAtStartIsReported) {
    TestCatalog db;
    ASSERT_TRUE(db.Open("outboxcols"));
    ASSERT_TRUE(db.Must("CREATE TABLE outbox (MsgID int NOT NULL PRIMARY KEY)"));
    ASSERT_TRUE(db.Must("CREATE TABLE wgmessage (HeaderID varchar(120) NOT NULL PRIMARY KEY, HeaderText blob, "
                        "MessageTxt blob)"));
    MariaDbSession other;
    other.Connect(db.server.host, db.server.port, db.server.user, db.server.password, db.Name());
    Check(
        db, [&] { ASSERT_TRUE(other.Must("LOCK TABLES outbox READ")); },
        [&] { ASSERT_TRUE(other.Must("UNLOCK TABLES")); }, [&] { return MariaDbColumns(db, "outbox"); });
    EXPECT_EQ(db.Rows("select DATA_TYPE from information_schema.COLUMNS where TABLE_SCHEMA='" + db.Name() +
                      "' and TABLE_NAME='wgmessage' and COLUMN_NAME in ('HeaderText','MessageTxt')"),
              (std::vector<std::string>{"longblob", "longblob"}));
    ExpectNoChangeAtStart(db);
}

// A data folder of an older version: its headers table lacks SubjectHash;
// the start adds it (the header import writes it) and keeps the rows.
TEST_F(OutboxColumns, AnEmbeddedDatabaseOfAnOlderVersionGetsTheHeadersColumn) {
    test::TempDir dir;
    const std::string file = (dir / "Corvane.add").string();
    SqliteDb db(file);
    for (const std::string& sql : SqliteCreateTable(*FindSchemaTable("wgheaders")))
        ASSERT_TRUE(db.Exec(sql).ok) << sql;
    ASSERT_TRUE(db.Exec("CREATE TABLE outbox (MsgID INTEGER PRIMARY KEY, MessageID TEXT, PostReply TEXT)").ok);
    ASSERT_TRUE(db.Exec("INSERT INTO wgheaders (MessageRef, ThreadSubject, Subject, TotalParts, Complete) VALUES "
                        "('<old@x>', 't', 's', 2, 0)")
                    .ok);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    auto exec = [&](const char* sql) { ASSERT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK); };
    const std::vector<std::string> before = SqliteColumns(db, "wgheaders");
    std::vector<std::string> after = before;
    after.push_back("SubjectHash");
    Check(
        db, [&] { exec("BEGIN EXCLUSIVE"); }, [&] { exec("COMMIT"); }, [&] { return SqliteColumns(db, "wgheaders"); },
        "SubjectHash", before, after);
    sqlite3_close(other);
    std::vector<SqlRow> rows;
    std::vector<std::string> names;
    ASSERT_TRUE(db.SelectWithNames("select MessageRef, SubjectHash is null from wgheaders", names, rows).ok);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at(0).value_or(""), "<old@x>");
    EXPECT_EQ(rows[0].at(1).value_or(""), "1");
}

TEST_F(OutboxColumns, AMariaDbCatalogOfAnOlderVersionGetsTheHeadersColumn) {
    TestCatalog db;
    ASSERT_TRUE(db.Open("headercols"));
    // MyISAM, as the program makes its tables without -innodb.
    ASSERT_TRUE(db.Must("CREATE TABLE wgheaders (MessageRef varchar(120) NOT NULL PRIMARY KEY, Subject varchar(255) "
                        "NOT NULL default '', Complete tinyint(1) unsigned NOT NULL default '0') ENGINE=MyISAM"));
    ASSERT_TRUE(db.Must("CREATE TABLE outbox (MsgID int NOT NULL PRIMARY KEY, MessageID varchar(250), PostReply "
                        "varchar(255))"));
    ASSERT_TRUE(db.Must("CREATE TABLE wgmessage (HeaderID varchar(120) NOT NULL PRIMARY KEY, HeaderText longblob, "
                        "MessageTxt longblob)"));
    ASSERT_TRUE(db.Must("INSERT INTO wgheaders (MessageRef, Subject, Complete) VALUES ('<old@x>', 's', 0)"));
    MariaDbSession other;
    other.Connect(db.server.host, db.server.port, db.server.user, db.server.password, db.Name());
    Check(
        db, [&] { ASSERT_TRUE(other.Must("LOCK TABLES wgheaders READ")); },
        [&] { ASSERT_TRUE(other.Must("UNLOCK TABLES")); }, [&] { return MariaDbColumns(db, "wgheaders"); },
        "headers could not be given their column SubjectHash", {"MessageRef", "Subject", "Complete"},
        {"MessageRef", "Subject", "Complete", "SubjectHash"});
    EXPECT_EQ(db.Rows("select MessageRef, SubjectHash from wgheaders"), std::vector<std::string>{"<old@x>|~"});
    ExpectNoChangeAtStart(db);
    // The session waits as long as the server's other sessions again.
    EXPECT_EQ(db.Rows("select @@session.lock_wait_timeout = @@global.lock_wait_timeout"),
              std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace cvp
