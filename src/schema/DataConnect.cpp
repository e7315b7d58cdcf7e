/*
 * Opens the database at start-up and finds out its schema version, asking the user where a setting
 * is missing or refused. DataConnect loops over the Engine key of Database.ini and runs that
 * engine's pass, which answers connected, failed or go round again. Passes hand state to the next
 * turn through the file, the context and two locals of DataConnect, so a cleared Engine key leads
 * back to the engine question. Once connected, ReadOrSeedVersion reads the version or writes the
 * first one. The login and password fields are held enciphered and deciphered where a dialog or a
 * connection needs them.
 */
#include "schema/DataConnect.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "core/base/Ascii.h"
#include "core/base/IniFile.h"
#include "core/base/Prompter.h"
#include "core/db/MariaDbConnection.h"
#include "core/db/OdbcConnection.h"
#include "core/db/SqlText.h"
#include "core/text/Cipher.h"
#include "schema/ConnectKeys.h"
#include "schema/MsSqlSteps.h"
#include "schema/MySqlSteps.h"
#include "schema/UpgradeDriver.h"

namespace cvp {

namespace {

constexpr const char* kConnect = "Connect";
// The dialog texts break lines with a lone carriage return; two in a row leave a blank line.
const std::string CR = "\r";
const std::string DQ = "\"";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TaskAnswer Message(TaskIcon icon, const std::string& instruction, const std::string& content) {
    TaskDialog d;
    d.icon = icon;
    d.instruction = instruction;
    d.content = content;
    d.commonButtons = kButtonOK;
    return Prompts().Show(d);
}

}  // namespace

TaskDialog EngineQuestion(const char* id) {
    TaskDialog d;
    d.id = id;
    d.instruction = "Select a database engine";
    d.content = "Corvane Pro supports its embedded database, MySQL and Microsoft SQL Server." + CR + CR +
                "You can download MySQL from <a href=\"" + kDownloadUrl + "\">Corvane Pro Downloads</a> or visit " +
                "<a href=\"" + kSqlServerUrl + "\">Microsoft</a> for more information on SQL Server" + CR + CR +
                "Select the database engine you would like Corvane Pro to use:";
    d.hyperlinks = true;
    // The ids 200 to 202 are the contract with AskForEngine, which turns the chosen one into an
    // engine.
    d.radios = {{200, "Embedded database (included)"}, {201, "MySQL (preferred)"}, {202, "Microsoft SQL Server (preferred)"}};
    d.commonButtons = kButtonOK | kButtonCancel;
    d.footerIcon = TaskIcon::Warning;
    return d;
}

namespace {

// The engine dialog; Engine::None when the user did not press OK.
Engine AskForEngine() {
    TaskDialog d = EngineQuestion(kSelectEngineDialogId);
    d.defaultRadio = 200;
    d.footer = "MySQL/MS SQL Server must be installed before use.";
    const TaskAnswer a = Prompts().Show(d);
    // Cancel and closing the dialog both end here; DataConnect then gives up and returns false
    // with the Engine key still empty.
    if (a.result != kResultOK) return Engine::None;
    switch (a.radio) {
        case 201: return Engine::MySQL;
        case 202: return Engine::MSSQL;
        // Takes 200 and also an answer that names no known radio button, so the embedded database
        // is the fallback.
        default: return Engine::ADS;
    }
}

// The second-instance warning of the server engines: True to go on.
bool SecondInstanceContinue(const DataConnectContext& ctx) {
    // Help does not answer the question, so the dialog is built and shown again after it; the loop
    // ends with Continue or with another way out.
    for (;;) {
        TaskDialog d;
        d.id = kSecondInstanceDialogId;
        d.icon = TaskIcon::Information;
        d.instruction = "Corvane Pro is already running on this system";
        d.content = "You should not run multiple instances of Corvane Pro using the same database catalog. Doing so "
                    "may result in corrupted data and/or permanent damage to the database." +
                    CR + CR +
                    "To run multiple instances of Corvane Pro on the same system, you should copy the entire contents "
                    "of the Corvane Pro installation folder to another folder and make sure you select a different "
                    "catalog (database name) for each instance.";
        // No common buttons: the three below are the whole choice, and Help, not Continue, is the
        // default.
        d.commonButtons = 0;
        d.buttons = {{100, "&Help"}, {101, "&Continue"}, {kSecondInstanceExit, "&Exit"}};
        d.defaultButton = 100;
        const int r = Prompts().Show(d).result;
        if (r == 100) {
            // The opener is optional; without one Help just shows the question again.
            if (ctx.openUrl) ctx.openUrl(kAdvancedInstallUrl);
            continue;
        }
        // Closing the dialog counts as Exit, because nothing but Continue gives true.
        return r == 101;
    }
}

// Two keys are in use: the login key for Login, UserID and the login option of cvp.ini, the
// password key for Password. A value enciphered with one must be deciphered with the same one.
std::string Encipher(const std::array<std::uint8_t, 16>& key, const std::string& text) {
    return EncipherText(key, text);
}
std::string Decipher(const std::array<std::uint8_t, 16>& key, const std::string& text) {
    return DecipherText(key, text);
}

// Builds the parameters of one MariaDB connection with login and password in the clear, so the
// callers pass the result straight to the connect call and do not keep it. Without the catalog it
// describes a session on the server alone, which CreateMySQLDB needs while the database does not
// exist yet.
MySqlConnectParams PlainParams(const DataConnectContext& ctx, bool withCatalog) {
    MySqlConnectParams p;
    p.host = ctx.MySQLParams.Host;
    p.port = static_cast<unsigned>(StrToPort(ctx.MySQLParams.Port));
    p.user = Decipher(ctx.loginCipherKey, ctx.MySQLParams.Login);
    p.password = Decipher(ctx.passwordCipherKey, ctx.MySQLParams.Password);
    if (withCatalog) p.catalog = ctx.MySQLParams.Catalog;
    return p;
}

// Takes the dialog's fields into MySQLParams and Database.ini.
void StoreMySqlFields(DataConnectContext& ctx, IniFile& ini, const MySqlParamFields& f) {
    ctx.MySQLParams.Host = f.host;
    ctx.MySQLParams.Port = f.port;
    ctx.MySQLParams.Login = Encipher(ctx.loginCipherKey, f.login);
    ctx.MySQLParams.Password = Encipher(ctx.passwordCipherKey, f.password);
    ctx.MySQLParams.Catalog = f.catalog;
    // The Engine key is left out, since it already reads "MySQL" when this code runs. Writing the
    // rest matters as much as the fields above: the next pass reads its parameters from the file
    // again and would otherwise lose what was entered.
    WriteMySqlConnectKeys(ini, ctx.MySQLParams, true, false);
}

// The reverse of StoreMySqlFields, for filling the dialog. The login prompt leaves the password
// empty and puts the focus there; after a failed connection or a refused catalog name the stored
// password is filled in, so that the user can correct one field and keep the others.
MySqlParamFields CurrentMySqlFields(const DataConnectContext& ctx, bool withPassword) {
    MySqlParamFields f;
    f.host = ctx.MySQLParams.Host;
    f.port = ctx.MySQLParams.Port;
    f.login = Decipher(ctx.loginCipherKey, ctx.MySQLParams.Login);
    f.password = withPassword ? Decipher(ctx.passwordCipherKey, ctx.MySQLParams.Password) : std::string();
    f.catalog = ctx.MySQLParams.Catalog;
    f.focusPassword = !withPassword;
    return f;
}

// A server variable as a number; nullopt when it is not one.
std::optional<std::int64_t> VariableValue(const std::string& text) {
    std::int64_t v = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    const auto r = std::from_chars(b, e, v);
    // The whole text must be used up: "16777216" gives a number, but "16M" stops at the "M" and
    // gives none, as do an empty text and a value too large for 64 bits.
    if (r.ec != std::errc() || r.ptr != e || text.empty()) return std::nullopt;
    return v;
}

// The memory check after a MariaDB connection.
void MemoryCheck(DataConnectContext& ctx, ConnectEngines& engines, ParamDialogs& dialogs) {
    // A variable the server does not report stays 0 here without setting advise; the advice
    // depends on values that were seen. When it is shown, such a variable appears in it as 0.
    std::int64_t key = 0, sort = 0, packet = 0;
    bool advise = false;
    for (const auto& [name, value] : engines.MySqlVariables()) {
        const std::string ln = LowerCaseAscii(name);
        std::int64_t* target = nullptr;
        std::int64_t minimum = 0;
        // Names are matched by part and in lower case. The pointer and its minimum are set
        // together, so the code below handles the three variables alike.
        if (Contains(ln, "key_buffer_size")) target = &key, minimum = kKeyBufferMinimum;
        else if (Contains(ln, "myisam_sort_buffer_size")) target = &sort, minimum = kSortBufferMinimum;
        else if (Contains(ln, "max_allowed_packet")) target = &packet, minimum = kMaxPacketMinimum;
        if (target) {
            const auto v = VariableValue(value);
            // A value that is not a number is reported and then counted as 0, so the check goes on
            // with the remaining variables and the connection stays usable.
            if (!v) {
                Message(TaskIcon::Error, "Unable to read MySQL memory variable",
                        "Corvane Pro was not able to read the current value for " + DQ + name + DQ +
                            " for the server instance on " + ctx.MySQLParams.Host + ":" + ctx.MySQLParams.Port + "." +
                            CR + CR + "The error encountered was: " + DQ + value + DQ + " is not a number");
            }
            *target = v.value_or(0);
            if (*target < minimum) advise = true;
        }
        // Stands apart from the chain above because the data folder is taken as text, with no
        // minimum to compare.
        if (Contains(ln, "datadir")) ctx.DatabaseDataFolder = value;
    }
    if (advise) dialogs.MySQLHelp(key, sort, packet);
}

// CannotConnect and Other bring up the same message and parameter dialog in MySqlPass; they differ
// in whether Cancel turns the login prompt on again. MissingDatabase leads to the offer to create
// the catalog.
enum class MySqlFailure { CannotConnect, MissingDatabase, Other };

// A session that ended under the start-up's statements (killed, timed out,
// the server restarting) says nothing about the connection settings: the
// connection is opened again, at once, a few times.
constexpr int kLostSessionTries = 3;

bool SessionLost(const SchemaError& e) {
    // 1184: the server ended the new session during its login (its
    // statement for new sessions failed: the session was killed there).
    return e.Code() == 1184 ||
           (e.Code() > 0 && MariaDbErrorKind(static_cast<unsigned>(e.Code())) == DbErrorKind::ConnectionLost);
}

// Sorts a failed connection, by error number first and by message text for numbers not listed. The
// numbers are surer, since the text can quote names the user chose.
MySqlFailure Classify(const SchemaError& e, const std::string& catalog) {
    switch (e.Code()) {
        case 1049: return MySqlFailure::MissingDatabase;  // unknown database
        case 1044:                                          // access denied to the database
        case 1045: return MySqlFailure::Other;             // access denied (login)
        case 2002:                                          // no local socket
        case 2003:                                          // no server at the address
        case 2005: return MySqlFailure::CannotConnect;     // unknown host
        default: break;
    }
    const std::string lm = LowerCaseAscii(e.what()), lc = LowerCaseAscii(catalog);
    // Tested before the catalog name: "Can't connect to MySQL server on 'corvane'" names the host,
    // although a catalog may have the same name.
    if (Contains(lm, "connect")) return MySqlFailure::CannotConnect;
    // An empty catalog would be found in every text, so it is ruled out first. With the catalog
    // "corvane", "Unknown database 'corvane'" counts as missing, while "Access denied for user
    // 'corvane'" does not: it mentions a user and no database.
    if (!lc.empty() && Contains(lm, lc) && (!Contains(lm, "user") || Contains(lm, "database")))
        return MySqlFailure::MissingDatabase;
    return MySqlFailure::Other;
}

// Makes an error text fit the one-line detail of a dialog: "a\r\nb" becomes "a b", because the
// carriage return is dropped and the line feed turns into a space.
std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') continue;
        out += c == '\n' ? ' ' : c;
    }
    return out;
}

void CorruptionDialog(Engine engine, const std::string& detail) {
    TaskDialog d;
    d.icon = TaskIcon::Error;
    d.instruction = "Possible database corruption detected";
    if (engine == Engine::ADS) {
        // No server and no server tools here: the advice is the one of the
        // readability check.
        d.content = "Your Corvane Pro database appears to be missing one or more tables. This may indicate that the "
                    "database is corrupted." +
                    CR + CR +
                    "Please remove or archive the existing database and Corvane Pro will create a new one.";
    } else if (engine == Engine::MSSQL) {
        d.content = "Your Corvane Pro database appears to be missing one or more tables. This is usually caused by "
                    "creating an empty database for Corvane Pro to use on your SQL server. Corvane will only create "
                    "the required tables if it can create the database itself.";
    } else {
        d.content = "Your Corvane Pro database appears to be missing one or more tables. This may indicate that the "
                    "database is corrupted and should be repaired. However, it may also indicate that there are "
                    "connectivity issues between Corvane Pro and MySQL, or that your MySQL server installation has "
                    "failed." +
                    CR + CR + "We suggest using <a href=\"" + kMySqlToolsUrl +
                    "\">MySQL Administrator</a> to check the database for problems and repair if needed.";
    }
    d.hyperlinks = engine != Engine::ADS;
    // The expander appears only when there is a detail to put in it.
    if (!detail.empty()) {
        d.expandedText = OneLine(detail);
        d.expandButtonText = "Error Information";
        d.collapseButtonText = "Hide";
    }
    d.commonButtons = kButtonOK;
    Prompts().Show(d);
}

// A database without a version row is new only when its tables are those
// its engine creates: MariaDB the "1.0" tables (killfile, no killfilter),
// the embedded database an empty settings table.
bool IsNewDatabase(SchemaDb& db, Engine engine) {
    std::vector<SqlRow> rows;
    if (engine == Engine::MySQL) {
        // Both names are asked for in one query so that the row count decides: one row holding
        // killfile means a new database, two rows mean an upgraded one, and no row means that the
        // tables are missing. Lower case on both sides makes the answer independent of how the
        // server stores table names.
        const SqlOutcome r = db.Select(
            "select lower(TABLE_NAME) from information_schema.TABLES where TABLE_SCHEMA=DATABASE() "
            "and lower(TABLE_NAME) in ('killfile','killfilter')",
            rows);
        // Thrown rather than answered with false, so that ReadOrSeedVersion can still recognise a
        // lost session by its number.
        if (!r.ok) throw SchemaError(r.message, r.code);
        return rows.size() == 1 && rows[0].size() == 1 && rows[0][0] == std::string("killfile");
    }
    // SQL Server takes this way too. A missing settings table makes the query fail, and the error
    // then reaches the corruption dialog.
    const SqlOutcome r = db.Select("select count(*) from settings", rows);
    if (!r.ok) throw SchemaError(r.message, r.code);
    return !rows.empty() && !rows[0].empty() && rows[0][0] == std::string("0");
}

enum class VersionRead { Read, Failed, SessionLost };

// Step 10: the schema version of the open database. A MariaDB session lost
// meanwhile is told apart (while `mayRetry`): the connection is opened again.
VersionRead ReadOrSeedVersion(DataConnectContext& ctx, ConnectEngines& engines, bool mayRetry) {
    SchemaDb& db = engines.GuiDb();
    try {
        if (auto v = ReadDBVersion(db)) {
            ctx.DBVersion = *v;
            return VersionRead::Read;
        }
        // Without this test, a damaged database that lost its version row would be given the first
        // version, and the upgrade steps would run over tables that are already further on.
        if (!IsNewDatabase(db, ctx.engine)) {
            CorruptionDialog(ctx.engine, "The settings table holds no DBVersion row, but the database is not new.");
            return VersionRead::Failed;
        }
        // The seed is the version of the tables the engine's creation makes, not the version
        // wanted in the end. By CheckDBVersion, "1.0" and "44.0" are older versions that still
        // need upgrade steps, while "108.0" is current at once.
        const std::string first = ctx.engine == Engine::MySQL ? "1.0" : ctx.engine == Engine::MSSQL ? "44.0" : "108.0";
        WriteDBVersion(db, first);
        ctx.DBVersion = first;
        return VersionRead::Read;
    } catch (const SchemaError& e) {
        // When no retry is left, a lost session is shown in the corruption dialog like the other
        // errors, which ends the start.
        if (mayRetry && ctx.engine == Engine::MySQL && SessionLost(e))
            return VersionRead::SessionLost;
        CorruptionDialog(ctx.engine, e.what());
        return VersionRead::Failed;
    }
}

// Connected leaves the loop's pass stage, Failed ends DataConnect with false, and Next makes it
// read the Engine key again and start another pass.
enum class Pass { Connected, Failed, Next };

Pass AdsPass(DataConnectContext& ctx, ConnectEngines& engines, IniFile& ini) {
    // There is no Continue here, unlike the server engines: a second instance on the embedded
    // database is refused outright.
    if (ctx.secondInstance) {
        Message(TaskIcon::Information, "Corvane Pro is already running on this system",
                "Another instance of the program has been detected. You cannot run multiple instances of Corvane Pro "
                "while using the embedded database as your database engine." +
                    CR + CR +
                    "If you would like to run multiple instances, you should switch to using MySQL or Microsoft SQL "
                    "server as your database engine.");
        return Pass::Failed;
    }
    const std::filesystem::path data = ctx.dataFolder / "Data";
    std::error_code ec;
    if (!std::filesystem::is_directory(data, ec)) {
        std::filesystem::create_directory(data, ec);
        // create_directory reports no error when the folder has appeared meanwhile, so the outcome
        // is judged by ec together with another look at the path.
        if (ec || !std::filesystem::is_directory(data)) {
            Message(TaskIcon::Error, "Unable to create data directory",
                    "Corvane Pro was not able to create the folder " + CR + CR + data.string() + CR + CR +
                        "Please ensure that you are running with sufficient rights to do this.");
            // An empty Engine key makes the next turn ask for the engine. Left at "ADS", the loop
            // would run into the same failure again without giving the user a choice.
            ini.WriteString(kConnect, "Engine", "");
            return Pass::Next;
        }
    }
    try {
        engines.OpenAds(ctx.dataFolder);
        return Pass::Connected;
    } catch (const std::exception& e) {
        Message(TaskIcon::Error, "Unable to open the embedded database",
                std::string("The following error was detected:") + CR + CR + e.what());
        ctx.engine = Engine::None;
        ini.WriteString(kConnect, "Engine", "");
        engines.FreeModule();
        return Pass::Next;
    }
}

// One attempt at MariaDB: read the settings from the file, ask for them if wanted, check the
// catalog name, connect. justEntered tells the pass that the user has just confirmed the settings
// or that they have not changed, so that the login prompt is skipped once; lostSessions counts the
// reopened connections for the whole start.
Pass MySqlPass(DataConnectContext& ctx, ConnectEngines& engines, ParamDialogs& dialogs, IniFile& ini, bool& justEntered,
               int& lostSessions) {
    if (ctx.secondInstance && !ctx.noMutexWarning && !SecondInstanceContinue(ctx)) return Pass::Failed;

    TMySQL& p = ctx.MySQLParams;
    p.Host = ini.ReadString(kConnect, "Host", "Localhost");
    p.Port = ini.ReadString(kConnect, "Port", "3306");
    // The default has to be enciphered as well, since PlainParams and the dialog decipher whatever
    // stands here. ValueExists keeps a login stored as empty apart from one that was not stored
    // yet.
    p.Login = ini.ValueExists(kConnect, "Login") ? ini.ReadString(kConnect, "Login", "")
                                                  : Encipher(ctx.loginCipherKey, "root");
    p.Password = ini.ValueExists(kConnect, "Password") ? ini.ReadString(kConnect, "Password", "")
                                                        : Encipher(ctx.passwordCipherKey, "");
    p.Catalog = ini.ReadString(kConnect, "Catalog", "corvane");

    if (ctx.LoginPrompt && !justEntered) {
        // This prompt starts with an empty password field, so the password is typed anew at a
        // start with the login prompt on.
        MySqlParamFields f = CurrentMySqlFields(ctx, false);
        if (!dialogs.GetMySQLParam(f)) {
            ini.WriteString(kConnect, "Engine", "");
            return Pass::Next;
        }
        StoreMySqlFields(ctx, ini, f);
    }
    // Used up by this pass: a later pass asks again unless something below sets the flag once
    // more.
    justEntered = false;

    // The catalog goes into CREATE DATABASE unquoted: only plain names.
    if (!ValidCatalogName(p.Catalog)) {
        Message(TaskIcon::Error, "Invalid catalog name",
                "The catalog name " + DQ + p.Catalog + DQ +
                    " cannot be used. A catalog name holds 1 to 64 letters (A-Z), digits and underscores.");
        // The password is filled in here, because the catalog name is what needs correcting.
        MySqlParamFields f = CurrentMySqlFields(ctx, true);
        if (!dialogs.GetMySQLParam(f)) {
            ini.WriteString(kConnect, "Engine", "");
            return Pass::Next;
        }
        StoreMySqlFields(ctx, ini, f);
        justEntered = true;
        return Pass::Next;
    }

    try {
        engines.OpenMySql(PlainParams(ctx, true));
        // Stands inside the try block, so a session that ends while the variables are read is
        // reopened like one that ends during the login.
        MemoryCheck(ctx, engines, dialogs);
        return Pass::Connected;
    } catch (const SchemaError& e) {
        // Checked before the error is classified, or a server restart would be shown as a problem
        // with the settings. With the limit of 3, the counts 0, 1 and 2 allow another try; the
        // fourth loss goes on to the error message.
        if (SessionLost(e) && lostSessions < kLostSessionTries) {
            ++lostSessions;
            engines.FreeModule();
            justEntered = true;  // the same settings: nothing to ask again
            return Pass::Next;
        }
        const MySqlFailure kind = Classify(e, p.Catalog);
        if (kind == MySqlFailure::MissingDatabase) {
            // The pass after the creation should connect with these same settings and not ask for
            // them again.
            ctx.LoginPrompt = false;
            TaskDialog d;
            d.icon = TaskIcon::Question;
            d.instruction = "Create new MySQL database?";
            d.content = "The " + DQ + p.Catalog + DQ + " database does not exist on MySQL server " + p.Host + ":" +
                        p.Port + CR + CR + "Do you want Corvane Pro to create a new database named " + DQ + p.Catalog +
                        DQ + " on " + p.Host + ":" + p.Port + "?";
            d.expandedText = OneLine(e.what());
            d.expandButtonText = "MySQL Error Information";
            d.collapseButtonText = "Hide";
            d.commonButtons = kButtonOK | kButtonCancel;
            if (Prompts().Show(d).result == kResultOK) {
                // The module of the failed attempt is released before the creation opens
                // connections of its own.
                engines.FreeModule();
                (void)CreateMySQLDB(ctx, engines);  // the next pass connects again
            } else {
                // Declining leads back to the engine question; with the prompt on, choosing MySQL
                // again brings up the parameters, where another catalog can be named.
                ctx.LoginPrompt = true;
                ctx.engine = Engine::None;
                ini.WriteString(kConnect, "Engine", "");
                engines.FreeModule();
            }
            return Pass::Next;
        }
        Message(TaskIcon::Error, "Unable to connect to MySQL Server",
                "Corvane Pro was not able to connect to the specified MySQL server instance on " + p.Host + ":" +
                    p.Port + "." + CR + CR + "The error encountered was: " + e.what());
        MySqlParamFields f = CurrentMySqlFields(ctx, true);
        if (!dialogs.GetMySQLParam(f)) {
            // Cancel after a server that could not be reached turns the prompt on, so that a later
            // choice of MySQL starts with the settings instead of the same failing address.
            if (kind == MySqlFailure::CannotConnect) ctx.LoginPrompt = true;
            ctx.engine = Engine::None;
            ini.WriteString(kConnect, "Engine", "");
            engines.FreeModule();
            return Pass::Next;
        }
        StoreMySqlFields(ctx, ini, f);
        justEntered = true;
        return Pass::Next;
    }
}

// Shows the SQL Server parameter dialog; False on Cancel.
bool AskMsSqlParams(DataConnectContext& ctx, ParamDialogs& dialogs, IniFile& ini) {
    TMSSQL& p = ctx.MSSQLParams;
    MsSqlParamFields f;
    f.server = p.Server;
    f.userID = Decipher(ctx.loginCipherKey, p.UserID);
    // The stored password is not shown. On OK the field's content replaces it, so the user has to
    // type the password again each time the dialog appears.
    f.password.clear();
    f.catalog = p.Catalog;
    f.uncBatchPath = p.UNCBatchPath;
    f.provider = p.Provider;
    f.windowsAuthentication = p.WindowsAuthentication;
    // The dialog edits the copy, so Cancel leaves the parameters and the file as they were.
    if (!dialogs.GetMSSQLParameters(f)) return false;
    p.Server = f.server;
    p.Catalog = f.catalog;
    p.UserID = Encipher(ctx.loginCipherKey, f.userID);
    p.Password = Encipher(ctx.passwordCipherKey, f.password);
    p.WindowsAuthentication = f.windowsAuthentication;
    p.UNCBatchPath = f.uncBatchPath;
    p.Provider = f.provider;
    WriteMsSqlConnectKeys(ini, p, false);
    return true;
}

// One attempt at SQL Server. It needs no flag like justEntered: LoginPrompt itself says whether
// the next pass shows the parameters, and the failures that the user can correct there set it to
// true.
Pass MsSqlPass(DataConnectContext& ctx, ConnectEngines& engines, ParamDialogs& dialogs, IniFile& ini) {
    if (ctx.secondInstance && !ctx.noMutexWarning && !SecondInstanceContinue(ctx)) return Pass::Failed;

    TMSSQL& p = ctx.MSSQLParams;
    // Read anew in each pass, so what AskMsSqlParams wrote to the file in an earlier turn is what
    // this one starts from.
    p.Server = ini.ReadString(kConnect, "Server", "Localhost");
    p.Catalog = ini.ReadString(kConnect, "Catalog", "Corvane");
    p.UserID = ini.ValueExists(kConnect, "UserID") ? ini.ReadString(kConnect, "UserID", "")
                                                    : Encipher(ctx.loginCipherKey, "");
    p.Password = ini.ValueExists(kConnect, "Password") ? ini.ReadString(kConnect, "Password", "")
                                                        : Encipher(ctx.passwordCipherKey, "");
    p.WindowsAuthentication = ini.ReadString(kConnect, "WindowsAuthentication", "1") == "1";
    p.UNCBatchPath = ini.ReadString(kConnect, "UNCBatchPath", "");
    p.Provider = static_cast<int>(TextToInt64(ini.ReadString(kConnect, "Provider", "0")));
    // A number outside 0 to 2 in the file, such as 7, falls back to 0 before the dialog and the
    // connection see it.
    if (p.Provider < 0 || p.Provider > 2) p.Provider = 0;

    if (ctx.LoginPrompt && !AskMsSqlParams(ctx, dialogs, ini)) {
        ini.WriteString(kConnect, "Engine", "");
        return Pass::Next;
    }
    // The catalog stands in brackets in CREATE DATABASE: only plain names.
    if (!ValidCatalogName(p.Catalog)) {
        Message(TaskIcon::Error, "Invalid catalog name",
                "The catalog name " + DQ + p.Catalog + DQ +
                    " cannot be used. A catalog name holds 1 to 64 letters (A-Z), digits and underscores.");
        // Turns the dialog on for the next pass even if the prompt was off; without it the same
        // name would be read and refused again.
        ctx.LoginPrompt = true;
        return Pass::Next;
    }
    // Built after the dialog and the name check, because it is made from the fields they may
    // change or refuse.
    p.ConnectionString = SetMSSQLConnectionString(p, ctx.loginCipherKey, ctx.passwordCipherKey);

    // Parameters cannot help without the driver, so the way out is the engine question rather than
    // the parameter dialog.
    if (!engines.MsSqlAvailable()) {
        Message(TaskIcon::Error, "Microsoft SQL Server is not available",
                "Corvane Pro cannot connect to Microsoft SQL Server: the ODBC driver " + DQ + kMsSqlDriver + DQ +
                    " is not installed." + CR + CR + "Please choose another database engine.");
        ctx.engine = Engine::None;
        ini.WriteString(kConnect, "Engine", "");
        return Pass::Next;
    }
    try {
        engines.OpenMsSql(p);
    } catch (const std::exception& e) {
        const std::string m = e.what(), lm = LowerCaseAscii(m);
        // The numbers are searched with their brackets, so "[17]" is not found inside a longer
        // number such as "[1750]". They back up the message text, whose wording depends on the
        // driver and the language of the server.
        const std::string numbers = engines.MsSqlErrorNumbers();
        if (Contains(lm, "cannot open database") || Contains(numbers, "[4060]")) {
            // After a successful creation the next pass connects without a dialog; the refusals
            // below turn the prompt on again.
            ctx.LoginPrompt = false;
            TaskDialog d;
            d.icon = TaskIcon::Question;
            d.instruction = "Create a new MS-SQL database?";
            d.content = "The database " + p.Catalog + " could not be located on MS-SQL server " + p.Server + "..." +
                        CR + CR + "Create " + p.Catalog + " database on " + p.Server + "?";
            d.expandedText = OneLine(m);
            d.expandButtonText = "SQL Server Error";
            d.collapseButtonText = "Hide";
            d.commonButtons = kButtonOK | kButtonCancel;
            if (Prompts().Show(d).result == kResultOK) {
                engines.FreeModule();
                // Refused or not connected: the parameters are asked for again.
                if (!CreateMSSQLDB(ctx, engines)) ctx.LoginPrompt = true;
            } else {
                ctx.LoginPrompt = true;
                ctx.engine = Engine::None;
                ini.WriteString(kConnect, "Engine", "");
                engines.FreeModule();
            }
            return Pass::Next;
        }
        // From here on the failure concerns the server or the login, which the user can correct in
        // the dialog of the next pass.
        ctx.LoginPrompt = true;
        if (Contains(lm, "access denied") || Contains(lm, "server does not exist") || Contains(numbers, "[17]") ||
            Contains(numbers, "[18452]")) {
            Message(TaskIcon::Error, "Unable to login to SQL server",
                    "The MS-SQL server " + p.Server + " does not exist or access has been denied for your credentials." +
                        CR + CR + "The error reported was: " + m);
        } else {
            Message(TaskIcon::Error, "Unable to login to SQL server",
                    "An error was encountered while attempting to login to the SQL server " + p.Server + "..." + CR +
                        CR + "The error reported was: " + m);
        }
        engines.FreeModule();
        return Pass::Next;
    }
    // A second step with its own handler: the catalog could be opened by now, so a failure here
    // does not lead to the offer to create it.
    try {
        engines.ConnectMsSqlRoles(p);
        return Pass::Connected;
    } catch (const std::exception& e) {
        Message(TaskIcon::Error, "Unable to login to SQL server",
                "An error was encountered while attempting to connect to the SQL server " + p.Server + "..." + CR + CR +
                    "The error reported was: " + e.what());
        ctx.LoginPrompt = true;
        engines.FreeModule();
        return Pass::Next;
    }
}

// The major version of the server ("SELECT SERVERPROPERTY"); 0 when it
// cannot be read.
int ReadSQLServerMajorVersion(SchemaDb& db) {
    std::vector<SqlRow> rows;
    const SqlOutcome r = db.Select("SELECT SERVERPROPERTY('productversion') AS SQLVersion", rows);
    // The version is extra information: a failed query, an empty result or a null value gives 0,
    // and the start still succeeds.
    if (!r.ok || rows.empty() || rows[0].empty() || !rows[0][0]) return 0;
    try {
        return MajorVersion(*rows[0][0]);
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

namespace {

// Builds the ODBC connection string for both public functions. With Windows authentication, server
// "Localhost" and catalog "Corvane", the part after the driver reads
// "Server=Localhost;Database=Corvane;Trusted_Connection=Yes;" and then the encryption and
// character set attributes.
std::string MsSqlString(const TMSSQL& params, const std::array<std::uint8_t, 16>& loginKey,
                        const std::array<std::uint8_t, 16>& passwordKey, bool withCatalog) {
    // A value holding a separator is put in braces (inner "}" doubled), so
    // that a password cannot add attributes.
    std::string s = std::string("Driver={") + kMsSqlDriver + "};";
    s += "Server=" + OdbcAttributeValue(params.Server) + ";";
    if (withCatalog) s += "Database=" + OdbcAttributeValue(params.Catalog) + ";";
    // Windows authentication leaves the stored login and password out of the string altogether;
    // otherwise both stand in it deciphered.
    if (params.WindowsAuthentication) {
        s += "Trusted_Connection=Yes;";
    } else {
        s += "UID=" + OdbcAttributeValue(DecipherText(loginKey, params.UserID)) + ";";
        s += "PWD=" + OdbcAttributeValue(DecipherText(passwordKey, params.Password)) + ";";
    }
    // Ask for TLS whenever the server offers it, so that the login and the
    // data do not cross the network in the clear.
    s += "Encryption=request;";
    s += "ClientCharset=CP1252;";
    return s;
}

}  // namespace

std::string SetMSSQLConnectionString(const TMSSQL& params, const std::array<std::uint8_t, 16>& loginKey,
                                     const std::array<std::uint8_t, 16>& passwordKey) {
    return MsSqlString(params, loginKey, passwordKey, true);
}

// For work on the server itself: naming a catalog that does not exist yet would make the login
// fail.
std::string MSSQLServerConnectionString(const TMSSQL& params, const std::array<std::uint8_t, 16>& loginKey,
                                        const std::array<std::uint8_t, 16>& passwordKey) {
    return MsSqlString(params, loginKey, passwordKey, false);
}

// Creates the catalog and its tables. False means that the user has been told or that a connection
// failed, and MsSqlPass then asks for the parameters again; a failed statement leaves as
// SchemaError and ends the start in DataConnect.
bool CreateMSSQLDB(DataConnectContext& ctx, ConnectEngines& engines) {
    TMSSQL& p = ctx.MSSQLParams;
    // The name goes into the statements below as it is, so it is checked here too and not left to
    // the caller.
    if (!ValidCatalogName(p.Catalog)) throw SchemaError("The catalog name \"" + p.Catalog + "\" cannot be used.");
    std::unique_ptr<SchemaDb> server;
    try {
        // The shared field names the server alone just for this connection. Both ways out of the
        // step put the string with the catalog back, which the connection to the new database uses
        // further down.
        p.ConnectionString = MSSQLServerConnectionString(p, ctx.loginCipherKey, ctx.passwordCipherKey);
        server = engines.MsSqlCreateConnection(p.ConnectionString);
    } catch (const std::exception&) {
        p.ConnectionString = SetMSSQLConnectionString(p, ctx.loginCipherKey, ctx.passwordCipherKey);
        return false;
    }
    p.ConnectionString = SetMSSQLConnectionString(p, ctx.loginCipherKey, ctx.passwordCipherKey);
    // A database that cannot be opened may still exist (offline, single
    // user, recovering, or closed to this login): it is never replaced.
    if (engines.MsSqlCatalogExists(*server, p.Catalog)) {
        Message(TaskIcon::Error, "The database cannot be created",
                "A database named " + DQ + p.Catalog + DQ + " already exists on MS-SQL server " + p.Server +
                    ", but it cannot be opened with these credentials. It may be offline, in single-user mode or "
                    "recovering, or closed to this login." +
                    CR + CR + "Corvane Pro never replaces an existing database. Please check the database on the "
                    "server, or choose another catalog name.");
        return false;
    }
    // A failed statement comes back as an outcome and not as an exception; this turns it into one,
    // so that the cleanup handlers below see it.
    const auto must = [](SchemaDb& db, const std::string& sql) {
        const SqlOutcome r = db.Exec(sql);
        if (!r.ok) throw SchemaError(r.message, r.code);
    };
    must(*server, MsSqlCreateDatabaseStatement(p.Catalog));
    // The creating session is closed before the new catalog gets a connection of its own.
    server.reset();
    // From here on the catalog is ours: a creation that fails removes it
    // again, or every later start would find an empty database it cannot
    // use and never offer the creation again.
    const auto dropNew = [&] {
        try {
            // Opens a fresh session without the catalog, since a database cannot be dropped while
            // a session is using it.
            std::unique_ptr<SchemaDb> s =
                engines.MsSqlCreateConnection(MSSQLServerConnectionString(p, ctx.loginCipherKey, ctx.passwordCipherKey));
            if (s) (void)s->Exec(MsSqlDropDatabaseStatement(p.Catalog));
        } catch (const std::exception&) {
            // The first error is the one reported.
        }
    };
    std::unique_ptr<SchemaDb> db;
    try {
        db = engines.MsSqlCreateConnection(p.ConnectionString);
    } catch (const std::exception&) {
        // The catalog exists by now, so even a failed first connection has to remove it.
        dropNew();
        return false;
    }
    try {
        if (ctx.splash) ctx.splash("Creating database...");
        must(*db, MsSqlRecoveryStatement(p.Catalog));
        // Tables and procedures in one transaction: a failure leaves the
        // new database empty rather than half made.
        const SqlOutcome b = db->Begin();
        if (!b.ok) throw SchemaError(b.message, b.code);
        try {
            for (const std::string& sql : MsSqlCreateStatements()) must(*db, sql);
        } catch (...) {
            (void)db->Rollback();
            // Passed on after the rollback so that the outer handler also drops the catalog; a
            // failed commit, which is thrown outside this inner block, reaches the same handler.
            throw;
        }
        const SqlOutcome c = db->Commit();
        if (!c.ok) throw SchemaError(c.message, c.code);
    } catch (...) {
        db.reset();  // its session would keep the database in use
        dropNew();
        throw;
    }
    return true;
}

// Creates the catalog in two sessions, one on the server for CREATE DATABASE and one on the new
// catalog for its tables. A connection that fails is reported here and gives false; a failed
// statement is thrown. MySqlPass calls this from inside its own catch block, so the exception
// passes that function and is reported by DataConnect.
bool CreateMySQLDB(DataConnectContext& ctx, ConnectEngines& engines) {
    const TMySQL& p = ctx.MySQLParams;
    if (!ValidCatalogName(p.Catalog)) throw SchemaError("The catalog name \"" + p.Catalog + "\" cannot be used.");
    std::unique_ptr<SchemaDb> server;
    try {
        server = engines.MySqlCreateConnection(PlainParams(ctx, false));
    } catch (const std::exception& e) {
        Message(TaskIcon::Error, "Unable to connect to MySQL server",
                "An error occurred while connecting to MySQL server on " + p.Host + ":" + p.Port + "." + CR + CR +
                    e.what());
        return false;
    }
    if (ctx.splash) ctx.splash("Creating database...");
    const auto must = [](SchemaDb& db, const std::string& sql) {
        const SqlOutcome r = db.Exec(sql);
        if (!r.ok) throw SchemaError(r.message, r.code);
    };
    must(*server, MySqlCreateDatabaseStatement(p.Catalog));
    server.reset();
    std::unique_ptr<SchemaDb> db;
    try {
        db = engines.MySqlCreateConnection(PlainParams(ctx, true));
    } catch (const std::exception& e) {
        Message(TaskIcon::Error, "Unable to create MySQL database",
                "An error occurred while creating a new MySQL database on " + p.Host + ":" + p.Port + "." + CR + CR +
                    e.what());
        return false;
    }
    // The next pass connects to these tables; if it finds killfile, no killfilter and no version
    // row, it takes the database as new and stores "1.0".
    for (const std::string& sql : MySqlCreateStatements(ctx.useInnoDB)) must(*db, sql);
    return true;
}

bool DataConnect(DataConnectContext& ctx, ConnectEngines& engines, ParamDialogs& dialogs) {
    {
        IniFile cvp(ctx.dataFolder / "cvp.ini");
        const std::string option = cvp.ReadString("Login", "Option", "");
        // The option is stored enciphered with the login key. Without one the prompt is on;
        // otherwise it takes exactly "Yes" to turn it on.
        ctx.LoginPrompt = option.empty() ? true : Decipher(ctx.loginCipherKey, option) == "Yes";
        if (ctx.unattended)
            ctx.LoginPrompt = false;
        ctx.ConfirmOnExit = cvp.ReadString("Shutdown", "ConfirmOnExit", "1") == "1";
    }
    IniFile ini(ctx.dataFolder / "Database.ini");
    // Both outlive a single pass: the flag skips one login prompt, and the count limits the
    // reopened sessions of the whole start, whether they were lost while connecting or while
    // reading the version.
    bool justEntered = false;
    int lostSessions = 0;
    for (;;) {
        // Read again on each turn, because a pass changes the engine by writing this key. The
        // names are compared exactly, so "mysql" counts as unsupported.
        const std::string text = ini.ReadString(kConnect, "Engine", "");
        Pass pass = Pass::Next;
        if (text.empty()) {
            ctx.engine = AskForEngine();
            if (ctx.engine == Engine::None) return false;
            // The loop goes round instead of using the answer directly, so a fresh choice and a
            // stored one take the same way.
            ini.WriteString(kConnect, "Engine", EngineText(ctx.engine));
            continue;
        }
        if (text == "ADS") {
            ctx.engine = Engine::ADS;
            pass = AdsPass(ctx, engines, ini);
        } else if (text == "MySQL") {
            ctx.engine = Engine::MySQL;
            try {
                pass = MySqlPass(ctx, engines, dialogs, ini, justEntered, lostSessions);
            } catch (const SchemaError& e) {
                // A statement of the catalog creation failed.
                Message(TaskIcon::Error, "Unable to create MySQL database",
                        "An error occurred while creating a new MySQL database on " + ctx.MySQLParams.Host + ":" +
                            ctx.MySQLParams.Port + "." + CR + CR + e.what());
                // Releases what the engine still holds before the start is given up; the Engine
                // key stays, so the next start tries the same engine.
                engines.FreeModule();
                return false;
            }
        } else if (text == "MSSQL") {
            ctx.engine = Engine::MSSQL;
            try {
                pass = MsSqlPass(ctx, engines, dialogs, ini);
            } catch (const SchemaError& e) {
                // A statement of the catalog creation failed.
                Message(TaskIcon::Error, "Unable to create MS-SQL database",
                        "An error occurred while creating a new database on MS-SQL server " + ctx.MSSQLParams.Server +
                            "." + CR + CR + e.what());
                engines.FreeModule();
                return false;
            }
        } else {
            // Asking for the engine again keeps the warning from repeating.
            TaskDialog d;
            d.icon = TaskIcon::Warning;
            d.instruction = "Unsupported database engine...";
            d.content = "The database engine " + DQ + text + DQ + " named in Database.ini is not supported.";
            d.commonButtons = kButtonOK;
            Prompts().Show(d);
            ctx.engine = Engine::None;
            ini.WriteString(kConnect, "Engine", "");
            continue;
        }
        if (pass == Pass::Failed) return false;
        if (pass != Pass::Connected)
            continue;
        // Set once a pass has connected, so an engine that was tried and given up is not announced
        // to the rest of the program.
        SetDatabaseEngine(ctx.engine);
        // Shares the count with MySqlPass: two sessions lost while connecting leave one more try
        // here.
        const VersionRead read = ReadOrSeedVersion(ctx, engines, lostSessions < kLostSessionTries);
        if (read == VersionRead::Failed)
            return false;
        if (read == VersionRead::Read)
            break;
        // Its session lost: the next pass opens the connection again.
        ++lostSessions;
        engines.FreeModule();
        // The settings worked a moment ago, so the login prompt is skipped. This point is reached
        // with MariaDB alone, the one engine for which a lost session is told apart.
        justEntered = true;
    }
    if (ctx.engine == Engine::MSSQL) ctx.SQLServerMajorVersion = ReadSQLServerMajorVersion(engines.GuiDb());
    return true;
}

}  // namespace cvp
