// The start-up connection, headless: dialogs answered from a script, a real
// MariaDB server and real SQLite files.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/text/Cipher.h"
#include "core/base/IniFile.h"
#include "core/base/Prompter.h"
#include "schema/DBVersion.h"
#include "schema/DataConnect.h"
#include "schema/ModuleEngines.h"
#include "schema/Schema108.h"
#include "schema/TestCatalog.h"
#include "schema/UpgradeDriver.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

// The program's engines, recording what they open; the memory advice can
// be provoked with a small key buffer.
class TestEngines final : public ModuleEngines {
public:
    // Recorded before the real call, so an open that throws counts too; the tests compare the
    // number of attempts.
    void OpenAds(const std::filesystem::path& dataFolder) override {
        opened.push_back("ADS");
        ModuleEngines::OpenAds(dataFolder);
    }
    void OpenMySql(const MySqlConnectParams& p) override {
        opened.push_back("MySQL " + p.user + "@" + p.catalog);
        ModuleEngines::OpenMySql(p);
    }
    // The small value goes behind the server's own list. The test expects 1000 in the advice, so a
    // later entry has to prevail over an earlier one of the same name.
    std::vector<std::pair<std::string, std::string>> MySqlVariables() override {
        auto out = ModuleEngines::MySqlVariables();
        if (smallKeyBuffer) out.emplace_back("key_buffer_size", "1000");
        return out;
    }
    ~TestEngines() override { FreeModule(); }
    // As on a machine without the SQL Server driver.
    bool MsSqlAvailable() const override { return false; }

    std::vector<std::string> opened;
    bool smallKeyBuffer = false;
};

// Parameter dialogs answered by functions, in order; Cancel when none is left.
class ScriptedDialogs final : public ParamDialogs {
public:
    std::deque<std::function<bool(MySqlParamFields&)>> mysql;
    std::vector<MySqlParamFields> mysqlShown;
    // Empty until MySQLHelp is called, then holds key, sort and packet. A later call replaces
    // them, so the size shows that the advice came, not how often.
    std::vector<std::int64_t> help;
    bool GetMySQLParam(MySqlParamFields& f) override {
        mysqlShown.push_back(f);
        if (mysql.empty()) return false;
        auto answer = std::move(mysql.front());
        mysql.pop_front();
        return answer(f);
    }
    bool GetMSSQLParameters(MsSqlParamFields&) override { return false; }
    void MySQLHelp(std::int64_t key, std::int64_t sort, std::int64_t packet) override {
        help = {key, sort, packet};
    }
};

class DataConnectTest : public ::testing::Test {
protected:
    // No Database.ini is written here, so a test begins as a first start unless it calls UseMySql
    // or stores an engine itself.
    void SetUp() override {
        prompter_ = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter_);
        ctx_.dataFolder = dir_.Path();
        ctx_.loginCipherKey = CipherKeyFromPassphrase(kDefaultLoginPassphrase);
        ctx_.passwordCipherKey = CipherKeyFromPassphrase(kDefaultPasswordPassphrase);
    }
    void TearDown() override { SetPrompter(nullptr); }

    // Makes a new object on each call, so a check after DataConnect does not read through one made
    // before it.
    IniFile DatabaseIni() { return IniFile(dir_.Path() / "Database.ini"); }
    // Database.ini for the test server; cvp.ini with the login dialog off.
    void UseMySql(const test::MariaDbServer& s, const std::string& catalog, const std::string& password) {
        IniFile ini = DatabaseIni();
        ini.WriteString("Connect", "Engine", "MySQL");
        ini.WriteString("Connect", "Host", s.host);
        ini.WriteString("Connect", "Port", std::to_string(s.port));
        // Login and password are stored enciphered, each under its own key, and the keys must be
        // those in ctx_; host, port and catalog are plain text.
        ini.WriteString("Connect", "Login", EncipherText(ctx_.loginCipherKey, s.user));
        ini.WriteString("Connect", "Password", EncipherText(ctx_.passwordCipherKey, password));
        ini.WriteString("Connect", "Catalog", catalog);
        IniFile(dir_.Path() / "cvp.ini").WriteString("Login", "Option", EncipherText(ctx_.loginCipherKey, "No"));
    }
    std::vector<std::string> Instructions() const {
        std::vector<std::string> out;
        for (const auto& d : prompter_->shown) out.push_back(d.instruction);
        return out;
    }

    test::TempDir dir_;
    std::shared_ptr<ScriptedPrompter> prompter_;
    DataConnectContext ctx_;
    // Destroyed after TearDown but before dir_, which is declared earlier, so the module is
    // released while the data folder still exists.
    TestEngines engines_;
    ScriptedDialogs dialogs_;
};

TEST_F(DataConnectTest, FirstStartAsksForTheEngineAndCancelEnds) {
    prompter_->answers = {{kResultCancel, 0, false}};
    EXPECT_FALSE(DataConnect(ctx_, engines_, dialogs_));
    ASSERT_EQ(prompter_->shown.size(), 1u);
    // Refers into the shown list, so it must not be used once that list is cleared below.
    const TaskDialog& d = prompter_->shown[0];
    EXPECT_EQ(d.instruction, "Select a database engine");
    ASSERT_EQ(d.radios.size(), 3u);
    EXPECT_EQ(d.radios[0].caption, "Embedded database (included)");
    // Radio 200 is the embedded database and 201 is MySQL, as the answers in this test and the
    // next one pick them.
    EXPECT_EQ(d.defaultRadio, 200);
    EXPECT_TRUE(engines_.opened.empty());

    // MySQL with the login dialog: the defaults, an empty password; Cancel
    // there asks for the engine again.
    prompter_->shown.clear();
    // OK with radio 201 picks MySQL. No parameter answer is queued, so that dialog is cancelled
    // and the engine question comes a second time.
    prompter_->answers = {{kResultOK, 201, false}, {kResultCancel, 0, false}};
    EXPECT_FALSE(DataConnect(ctx_, engines_, dialogs_));
    ASSERT_EQ(dialogs_.mysqlShown.size(), 1u);
    const MySqlParamFields& f = dialogs_.mysqlShown[0];
    EXPECT_EQ(f.host + "|" + f.port + "|" + f.login + "|" + f.password + "|" + f.catalog,
              "Localhost|3306|root||corvane");
    EXPECT_TRUE(f.focusPassword);
    EXPECT_EQ(Instructions(), (std::vector<std::string>{"Select a database engine", "Select a database engine"}));
    // The default "?" tells a missing entry from an empty one: the entry has to exist and be
    // blank, so that the next start asks again.
    EXPECT_EQ(DatabaseIni().ReadString("Connect", "Engine", "?"), "");
}

TEST_F(DataConnectTest, TheEmbeddedDatabaseIsCreatedAtTheCurrentVersionAndRefusesASecondInstance) {
    prompter_->answers = {{kResultOK, 200, false}};
    ASSERT_TRUE(DataConnect(ctx_, engines_, dialogs_));
    EXPECT_EQ(ctx_.engine, Engine::ADS);
    EXPECT_EQ(ctx_.DBVersion, kCurrentDBVersion);
    // The choice is stored, which is why the second DataConnect below needs no answer.
    EXPECT_EQ(DatabaseIni().ReadString("Connect", "Engine", ""), "ADS");
    EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "Data" / "Corvane.add"));

    DataConnectContext again = ctx_;
    // Cleared so that a version found afterwards must come from the database and not from the
    // copied context.
    again.DBVersion.clear();
    ASSERT_TRUE(DataConnect(again, engines_, dialogs_));
    EXPECT_EQ(again.DBVersion, kCurrentDBVersion);

    // A database whose version row is gone but which holds settings is damaged.
    ASSERT_TRUE(engines_.GuiDb().Exec("delete from settings where SettingName='DBVersion'").ok);
    ASSERT_TRUE(engines_.GuiDb().Exec("insert into settings (SettingName,SettingValue) values ('X','1')").ok);
    prompter_->shown.clear();
    EXPECT_FALSE(DataConnect(again, engines_, dialogs_));
    EXPECT_EQ(Instructions(), std::vector<std::string>{"Possible database corruption detected"});
    // The embedded database's advice names no server and no server tools.
    EXPECT_EQ(prompter_->shown[0].content.find("MySQL"), std::string::npos) << prompter_->shown[0].content;
    EXPECT_FALSE(prompter_->shown[0].hyperlinks);

    prompter_->shown.clear();
    engines_.opened.clear();
    again.secondInstance = true;
    again.noMutexWarning = true;  // does not apply to the embedded database
    EXPECT_FALSE(DataConnect(again, engines_, dialogs_));
    EXPECT_EQ(Instructions(), std::vector<std::string>{"Corvane Pro is already running on this system"});
    // The refusal has to come before an engine is opened, not after a failed attempt.
    EXPECT_TRUE(engines_.opened.empty());
}

TEST_F(DataConnectTest, AnUnknownEngineTextWarnsOnceAndAsksForTheEngine) {
    DatabaseIni().WriteString("Connect", "Engine", "Oracle");
    prompter_->answers = {{kResultOK, 0, false}, {kResultCancel, 0, false}};
    EXPECT_FALSE(DataConnect(ctx_, engines_, dialogs_));
    EXPECT_EQ(Instructions(), (std::vector<std::string>{"Unsupported database engine...", "Select a database engine"}));
    // The unknown text is replaced by a blank, so the warning is not repeated at the next start.
    EXPECT_EQ(DatabaseIni().ReadString("Connect", "Engine", "?"), "");

    // No SQL Server driver: said once, then the engine dialog.
    DatabaseIni().WriteString("Connect", "Engine", "MSSQL");
    IniFile(dir_.Path() / "cvp.ini").WriteString("Login", "Option", EncipherText(ctx_.loginCipherKey, "No"));
    prompter_->shown.clear();
    prompter_->answers = {{kResultOK, 0, false}, {kResultCancel, 0, false}};
    EXPECT_FALSE(DataConnect(ctx_, engines_, dialogs_));
    EXPECT_EQ(Instructions(),
              (std::vector<std::string>{"Microsoft SQL Server is not available", "Select a database engine"}));
}

TEST_F(DataConnectTest, AnUnknownCatalogIsCreatedAtOneWhenTheUserAgrees) {
    TestCatalog catalog;
    // Reserve gives a name whose catalog does not exist yet, so the server reports it as unknown;
    // the password test uses Open instead and fills the catalog itself.
    ASSERT_TRUE(catalog.Reserve("dc_new"));
    UseMySql(catalog.server, catalog.Name(), catalog.server.password);
    prompter_->answers = {{kResultOK, 0, false}};
    ASSERT_TRUE(DataConnect(ctx_, engines_, dialogs_));
    EXPECT_EQ(Instructions(), std::vector<std::string>{"Create new MySQL database?"});
    EXPECT_NE(prompter_->shown[0].content.find("\"" + catalog.Name() + "\" database does not exist"), std::string::npos);
    EXPECT_FALSE(prompter_->shown[0].expandedText.empty());
    EXPECT_FALSE(ctx_.LoginPrompt);
    // A new MySQL catalog starts at 1.0, not at the current version as the embedded database does;
    // UpdDatabase raises it in a separate step.
    EXPECT_EQ(ctx_.DBVersion, "1.0");
    EXPECT_FALSE(ctx_.DatabaseDataFolder.empty());
    EXPECT_EQ(catalog.Rows("select count(*) from information_schema.TABLES where TABLE_SCHEMA='" + catalog.Name() + "'"),
              std::vector<std::string>{"20"});
    EXPECT_EQ(catalog.Rows("select DEFAULT_CHARACTER_SET_NAME from information_schema.SCHEMATA where SCHEMA_NAME='" +
                           catalog.Name() + "'"),
              std::vector<std::string>{"latin1"});
    // The catalog holds no row but the version.
    EXPECT_EQ(catalog.Rows("select SettingName, SettingValue from `" + catalog.Name() + "`.settings"),
              std::vector<std::string>{"DBVersion|1.0"});
}

TEST_F(DataConnectTest, AWrongPasswordShowsTheParameterDialogAgain) {
    TestCatalog catalog;
    ASSERT_TRUE(catalog.Open("dc_pw"));
    for (const auto& sql : MySqlCreateStatements(false)) ASSERT_TRUE(catalog.Must(sql));
    // The login dialog is off, so the first attempt uses this stored password and the parameter
    // dialog appears only because the server refused it.
    UseMySql(catalog.server, catalog.Name(), "not the password");
    const std::string right = catalog.server.password;
    dialogs_.mysql.push_back([right](MySqlParamFields& f) {
        f.password = right;
        return true;
    });
    engines_.smallKeyBuffer = true;
    ASSERT_TRUE(DataConnect(ctx_, engines_, dialogs_));
    EXPECT_EQ(Instructions(), std::vector<std::string>{"Unable to connect to MySQL Server"});
    ASSERT_EQ(dialogs_.mysqlShown.size(), 1u);
    EXPECT_EQ(dialogs_.mysqlShown[0].password, "not the password");  // shown deciphered
    // The corrected password has to be written back enciphered, or the next start would fail in
    // the same way.
    EXPECT_EQ(DecipherText(ctx_.passwordCipherKey, DatabaseIni().ReadString("Connect", "Password", "")), right);
    EXPECT_EQ(ctx_.DBVersion, "1.0");
    // One refused attempt and one that succeeded.
    EXPECT_EQ(engines_.opened.size(), 2u);
    ASSERT_EQ(dialogs_.help.size(), 3u);  // the memory advice for the small key buffer
    EXPECT_EQ(dialogs_.help[0], 1000);

    // The seeded catalog then upgrades in the same start.
    UpgradeOptions options;
    // UpdDatabase changes its version argument; the copy keeps ctx_.DBVersion at what the start-up
    // found.
    std::string version = ctx_.DBVersion;
    ASSERT_TRUE(UpdDatabase(engines_.GuiDb(), version, options));
    EXPECT_EQ(version, kCurrentDBVersion);
}

// A session that ends while the start-up opens it (the server's own
// statement for a new session ends it once, as a KILL CONNECTION does in
// the middle of a login) is no wrong setting: the connection is opened
// again, nothing asked.
TEST_F(DataConnectTest, ASessionLostWhileOpeningIsOpenedAgain) {
    TestCatalog catalog;
    ASSERT_TRUE(catalog.Open("dc_lost"));
    for (const auto& sql : MySqlCreateStatements(false))
        ASSERT_TRUE(catalog.Must(sql));
    const std::string c = "`" + catalog.Name() + "`";
    // MyISAM has no transactions, so the delete stands although the session that ran it is killed
    // right afterwards.
    ASSERT_TRUE(catalog.Must("create table cutonce (n int) engine=MyISAM"));
    ASSERT_TRUE(catalog.Must("insert into cutonce values (1)"));
    // The row is a one-time switch: the first session finds it, deletes it and kills itself, the
    // second finds none and passes. The delete has to come before the kill, or the reopened
    // session would be cut as well.
    ASSERT_TRUE(catalog.Must("create procedure cut() begin if exists (select 1 from " + c +
                             ".cutonce) then delete from " + c + ".cutonce; kill connection_id(); end if; end"));
    // The server runs its statement for new sessions of users without the
    // administrator's rights only: a user of the catalog alone.
    test::MariaDbServer user = catalog.server;
    user.user = catalog.Name();
    user.password = "lost-session";
    // An account is a user name plus a host, and the server may see a local client under either
    // name, so both are created.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        ASSERT_TRUE(
            catalog.Must("create user '" + user.user + "'@'" + host + "' identified by '" + user.password + "'"));
        ASSERT_TRUE(catalog.Must("grant all privileges on " + c + ".* to '" + user.user + "'@'" + host + "'"));
    }
    // This setting is server-wide: until it is reset, it also applies to other new sessions
    // without administrator rights.
    ASSERT_TRUE(catalog.Must("set global init_connect='call " + c + ".cut()'"));
    UseMySql(user, catalog.Name(), user.password);
    // The result is only stored here; an ASSERT would leave the test before the setting is reset
    // and the accounts are dropped.
    const bool connected = DataConnect(ctx_, engines_, dialogs_);
    catalog.Must("set global init_connect=''");
    for (const char* host : {"127.0.0.1", "localhost"})
        catalog.Must("drop user '" + user.user + "'@'" + host + "'");
    // The local catalog is destroyed before the fixture's engines_, so the connections are
    // released here instead of being left to the destructor.
    engines_.FreeModule();
    EXPECT_TRUE(connected);
    // The row is gone, so a session really was cut; without this check, a start that was never
    // interrupted would look much the same.
    EXPECT_EQ(catalog.Rows("select count(*) from cutonce"), std::vector<std::string>{"0"});  // it was cut
    EXPECT_EQ(Instructions(), std::vector<std::string>{})
        << (prompter_->shown.empty() ? std::string() : prompter_->shown[0].content);
    EXPECT_TRUE(dialogs_.mysqlShown.empty());
    EXPECT_EQ(engines_.opened.size(), 2u);
    EXPECT_EQ(ctx_.DBVersion, "1.0");
    EXPECT_EQ(DatabaseIni().ReadString("Connect", "Engine", ""), "MySQL");
}

TEST_F(DataConnectTest, NoServerAtTheAddressAndCancelAsksForTheEngineAgain) {
    test::MariaDbServer server;
    // Fills in the real server's address and account, so that the changed port is the only wrong
    // setting.
    ASSERT_TRUE(test::TestMariaDb(server));
    server.port = 1;  // nothing listens there
    UseMySql(server, "corvane", server.password);
    // OK closes the error. The parameter dialog then finds no queued answer and counts as
    // cancelled, which leads to the engine question.
    prompter_->answers = {{kResultOK, 0, false}, {kResultCancel, 0, false}};
    EXPECT_FALSE(DataConnect(ctx_, engines_, dialogs_));
    EXPECT_EQ(Instructions(),
              (std::vector<std::string>{"Unable to connect to MySQL Server", "Select a database engine"}));
    EXPECT_TRUE(ctx_.LoginPrompt);  // the refused connection brings the dialog back next time
    ASSERT_EQ(dialogs_.mysqlShown.size(), 1u);
    EXPECT_EQ(dialogs_.mysqlShown[0].password, server.password);
}

TEST_F(DataConnectTest, CatalogNamesThatAreNotPlainNamesAreRefused) {
    test::MariaDbServer server;
    ASSERT_TRUE(test::TestMariaDb(server));
    // The backtick would end a quoted name in MySQL and let the rest be read as SQL, so the name
    // has to be refused before it reaches a statement.
    UseMySql(server, "x`; drop database mysql; --", server.password);
    prompter_->answers = {{kResultOK, 0, false}, {kResultCancel, 0, false}};
    EXPECT_FALSE(DataConnect(ctx_, engines_, dialogs_));  // the parameter dialog is cancelled
    EXPECT_EQ(Instructions(), (std::vector<std::string>{"Invalid catalog name", "Select a database engine"}));
    // No open was recorded: the name is checked before a connection is tried.
    EXPECT_TRUE(engines_.opened.empty());
}

}  // namespace
}  // namespace cvp

namespace cvp {
namespace {

TEST(SetMSSQLConnectionString, ProviderAuthenticationAndQuotedValues) {
    const auto login = CipherKeyFromPassphrase(kDefaultLoginPassphrase);
    const auto password = CipherKeyFromPassphrase(kDefaultPasswordPassphrase);
    TMSSQL p;
    p.Server = "db\\SQLEXPRESS";
    p.Catalog = "Corvane";
    // The FreeTDS ODBC form; the provider choice selects nothing.
    EXPECT_EQ(SetMSSQLConnectionString(p, login, password),
              "Driver={FreeTDS};Server=db\\SQLEXPRESS;Database=Corvane;Trusted_Connection=Yes;Encryption=request;ClientCharset=CP1252;");
    p.Provider = 2;
    p.WindowsAuthentication = false;
    p.UserID = EncipherText(login, "sa");
    p.Password = EncipherText(password, "pw;Provider=evil}");
    // The password's closing brace is doubled and the value enclosed, which gives three braces at
    // the end: pw;Provider=evil} becomes {pw;Provider=evil}}}. Provider=evil thus stays part of
    // PWD, while sa has nothing to quote and stays bare.
    EXPECT_EQ(SetMSSQLConnectionString(p, login, password),
              "Driver={FreeTDS};Server=db\\SQLEXPRESS;Database=Corvane;UID=sa;PWD={pw;Provider=evil}}};"
              "Encryption=request;ClientCharset=CP1252;");
}

}  // namespace
}  // namespace cvp
