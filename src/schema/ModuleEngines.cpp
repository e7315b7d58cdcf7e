/*
 * Carries out the start-up connection's requests on the engines' data modules. Opening an engine
 * builds its module, connects roles and then wraps the module's GUI connection in gui_, through
 * which GuiDb and later statements run. gui_ refers to a connection inside the module, so it is
 * dropped before the module is freed. Two error styles meet here: the ConnectionSchemaDb methods
 * return a failed SqlOutcome, while the engine calls mostly turn a DatabaseError into a
 * SchemaError with the same code and text.
 */
#include "schema/ModuleEngines.h"

#include <set>

#include "core/db/DMADS.h"
#include "core/db/DMMSSQL.h"
#include "core/db/DatabaseError.h"
#include "core/db/MariaDbConnection.h"
#include "core/db/Query.h"
#include "core/db/SqliteConnection.h"
#include "core/db/dmMySQL.h"
#include "schema/Schema108.h"

namespace cvp {

namespace {

SqlOutcome Failed(const DatabaseError& e) { return SqlOutcome::Failed(e.Code(), e.what()); }

MariaDbParams ToMariaDb(const MySqlConnectParams& p) {
    MariaDbParams m;
    m.host = p.host;
    m.port = p.port;
    m.user = p.user;
    m.password = p.password;
    m.catalog = p.catalog;
    return m;
}

}  // namespace

// Only an owned connection is closed here; one borrowed from a data module, or from AdsTablesOK,
// is left to its holder.
ConnectionSchemaDb::~ConnectionSchemaDb() {
    if (owned_) owned_->Disconnect();
}

// Connects before running the statement, so the caller need not open the connection first. Only
// DatabaseError becomes a failed outcome; other exceptions pass through.
SqlOutcome ConnectionSchemaDb::Exec(const std::string& sql) {
    try {
        conn_->Connect();
        conn_->ExecRaw(sql);
        return {};
    } catch (const DatabaseError& e) {
        return Failed(e);
    }
}

// Both output lists are emptied first, so old content never mixes with the result. An empty result
// still fills the column names, and a failure while fetching can leave the rows read so far, so
// check the outcome before using them.
SqlOutcome ConnectionSchemaDb::SelectWithNames(const std::string& sql, std::vector<std::string>& columns,
                                               std::vector<SqlRow>& rows) {
    columns.clear();
    rows.clear();
    try {
        conn_->Connect();
        Query q(*conn_);
        q.SQL.SetText(sql);
        q.Open();
        for (int i = 0; i < q.FieldCount(); ++i) columns.push_back(q.FieldName(i));
        for (; !q.Eof(); q.Next()) {
            SqlRow row;
            for (int i = 0; i < q.FieldCount(); ++i) {
                const Field f = q.Fields(i);
                // Keeps SQL NULL (nullopt) apart from an empty string.
                row.push_back(f.IsNull() ? std::nullopt : std::optional<std::string>(f.AsString()));
            }
            rows.push_back(std::move(row));
        }
        q.Close();
        return {};
    } catch (const DatabaseError& e) {
        return Failed(e);
    }
}

SqlOutcome ConnectionSchemaDb::Begin() {
    try {
        conn_->StartTransaction();
        return {};
    } catch (const DatabaseError& e) {
        return Failed(e);
    }
}

SqlOutcome ConnectionSchemaDb::Commit() {
    try {
        conn_->Commit();
        return {};
    } catch (const DatabaseError& e) {
        return Failed(e);
    }
}

SqlOutcome ConnectionSchemaDb::Rollback() {
    try {
        conn_->Rollback();
        return {};
    } catch (const DatabaseError& e) {
        return Failed(e);
    }
}

// Works on a connection of its own, closed before OpenAds builds the data module. It compares the
// table names in sqlite_master with the expected ones and creates only those missing, so with
// nothing missing no transaction is started.
void AdsTablesOK(const std::filesystem::path& dataFolder) {
    SqliteConnection conn("AdsCreateDBConn", TDMADS::DatabaseFile(dataFolder));
    conn.Options().create = true;
    conn.Connect();
    ConnectionSchemaDb db(conn);
    std::vector<SqlRow> rows;
    const SqlOutcome r = db.Select("select name from sqlite_master where type='table'", rows);
    if (!r.ok) throw SchemaError(r.message, r.code);
    std::set<std::string> existing;
    for (const auto& row : rows)
        if (!row.empty() && row[0]) existing.insert(*row[0]);
    const std::vector<std::string> statements = SqliteMissingTableStatements(existing);
    if (!statements.empty()) {
        // SQLite's DDL is transactional, so the new tables are committed together, after the last
        // statement has succeeded.
        Transaction t(conn);
        for (const auto& sql : statements) conn.ExecRaw(sql);
        t.Commit();
    }
    conn.Disconnect();
}

void ModuleEngines::OpenAds(const std::filesystem::path& dataFolder) {
    FreeModule();
    AdsTablesOK(dataFolder);
    DMADS = std::make_unique<TDMADS>(dataFolder);
    DMADS->ConnectStartupRoles();
    gui_ = std::make_unique<ConnectionSchemaDb>(DMADS->AdsGUIConnection());
}

// gui_ is set last: after a refused connection GuiDb throws, while the new module stays until the
// next FreeModule.
void ModuleEngines::OpenMySql(const MySqlConnectParams& params) {
    FreeModule();
    dmMySQL = std::make_unique<TdmMySQL>(ToMariaDb(params));
    try {
        dmMySQL->ConnectStartupRoles();
    } catch (const DatabaseError& e) {
        throw SchemaError(e.what(), e.Code());
    }
    gui_ = std::make_unique<ConnectionSchemaDb>(dmMySQL->mySQLDatabaseGUI());
}

// A NULL name or value comes back as an empty string, and rows with fewer than two columns are
// skipped.
std::vector<std::pair<std::string, std::string>> ModuleEngines::MySqlVariables() {
    std::vector<std::string> columns;
    std::vector<SqlRow> rows;
    const SqlOutcome r = GuiDb().SelectWithNames("show variables", columns, rows);
    if (!r.ok) throw SchemaError(r.message, r.code);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& row : rows) {
        if (row.size() >= 2) out.emplace_back(row[0].value_or(""), row[1].value_or(""));
    }
    return out;
}

// The returned object owns its connection and closes it when destroyed, independently of dmMySQL.
std::unique_ptr<SchemaDb> ModuleEngines::MySqlCreateConnection(const MySqlConnectParams& params) {
    auto conn = std::make_unique<MariaDbConnection>("mySQLDatabaseCreateDB",
                                                    TdmMySQL::RoleParams(Role::CreateDB, ToMariaDb(params)));
    try {
        conn->Connect();
    } catch (const DatabaseError& e) {
        throw SchemaError(e.what(), e.Code());
    }
    return std::make_unique<ConnectionSchemaDb>(std::move(conn));
}

bool ModuleEngines::MsSqlAvailable() const { return OdbcDriverRegistered(kMsSqlDriver); }

namespace {
OdbcParams MsSqlParams(const std::string& connectionString) {
    OdbcParams p;
    p.connectionString = connectionString;
    return p;
}
}  // namespace

// Reuses an existing module instead of rebuilding it, hence the separate SetParams call. The
// module also survives a failed connect, so MsSqlErrorNumbers can still read that failure from its
// GUI connection.
void ModuleEngines::OpenMsSql(const TMSSQL& params) {
    gui_.reset();
    if (!DMMSSQL) DMMSSQL = std::make_unique<TDMMSSQL>(MsSqlParams(params.ConnectionString));
    DMMSSQL->SetParams(MsSqlParams(params.ConnectionString));
    try {
        DMMSSQL->adoConnGUI().Connect();
    } catch (const DatabaseError& e) {
        throw SchemaError(e.what(), e.Code());
    }
    gui_ = std::make_unique<ConnectionSchemaDb>(DMMSSQL->adoConnGUI());
}

std::string ModuleEngines::MsSqlErrorNumbers() { return DMMSSQL ? ADOErrorNumbers(DMMSSQL->adoConnGUI()) : ""; }

void ModuleEngines::ConnectMsSqlRoles(const TMSSQL& params) {
    if (!DMMSSQL) OpenMsSql(params);
    DMMSSQL->SetParams(MsSqlParams(params.ConnectionString));  // Optimize connects at its first statement
    try {
        // An open session keeps the settings it was opened with, so it is closed first to make the
        // new connection string count.
        DMMSSQL->adoConnGUI().Disconnect();
        DMMSSQL->ConnectStartupRoles();
    } catch (const DatabaseError& e) {
        throw SchemaError(e.what(), e.Code());
    }
    gui_ = std::make_unique<ConnectionSchemaDb>(DMMSSQL->adoConnGUI());
}

std::unique_ptr<SchemaDb> ModuleEngines::MsSqlCreateConnection(const std::string& connectionString) {
    // Creation runs on the GUI role's terms.
    auto conn =
        std::make_unique<OdbcConnection>("adoConnGUI", TDMMSSQL::RoleParams(Role::GUI, MsSqlParams(connectionString)));
    try {
        conn->Connect();
    } catch (const DatabaseError& e) {
        throw SchemaError(e.what(), e.Code());
    }
    return std::make_unique<ConnectionSchemaDb>(std::move(conn));
}

bool ModuleEngines::MsSqlCatalogExists(SchemaDb& server, const std::string& catalog) {
    auto* db = dynamic_cast<ConnectionSchemaDb*>(&server);
    // The bound parameter needs the underlying connection, which only a ConnectionSchemaDb can
    // hand out here.
    if (!db) throw SchemaError("No SQL Server connection.");
    try {
        Query q(db->Conn());
        q.SQL.Add("select name from sys.databases where name=:Catalog");
        q.ParamByName("Catalog").SetString(catalog);
        q.Open();
        // One row is enough: a result already at its end means no database has that name.
        const bool exists = !q.Eof();
        q.Close();
        return exists;
    } catch (const DatabaseError& e) {
        throw SchemaError(e.what(), e.Code());
    }
}

// Handles whichever modules exist, so it can be called with none open or twice in a row.
void ModuleEngines::FreeModule() {
    gui_.reset();
    if (DMADS) {
        DMADS->DisconnectAll();
        DMADS.reset();
    }
    if (dmMySQL) {
        dmMySQL->DisconnectAll();
        dmMySQL.reset();
    }
    if (DMMSSQL) {
        DMMSSQL->DisconnectAll();
        DMMSSQL.reset();
    }
}

// The reference lasts only until gui_ is replaced or reset, so fetch it again after any open, role
// connect or FreeModule.
SchemaDb& ModuleEngines::GuiDb() {
    if (!gui_) throw SchemaError("No database is connected.");
    return *gui_;
}

}  // namespace cvp
