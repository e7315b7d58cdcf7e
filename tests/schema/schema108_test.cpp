// The schema description itself: its shape, the parsed column definitions,
// and its MySQL side against a real MariaDB catalog.
#include <gtest/gtest.h>
#include <mysql.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "schema/MySqlSchemaCompare.h"
#include "schema/Schema108.h"
#include "support/MariaDb.h"

namespace cvp {
namespace {

using test::CatalogColumns;
using test::CatalogIndexes;
using test::DescribedColumns;
using test::DescribedIndexes;
using test::MySqlCreate;

// Checks the schema description in three ways: for consistency across engines, against
// hand-written samples of parsed column definitions, and by creating its MySQL tables in a real
// catalog and reading them back. The tests walk Schema108() and add PartsTable(id) by hand, since
// the parts tables are made per workgroup and are not in that list. Catalog is the small MariaDB
// client for the read-back; it creates a database under a unique name and drops it again. The last
// test covers the statements that add later columns, as text only.
const std::vector<Engine> kEngines = {Engine::ADS, Engine::MySQL, Engine::MSSQL};

TEST(Schema108, HoldsEveryTableOnItsEngines) {
    std::map<Engine, int> counts;
    std::set<std::string> names;
    for (const auto& t : Schema108()) {
        // insert().second is false for a name already in the set, so a table described twice fails
        // here.
        EXPECT_TRUE(names.insert(t.name).second) << t.name;
        for (Engine e : kEngines) counts[e] += t.On(e) ? 1 : 0;
    }
    EXPECT_EQ(counts[Engine::ADS], 36);
    EXPECT_EQ(counts[Engine::MySQL], 36);
    EXPECT_EQ(counts[Engine::MSSQL], 37);  // and "cutoffs"
    // The lookup ignores case: "CUTOFFS" finds the table described as "cutoffs".
    ASSERT_NE(FindSchemaTable("CUTOFFS"), nullptr);
    EXPECT_FALSE(FindSchemaTable("cutoffs")->On(Engine::ADS));
    EXPECT_EQ(FindSchemaTable("wgparts"), nullptr);
    EXPECT_EQ(FindSchemaTable("wgparts00"), nullptr);  // per workgroup: PartsTable()
}

// Compares the engines' views of each table, then follows each key back to its columns. Tables and
// engines that do not belong together are skipped, so "cutoffs" is checked for SQL Server alone.
TEST(Schema108, KeysNameTheirTablesColumnsExactly) {
    std::vector<SchemaTable> tables = Schema108();
    tables.push_back(PartsTable(0));
    tables.push_back(PartsTable(23));
    for (const auto& t : tables) {
        std::map<Engine, int> autoIncs;
        for (const auto& c : t.columns) {
            for (Engine e : kEngines) {
                if (!t.On(e)) continue;
                const EngineColumn& ec = c.On(e);
                // Only the Advantage table keeps the header expiry date.
                if (!(t.name == "wgheaders" && c.name == "ExpDate")) {
                    EXPECT_TRUE(ec.present) << t.name << "." << c.name << " on " << EngineText(e);
                }
                if (ec.present) {
                    EXPECT_FALSE(ec.type.empty()) << t.name << "." << c.name;
                }
                autoIncs[e] += ec.autoIncrement ? 1 : 0;
            }
        }
        for (Engine e : kEngines) {
            if (!t.On(e)) continue;
            EXPECT_LE(autoIncs[e], 1) << t.name;
            // SQL Server's count is the yardstick: a column that numbers itself there must have a
            // counterpart on the other engines. A table not on SQL Server would count zero here
            // and so could have no such column elsewhere.
            EXPECT_EQ(autoIncs[e], autoIncs[Engine::MSSQL]) << t.name << " on " << EngineText(e);
            int primaries = 0;
            for (const auto& index : t.IndexesOn(e)) {
                primaries += index.kind == IndexKind::Primary ? 1 : 0;
                ASSERT_FALSE(index.columns.empty());
                for (const auto& column : index.columns) {
                    const SchemaColumn* c = t.FindColumn(column);
                    ASSERT_NE(c, nullptr) << t.name << " " << index.name << " " << column;
                    // Finding the column does not prove the same spelling, so the names are
                    // compared as well; a key that differs only in case fails here.
                    EXPECT_EQ(c->name, column) << t.name << " " << index.name;
                    // A key may only use columns its engine has. A MySQL key on wgheaders.ExpDate,
                    // for example, would fail, as that column may be absent there.
                    EXPECT_TRUE(c->On(e).present) << t.name << " " << index.name;
                }
            }
            EXPECT_LE(primaries, 1) << t.name;
            if (e == Engine::ADS) {
                EXPECT_EQ(primaries, 0) << t.name;  // Advantage has unique indexes only
            }
        }
        for (const auto& d : t.mssqlDefaults) EXPECT_NE(t.FindColumn(d.column), nullptr) << d.name;
    }
}

// Samples how a column's written definition is split into type, null rule, default and
// auto-increment, separately for each engine. The same column may differ between them:
// attachqueue.AttachID numbers itself on both ADS and SQL Server, but is NOT NULL only on the
// latter.
TEST(Schema108, ColumnDefinitionsAreReadAsWritten) {
    struct Case {
        const char* table;
        const char* column;
        Engine engine;
        const char* type;
        bool notNull;
        const char* defaultValue;  // nullptr: none
        bool autoIncrement;
    };
    const std::vector<Case> cases = {
        {"servers", "ServerID", Engine::ADS, "AutoInc", true, nullptr, true},
        {"servers", "ServerID", Engine::MySQL, "int(3) unsigned", true, nullptr, true},
        {"servers", "ServerID", Engine::MSSQL, "Integer", true, nullptr, true},
        {"servers", "Port", Engine::ADS, "Char(5)", true, "119", false},
        {"servers", "RASName", Engine::MySQL, "varchar(50)", false, nullptr, false},
        {"servers", "LastGroupCheck", Engine::MySQL, "datetime", true, "0000-00-00 00:00:00", false},
        {"workgrpdtl", "MessageLow", Engine::MySQL, "Char(20)", false, "0", false},
        {"workgrpdtl", "Expiry", Engine::MSSQL, "DECIMAL(8, 2)", true, "0.00", false},
        {"workgrpdtl", "LastMessageID", Engine::MySQL, "varchar(255)", true, "", false},
        {"wgheaders", "TotalBytes", Engine::MySQL, "Varchar(20)", true, "0", false},
        {"wgheaders", "MessageRef", Engine::ADS, "char(130)", true, nullptr, false},
        {"wgheaders", "ExpDate", Engine::ADS, "Timestamp", false, nullptr, false},
        {"queue", "ServerPriority", Engine::ADS, "Integer", true, "0", false},
        {"queue", "ErrCondition", Engine::MySQL, "Char(120)", false, nullptr, false},
        {"queuedata", "Priority", Engine::MSSQL, "TINYINT", true, "5", false},
        {"queuedata", "MessageID", Engine::MySQL, "Char(120)", true, nullptr, false},
        {"attachqueue", "AttachID", Engine::MSSQL, "Integer", true, nullptr, true},
        {"attachqueue", "AttachID", Engine::ADS, "AutoInc", false, nullptr, true},
        {"schedule", "Repeat", Engine::MySQL, "TinyInt(1)", false, nullptr, false},
        {"autofilterdtl", "FilterID", Engine::MySQL, "int(15) unsigned", false, nullptr, false},
        {"wgautomate", "AutoQueue", Engine::MSSQL, "TinyInt", true, "0", false},
        {"settings", "SettingName", Engine::MySQL, "varchar(20)", true, "", false},
    };
    for (const auto& c : cases) {
        const SchemaTable* t = FindSchemaTable(c.table);
        ASSERT_NE(t, nullptr) << c.table;
        const SchemaColumn* col = t->FindColumn(c.column);
        ASSERT_NE(col, nullptr) << c.column;
        const EngineColumn& ec = col->On(c.engine);
        const std::string where = std::string(c.table) + "." + c.column + " on " + EngineText(c.engine);
        // The type keeps the case and spacing of the description, as in "DECIMAL(8, 2)" or
        // "Varchar(20)"; bringing it to the catalog's form is left to MySqlColumnType().
        EXPECT_EQ(ec.type, c.type) << where;
        EXPECT_EQ(ec.notNull, c.notNull) << where;
        // No default and an empty default are different things: wgheaders.MessageRef has none,
        // while workgrpdtl.LastMessageID has "". Comparing only the texts would blur the two.
        EXPECT_EQ(ec.defaultValue.has_value(), c.defaultValue != nullptr) << where;
        // A mismatch has been reported just above; this guard keeps the comparison from reading an
        // empty optional or a null pointer.
        if (c.defaultValue && ec.defaultValue) {
            EXPECT_EQ(*ec.defaultValue, c.defaultValue) << where;
        }
        EXPECT_EQ(ec.autoIncrement, c.autoIncrement) << where;
    }

    // Workgroup 0's table is described differently from the others: its HeaderID is wider on SQL
    // Server, 255 against 120. The key and default names carry the id padded to two digits, so id
    // 7 gives IX_wgparts07_HeaderID.
    const SchemaTable parts0 = PartsTable(0), parts7 = PartsTable(7);
    EXPECT_EQ(parts0.FindColumn("HeaderID")->mssql.type, "VARCHAR(255)");
    EXPECT_EQ(parts7.FindColumn("HeaderID")->mssql.type, "Varchar(120)");
    EXPECT_EQ(parts0.mssqlIndexes.at(0).name, "PK_WGParts00");
    EXPECT_EQ(parts7.mssqlIndexes.at(1).name, "IX_wgparts07_HeaderID");
    ASSERT_EQ(parts0.mssqlDefaults.size(), 1u);
    EXPECT_EQ(parts0.mssqlDefaults[0].name, "DF_wgparts00_MID");
}

// MySqlColumnType() turns a described type into the text the catalog shows, so that described and
// real columns can be compared as strings. "Int(12) SIGNED" becomes "int(12)": lower case, with
// SIGNED dropped because it is the default. A bare "Integer" gets the display width 11.
TEST(Schema108, MySqlTypesAsTheCatalogShowsThem) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Integer", "int(11)"},
        {"Integer SIGNED", "int(11)"},
        {"Integer(12)", "int(12)"},
        {"int(3) unsigned", "int(3) unsigned"},
        {"Int(12) SIGNED", "int(12)"},
        {"TinyInt(1)", "tinyint(1)"},
        {"tinyint(3) unsigned", "tinyint(3) unsigned"},
        {"SmallInt(2)", "smallint(2)"},
        {"bigint(28) unsigned", "bigint(28) unsigned"},
        {"decimal(8,2)", "decimal(8,2)"},
        {"Char(20)", "char(20)"},
        {"Varchar(120)", "varchar(120)"},
        {"DateTime", "datetime"},
        {"text", "text"},
        {"longblob", "longblob"},
    };
    for (const auto& [type, expected] : cases) {
        EngineColumn c;
        c.type = type;
        EXPECT_EQ(MySqlColumnType(c), expected) << type;
    }
}

// --- MariaDB ----------------------------------------------------------------

class Catalog {
public:
    // Connects without naming a database, since the catalog is only created afterwards. Returns
    // false at the first step that fails; the caller must then stop, as the other methods need an
    // open connection.
    bool Open(const std::string& tag) {
        test::MariaDbServer server;
        if (!test::TestMariaDb(server)) return false;
        conn_ = mysql_init(nullptr);
        if (!mysql_real_connect(conn_, server.host.c_str(), server.user.c_str(), server.password.c_str(), nullptr,
                                server.port, nullptr, 0)) {
            ADD_FAILURE() << mysql_error(conn_);
            return false;
        }
        name_ = test::UniqueCatalogName(tag);
        // USE has to follow CREATE, and && stops the chain at the first failure. The empty
        // sql_mode lets MariaDB accept zero dates such as the default "0000-00-00 00:00:00" of
        // servers.LastGroupCheck, which a strict mode with NO_ZERO_DATE refuses.
        return Exec("CREATE DATABASE `" + name_ + "`") && Exec("USE `" + name_ + "`") &&
               Exec("SET SESSION sql_mode=''") && Exec("SET NAMES latin1");
    }
    // Copes with an Open() that stopped halfway. No handle means nothing to do; a handle without a
    // name means the connection failed, so it is closed without a DROP. IF EXISTS covers a CREATE
    // DATABASE that failed after the name was set.
    ~Catalog() {
        if (!conn_) return;
        if (!name_.empty()) Exec("DROP DATABASE IF EXISTS `" + name_ + "`");
        mysql_close(conn_);
    }
    bool Exec(const std::string& sql) {
        if (mysql_real_query(conn_, sql.data(), sql.size()) != 0) {
            ADD_FAILURE() << mysql_error(conn_) << "\n" << sql;
            return false;
        }
        // A result set must be fetched and freed before the next statement, or the client library
        // refuses it as out of sync. Statements without rows give a null result here.
        if (MYSQL_RES* r = mysql_store_result(conn_)) mysql_free_result(r);
        return true;
    }
    // Rows with NULL as "~", fields joined by "|".
    std::vector<std::string> Rows(const std::string& sql) {
        std::vector<std::string> rows;
        if (mysql_real_query(conn_, sql.data(), sql.size()) != 0) {
            ADD_FAILURE() << mysql_error(conn_) << "\n" << sql;
            return rows;
        }
        MYSQL_RES* r = mysql_store_result(conn_);
        const unsigned n = mysql_num_fields(r);
        while (MYSQL_ROW row = mysql_fetch_row(r)) {
            std::string s;
            // A row holding InnoDB and NULL becomes "InnoDB|~"; the separator is put before each
            // field except the first.
            for (unsigned i = 0; i < n; ++i) s += (i ? "|" : "") + std::string(row[i] ? row[i] : "~");
            rows.push_back(s);
        }
        mysql_free_result(r);
        return rows;
    }
    const std::string& Name() const { return name_; }

private:
    MYSQL* conn_ = nullptr;
    std::string name_;
};

// Sends each described table to the server and compares the columns and indexes the catalog
// reports with those the description promises. This catches a type, default or key that MariaDB
// stores differently from what was written.
TEST(Schema108MariaDb, TheMySqlSideReadsBackFromTheCatalogAsDescribed) {
    Catalog db;
    ASSERT_TRUE(db.Open("schema108"));
    std::vector<SchemaTable> tables;
    for (const auto& t : Schema108())
        if (t.onMySql) tables.push_back(t);
    for (const auto& t : tables) {
        ASSERT_TRUE(db.Exec(MySqlCreate(t)));
        EXPECT_EQ(CatalogColumns(db, t.name), DescribedColumns(t)) << t.name;
        EXPECT_EQ(CatalogIndexes(db, t.name), DescribedIndexes(t)) << t.name;
    }

    // The parts table statement that the program itself sends.
    for (int id : {0, 7, 123}) {
        // The flag picks the storage engine: ids 0 and 123 ask for InnoDB, id 7 for MyISAM, so
        // both forms are run and confirmed below through information_schema.
        ASSERT_TRUE(db.Exec(MySqlCreatePartsTable(id, id != 7)));
        ASSERT_TRUE(db.Exec(MySqlCreatePartsTable(id, id != 7)));  // again: no error, nothing changes
        const SchemaTable parts = PartsTable(id);
        EXPECT_EQ(CatalogColumns(db, parts.name), DescribedColumns(parts)) << parts.name;
        EXPECT_EQ(CatalogIndexes(db, parts.name), DescribedIndexes(parts)) << parts.name;
        EXPECT_EQ(db.Rows("SELECT ENGINE, TABLE_COMMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA='" +
                          db.Name() + "' AND TABLE_NAME='" + parts.name + "'"),
                  std::vector<std::string>{std::string(id != 7 ? "InnoDB" : "MyISAM") + "|Stores message parts"});
    }
}

// The columns added after 108.0, as each engine's statement (SQL Server's
// as text: no server here); a column a database has already is left out.
TEST(PostSchemaColumns, EachEngineAddsTheHeadersColumnWhereItIsMissing) {
    const std::string subjectHash[] = {
        "ALTER TABLE wgheaders ADD COLUMN SubjectHash TEXT",
        "ALTER TABLE wgheaders ADD COLUMN IF NOT EXISTS SubjectHash varchar(64) default NULL",
        "IF COL_LENGTH('wgheaders','SubjectHash') IS NULL ALTER TABLE wgheaders ADD SubjectHash Varchar(64) NULL",
    };
    const Engine engines[] = {Engine::ADS, Engine::MySQL, Engine::MSSQL};
    // The two arrays run in parallel: subjectHash[i] is the statement expected for engines[i], so
    // their order must match.
    for (std::size_t i = 0; i < std::size(engines); ++i) {
        const std::vector<std::string> all = PostSchemaColumnStatements(engines[i]);
        // Relies on the SubjectHash statement being the last one for each engine; a column
        // appended after it would need this check changed.
        EXPECT_EQ(all.back(), subjectHash[i]);
        // Columns already present are given as "table.column" and matched without regard to case:
        // "WGHEADERS.subjecthash" suppresses wgheaders.SubjectHash. With outbox.MessageID left out
        // too, one statement remains, the one for PostReply.
        const std::vector<std::string> rest =
            PostSchemaColumnStatements(engines[i], {"WGHEADERS.subjecthash", "outbox.MessageID"}, true);
        EXPECT_EQ(rest.size(), 1u) << ::testing::PrintToString(rest);
        EXPECT_NE(rest.front().find("PostReply"), std::string::npos) << rest.front();
    }
}

}  // namespace
}  // namespace cvp
