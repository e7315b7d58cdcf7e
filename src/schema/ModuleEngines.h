#pragma once
#include <memory>

#include "core/db/Connection.h"
#include "schema/DataConnect.h"

namespace cvp {

// The schema interface on a connection of the data layer. Statements run
// unprepared; rows come through a query on the same connection.
class ConnectionSchemaDb final : public SchemaDb {
public:
    explicit ConnectionSchemaDb(Connection& conn) : conn_(&conn) {}
    explicit ConnectionSchemaDb(std::unique_ptr<Connection> owned) : owned_(std::move(owned)), conn_(owned_.get()) {}
    ~ConnectionSchemaDb() override;

    Engine EngineKind() const override { return conn_->EngineKind(); }
    SqlOutcome Exec(const std::string& sql) override;
    SqlOutcome SelectWithNames(const std::string& sql, std::vector<std::string>& columns,
                               std::vector<SqlRow>& rows) override;
    SqlOutcome Begin() override;
    SqlOutcome Commit() override;
    SqlOutcome Rollback() override;
    Connection& Conn() const { return *conn_; }

private:
    std::unique_ptr<Connection> owned_;
    Connection* conn_;
};

// The start-up connection's engines on the data modules: DMADS for the
// embedded database, dmMySQL for MariaDB, DMMSSQL for SQL Server.
class ModuleEngines : public ConnectEngines {
public:
    void OpenAds(const std::filesystem::path& dataFolder) override;
    void OpenMySql(const MySqlConnectParams& params) override;
    std::vector<std::pair<std::string, std::string>> MySqlVariables() override;
    std::unique_ptr<SchemaDb> MySqlCreateConnection(const MySqlConnectParams& params) override;
    // SQL Server through the FreeTDS ODBC driver, when it is installed.
    bool MsSqlAvailable() const override;
    void OpenMsSql(const TMSSQL& params) override;
    std::string MsSqlErrorNumbers() override;
    void ConnectMsSqlRoles(const TMSSQL& params) override;
    std::unique_ptr<SchemaDb> MsSqlCreateConnection(const std::string& connectionString) override;
    bool MsSqlCatalogExists(SchemaDb& server, const std::string& catalog) override;
    void FreeModule() override;
    SchemaDb& GuiDb() override;

private:
    std::unique_ptr<ConnectionSchemaDb> gui_;
};

// The embedded database's table check: creates the file when it is
// missing and every missing table in its current form, in one transaction,
// on the module's CreateDB connection (closed again afterwards).
void AdsTablesOK(const std::filesystem::path& dataFolder);

}  // namespace cvp
