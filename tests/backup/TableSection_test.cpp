// The per-table loop of the configuration files' readers, on both engines:
// each record bound, filled, counted on the progress line and stored as its
// section says.
#include <gtest/gtest.h>

#include <memory>

#include "backup/BackupTables.h"
#include "backup/CvpFormat.h"
#include "core/base/Progress.h"
#include "core/db/QueryCalls.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

namespace cvp {
namespace {

// The progress lines a reader writes.
struct Lines final : ProgressSink {
    std::vector<std::string> steps;
    void Show(const std::string&, const std::string&, bool) override {}
    // Keeps only the message, since that is where the readers put the record count.
    bool Step(const std::string&, const std::string& message, int) override {
        steps.push_back(message);
        return true;
    }
    void Close() override {}
};

// Reads small configuration texts into a table t of its own. The tests differ in the TableSection
// they pass, and look at the rows, the progress lines and the report.
class TableSectionTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        db = std::make_unique<test::TestDatabase>(GetParam(), "tsection");
        ASSERT_TRUE(db->Ok());
        conn = db->Open();
        // The unique key on k makes a repeated key a refused record, and the automatic id is the
        // key that the stored callback gets back.
        conn->ExecRaw(GetParam() == Engine::MySQL
                          ? "create table t (id int auto_increment primary key, k varchar(20) not null unique, "
                            "n bigint) ENGINE=InnoDB"
                          : "create table t (id integer primary key autoincrement, k text not null unique, n bigint)");
        SetProgressSink(progress);
        // The pass holds plain pointers to the connection and the report, both members of the
        // fixture, so they stay valid for each Read of a test.
        pass.conn = conn.get();
        pass.engine = GetParam();
        pass.apply = true;
        pass.run = &run;
        pass.fileName = "Groups.cvp";
    }
    // The sink is a global setting, so it is taken back before the next test.
    void TearDown() override { SetProgressSink(nullptr); }

    // Reads "NewSection=T" with one record a key, through a fresh inserter.
    void Read(const std::vector<std::string>& keys, TableSection section) {
        std::string bytes = "NewSection=T\r\n";
        for (const std::string& k : keys)
            bytes += "StartRecord\r\nK=" + k + "\r\nEndRecord\r\n";
        bytes += "EndSection=T\r\n";
        test::TempDir dir("tsection");
        test::WriteFile(dir / "in.cvp", bytes);
        CvpReader in(dir / "in.cvp", "in.cvp");
        std::string line;
        // Takes the NewSection line off the reader, so that the record loop starts at the first
        // StartRecord.
        ASSERT_TRUE(in.NextSectionLine(line));
        in.SetSection("T");
        // K is bound from the file's records. N has no value there and has to be set by the
        // section's fill.
        RecordInserter ins(pass, "t", {{"K", ColKind::Text}}, {"N"});
        // The section is Read's own copy, so this default does not reach the caller. The 7 proves
        // that fill ran for a record.
        if (!section.fill)
            section.fill = [&](const CvpRecord&) { ins.Value("N").SetInt(7); };
        ReadTableRecords(pass, in, ins, section);
    }
    std::vector<std::string> Keys() {
        std::vector<std::string> out;
        // Ordering by id gives the order of insertion, and each entry reads as key/number, such as
        // "a/7".
        ForEachRow(*conn, "select k, n from t order by id",
                   [&](const Query& q) { out.push_back(q.Fields(0).AsString() + "/" + q.Fields(1).AsString()); });
        return out;
    }

    std::unique_ptr<test::TestDatabase> db;
    std::unique_ptr<Connection> conn;
    std::shared_ptr<Lines> progress = std::make_shared<Lines>();
    ImportRun run;
    ImportPass pass;
};

TEST_P(TableSectionTest, EachRecordIsFilledCountedStoredAndItsKeyHandedBack) {
    std::vector<std::string> stored;
    Read({"a", "b"}, {.kind = {true, {}}, .what = "server", .stored = [&](const CvpRecord& rec, std::int64_t id) {
                          stored.push_back(rec.Get("K")->value + "=" + std::to_string(id));
                      }});
    EXPECT_EQ(Keys(), (std::vector<std::string>{"a/7", "b/7"}));
    EXPECT_EQ(progress->steps, (std::vector<std::string>{"Added server record 1...", "Added server record 2..."}));
    // The first id is asked for instead of assumed, and the second must follow it directly.
    const auto ids = QueryValue<std::int64_t>(*conn, "select min(id) from t").value_or(0);
    EXPECT_EQ(stored, (std::vector<std::string>{"a=" + std::to_string(ids), "b=" + std::to_string(ids + 1)}));
}

TEST_P(TableSectionTest, ARefusedRecordIsSkippedOrEndsTheFileAsTheSectionSays) {
    // Skippable: the duplicate is told and the rest goes in.
    Read({"a", "a", "c"}, {.kind = {true, {}}, .what = "schedule", .store = RowStore::Skippable});
    EXPECT_EQ(Keys(), (std::vector<std::string>{"a/7", "c/7"}));
    ASSERT_EQ(run.report.details.size(), 1u);
    EXPECT_EQ(run.report.details[0].rfind("Groups.cvp, line 7, section T: ", 0), 0u) << run.report.details[0];
    EXPECT_EQ(run.report.skipped["T"], 1);
    // Insert: the refusal is the reader's error.
    EXPECT_THROW(Read({"d", "c"}, {.kind = {true, {}}, .what = "server"}), DatabaseError);
}

TEST_P(TableSectionTest, ABatchSectionIsWrittenAtItsEndAndCountedEverySoManyRecords) {
    std::vector<std::string> keys;
    for (int i = 0; i < 130; ++i)
        keys.push_back("k" + std::to_string(i));
    bool storedCalled = false;
    // The progress shows the first record and then every 64th after it: 1, 65 and 129. Record 130
    // gets no line of its own.
    Read(keys, {.kind = {true, {}},
                .what = "newsgroup",
                .store = RowStore::Batch,
                .progressEvery = 64,
                .stored = [&](const CvpRecord&, std::int64_t) { storedCalled = true; }});
    // All 130 rows are there once Read returns, so what the batch still holds at the end of the
    // section is written too.
    EXPECT_EQ(QueryValue<int>(*conn, "select count(*) from t where n=7"), 130);
    EXPECT_FALSE(storedCalled);  // no keys come back from a batch
    EXPECT_EQ(progress->steps, (std::vector<std::string>{"Added newsgroup record 1...", "Added newsgroup record 65...",
                                                         "Added newsgroup record 129..."}));
}

INSTANTIATE_TEST_SUITE_P(Engines, TableSectionTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
