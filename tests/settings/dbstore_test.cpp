// The settings load and writes through the real store on both engines: a
// fresh SQLite database made by the schema code, and a fresh MariaDB catalog
// with the table as the schema description declares it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/text/Cipher.h"
#include "schema/MySqlSchemaCompare.h"
#include "schema/Schema108.h"
#include "settings/CipherKeys.h"
#include "settings/DbSettingsStore.h"
#include "settings/SettingsLoader.h"
#include "support/TestDatabase.h"

using namespace cvp;
using cvp::test::MySqlCreate;
using cvp::test::TestDatabase;

namespace {

// Runs the settings load and the single-row writes through DbSettingsStore, each test once per
// engine. SetUp builds the database, stores the version row and only then installs triggers that
// log later changes to the table. Tests load or write through the store, then look at the result
// with Row, Dump and LogCount, which query the table directly and so do not depend on the code
// under test. The whole table is also compared with golden files in the folder named here.
std::filesystem::path DataDir() { return std::filesystem::path(CVP_TEST_SOURCE_DIR) / "data"; }

class DbSettings : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        db_ = std::make_unique<TestDatabase>(GetParam(), "settings");
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // with a null conn_ or store_.
        ASSERT_TRUE(db_->Ok());
        conn_ = db_->Open();
        // Engine::ADS selects the SQLite branch throughout this fixture. That branch creates the
        // whole schema, while the other creates the settings table alone.
        const bool sqlite = GetParam() == Engine::ADS;
        if (sqlite) {
            for (const auto& sql : SqliteCreateSchema()) conn_->ExecRaw(sql);
        } else {
            conn_->ExecRaw(MySqlCreate(*FindSchemaTable("settings")));
        }
        // A new database holds its version row before the first start.
        conn_->ExecRaw("insert into settings (SettingName, SettingValue) values ('DBVersion', '108.0')");

        // Every later insert, update and delete of a row is logged in order.
        if (sqlite) {
            conn_->ExecRaw("create table settings_log (Seq integer primary key autoincrement, Verb text, SettingName text)");
            for (const char* verb : {"insert", "update", "delete"}) {
                // A delete trigger can see only the old row and an insert trigger only the new
                // one, so the prefix depends on the verb.
                const std::string row = std::string(verb) == "delete" ? "old" : "new";
                conn_->ExecRaw(std::string("create trigger settings_log_") + verb + " after " + verb +
                               " on settings begin insert into settings_log (Verb, SettingName) values ('" + verb +
                               "', " + row + ".SettingName); end");
            }
        } else {
            conn_->ExecRaw("create table settings_log (Seq int not null auto_increment primary key, Verb varchar(10), "
                           "SettingName varchar(20)) ENGINE=InnoDB");
            for (const char* verb : {"insert", "update", "delete"}) {
                const std::string row = std::string(verb) == "delete" ? "old" : "new";
                // MariaDB requires "for each row" and takes a single statement as the trigger
                // body, where SQLite wants it between begin and end.
                conn_->ExecRaw(std::string("create trigger settings_log_") + verb + " after " + verb +
                               " on settings for each row insert into settings_log (Verb, SettingName) values ('" +
                               verb + "', " + row + ".SettingName)");
            }
        }
        store_ = std::make_unique<DbSettingsStore>(*conn_);
    }

    SettingsLoadResult Load() {
        LoadOptions options;
        options.Secrets = SettingsSecretCipher();
        // The lines pile up in errors_ over all loads of a test, so a check that it is empty
        // covers the earlier loads as well.
        options.ReportError = [this](const std::string& line) { errors_.push_back(line); };
        return LoadSettings(*store_, options);
    }

    // One line per row in the order the rows were inserted: the name, a tab,
    // the value in double quotes or NULL.
    std::string Dump() {
        // The position of a row is its first logged insert, so a row deleted and inserted again
        // keeps its old place. A row without a log entry gets a NULL Seq, which both engines sort
        // first in ascending order. NULL is printed without quotes to keep it apart from an empty
        // value, printed as "".
        Query q(*conn_);
        q.SQL.Add("select s.SettingName, s.SettingValue, (select min(l.Seq) from settings_log l");
        q.SQL.Add("  where l.SettingName = s.SettingName and l.Verb = 'insert') as Seq");
        q.SQL.Add("from settings s order by Seq, s.SettingName");
        std::string out;
        for (q.Open(); !q.Eof(); q.Next()) {
            out += q.Fields(0).AsString() + "\t";
            out += q.Fields(1).IsNull() ? std::string("NULL") : "\"" + q.Fields(1).AsString() + "\"";
            out += "\n";
        }
        return out;
    }

    // The columns of the table as the engine reports them.
    std::string Shape() {
        Query q(*conn_);
        if (GetParam() == Engine::ADS) {
            // The column name notnull is quoted because SQLite also has it as a keyword. Both
            // queries give the third column as 1 or 0, so the loop below serves both engines.
            q.SQL.Add("select name, type, \"notnull\" from pragma_table_info('settings') order by cid");
        } else {
            q.SQL.Add("select COLUMN_NAME, COLUMN_TYPE, case IS_NULLABLE when 'NO' then 1 else 0 end");
            q.SQL.Add("from information_schema.COLUMNS where TABLE_SCHEMA = :Catalog and TABLE_NAME = 'settings'");
            q.SQL.Add("order by ORDINAL_POSITION");
            // information_schema covers every database on the server. Without the catalog a
            // settings table of another database would add its columns to the list.
            q.ParamByName("Catalog").SetString(db_->Catalog());
        }
        // The text ends in ":" only until the first column is added. That column therefore follows
        // a blank and the later ones ", ", giving "# SQLite: a T, b T" for two columns a and b of
        // type T.
        std::string out = std::string("# ") + (GetParam() == Engine::ADS ? "SQLite" : "MariaDB") + ":";
        for (q.Open(); !q.Eof(); q.Next())
            out += std::string(out.back() == ':' ? " " : ", ") + q.Fields(0).AsString() + " " + q.Fields(1).AsString() +
                   (q.Fields(2).AsInteger() ? " NOT NULL" : "");
        return out + "\n";
    }

    std::int64_t LogCount() {
        Query q(*conn_);
        q.SQL.Add("select count(*) from settings_log");
        q.Open();
        return q.Fields(0).AsInteger();
    }

    // Returns a marker for the two cases that have no text: "<missing>" when there is no such row,
    // "<NULL>" when the row is there without a value.
    std::string Row(std::string_view name) {
        Query q(*conn_);
        q.SQL.Add("select SettingValue from settings where SettingName = :N");
        q.ParamByName("N").SetString(name);
        q.Open();
        if (q.Eof()) return "<missing>";
        return q.Fields(0).IsNull() ? "<NULL>" : q.Fields(0).AsString();
    }

    // Destruction runs in reverse order: the store goes before the connection it was built on, and
    // the connection before the database that opened it.
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<Connection> conn_;
    std::unique_ptr<DbSettingsStore> store_;
    std::vector<std::string> errors_;
};

TEST_P(DbSettings, FirstLoadCreatesTheSpecifiedRowsAndASecondLoadChangesNothing) {
    // The version row is already in the table, yet this load must report a first run, so that row
    // alone does not count as earlier settings.
    const SettingsLoadResult first = Load();
    EXPECT_TRUE(first.FirstRun);
    EXPECT_FALSE(first.StoreFailed);
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // vector.
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    EXPECT_EQ(first.Inserted.size(), SettingsCatalogue().size());

    const std::string dump = Dump();
    // The column types differ between the engines, so each has a golden file of its own.
    // EngineName takes a test parameter record; the index 0 only completes it.
    const auto golden = DataDir() / (std::string("first_load.") + test::EngineName({GetParam(), 0}) + ".golden");
    const std::string actual = Shape() + dump;
    // With this variable set, the engine's file is rewritten just before it is read, so the next
    // comparison passes by itself. The shared first_load.golden is not rewritten and still checks
    // the rows.
    if (std::getenv("CVP_UPDATE_GOLDEN")) test::WriteFile(golden, actual);
    EXPECT_EQ(actual, test::ReadFile(golden));
    // Both engines hold exactly the rows of the catalogue's first load.
    EXPECT_EQ(dump, "DBVersion\t\"108.0\"\n" + test::ReadFile(DataDir() / "first_load.golden"));

    const std::int64_t changes = LogCount();
    // One logged change per catalogue entry: each row is inserted once, with no update or delete
    // following it.
    EXPECT_EQ(changes, static_cast<std::int64_t>(SettingsCatalogue().size()));
    const SettingsLoadResult second = Load();
    EXPECT_EQ(LogCount(), changes);
    EXPECT_EQ(Dump(), dump);
    EXPECT_TRUE(second.Inserted.empty());
    EXPECT_FALSE(second.FirstRun);
    EXPECT_FALSE(second.StoreFailed);
    for (const auto& def : SettingsCatalogue())
        EXPECT_EQ(ValueText(def, *second.Values), ValueText(def, *first.Values)) << def.Name;
}

TEST_P(DbSettings, WritesUpdateOnlyAndCountAnUnchangedValueAsWritten) {
    Load();
    Settings s = DefaultSettings();
    // The value already stored: MariaDB reports no changed row, yet the row is there.
    EXPECT_EQ(WriteSetting(*store_, s, "LowDisk"), WriteOutcome::Written);
    s.LowDisk = 750;
    EXPECT_EQ(WriteSetting(*store_, s, "LowDisk"), WriteOutcome::Written);
    EXPECT_EQ(Row("LowDisk"), "750");
    // True means that the row was found, not that its value changed; "750" is already stored.
    EXPECT_TRUE(store_->UpdateRow("LowDisk", std::string("750")));

    // A missing row stays missing, except for the rows that insert on write.
    conn_->ExecRaw("delete from settings where SettingName in ('SortPrompt', 'PPOptimize')");
    EXPECT_EQ(WriteSetting(*store_, s, "SortPrompt"), WriteOutcome::NoRow);
    EXPECT_EQ(Row("SortPrompt"), "<missing>");
    EXPECT_FALSE(store_->UpdateRow("NoSuchRow", std::nullopt));
    s.PPOptimize = false;
    EXPECT_EQ(WriteSetting(*store_, s, "PPOptimize"), WriteOutcome::Written);
    EXPECT_EQ(Row("PPOptimize"), "No");

    // NULL, blanks and every byte pass unchanged.
    EXPECT_TRUE(store_->UpdateRow("Attribution", std::nullopt));
    EXPECT_EQ(Row("Attribution"), "<NULL>");
    // The blanks at both ends would show trimming, and the quotes and backslash a value spliced
    // into the SQL unescaped. The lone \xE9 bytes are not valid UTF-8 but \xC3\xA9 is, so a
    // conversion between character sets would alter the text.
    const std::string bytes = " On <Date>, \xE9t\xE9 \xC3\xA9 'q' \"d\" \\ ";
    EXPECT_TRUE(store_->UpdateRow("Attribution", bytes));
    EXPECT_EQ(Row("Attribution"), bytes);
    EXPECT_EQ(Load().Values->Attribution, bytes);

    // The column's 200 characters: 200 fit, 201 are refused whole.
    s.IonFormat = std::string(200, 'x');
    EXPECT_EQ(WriteSetting(*store_, s, "IonFormat"), WriteOutcome::Written);
    EXPECT_EQ(Row("IonFormat"), s.IonFormat);
    s.IonFormat += "y";
    EXPECT_EQ(WriteSetting(*store_, s, "IonFormat"), WriteOutcome::TooLong);
    EXPECT_EQ(Row("IonFormat"), std::string(200, 'x'));
}

TEST_P(DbSettings, SecretsAreEncipheredWithTheirKeysAndTheLongestOneFits) {
    Load();
    const SecretCipher cipher = SettingsSecretCipher();
    Settings s = DefaultSettings();
    s.ProxyLogin = "newsuser";
    s.ProxyPassword = "hunter2";
    // The longest secret allowed: enciphered and with its mark in front, it must still fit into
    // kMaxSettingValueLength.
    s.TrayPassword = std::string(kMaxSecretLength, 'p');
    for (const char* name : {"ProxyLogin", "ProxyPassword", "TrayPassword"})
        ASSERT_EQ(WriteSetting(*store_, s, name, cipher), WriteOutcome::Written) << name;

    const std::string login = Row("ProxyLogin"), password = Row("ProxyPassword"), tray = Row("TrayPassword");
    // The checks below cut off exactly five characters, the length of "{enc}". Searching backwards
    // from position 0 matches only at the very start of the text.
    ASSERT_EQ(login.rfind("{enc}", 0), 0u) << login;
    EXPECT_EQ(DecipherText(LoginCipherKey(), login.substr(5)), "newsuser");
    EXPECT_EQ(DecipherText(PasswordCipherKey(), password.substr(5)), "hunter2");
    // The wrong key must not give the plain text, which shows that the login was not enciphered
    // with the password key.
    EXPECT_NE(DecipherText(PasswordCipherKey(), login.substr(5)), "newsuser");
    EXPECT_LE(tray.size(), kMaxSettingValueLength);
    EXPECT_EQ(DecipherText(PasswordCipherKey(), tray.substr(5)), s.TrayPassword);

    const SettingsLoadResult result = Load();
    EXPECT_EQ(result.Values->ProxyLogin, "newsuser");
    EXPECT_EQ(result.Values->ProxyPassword, "hunter2");
    EXPECT_EQ(result.Values->TrayPassword, s.TrayPassword);
    EXPECT_TRUE(errors_.empty()) << errors_.front();

    // One byte more no longer fits enciphered.
    s.TrayPassword += 'p';
    EXPECT_EQ(WriteSetting(*store_, s, "TrayPassword", cipher), WriteOutcome::TooLong);
    // The row must hold the very same cipher text as before, so a refused write leaves the earlier
    // secret usable.
    EXPECT_EQ(Row("TrayPassword"), tray);
}

TEST_P(DbSettings, TheInsertOfTheMissingRowsIsAllOrNothing) {
    // A row that fails in the middle of the batch (a duplicate of the
    // version row) takes the rows before it back with it.
    std::vector<SettingRow> rows = {{"NGAbbreviations", "No"}, {"DBVersion", "1.0"}, {"ShowKept", "No"}};
    try {
        store_->InsertMissing(rows);
        ADD_FAILURE() << "the duplicate was stored";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.IsDuplicate()) << e.what();
    }
    EXPECT_EQ(Row("NGAbbreviations"), "<missing>");
    EXPECT_EQ(Row("DBVersion"), "108.0");
    // The rollback has to be finished by the time the exception reaches the caller. A transaction
    // left open would take in the statements that follow.
    EXPECT_FALSE(conn_->InTransaction());

    // The store goes on working after the failure.
    rows.erase(rows.begin() + 1);
    store_->InsertMissing(rows);
    EXPECT_EQ(Row("ShowKept"), "No");
    EXPECT_EQ(store_->ReadAllRows().size(), 3u);
}

TEST_P(DbSettings, TheStoreWorksOnTheGuiConnectionOfTheDataModule) {
    Load();
    const std::unique_ptr<DataModule> module = db_->Module();
    DbSettingsStore store(*module);
    EXPECT_EQ(&store.Conn(), &module->Conn(Role::GUI));
    // The rows were created over conn_ by Load(), so this store has to find them all and insert
    // nothing.
    const SettingsLoadResult result = LoadSettings(store);
    EXPECT_TRUE(result.Inserted.empty());
    EXPECT_FALSE(result.StoreFailed);
    Settings s = *result.Values;
    s.QDLOrder = 3;
    EXPECT_EQ(WriteSetting(store, s, "QDLOrder"), WriteOutcome::Written);
    // Row() reads over the fixture's own conn_, so the new value has to be visible outside the
    // module that wrote it.
    EXPECT_EQ(Row("QDLOrder"), "3");
    module->DisconnectAll();
}

// EngineName supplies the suffix of the test names and also part of the golden file names, so a
// changed engine name needs its golden file renamed.
INSTANTIATE_TEST_SUITE_P(Engines, DbSettings, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
