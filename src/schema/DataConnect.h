#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/DatabaseEngine.h"
#include "schema/ParamDialogs.h"
#include "schema/SchemaDb.h"

namespace cvp {

// Ids of the start-up dialogs that an unattended run answers itself: the
// engine question and the warning about a second instance on one catalog,
// whose "&Exit" button returns kSecondInstanceExit.
inline constexpr const char* kSelectEngineDialogId = "DataConnect.SelectEngine";
inline constexpr const char* kSecondInstanceDialogId = "DataConnect.SecondInstance";
inline constexpr int kSecondInstanceExit = 102;

// The MariaDB connection parameters; Login and Password enciphered as stored.
struct TMySQL {
    std::string Host;
    std::string Port;
    std::string Login;
    std::string Password;
    std::string Catalog;
};

// The SQL Server connection parameters; UserID and Password enciphered.
struct TMSSQL {
    std::string Server;
    bool WindowsAuthentication = true;
    std::string UserID;
    std::string Password;
    std::string Catalog;
    std::string ConnectionString;
    std::string UNCBatchPath;
    int Provider = 0;
};

// Plain-text connection parameters handed to the engines.
struct MySqlConnectParams {
    std::string host;
    unsigned port = 3306;
    std::string user;
    std::string password;
    std::string catalog;  // empty: a server-level connection
};

// What the start-up connection needs of the database engines. The program
// implements it with the engines' data modules (ModuleEngines.h).
class ConnectEngines {
public:
    virtual ~ConnectEngines() = default;

    // The embedded database: makes its data module on Data/Corvane.add under
    // the data folder, creates the missing tables in their current form and
    // connects the start-up roles. Throws on failure.
    virtual void OpenAds(const std::filesystem::path& dataFolder) = 0;

    // MariaDB: makes a new data module with these parameters and connects
    // the start-up roles. Throws SchemaError carrying the server's error
    // number when a connection fails.
    virtual void OpenMySql(const MySqlConnectParams& params) = 0;
    // "show variables" on the GUI connection: (Variable_name, Value) pairs.
    virtual std::vector<std::pair<std::string, std::string>> MySqlVariables() = 0;
    // A connection of its own for creating a catalog (catalog empty: none).
    // Throws SchemaError when it cannot connect.
    virtual std::unique_ptr<SchemaDb> MySqlCreateConnection(const MySqlConnectParams& params) = 0;

    // SQL Server: False when this build has no SQL Server client.
    virtual bool MsSqlAvailable() const = 0;
    virtual void OpenMsSql(const TMSSQL& params) = 0;

    // Frees the data module of the engine in use (after a failed pass).
    virtual void FreeModule() = 0;
    // The GUI connection of the open engine.
    virtual SchemaDb& GuiDb() = 0;
};

// Everything the start-up connection reads and writes.
struct DataConnectContext {
    // In.
    std::filesystem::path dataFolder;  // holds cvp.ini and Database.ini
    bool secondInstance = false;
    bool noMutexWarning = false;
    bool useInnoDB = false;
    std::array<std::uint8_t, 16> loginCipherKey{};
    std::array<std::uint8_t, 16> passwordCipherKey{};
    std::function<void(const std::string&)> splash;     // splash status text
    std::function<void(const std::string&)> openUrl;    // the browser, for the help link
    // Out.
    Engine engine = Engine::None;
    TMySQL MySQLParams;
    TMSSQL MSSQLParams;
    bool LoginPrompt = true;
    bool ConfirmOnExit = true;
    std::string DBVersion;
    std::string DatabaseDataFolder;
};

// Settles the engine, connects the start-up roles, offers to create a
// missing catalog and reads (or seeds) the schema version. True: connected
// with DBVersion set; False: the user gave up or the database is unusable
// (told in a dialog).
bool DataConnect(DataConnectContext& ctx, ConnectEngines& engines, ParamDialogs& dialogs);

// Creates the catalog MySQLParams names, with the tables of version "1.0".
// False when a connection failed (the user has been told); throws
// SchemaError when a statement fails.
bool CreateMySQLDB(DataConnectContext& ctx, ConnectEngines& engines);

// The connection string of the SQL Server parameters (values quoted in
// braces where they hold separators).
std::string SetMSSQLConnectionString(const TMSSQL& params, const std::array<std::uint8_t, 16>& loginKey,
                                     const std::array<std::uint8_t, 16>& passwordKey);

// Where the help and download links of the start-up dialogs lead.
inline constexpr const char* kDownloadUrl = "https://mariadb.org/download/";
inline constexpr const char* kSqlServerUrl = "https://www.microsoft.com/sql-server";
inline constexpr const char* kMySqlToolsUrl = "https://mariadb.com/kb/en/mariadb-check-and-repair-tables/";
inline constexpr const char* kAdvancedInstallUrl = "https://mariadb.com/kb/en/getting-installing-and-upgrading-mariadb/";

}  // namespace cvp
