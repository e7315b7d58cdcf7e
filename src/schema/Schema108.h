#pragma once
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/DatabaseEngine.h"

namespace cvp {

// The tables of the database at schema version "108.0", for each engine as
// that engine's statements declare them. The embedded SQLite database follows
// the Advantage ("ADS") definitions; the MySQL side is what a MariaDB catalog
// upgraded step by step from "1.0" must show.

// One engine's definition of one column.
struct EngineColumn {
    bool present = false;
    std::string definition;   // the column definition as the engine's statement writes it
    std::string type;         // the type words of the definition ("int(3) unsigned", "Char(25)", "AutoInc")
    bool notNull = false;     // declared NOT NULL (MySQL: also every primary-key column)
    std::optional<std::string> defaultValue;  // the default value, unquoted; nullopt = none / NULL
    bool autoIncrement = false;
};

struct SchemaColumn {
    std::string name;
    EngineColumn ads, mysql, mssql;
    const EngineColumn& On(Engine engine) const;
};

enum class IndexKind { Plain, Unique, Primary };

struct SchemaIndex {
    std::string name;  // MySQL primary key: "PRIMARY"; unnamed MySQL keys: their first column
    std::vector<std::string> columns;
    IndexKind kind = IndexKind::Plain;
    bool unique() const { return kind != IndexKind::Plain; }
};

// A named SQL Server default constraint.
struct NamedDefault {
    std::string name, column, value;
};

struct SchemaTable {
    std::string name;
    bool onAds = true, onMySql = true, onMssql = true;
    std::vector<SchemaColumn> columns;
    std::vector<SchemaIndex> adsIndexes, mysqlIndexes, mssqlIndexes;
    std::vector<NamedDefault> mssqlDefaults;
    std::string mysqlComment;

    bool On(Engine engine) const;
    const std::vector<SchemaIndex>& IndexesOn(Engine engine) const;
    const SchemaColumn* FindColumn(const std::string& column) const;  // case-insensitive
};

// Every fixed table at "108.0", in the order of their description (36 tables
// on ADS and MySQL, plus "cutoffs" on SQL Server only). The per-workgroup
// parts tables are not in this list: see PartsTable().
const std::vector<SchemaTable>& Schema108();
const SchemaTable* FindSchemaTable(const std::string& name);  // case-insensitive

// "wgparts" + the workgroup id, two digits at least ("wgparts00", "wgparts123");
// "wgparts00" for every id below 1 (kept messages have -1).
std::string PartsTableName(int workgroupId);
// The parts table of one workgroup with its keys named for that table.
SchemaTable PartsTable(int workgroupId);

// The column type as MariaDB's information_schema.COLUMNS.COLUMN_TYPE shows
// it for this MySQL definition: lower case, display widths filled in
// ("Integer" -> "int(11)", "TinyInt(1)" -> "tinyint(1)").
std::string MySqlColumnType(const EngineColumn& column);

// --- The embedded (SQLite) database ---------------------------------------

// SQLite declared type for an Advantage type: "INTEGER", "REAL", "TEXT" or "BLOB".
std::string SqliteType(const std::string& adsType);
// Name of an index in the SQLite file: index names are global there, so every
// index is prefixed with its table ("<table>_<index>").
std::string SqliteIndexName(const std::string& table, const std::string& index);

// The statements that create one table with its indexes ("IF NOT EXISTS":
// running them on a database that has the table changes nothing).
std::vector<std::string> SqliteCreateTable(const SchemaTable& table);
// Every statement of a new embedded database at "108.0": all tables and
// the parts table of workgroup 0.
std::vector<std::string> SqliteCreateSchema();
// The indexes added after "108.0" on the embedded database and MariaDB: the
// navigator's unread tests of a newsgroup and of a workgroup. The statements
// create them only where they are missing ("IF NOT EXISTS"); a new embedded
// database has them, and the upgrade adds them to every older one. None on
// SQL Server.
std::vector<std::string> PostSchemaIndexStatements(Engine engine);
// The column of wgheaders that keeps the SHA-256 of a long multi-part
// subject (see PostSchemaColumnStatements).
inline constexpr const char* kSubjectHashColumn = "SubjectHash";

// The column changes after "108.0": on MariaDB the stored header and body
// texts of wgmessage widen from blob (64 KiB, which strict sessions refuse
// to exceed) to longblob; on every engine the outbox gains MessageID and
// PostReply, and wgheaders SubjectHash. Running them again changes
// nothing. What is there already is left out: the columns named in
// `present` as "table.column" (any letter case), and the widening when
// `textsWide` says the texts are longblob already; so a start needs no
// right to change tables once they are done.
std::vector<std::string> PostSchemaColumnStatements(Engine engine, const std::set<std::string>& present = {},
                                                    bool textsWide = false);

// The parts table of a workgroup, for SQLite and for MySQL (useInnoDB chooses
// the storage engine, as for every table the program creates on MySQL).
std::vector<std::string> SqliteCreatePartsTable(int workgroupId);
std::string MySqlCreatePartsTable(int workgroupId, bool useInnoDB);

// The start-up table check of the embedded database: for every table of
// the "108.0" schema (and the parts table of workgroup 0) whose name is not in
// existingTables (compared case-insensitively), the statements that create it
// in its current form.
std::vector<std::string> SqliteMissingTableStatements(const std::set<std::string>& existingTables);

}  // namespace cvp
