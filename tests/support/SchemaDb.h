// A database at the current schema on either engine for the tests of the
// data services: a temporary SQLite file, or one MariaDB catalog per test
// program, built through the upgrade chain and emptied before each test.
// Tests that include it link cvp_schema.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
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

// Builds the current schema into the connection's catalog the way the
// program does: the 1.0 tables, then every upgrade step.
inline bool BuildSchemaByUpgrade(Connection& conn, bool innoDB = true) {
    ConnectionSchemaDb db(conn);
    for (const auto& sql : MySqlCreateStatements(innoDB))
        if (!db.Exec(sql).ok)
            return false;
    WriteDBVersion(db, "1.0");
    std::map<std::string, std::string> folders;
    UpgradeOptions o;
    o.useInnoDB = innoDB;
    o.folderGlobals = &folders;
    o.readFolderKey = [](const std::string&) { return std::optional<std::string>(); };
    o.writeFolderKey = [](const std::string&, const std::string&) {};
    std::string version = "1.0";
    if (!UpdDatabase(db, version, o))
        return false;
    conn.ExecRaw(MySqlCreatePartsTable(0, innoDB));
    return true;
}

// The name of the catalog that holds the upgraded schema once per server and
// schema text: changing any step or table gives a new template.
// innoDB false: the tables as the program makes them without -innodb (MyISAM).
inline std::string MariaDbTemplateCatalog(bool innoDB = true) {
    std::size_t h = 0;
    auto mix = [&](const std::string& text) { h = h * 1000003u ^ std::hash<std::string>{}(text); };
    for (const auto& sql : MySqlCreateStatements(innoDB))
        mix(sql);
    for (const auto& step : MySqlUpgradeSteps())
        for (const auto& st : step.statements)
            mix(st.sql);
    mix(MySqlCreatePartsTable(0, innoDB));
    for (const auto& sql : PostSchemaColumnStatements(Engine::MySQL))
        mix(sql);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016zx", h);
    return std::string(innoDB ? "cvpt_template_" : "cvpt_templatem_") + buf;
}

inline std::vector<std::string> FirstColumn(Connection& conn, const std::string& sql) {
    std::vector<std::string> out;
    Query q(conn);
    q.SQL.Add(sql);
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back(q.Fields(0).AsString());
    q.Close();
    return out;
}

// The upgrade chain takes seconds on MariaDB; every test program would pay it
// again. The schema is built once into a template catalog (test processes
// running at the same time take turns by a server lock), and each test
// catalog copies its tables and rows.
inline bool CopyMariaDbTemplate(Connection& conn, bool innoDB = true) {
    const std::string tpl = MariaDbTemplateCatalog(innoDB);
    const std::string target = FirstColumn(conn, "select database()").at(0);
    FirstColumn(conn, "select get_lock('cvp_schema_template', 600)");
    bool ok = true;
    try {
        if (FirstColumn(conn, "select count(*) from information_schema.tables where table_schema='" + tpl +
                                  "' and table_name='zz_template_ready'")
                .at(0) == "0") {
            conn.ExecRaw("DROP DATABASE IF EXISTS " + tpl);
            conn.ExecRaw("CREATE DATABASE " + tpl + " CHARACTER SET latin1");
            conn.ExecRaw("USE " + tpl);
            ok = BuildSchemaByUpgrade(conn, innoDB);
            if (ok)
                conn.ExecRaw("CREATE TABLE zz_template_ready (x int)");
            conn.ExecRaw("USE " + target);
        }
    } catch (...) {
        FirstColumn(conn, "select release_lock('cvp_schema_template')");
        throw;
    }
    FirstColumn(conn, "select release_lock('cvp_schema_template')");
    if (!ok)
        return false;
    for (const auto& table : FirstColumn(conn, "select table_name from information_schema.tables where "
                                               "table_schema='" + tpl + "' and table_name<>'zz_template_ready'")) {
        conn.ExecRaw("CREATE TABLE `" + table + "` LIKE " + tpl + ".`" + table + "`");
        conn.ExecRaw("INSERT INTO `" + table + "` SELECT * FROM " + tpl + ".`" + table + "`");
    }
    return true;
}

// BuildSchema's innoDB for the tables the program itself makes on MariaDB
// (MyISAM, InnoDB only with -innodb): the tests of what users meet there.
inline constexpr bool kMyIsamTables = false;

inline bool BuildSchema(Connection& conn, bool innoDB = true) {
    // The SQL Server engine's tests run on a SQLite file through ODBC.
    if (conn.EngineKind() == Engine::ADS || conn.EngineKind() == Engine::MSSQL) {
        for (const auto& sql : SqliteCreateSchema())
            conn.ExecRaw(sql);
        // The columns added after "108.0", as every start adds them.
        for (const auto& sql : PostSchemaColumnStatements(Engine::ADS))
            conn.ExecRaw(sql);
        conn.ExecRaw("insert into settings (SettingName, SettingValue) values ('DBVersion', '108.0')");
        return true;
    }
    return CopyMariaDbTemplate(conn, innoDB);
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
