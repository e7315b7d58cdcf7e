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
#include "core/base/Prompter.h"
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

    // SQL Server: False when no SQL Server client (ODBC driver) is there.
    virtual bool MsSqlAvailable() const = 0;
    // Makes the data module when there is none and connects its GUI
    // connection with params.ConnectionString. Throws SchemaError carrying
    // the server's error number when it cannot.
    virtual void OpenMsSql(const TMSSQL& params) = 0;
    // The server's error numbers of the GUI connection's last failure, each
    // as "[n]" (ADOErrorNumbers).
    virtual std::string MsSqlErrorNumbers() { return {}; }
    // Connects the GUI connection again and then the other start-up roles in
    // their order; the Optimize role only gets the connection string.
    virtual void ConnectMsSqlRoles(const TMSSQL& params) { OpenMsSql(params); }
    // A connection of its own for creating a catalog, with this connection
    // string. Throws SchemaError when it cannot connect.
    virtual std::unique_ptr<SchemaDb> MsSqlCreateConnection(const std::string& connectionString) {
        throw SchemaError("Microsoft SQL Server is not available in this build.");
    }
    // Whether the server of `server` already has a database of this name
    // (the name travels as a bound value).
    virtual bool MsSqlCatalogExists(SchemaDb& server, const std::string& catalog) {
        throw SchemaError("Microsoft SQL Server is not available in this build.");
    }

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
    // Nobody answers an unattended run's questions: the stored login is
    // used without the login prompt (a refused one still ends the run).
    bool unattended = false;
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
    int SQLServerMajorVersion = 0;  // the server's major version on SQL Server, else 0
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

// The ODBC connection string of the SQL Server parameters for the FreeTDS
// driver: Server (host, or host\instance), Database, the login (or the
// Kerberos login of Windows authentication) and the client character set
// CP1252, so that header bytes reach VARCHAR columns unchanged. Values are
// quoted in braces where they hold separators. `Provider` selects nothing.
std::string SetMSSQLConnectionString(const TMSSQL& params, const std::array<std::uint8_t, 16>& loginKey,
                                     const std::array<std::uint8_t, 16>& passwordKey);
// The same without a database: the login's default database.
std::string MSSQLServerConnectionString(const TMSSQL& params, const std::array<std::uint8_t, 16>& loginKey,
                                        const std::array<std::uint8_t, 16>& passwordKey);

// Creates the catalog MSSQLParams names, with the tables and procedures of
// version "44.0", when the server has no database of that name; an
// existing database is never replaced (told in a dialog, False). False
// when a connection failed; throws SchemaError when a statement fails.
bool CreateMSSQLDB(DataConnectContext& ctx, ConnectEngines& engines);

// The ODBC driver the SQL Server engine uses.
inline constexpr const char* kMsSqlDriver = "FreeTDS";

// Where the help and download links of the start-up dialogs lead.
inline constexpr const char* kDownloadUrl = "https://mariadb.org/download/";
inline constexpr const char* kSqlServerUrl = "https://www.microsoft.com/sql-server";
inline constexpr const char* kMySqlToolsUrl = "https://mariadb.com/kb/en/mariadb-check-and-repair-tables/";
inline constexpr const char* kAdvancedInstallUrl = "https://mariadb.com/kb/en/getting-installing-and-upgrading-mariadb/";

// The engine question's texts, radios (200 embedded, 201 MySQL, 202 SQL
// Server) and buttons; the caller adds its preselection and footer.
TaskDialog EngineQuestion(const char* id);

}  // namespace cvp
