#include "schema/ModuleEngines.h"

#include <set>

#include "core/db/DMADS.h"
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

ConnectionSchemaDb::~ConnectionSchemaDb() {
    if (owned_) owned_->Disconnect();
}

SqlOutcome ConnectionSchemaDb::Exec(const std::string& sql) {
    try {
        conn_->Connect();
        conn_->ExecRaw(sql);
        return {};
    } catch (const DatabaseError& e) {
        return Failed(e);
    }
}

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

void ModuleEngines::OpenMsSql(const TMSSQL&) {
    throw SchemaError("Microsoft SQL Server is not available in this build.");
}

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
}

SchemaDb& ModuleEngines::GuiDb() {
    if (!gui_) throw SchemaError("No database is connected.");
    return *gui_;
}

}  // namespace cvp
