// A new MariaDB catalog created at "1.0" and upgraded step by step must end
// with exactly the MySQL side of the 108.0 schema description.
#include <gtest/gtest.h>
#include <mysql.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/Ascii.h"
#include "core/base/IniFile.h"
#include "core/base/Prompter.h"
#include "schema/DBVersion.h"
#include "schema/MySqlSchemaCompare.h"
#include "schema/MySqlSteps.h"
#include "schema/Schema108.h"
#include "schema/UpgradeDriver.h"
#include "schema/TestCatalog.h"
#include "support/MariaDb.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::CatalogColumns;
using test::CatalogIndexes;
using test::DescribedColumns;
using test::DescribedIndexes;

// Case-insensitive column and index names: MariaDB keeps the spelling of
// the statement that made them, the description that of the schema lists.
std::string Folded(const std::string& s) { return LowerCaseAscii(s); }

void ExpectSchema108(TestCatalog& db, bool innoDB) {
    std::set<std::string> expectedTables;
    std::vector<SchemaTable> tables;
    for (const auto& t : Schema108())
        if (t.onMySql) tables.push_back(t);
    tables.push_back(PartsTable(0));
    for (const auto& t : tables) expectedTables.insert(Folded(t.name));
    // The body search's full-text side table and its list of texts waiting
    // for it, added at every start.
    expectedTables.insert("wgmessagewords");
    expectedTables.insert("wgmessagewords_pending");
    std::set<std::string> actual;
    for (const auto& n : db.Rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA='" + db.Name() + "'"))
        actual.insert(Folded(n));
    EXPECT_EQ(actual, expectedTables);
    for (const auto& t : tables) {
        std::vector<std::string> want = DescribedColumns(t), got = CatalogColumns(db, t.name);
        for (auto& s : want) s = Folded(s);
        for (auto& s : got) s = Folded(s);
        // The texts of wgmessage widened after 108.0.
        if (Folded(t.name) == "wgmessage")
            for (auto& s : want)
                if (s.rfind("headertext|blob|", 0) == 0 || s.rfind("messagetxt|blob|", 0) == 0)
                    s.replace(s.find("|blob|"), 6, "|longblob|");
        // The outbox's columns added after 108.0.
        if (Folded(t.name) == "outbox") {
            want.push_back("messageid|varchar(250)|no||");
            want.push_back("postreply|varchar(255)|no||");
        }
        // The hash of a long multi-part subject, added after 108.0.
        if (Folded(t.name) == "wgheaders")
            want.push_back("subjecthash|varchar(64)|yes|~|");
        EXPECT_EQ(got, want) << t.name;
        std::set<std::string> wantIx, gotIx;
        for (const auto& s : DescribedIndexes(t)) wantIx.insert(Folded(s));
        // The indexes added after 108.0.
        if (Folded(t.name) == "wgheaders") {
            wantIx.insert("-wgh_ng_unread(newsgroupid,isread,isdeleted,folderid)");
            wantIx.insert("-wgh_wg_unread(workgroupid,isread,isdeleted,folderid)");
        }
        for (const auto& s : CatalogIndexes(db, t.name)) gotIx.insert(Folded(s));
        EXPECT_EQ(gotIx, wantIx) << t.name;
    }
    for (const auto& row : db.Rows("SELECT TABLE_NAME, ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA='" +
                                   db.Name() + "'")) {
        // The full-text side table is InnoDB whatever the others use: the
        // body search knows that parser's word length and stop words. Its
        // list of waiting texts is InnoDB too.
        const bool words = row.rfind("wgmessagewords|", 0) == 0 || row.rfind("wgmessagewords_pending|", 0) == 0;
        EXPECT_EQ(row.substr(row.find('|') + 1), innoDB || words ? "InnoDB" : "MyISAM") << row;
    }
}

class UpgradeTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        prompter_ = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter_);
    }
    void TearDown() override { SetPrompter(nullptr); }
    std::shared_ptr<ScriptedPrompter> prompter_;
};

TEST_P(UpgradeTest, NewCatalogAtOneEndsAtTheCurrentSchema) {
    const bool innoDB = GetParam();
    TestCatalog db;
    ASSERT_TRUE(db.Open(innoDB ? "upg_innodb" : "upg_myisam"));
    for (const auto& sql : MySqlCreateStatements(innoDB)) ASSERT_TRUE(db.Must(sql));
    EXPECT_EQ(ReadDBVersion(db), std::nullopt);
    WriteDBVersion(db, "1.0");

    std::map<std::string, std::string> folders = {{"TempFolder", "/data/Temp"}};
    std::map<std::string, std::string> ini;
    UpgradeOptions options;
    options.useInnoDB = innoDB;
    options.folderGlobals = &folders;
    options.defaultDownloadFolder = "";
    options.readFolderKey = [&](const std::string& k) -> std::optional<std::string> {
        auto it = ini.find(k);
        return it == ini.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    options.writeFolderKey = [&](const std::string& k, const std::string& v) { ini[k] = v; };
    std::vector<std::string> splashes;
    options.splash = [&](const std::string& s) { splashes.push_back(s); };

    std::string version = "1.0";
    ASSERT_TRUE(UpdDatabase(db, version, options));
    EXPECT_EQ(version, kCurrentDBVersion);
    EXPECT_EQ(ReadDBVersion(db), std::string(kCurrentDBVersion));
    EXPECT_TRUE(prompter_->shown.empty());
    // 108 steps, two of them quiet, then the columns added after 108.0.
    EXPECT_EQ(splashes.size(), 107u);
    EXPECT_EQ(splashes.front(), "Updating database to version 2.0...");
    EXPECT_EQ(splashes.back(), "Updating database...");
    ExpectSchema108(db, innoDB);
    EXPECT_EQ(ini.at("TempFolder"), "/data/Temp");
    EXPECT_EQ(ini.size(), 9u);

    // A second start runs no step: it only makes sure of the indexes added
    // after the current version (the columns added after it are there: they
    // are looked for, not changed again).
    db.executed.clear();
    ASSERT_TRUE(UpdDatabase(db, version, options));
    const std::vector<std::string> post = PostSchemaIndexStatements(Engine::MySQL);
    // The full-text index is only looked for: it is there.
    std::erase_if(db.executed, [](const std::string& sql) { return sql.rfind("select ", 0) == 0; });
    EXPECT_EQ(db.executed, post);
}

// A catalog at "1.0" with its version row, and options whose cvp.ini is a map.
class ChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        prompter_ = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter_);
        ASSERT_TRUE(db_.Open("chain"));
        for (const auto& sql : MySqlCreateStatements(true)) ASSERT_TRUE(db_.Must(sql));
        WriteDBVersion(db_, "1.0");
        options_.useInnoDB = true;
        options_.folderGlobals = &folders_;
        options_.readFolderKey = [this](const std::string& k) -> std::optional<std::string> {
            auto it = ini_.find(k);
            return it == ini_.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        options_.writeFolderKey = [this](const std::string& k, const std::string& v) { ini_[k] = v; };
    }
    void TearDown() override { SetPrompter(nullptr); }

    std::shared_ptr<ScriptedPrompter> prompter_;
    TestCatalog db_;
    UpgradeOptions options_;
    std::map<std::string, std::string> folders_, ini_;
    std::string version_ = "1.0";
};

TEST_F(ChainTest, AStepInterruptedAfterItsSecondStatementCompletesOnTheNextStart) {
    options_.afterStatement = [](const UpgradeStep& step, std::size_t done) {
        if (step.from == "5.0" && done == 2) throw std::runtime_error("power failure");
    };
    EXPECT_FALSE(UpdDatabase(db_, version_, options_));
    EXPECT_EQ(version_, "5.0");
    EXPECT_EQ(ReadDBVersion(db_), std::string("5.0"));
    ASSERT_EQ(prompter_->shown.size(), 1u);
    EXPECT_NE(prompter_->shown[0].content.find("power failure"), std::string::npos);
    // The first two columns of the step are there already.
    EXPECT_EQ(db_.Rows("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA='" + db_.Name() +
                       "' AND TABLE_NAME='workgroups' AND COLUMN_NAME IN ('SubjCol','PartsCol')"),
              std::vector<std::string>{"2"});

    options_.afterStatement = nullptr;
    EXPECT_TRUE(UpdDatabase(db_, version_, options_));
    EXPECT_EQ(version_, kCurrentDBVersion);
    EXPECT_EQ(prompter_->shown.size(), 1u);
    ExpectSchema108(db_, true);
}

TEST_F(ChainTest, RowsCarryOverThePartsSplitAndTheArticleNumberChange) {
    // Two workgroups and a folder; headers with parts, and a part of no header.
    ASSERT_TRUE(db_.Must("insert into workgroups (WorkGroupID, Description) values (1,'one'),(12,'twelve'),(3,'folder')"));
    ASSERT_TRUE(db_.Must("insert into wgheaders (MessageRef, ArticleIndex, WorkgroupID, Subject) values "
                         "('<a@x>', 123456, 0, 'imported'), ('<b@x>', 4000000000, 1, 'one'), "
                         "('<c\\\\q''@x>', 7, 12, 'twelve')"));
    ASSERT_TRUE(db_.Must("insert into wgparts (HeaderID, MessageID, MessageRef, Part) values "
                         "('<a@x>', 11, '<a1@x>', 1), ('<b@x>', 21, '<b1@x>', 1), ('<b@x>', 22, '<b2@x>', 2), "
                         "('<c\\\\q''@x>', 31, '<c1@x>', 1), ('<orphan@x>', 41, '<o1@x>', 1)"));
    // Stop right after the split's predecessor so that the folder flag can be set.
    options_.afterStatement = [](const UpgradeStep& step, std::size_t) {
        if (step.from == "9.0") throw std::runtime_error("stop here");
    };
    EXPECT_FALSE(UpdDatabase(db_, version_, options_));
    ASSERT_EQ(version_, "9.0");
    ASSERT_TRUE(db_.Must("update workgroups set IsFolder=1 where WorkGroupID=3"));
    options_.afterStatement = nullptr;
    // A half-done split: one row of workgroup 1 moved already.
    ASSERT_TRUE(db_.Must(MySqlCreatePartsTable(1, true)));
    ASSERT_TRUE(db_.Must("insert into wgparts01 (HeaderID, MessageID, MessageRef, Part) values ('<b@x>','21','<b1@x>',1)"));

    // The steps run in the lenient mode they were written for (the NULL
    // senders here become '' at 30.0), the session's strict mode comes back.
    ASSERT_TRUE(UpdDatabase(db_, version_, options_));
    EXPECT_EQ(db_.Rows("select @@session.sql_mode"), std::vector<std::string>{kMariaDbSqlMode});
    EXPECT_EQ(db_.Rows("select count(*) from wgheaders where Sender=''"), std::vector<std::string>{"3"});
    EXPECT_EQ(db_.Rows("select MessageRef, MessageID from wgparts00"), std::vector<std::string>{"<a1@x>|11"});
    EXPECT_EQ(db_.Rows("select MessageRef, MessageID from wgparts01 order by Part"),
              (std::vector<std::string>{"<b1@x>|21", "<b2@x>|22"}));
    EXPECT_EQ(db_.Rows("select HeaderID, MessageID from wgparts12"), std::vector<std::string>{"<c\\q'@x>|31"});
    EXPECT_EQ(db_.Rows("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA='" + db_.Name() +
                       "' AND TABLE_NAME IN ('wgparts','wgparts03')"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(db_.Rows("select MessageRef, ArticleIndex from wgheaders order by MessageRef"),
              (std::vector<std::string>{"<a@x>|123456", "<b@x>|4000000000", "<c\\q'@x>|7"}));
}

TEST_F(ChainTest, FolderSettingsMoveWithoutOverwritingTheUsersKeys) {
    // cvp.ini itself: the user's key stays, the others are written.
    test::TempDir dir;
    UseFolderSection(options_, dir.Path() / "cvp.ini");
    IniFile(dir.Path() / "cvp.ini").WriteString("Folders", "AudFolder", "/my/audio");
    ini_.clear();
    const auto readIni = options_.readFolderKey;
    const auto writeIni = options_.writeFolderKey;
    options_.readFolderKey = [&](const std::string& k) { return readIni(k); };
    options_.writeFolderKey = [&](const std::string& k, const std::string& v) {
        ini_[k] = v;
        writeIni(k, v);
    };
    ASSERT_TRUE(db_.Must("insert into settings (SettingName, SettingValue) values "
                         "('PicFolder','/pics'), ('GlobalIonPath',''), ('HeaderPath', NULL), ('Other','x')"));
    IniFile(dir.Path() / "cvp.ini").WriteString("Folders", "PicFolder", "/old/pics");  // a row exists: the row wins
    folders_ = {{"TempFolder", "/d/Temp"}, {"BodiesPath", "/d/Bodies"}, {"HeaderPath", "/d/Headers"},
                {"UserBatchPath", "/d"}};
    options_.defaultDownloadFolder = "/docs/Download";
    ASSERT_TRUE(UpdDatabase(db_, version_, options_));
    const std::map<std::string, std::string> want = {
        {"PicFolder", "/pics"},          {"AudFolder", "/my/audio"},  {"VidFolder", "/docs/Download"},
        {"GenFolder", "/docs/Download"}, {"TempFolder", "/d/Temp"},   {"BodiesPath", "/d/Bodies"},
        {"HeaderPath", ""},              {"UserBatchPath", "/d"},     {"GlobalIonPath", ""}};
    EXPECT_EQ(folders_, want);
    EXPECT_EQ(ini_.count("AudFolder"), 0u);  // never written
    EXPECT_EQ(ini_.size(), 8u);
    IniFile ini(dir.Path() / "cvp.ini");
    for (const auto& [key, value] : want) EXPECT_EQ(ini.ReadString("Folders", key, "?"), value) << key;
    EXPECT_EQ(db_.Rows("select SettingName from settings order by SettingName"),
              (std::vector<std::string>{"DBVersion", "Other"}));
}

TEST_F(ChainTest, VersionsOutsideTheChainAreRefusedAndAStopKeepsTheVersion) {
    for (const std::string v : {"12.5", "", "109.0", "108"}) {
        std::string version = v;
        db_.executed.clear();
        EXPECT_FALSE(UpdDatabase(db_, version, options_)) << v;
        EXPECT_EQ(version, v);
        EXPECT_TRUE(db_.executed.empty()) << v;
    }
    EXPECT_EQ(prompter_->shown.size(), 4u);

    // A stopping statement: its message under the step's title, False, the
    // version unchanged.
    prompter_->shown.clear();
    ASSERT_TRUE(db_.Must("drop table wgheaders"));
    std::string version = "11.0";
    WriteDBVersion(db_, version);
    EXPECT_FALSE(UpdDatabase(db_, version, options_));
    EXPECT_EQ(version, "11.0");
    EXPECT_EQ(ReadDBVersion(db_), std::string("11.0"));
    ASSERT_EQ(prompter_->shown.size(), 1u);
    EXPECT_EQ(prompter_->shown[0].instruction, "Unable to drop column: XRef in WGHeaders...");
    EXPECT_EQ(prompter_->shown[0].title, "Corvane Pro");
    EXPECT_EQ(prompter_->shown[0].icon, TaskIcon::Warning);
}

TEST(UpgradeSteps, TheChainHasOneMariaDbStepPerVersion) {
    const auto& steps = MySqlUpgradeSteps();
    ASSERT_EQ(steps.size(), 108u);
    const auto& known = KnownDBVersions();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].from, known[i]);
        EXPECT_EQ(steps[i].to, known[i + 1]);
    }
    EXPECT_TRUE(steps[0].updateDialogTitle && steps[1].updateDialogTitle && !steps[2].updateDialogTitle);
    EXPECT_FALSE(steps[43].showSplash || steps[44].showSplash);
    EXPECT_EQ(MySqlTableOptions(false, "It's"), "ENGINE=MyISAM COMMENT='It''s'");
    for (const char* bad : {"", "a b", "x;drop", "\xe9t\xe9", "a`b"}) EXPECT_FALSE(ValidCatalogName(bad)) << bad;
    EXPECT_TRUE(ValidCatalogName("corvane_2"));
    EXPECT_FALSE(ValidCatalogName(std::string(65, 'a')));
    EXPECT_TRUE(AlreadyApplied("alter table x add y int", 1060));
    EXPECT_TRUE(AlreadyApplied("CREATE TABLE x (", 1050));
    EXPECT_FALSE(AlreadyApplied("alter table x rename to y", 1050));
    EXPECT_FALSE(AlreadyApplied("alter table x add y int", 1146));
}

INSTANTIATE_TEST_SUITE_P(Engines, UpgradeTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "InnoDB" : "MyISAM"; });

}  // namespace
}  // namespace cvp
