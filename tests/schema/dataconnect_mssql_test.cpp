// The start-up connection's SQL Server pass, headless: real FreeTDS against
// the fake TDS endpoint for the server's refusals, scripted engines for the
// creation of a new database, and the SQL Server data module on the SQLite
// ODBC driver for a successful connection.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "core/base/IniFile.h"
#include "core/base/Prompter.h"
#include "core/db/DMMSSQL.h"
#include "core/text/Cipher.h"
#include "schema/DataConnect.h"
#include "schema/ModuleEngines.h"
#include "schema/MsSqlSteps.h"
#include "support/FakeTdsServer.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

namespace cvp {
namespace {

// Runs DataConnect with SQL Server preset as the engine and checks what it asks, sends and leaves
// behind. A test first queues answers for the task dialogs in prompter_ and for the parameter
// dialog in dialogs_, then calls DataConnect with one of three engine sets: FreeTDS against a fake
// server, a fake that logs statements, or the data module on SQLite. Afterwards it reads the
// dialogs shown, the log, ctx_ and the global DMMSSQL. The queues must be filled before the call,
// since an empty parameter queue counts as Cancel. The last test checks connection strings without
// the fixture.
class MsSqlDialogs final : public ParamDialogs {
public:
    std::deque<std::function<bool(MsSqlParamFields&)>> answers;
    // Copies of the fields as they were offered, taken before an answer changes them; the size is
    // the number of times the dialog came up.
    std::vector<MsSqlParamFields> shown;
    bool GetMySQLParam(MySqlParamFields&) override { return false; }
    bool GetMSSQLParameters(MsSqlParamFields& f) override {
        shown.push_back(f);
        if (answers.empty()) return false;
        // The answer is moved out and popped before it runs, so it serves a single dialog; its
        // return value stands for OK (true) or Cancel (false).
        auto a = std::move(answers.front());
        answers.pop_front();
        return a(f);
    }
    void MySQLHelp(std::int64_t, std::int64_t, std::int64_t) override {}
};

class MsSqlConnectTest : public ::testing::Test {
protected:
    // Registers a scripted prompter in place of real dialogs and keeps a share of it, so that
    // tests can queue answers and read what was shown. Database.ini names MSSQL up front, so a run
    // starts with that engine instead of asking for one.
    void SetUp() override {
        prompter_ = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter_);
        ctx_.dataFolder = dir_.Path();
        ctx_.loginCipherKey = CipherKeyFromPassphrase(kDefaultLoginPassphrase);
        ctx_.passwordCipherKey = CipherKeyFromPassphrase(kDefaultPasswordPassphrase);
        IniFile ini(dir_.Path() / "Database.ini");
        ini.WriteString("Connect", "Engine", "MSSQL");
    }
    void TearDown() override { SetPrompter(nullptr); }
    // The parameter dialog answers OK with this server and a SQL login.
    void AnswerLogin(const std::string& server) {
        // The lambda copies the server text because it runs later, inside DataConnect. It leaves
        // the catalog as offered, and the password holds a semicolon and a closing brace,
        // characters that need quoting in a connection string.
        dialogs_.answers.push_back([server](MsSqlParamFields& f) {
            f.server = server;
            f.windowsAuthentication = false;
            f.userID = "corvane";
            f.password = "p;w}d";
            return true;
        });
    }
    // Headings in the order shown. Comparing the whole list therefore also proves that no further
    // dialog came up.
    std::vector<std::string> Instructions() const {
        std::vector<std::string> out;
        for (const auto& d : prompter_->shown) out.push_back(d.instruction);
        return out;
    }

    test::TempDir dir_;
    std::shared_ptr<ScriptedPrompter> prompter_;
    DataConnectContext ctx_;
    MsSqlDialogs dialogs_;
};

class FreeTdsEngines final : public ModuleEngines {
public:
    ~FreeTdsEngines() override { FreeModule(); }
};

// 17, 18452 and 18456 end in the login dialog again; 17 and 18452 say that
// the server is missing or refused the credentials.
TEST_F(MsSqlConnectTest, RefusedLoginsLeadToTheLoginDialog) {
    struct Case {
        int number;
        const char* content;
    } cases[] = {{17, "does not exist or access has been denied"},
                 {18452, "does not exist or access has been denied"},
                 {18456, "An error was encountered while attempting to login"}};
    for (const Case& c : cases) {
        test::FakeTdsServer server({c.number, "Login failed for user 'corvane'.", 0});
        FreeTdsEngines engines;
        dialogs_.shown.clear();
        prompter_->shown.clear();
        // SQL Server addresses take the port after a comma. One answer is queued per round, so the
        // second login dialog finds the queue empty and is cancelled.
        AnswerLogin("127.0.0.1," + std::to_string(server.Port()));
        // Then Cancel in the login dialog, and Cancel in the engine question.
        prompter_->answers = {{kResultOK, 0, false}, {kResultCancel, 0, false}};
        // Stored again for each round, because a run that falls back to the engine question can
        // leave this entry blank.
        IniFile(dir_.Path() / "Database.ini").WriteString("Connect", "Engine", "MSSQL");
        EXPECT_FALSE(DataConnect(ctx_, engines, dialogs_));
        ASSERT_EQ(Instructions(), (std::vector<std::string>{"Unable to login to SQL server", "Select a database engine"}))
            << c.number;
        EXPECT_NE(prompter_->shown[0].content.find(c.content), std::string::npos) << prompter_->shown[0].content;
        EXPECT_EQ(prompter_->shown[0].content.find("p;w}d"), std::string::npos);
        EXPECT_EQ(dialogs_.shown.size(), 2u) << "the login dialog again";
        // One login only: the refused attempt is not repeated on its own, and the cancelled second
        // dialog does not reach the server.
        EXPECT_EQ(server.Logins(), 1);
        EXPECT_EQ(DMMSSQL, nullptr);
    }
}

TEST_F(MsSqlConnectTest, MissingDatabaseOffersCreationWithoutOverwriting) {
    test::FakeTdsServer server({4060, "Cannot open database \"Corvane\" requested by the login.", 0});
    FreeTdsEngines engines;
    AnswerLogin("127.0.0.1," + std::to_string(server.Port()));
    prompter_->answers = {{kResultCancel, 0, false}, {kResultCancel, 0, false}};
    EXPECT_FALSE(DataConnect(ctx_, engines, dialogs_));
    ASSERT_EQ(Instructions(), (std::vector<std::string>{"Create a new MS-SQL database?", "Select a database engine"}));
    const TaskDialog& d = prompter_->shown[0];
    EXPECT_NE(d.content.find("The database Corvane could not be located"), std::string::npos);
    EXPECT_EQ(d.footer.find("overwritten"), std::string::npos);
    EXPECT_NE(d.expandedText.find("Cannot open database"), std::string::npos);
    EXPECT_TRUE(ctx_.LoginPrompt);
}

// Scripted engines: what the creation sends, and the refusal of a name the
// server already has.
class CreationEngines final : public ConnectEngines {
public:
    // A connection that executes nothing: it writes the statements to the owner's log and answers
    // a few queries from the owner's fields. It holds a reference, so it must not outlive the
    // engines object.
    struct Db final : SchemaDb {
        explicit Db(CreationEngines& o) : owner(o) {}
        Engine EngineKind() const override { return Engine::MSSQL; }
        SqlOutcome Exec(const std::string& sql) override {
            owner.log.push_back(sql);
            // A prefix match made after logging, so the failing statement is in the log too and
            // its position can be compared with what follows.
            if (!owner.failOn.empty() && sql.rfind(owner.failOn, 0) == 0) return SqlOutcome::Failed(1105, "disk full");
            // The offset 21 is the length of the searched text, so for values ('DBVersion','44.0')
            // the part up to the next quote is 44.0. Remembering it lets a later version query
            // return what the creation inserted.
            const auto at = sql.find("values ('DBVersion','");
            if (at != std::string::npos) owner.version = sql.substr(at + 21, sql.find('\'', at + 21) - at - 21);
            return {};
        }
        SqlOutcome SelectWithNames(const std::string& sql, std::vector<std::string>&, std::vector<SqlRow>& rows) override {
            owner.log.push_back(sql);
            rows.clear();
            if (sql.find("SERVERPROPERTY") != std::string::npos) rows.push_back({std::string("15.0.2000.5")});
            if (sql.find("count(*) from settings") != std::string::npos) rows.push_back({std::string("0")});
            if (sql.find("select SettingValue from settings") != std::string::npos && !owner.version.empty())
                rows.push_back({owner.version});
            return {};
        }
        // The transaction steps go through Exec, so they are logged in order with the other
        // statements and failOn can make COMMIT fail.
        SqlOutcome Begin() override { return Exec("BEGIN"); }
        SqlOutcome Commit() override { return Exec("COMMIT"); }
        SqlOutcome Rollback() override { return Exec("ROLLBACK"); }
        CreationEngines& owner;
    };

    void OpenAds(const std::filesystem::path&) override {}
    void OpenMySql(const MySqlConnectParams&) override {}
    std::vector<std::pair<std::string, std::string>> MySqlVariables() override { return {}; }
    std::unique_ptr<SchemaDb> MySqlCreateConnection(const MySqlConnectParams&) override { return nullptr; }
    bool MsSqlAvailable() const override { return true; }
    void OpenMsSql(const TMSSQL& p) override {
        log.push_back("open " + p.ConnectionString);
        // Until the name check has found the name free, opening is refused. Two numbers are
        // reported together, and the tests expect 4060 to decide: the creation is offered, not the
        // login error.
        if (!created) {
            numbers = "[4060][18456]";
            throw SchemaError("Cannot open database", 4060);
        }
    }
    std::string MsSqlErrorNumbers() override { return numbers; }
    void ConnectMsSqlRoles(const TMSSQL&) override { log.push_back("roles"); }
    std::unique_ptr<SchemaDb> MsSqlCreateConnection(const std::string& cs) override {
        log.push_back("connect " + cs);
        return std::make_unique<Db>(*this);
    }
    // A free name sets created here, at the check and not at CREATE DATABASE, so the next
    // OpenMsSql succeeds. With exists set, created stays false and opening goes on failing.
    bool MsSqlCatalogExists(SchemaDb&, const std::string& catalog) override {
        log.push_back("exists? " + catalog);
        if (!exists) created = true;
        return exists;
    }
    void FreeModule() override {}
    SchemaDb& GuiDb() override { return gui; }

    std::vector<std::string> log;
    std::string numbers, version;
    std::string failOn;  // a statement starting with this text fails
    bool exists = false, created = false;
    Db gui{*this};
};

TEST_F(MsSqlConnectTest, CreationMakesANewDatabaseOnlyWhenTheNameIsFree) {
    CreationEngines engines;
    // Turns the login dialog off; the option itself is stored enciphered. No parameter answer is
    // queued, so a login dialog would count as Cancel.
    IniFile(dir_.Path() / "cvp.ini").WriteString("Login", "Option", EncipherText(ctx_.loginCipherKey, "No"));
    prompter_->answers = {{kResultOK, 0, false}};
    ASSERT_TRUE(DataConnect(ctx_, engines, dialogs_));
    EXPECT_EQ(Instructions(), std::vector<std::string>{"Create a new MS-SQL database?"});
    EXPECT_EQ(ctx_.DBVersion, "44.0");
    EXPECT_EQ(ctx_.SQLServerMajorVersion, 15);
    // The server-level connection has no database; CREATE comes after the check.
    const auto at = [&](const std::string& text) {
        for (std::size_t i = 0; i < engines.log.size(); ++i)
            if (engines.log[i].rfind(text, 0) == 0) return static_cast<int>(i);
        return -1;
    };
    ASSERT_GE(at("connect Driver={FreeTDS};Server=Localhost;Trusted_Connection=Yes;Encryption=request;ClientCharset=CP1252;"), 0);
    EXPECT_LT(at("exists? Corvane"), at("CREATE DATABASE [Corvane]"));
    EXPECT_LT(at("CREATE DATABASE [Corvane]"), at("connect Driver={FreeTDS};Server=Localhost;Database=Corvane;"));
    // SQL Server rejects ALTER DATABASE inside a user transaction, so the recovery model has to be
    // set before BEGIN; the tables and procedures come between BEGIN and COMMIT.
    EXPECT_LT(at("ALTER DATABASE [Corvane] SET RECOVERY FULL"), at("BEGIN"));
    EXPECT_LT(at("BEGIN"), at("CREATE TABLE attachqueue ("));
    EXPECT_LT(at("CREATE PROCEDURE sp_ImportParts "), at("COMMIT"));
    EXPECT_EQ(at("DROP"), -1);
    EXPECT_LT(at("COMMIT"), at("roles"));
    EXPECT_GE(at("insert into settings (SettingName,SettingValue) \r\nvalues ('DBVersion','44.0')"), 0);

    // A name the server has already (offline, or closed to this login) is
    // never replaced: refused with a dialog, then the parameters again.
    CreationEngines again;
    again.exists = true;
    prompter_->shown.clear();
    prompter_->answers = {{kResultOK, 0, false}, {kResultOK, 0, false}, {kResultCancel, 0, false}};
    EXPECT_FALSE(DataConnect(ctx_, again, dialogs_));
    ASSERT_GE(prompter_->shown.size(), 2u);
    EXPECT_EQ(prompter_->shown[1].instruction, "The database cannot be created");
    for (const std::string& s : again.log) EXPECT_EQ(s.find("CREATE DATABASE"), std::string::npos) << s;
    EXPECT_FALSE(dialogs_.shown.empty()) << "the parameters are asked for again";
}

// A creation that fails after CREATE DATABASE removes the catalog again
// (through a connection without it), so that the next start can offer the
// creation once more instead of finding an empty database.
TEST_F(MsSqlConnectTest, AFailedCreationDropsTheNewCatalog) {
    // Fails before the transaction, inside it and at its end. CREATE DATABASE ran outside the
    // transaction, so a rollback cannot undo it and the catalog has to be dropped in all three
    // cases.
    for (const char* failing : {"ALTER DATABASE [Corvane] SET RECOVERY", "CREATE TABLE autofilters", "COMMIT"}) {
        SCOPED_TRACE(failing);
        CreationEngines engines;
        engines.failOn = failing;
        IniFile(dir_.Path() / "cvp.ini").WriteString("Login", "Option", EncipherText(ctx_.loginCipherKey, "No"));
        prompter_->shown.clear();
        prompter_->answers = {{kResultOK, 0, false}, {kResultCancel, 0, false}, {kResultCancel, 0, false},
                              {kResultCancel, 0, false}};
        EXPECT_FALSE(DataConnect(ctx_, engines, dialogs_));
        const auto at = [&](const std::string& text) {
            for (std::size_t i = 0; i < engines.log.size(); ++i)
                if (engines.log[i].rfind(text, 0) == 0) return static_cast<int>(i);
            return -1;
        };
        const int drop = at("DROP DATABASE [Corvane]");
        ASSERT_GE(drop, 0);
        EXPECT_GT(drop, at(failing));
        // SQL Server does not drop a database that is in use, so the entry just before DROP has to
        // be a new connection whose string does not name the catalog.
        EXPECT_EQ(engines.log[static_cast<std::size_t>(drop - 1)].find("Database=Corvane"), std::string::npos)
            << engines.log[static_cast<std::size_t>(drop - 1)];
        EXPECT_EQ(engines.log[static_cast<std::size_t>(drop - 1)].rfind("connect ", 0), 0u);
        EXPECT_EQ(at("roles"), -1);
    }
}

TEST_F(MsSqlConnectTest, AnUnusableCatalogNameIsRefusedBeforeConnecting) {
    CreationEngines engines;
    // Only the catalog is changed. Its closing bracket would end the quoted name in CREATE
    // DATABASE [...] and let the rest be read as SQL.
    dialogs_.answers.push_back([](MsSqlParamFields& f) {
        f.catalog = "Corvane]; DROP DATABASE master;--";
        return true;
    });
    prompter_->answers = {{kResultOK, 0, false}, {kResultCancel, 0, false}};
    EXPECT_FALSE(DataConnect(ctx_, engines, dialogs_));
    EXPECT_EQ(Instructions().at(0), "Invalid catalog name");
    EXPECT_TRUE(engines.log.empty());
}

// The real module on the SQLite ODBC driver stands in for the server: a
// successful pass connects the seven start-up roles; PowerPurge and
// Optimize stay closed, Optimize with its connection string set.
class SqliteOdbcEngines final : public ModuleEngines {
public:
    explicit SqliteOdbcEngines(std::string cs) : cs_(std::move(cs)) {}
    ~SqliteOdbcEngines() override { FreeModule(); }
    bool MsSqlAvailable() const override { return true; }
    void OpenMsSql(const TMSSQL& p) override { ModuleEngines::OpenMsSql(Swap(p)); }
    void ConnectMsSqlRoles(const TMSSQL& p) override { ModuleEngines::ConnectMsSqlRoles(Swap(p)); }

private:
    // Works on its own copy, so the caller's parameters keep the FreeTDS string and only the base
    // class sees the SQLite one.
    TMSSQL Swap(TMSSQL p) const {
        p.ConnectionString = cs_;
        return p;
    }
    std::string cs_;
};

TEST_F(MsSqlConnectTest, SuccessConnectsTheSevenRolesAndSeedsTheVersion) {
    test::TestDatabase db(Engine::MSSQL, "mssqlconnect");
    ASSERT_TRUE(db.Ok());
    // An empty settings table is enough: without a version row, the pass has to write 44.0 itself.
    db.Open()->ExecRaw("create table settings (SettingName varchar(20) primary key, SettingValue varchar(200))");
    SqliteOdbcEngines engines(test::SqliteOdbcParams(db.File()).connectionString);
    IniFile(dir_.Path() / "cvp.ini").WriteString("Login", "Option", EncipherText(ctx_.loginCipherKey, "No"));
    ASSERT_TRUE(DataConnect(ctx_, engines, dialogs_)) << (Instructions().empty() ? "" : Instructions()[0]);
    EXPECT_EQ(ctx_.DBVersion, "44.0");
    EXPECT_EQ(ctx_.SQLServerMajorVersion, 0);  // no SERVERPROPERTY here
    ASSERT_NE(DMMSSQL, nullptr);
    for (Role r : kStartupRoles) EXPECT_TRUE(DMMSSQL->Conn(r).Connected()) << RoleName(r);
    EXPECT_FALSE(DMMSSQL->adoConnPowerPurge().Connected());
    EXPECT_FALSE(DMMSSQL->adoConnOptimize().Connected());
    EXPECT_FALSE(DMMSSQL->adoConnOptimize().Params().connectionString.empty());
    EXPECT_EQ(ActiveDataModule(), DMMSSQL.get());
    // Puts the process-wide engine choice back, so that later tests do not start with SQL Server
    // selected.
    SetDatabaseEngine(Engine::None);
}

TEST(MsSqlConnectionString, FreeTdsAttributesQuotedValues) {
    const auto login = CipherKeyFromPassphrase(kDefaultLoginPassphrase);
    const auto password = CipherKeyFromPassphrase(kDefaultPasswordPassphrase);
    TMSSQL p;
    p.Server = "db.example\\SQLEXPRESS";
    p.Catalog = "Corvane";
    p.WindowsAuthentication = false;
    p.UserID = EncipherText(login, "news;user");
    p.Password = EncipherText(password, "a}b;PWD=x");
    p.Provider = 2;  // selects nothing here
    // A value with a semicolon or brace is put in braces, and a closing brace inside it is
    // doubled: a}b;PWD=x becomes {a}}b;PWD=x}. Unquoted, its semicolon would start a second PWD
    // attribute.
    EXPECT_EQ(SetMSSQLConnectionString(p, login, password),
              "Driver={FreeTDS};Server=db.example\\SQLEXPRESS;Database=Corvane;UID={news;user};PWD={a}}b;PWD=x};"
              "Encryption=request;ClientCharset=CP1252;");
    // The server-level form leaves Database out although the catalog is set, so it can connect
    // before the catalog exists.
    EXPECT_EQ(MSSQLServerConnectionString(p, login, password),
              "Driver={FreeTDS};Server=db.example\\SQLEXPRESS;UID={news;user};PWD={a}}b;PWD=x};Encryption=request;ClientCharset=CP1252;");
    // User ID and password stay filled in; with Windows authentication the string must contain
    // neither.
    p.WindowsAuthentication = true;
    EXPECT_EQ(SetMSSQLConnectionString(p, login, password),
              "Driver={FreeTDS};Server=db.example\\SQLEXPRESS;Database=Corvane;Trusted_Connection=Yes;"
              "Encryption=request;ClientCharset=CP1252;");
}

}  // namespace
}  // namespace cvp
