// A database at the current schema on either engine for the tests of the
// data services: a temporary SQLite file, or one MariaDB catalog per test
// program, built through the upgrade chain and emptied before each test.
// Tests that include it link cvp_schema.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/db/Query.h"
#include "schema/ModuleEngines.h"
#include "schema/MySqlSteps.h"
#include "schema/Schema108.h"
#include "schema/UpgradeDriver.h"
#include "support/TestDatabase.h"

namespace cvp::test {

inline bool BuildSchema(Connection& conn) {
    if (conn.EngineKind() == Engine::ADS) {
        for (const auto& sql : SqliteCreateSchema())
            conn.ExecRaw(sql);
        conn.ExecRaw("insert into settings (SettingName, SettingValue) values ('DBVersion', '108.0')");
        return true;
    }
    ConnectionSchemaDb db(conn);
    for (const auto& sql : MySqlCreateStatements(true))
        if (!db.Exec(sql).ok)
            return false;
    WriteDBVersion(db, "1.0");
    std::map<std::string, std::string> folders;
    UpgradeOptions o;
    o.useInnoDB = true;
    o.folderGlobals = &folders;
    o.readFolderKey = [](const std::string&) { return std::optional<std::string>(); };
    o.writeFolderKey = [](const std::string&, const std::string&) {};
    std::string version = "1.0";
    if (!UpdDatabase(db, version, o))
        return false;
    conn.ExecRaw(MySqlCreatePartsTable(0, true));
    return true;
}

class SchemaDbTest : public ::testing::TestWithParam<Engine> {
protected:
    static std::map<Engine, std::unique_ptr<TestDatabase>>& Databases() {
        static std::map<Engine, std::unique_ptr<TestDatabase>> dbs;
        return dbs;
    }
    static void TearDownTestSuite() { Databases().clear(); }

    void SetUp() override {
        auto& slot = Databases()[GetParam()];
        if (!slot) {
            slot = std::make_unique<TestDatabase>(GetParam(), "schemadb");
            if (slot->Ok()) {
                auto c = slot->Open("schema");
                ASSERT_TRUE(BuildSchema(*c));
            }
        }
        if (!slot->Ok())
            FAIL() << "no MariaDB test server";
        db = slot.get();
        conn = db->Open("gui");
        for (const char* t : {"queue", "queuedata", "ppsets", "ppsetitems", "servers", "newsgroups", "workgroups",
                              "workgrpdtl", "wgheaders", "wgbodies", "wgparts00", "wgattach", "wgmessage",
                              "attachqueue", "purgedata", "logfile", "commlog", "outbox"})
            conn->ExecRaw(std::string("delete from ") + t);
    }

    void Exec(const std::string& sql) { conn->ExecRaw(sql); }
    // The first column of every row, as text ("~" for NULL).
    std::vector<std::string> Column(const std::string& sql) {
        std::vector<std::string> out;
        Query q(*conn);
        q.SQL.Add(sql);
        for (q.Open(); !q.Eof(); q.Next())
            out.push_back(q.Fields(0).IsNull() ? "~" : q.Fields(0).AsString());
        q.Close();
        return out;
    }
    std::string One(const std::string& sql) {
        auto c = Column(sql);
        return c.empty() ? "<none>" : c.front();
    }
    std::int64_t Count(const std::string& table, const std::string& where = "") {
        return std::stoll(One("select count(*) from " + table + (where.empty() ? "" : " where " + where)));
    }

    TestDatabase* db = nullptr;
    std::unique_ptr<Connection> conn;
};

}  // namespace cvp::test
