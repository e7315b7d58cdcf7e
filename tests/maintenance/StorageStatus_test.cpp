// The Storage window's text and its engine choice for the next start.
#include <sys/stat.h>

#include <fstream>

#include "StorageDb.h"
#include "core/text/Cipher.h"
#include "maintenance/EngineChoice.h"
#include "maintenance/StorageStatus.h"
#include "settings/CipherKeys.h"

namespace cvp::test {
namespace {

using StorageStatusTest = StorageDbTest;

// Cuts each line at its first " (", so "WGHeaders (7 records)" becomes "WGHeaders". A line without
// one is kept whole: find then gives npos, and substr up to npos runs to the end.
std::vector<std::string> Labels(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out.push_back(lines[i].substr(0, lines[i].find(" (")));
    return out;
}

// Sets up three workgroups and then reads the status text once for each Database.ini. The
// workgroup added with true still counts as a record of Workgroups, but no parts table line is
// expected for it.
TEST_P(StorageStatusTest, EachDatabaseIniCaseGivesItsLines) {
    TempDir dir("storage");
    const std::string running = EngineText(GetParam().engine);
    AddWorkgroup(2);
    AddWorkgroup(5, true);
    AddWorkgroup(9);
    // The seven headers of workgroup 2 are counted twice in the text: in WGHeaders and in that
    // workgroup's own parts table.
    AddHeaders(2, 7);
    Exec("drop table " + PartsTableName(9));  // a missing parts table
    struct Case {
        std::string file;           // Database.ini's text
        std::vector<std::string> head;
        // True when table lines must follow the head. That needs the Engine text of the file to be
        // exactly the running engine's, because counts can only come from the connection that is
        // open.
        bool counts;
    };
    const std::string rule = kStorageRule;
    // The heads also fix the defaults. A MySQL file without a Port shows 3306, and for SQL Server
    // a missing Server or Catalog leaves its label with nothing after it, trailing space included.
    const std::vector<Case> cases = {
        // No Engine key: the embedded database's lines.
        {"[Connect]\nHost=x\n", {"Engine: ADS", rule, "Host: (Local)", "Port: (n/a)", rule}, running == "ADS"},
        {"[Connect]\nEngine=MySQL\nHost=db.example\nCatalog=news\n",
         {"Engine: MySQL", rule, "Host: db.example", "Port: 3306", "Catalog: news", rule},
         running == "MySQL"},
        // Another letter case is another engine: the SQL Server lines, no counts.
        {"[Connect]\nEngine=mssql\nServer=sql1\n", {"Engine: mssql", rule, "Server: sql1", "Catalog: ", rule}, false},
        {"[Connect]\nEngine=MSSQL\nCatalog=C1\n", {"Engine: MSSQL", rule, "Server: ", "Catalog: C1", rule},
         running == "MSSQL"},
    };
    for (const Case& c : cases) {
        {
            // Opening truncates the previous case's text, and the inner block closes the stream so
            // that the new text is on disk before IniFile reads it.
            std::ofstream f(dir / "Database.ini");
            f << c.file;
        }
        IniFile ini(dir / "Database.ini");
        // The engine passed here is the running one, while the ini names the one chosen for the
        // next start. The two differ in most rounds, which is how the cases without counts come
        // about.
        StorageStatusInput in{&ini, GetParam().engine, conn.get()};
        std::vector<std::string> streamed;
        // The callback gets the lines one at a time and the return value holds them together; both
        // must have the same lines in the same order.
        const auto lines = StorageStatusLines(in, [&](const std::string& l) { streamed.push_back(l); });
        EXPECT_EQ(lines, streamed);
        // Must be an ASSERT: the next check builds a range of head.size() lines, which would run
        // past the end of a shorter vector.
        ASSERT_GE(lines.size(), c.head.size()) << c.file;
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.head.size()), c.head) << c.file;
        if (!c.counts) {
            EXPECT_EQ(lines.size(), c.head.size()) << c.file;
            continue;
        }
        // The order is part of the expectation. The parts tables stand between WGMessage and
        // Workgroups, and the dropped one for workgroup 9 keeps its place, since it is listed
        // although it can't be counted.
        const std::vector<std::string> labels = {
            "AttachExec", "AttachQueue", "AutoFilterDtl", "AutoFilters", "CommLog", "FilterSettings", "Filters",
            "Killfilter", "LayoutDtl", "Layouts", "Logfile", "Missingheaders", "Newsgroups", "Outbox", "PPScripts",
            "PPSetItems", "PPSetProfiles", "PPSets", "Profiles", "Purgedata", "Queue", "Queuedata", "Schedule",
            "ScoreColors", "Servers", "Settings", "Trackmsgs", "WGAttach", "WGAutomate", "WGBodies", "WGHeaders",
            "WGMessage", PartsTableName(2), PartsTableName(9), "Workgroups", "Workgrpdtl"};
        std::vector<std::string> tail(lines.begin() + static_cast<long>(c.head.size()), lines.end());
        EXPECT_EQ(Labels(tail), labels);
        auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
        EXPECT_TRUE(has("WGHeaders (7 records)")) << ::testing::PrintToString(lines);
        EXPECT_TRUE(has(PartsTableName(2) + " (7 records)"));
        EXPECT_TRUE(has("Workgroups (3 records)"));
        // A table that can't be counted gets a remark in place of its number, and the wording
        // depends on the engine.
        EXPECT_TRUE(has(PartsTableName(9) + (running == "MySQL" ? " (corruption detected)" : " (corrupted!)")));
    }
}

// Drops a table from the middle of the list. The last line still has to be Workgrpdtl with its
// count, which shows that one failing table doesn't end the listing. No callback is passed here,
// so it is optional.
TEST_P(StorageStatusTest, AFailingCountNamesItsTableAndTheTextGoesOn) {
    TempDir dir("storage");
    Exec("drop table queue");
    IniFile ini(dir / "Database.ini");
    // The ini must name the running engine; with another one no table would be counted and the
    // dropped table would never be reached.
    ini.WriteString("Connect", "Engine", EngineText(GetParam().engine));
    StorageStatusInput in{&ini, GetParam().engine, conn.get()};
    const auto lines = StorageStatusLines(in);
    const std::string expected = GetParam().engine == Engine::MySQL ? "Queue (corruption detected)" : "Queue (corrupted!)";
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "Workgrpdtl (0 records)");
}

// MSSQL: the SQL Server engine's data layer over ODBC (on a SQLite file).
INSTANTIATE_TEST_SUITE_P(Engines, StorageStatusTest,
                         ::testing::Values(StorageEngine{Engine::ADS, false}, StorageEngine{Engine::MySQL, true},
                                           StorageEngine{Engine::MSSQL, false}),
                         StorageEngineName);

// ---- the engine choice --------------------------------------------------------

class ScriptedParamDialogs final : public ParamDialogs {
public:
    // The answer of both dialogs. False acts as Cancel and leaves the caller's fields as they
    // came.
    bool ok = true;
    MySqlParamFields mySqlShown, mySqlAnswer;
    MsSqlParamFields msSqlShown;
    // Changes the fields in place instead of replacing them, so whatever it leaves alone goes back
    // as it was shown. The test of the kept password depends on this.
    std::function<void(MsSqlParamFields&)> msSqlEdit;
    int mySqlCalls = 0, msSqlCalls = 0;
    bool GetMySQLParam(MySqlParamFields& f) override {
        ++mySqlCalls;
        // Copied before the answer overwrites it, so the test sees what the caller had filled in,
        // even when the dialog is cancelled.
        mySqlShown = f;
        if (ok)
            f = mySqlAnswer;
        return ok;
    }
    bool GetMSSQLParameters(MsSqlParamFields& f) override {
        ++msSqlCalls;
        msSqlShown = f;
        if (ok && msSqlEdit)
            msSqlEdit(f);
        return ok;
    }
    void MySQLHelp(std::int64_t, std::int64_t, std::int64_t) override {}
};

// Reads the file with Python's own parser, as a check independent of IniFile. Setting optionxform
// to str keeps the letter case of the keys, and the raw parser leaves any % in an enciphered value
// alone. The result lists the keys in file order, as in "Engine=ADS;Server=sql9;Other=1".
std::string ConfigParser(const std::filesystem::path& file) {
    return RunPython("import configparser\n"
                     "c = configparser.RawConfigParser()\n"
                     "c.optionxform = str\n"
                     "c.read('" + file.string() + "')\n"
                     "print(';'.join(k + '=' + v for k, v in c.items('Connect')))\n");
}

TEST(StorageEngineChoice, TheDialogPreselectsTheRunningEngine) {
    // The radio numbers 200, 201 and 202 are the ones the scripted answers below use to pick an
    // engine.
    for (auto [engine, radio] : {std::pair{Engine::ADS, 200}, {Engine::MySQL, 201}, {Engine::MSSQL, 202}}) {
        const TaskDialog d = StorageEngineDialog(engine);
        EXPECT_EQ(d.defaultRadio, radio);
        ASSERT_EQ(d.radios.size(), 3u);
        EXPECT_EQ(d.radios[0].caption, "Embedded database (included)");
        EXPECT_TRUE(d.hyperlinks);
        EXPECT_NE(d.content.find("Corvane Pro supports its embedded database, MySQL and Microsoft SQL Server."),
                  std::string::npos);
    }
}

// The steps share one file and build on each other: each starts from the keys the earlier ones
// saved, so their order matters.
TEST(StorageEngineChoice, WritesReadBackByConfigParserAndLoginsRoundTrip) {
    ResetCipherKeys();
    TempDir dir("storage");
    const auto file = dir / "Database.ini";
    {
        std::ofstream f(file);
        // The comment line and the key Other must survive each save. Server is there for the SQL
        // Server step, which has to show it.
        f << "; kept\n[Connect]\nEngine=ADS\nServer=sql9\nOther=1\n";
    }
    ::chmod(file.c_str(), 0644);
    IniFile ini(file);
    ScriptedParamDialogs dialogs;

    // Cancel in the engine dialog writes nothing.
    ScriptedPrompter p0;
    // An answer is a button and a radio. MySQL is picked here, yet the Cancel button alone
    // decides.
    p0.answers = {{kResultCancel, 201}};
    EXPECT_FALSE(ChooseStorageEngine(ini, Engine::ADS, p0, dialogs));
    EXPECT_EQ(ConfigParser(file), "Engine=ADS;Server=sql9;Other=1");

    // MariaDB: stored empty host and port show as the defaults; its
    // catalog is stored too.
    dialogs.mySqlAnswer = {"db.local", "3307", "newsuser", "s3cret pass", "newscat", false};
    ScriptedPrompter p1;
    p1.answers = {{kResultOK, 201}};
    ASSERT_TRUE(ChooseStorageEngine(ini, Engine::ADS, p1, dialogs));
    EXPECT_EQ(dialogs.mySqlShown.host, "Localhost");
    EXPECT_EQ(dialogs.mySqlShown.port, "3306");
    // The first prompt is the engine choice, the second the message that it was saved.
    ASSERT_EQ(p1.shown.size(), 2u);
    EXPECT_EQ(p1.shown[1].instruction, "Database selection saved");
    EXPECT_EQ(ini.ReadString("Connect", "Engine", ""), "MySQL");
    EXPECT_EQ(ini.ReadString("Connect", "Catalog", ""), "newscat");
    EXPECT_NE(ini.ReadString("Connect", "Login", ""), "newsuser");
    EXPECT_EQ(DecipherText(LoginCipherKey(), ini.ReadString("Connect", "Login", "")), "newsuser");
    EXPECT_EQ(DecipherText(PasswordCipherKey(), ini.ReadString("Connect", "Password", "")), "s3cret pass");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The file began as 0644, so the save itself must have narrowed it to its owner. The mask
    // drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string parsed = ConfigParser(file);
    // Existing keys stay where they were and new ones are added after them. The match stops at
    // "Login=" because the value behind it is enciphered.
    EXPECT_NE(parsed.find("Engine=MySQL;Server=sql9;Other=1;Host=db.local;Port=3307;Login="), std::string::npos)
        << parsed;

    // Opening it again shows the stored login deciphered.
    ScriptedPrompter p2;
    p2.answers = {{kResultOK, 201}};
    dialogs.ok = false;
    EXPECT_FALSE(ChooseStorageEngine(ini, Engine::MySQL, p2, dialogs));
    EXPECT_EQ(dialogs.mySqlShown.login, "newsuser");
    EXPECT_EQ(dialogs.mySqlShown.password, "s3cret pass");
    EXPECT_EQ(dialogs.mySqlShown.host, "db.local");
    dialogs.ok = true;

    // SQL Server: the stored password is kept when the user leaves it.
    ScriptedPrompter p3;
    p3.answers = {{kResultOK, 202}};
    // Only these three fields change; the password goes back as shown and must be stored again
    // under the same key.
    dialogs.msSqlEdit = [](MsSqlParamFields& f) {
        f.windowsAuthentication = false;
        f.userID = "sa";
        f.provider = 2;
    };
    ASSERT_TRUE(ChooseStorageEngine(ini, Engine::MySQL, p3, dialogs));
    // The server comes from the file's first text, the catalog and password from the MySQL step:
    // both engines use the same Catalog and Password keys.
    EXPECT_EQ(dialogs.msSqlShown.server, "sql9");
    EXPECT_EQ(dialogs.msSqlShown.catalog, "newscat");
    EXPECT_EQ(dialogs.msSqlShown.password, "s3cret pass");
    EXPECT_EQ(ini.ReadString("Connect", "Engine", ""), "MSSQL");
    EXPECT_EQ(DecipherText(PasswordCipherKey(), ini.ReadString("Connect", "Password", "")), "s3cret pass");
    // SQL Server's user has a key of its own, UserID, enciphered with the same login key as
    // MySQL's Login.
    EXPECT_EQ(DecipherText(LoginCipherKey(), ini.ReadString("Connect", "UserID", "")), "sa");
    EXPECT_EQ(ini.ReadString("Connect", "WindowsAuthentication", ""), "0");
    EXPECT_EQ(ini.ReadString("Connect", "Provider", ""), "2");

    // The embedded database empties the four MariaDB keys, leaves the rest.
    ScriptedPrompter p4;
    p4.answers = {{kResultOK, 200}};
    ASSERT_TRUE(ChooseStorageEngine(ini, Engine::MSSQL, p4, dialogs));
    const std::string last = ConfigParser(file);
    // The emptied keys remain in place without a value, so the order of the section doesn't
    // change.
    EXPECT_NE(last.find("Engine=ADS;Server=sql9;Other=1;Host=;Port=;Login=;Password=;Catalog=newscat;UserID="),
              std::string::npos)
        << last;
    EXPECT_EQ(ini.ReadString("Connect", "Provider", ""), "2");
    // Read as plain text, since configparser skips comment lines.
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "; kept");
}

}  // namespace
}  // namespace cvp::test
