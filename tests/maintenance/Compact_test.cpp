// Compacting the embedded database: only with a quarter of its pages free
// (background requests), only with room for two copies of the file.
#include "maintenance/EngineMaintenance.h"
#include "support/SchemaDb.h"

namespace cvp::test {
namespace {

// Starts from 4000 log rows of 200 characters, about 800 KB of text, so that deleting most of them
// frees far more than a quarter of the pages.
class CompactTest : public ::testing::Test {
protected:
    void SetUp() override {
        conn = db.Open("gui");
        ASSERT_TRUE(BuildSchema(*conn));
        conn->StartTransaction();
        for (int i = 0; i < 4000; ++i) {
            Query q(*conn);
            q.SQL.Add("insert into commlog (ServerID, EventDate, EventText) values (1, 46000, :T)");
            q.ParamByName("T").SetString(std::string(200, 'a' + i % 26));
            q.ExecSQL();
        }
        conn->Commit();
    }
    std::int64_t Pragma(const std::string& name) { return std::stoll(FirstColumn(*conn, "PRAGMA " + name).at(0)); }

    TestDatabase db{Engine::ADS, "compact"};
    std::unique_ptr<Connection> conn;
};

TEST_F(CompactTest, BackgroundRequestsWaitForAQuarterOfFreePages) {
    auto maint = db.Open("maint");
    EngineMaintenance tools(Engine::ADS, *maint);
    // Nothing has been deleted yet: the request counts as a success, and its empty text says that
    // no work was done.
    MaintOutcome nothing = tools.Compact(true);
    EXPECT_TRUE(nothing.ok);
    EXPECT_EQ(nothing.text, "");
    // Keeps the odd rowids from 1 to 999, which are the 500 rows counted at the end.
    conn->ExecRaw("delete from commlog where rowid % 2 = 0 or rowid > 1000");
    ASSERT_GE(Pragma("freelist_count") * 4, Pragma("page_count"));
    MaintOutcome done = tools.Compact(true);
    EXPECT_TRUE(done.ok) << done.text;
    EXPECT_EQ(done.text, "compacted");
    EXPECT_EQ(Pragma("freelist_count"), 0);
    EXPECT_EQ(tools.QuickCheck().text, "ok");
    EXPECT_EQ(std::stoll(FirstColumn(*conn, "select count(*) from commlog").at(0)), 500);
}

TEST_F(CompactTest, WithoutRoomForTwoCopiesNothingIsRewritten) {
    auto maint = db.Open("maint");
    EngineMaintenance tools(Engine::ADS, *maint);
    // Reports exactly 1 MB free, whatever the real disk has.
    tools.FreeBytes = [](const std::string&) -> std::uintmax_t { return 1u << 20; };
    const auto pages = Pragma("page_count");
    const auto size = Pragma("page_size");
    // Twice the file size, rounded up to whole megabytes: 300 pages of 4096 bytes need 2457600
    // bytes, which gives 3.
    const auto needed = (pages * size * 2 + (1 << 20) - 1) >> 20;
    MaintOutcome refused = tools.Compact(false);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "Not enough free disk space to compact the database (" + std::to_string(needed) +
                                " MB needed, 1 MB free)");
    EXPECT_EQ(Pragma("page_count"), pages);
}

}  // namespace
}  // namespace cvp::test
