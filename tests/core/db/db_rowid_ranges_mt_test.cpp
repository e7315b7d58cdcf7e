// A table of the embedded database read in rowid ranges side by side: the
// ranges cover every row once, each range is read on its own connection
// while the caller ticks, and a failing read or tick comes out after every
// thread has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/db/Query.h"
#include "core/db/RowidRanges.h"
#include "support/TestDatabase.h"

using namespace cvp;
using cvp::test::TestDatabase;

namespace {

class RowidRangesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.Ok());
        conn = std::make_unique<SqliteConnection>("gui", db.File());
        conn->Connect();
        conn->ExecRaw("create table t (v text)");
    }
    // Rows with rowids from `first` on, `gap` apart.
    void Rows(std::int64_t first, int n, std::int64_t gap) {
        conn->StartTransaction();
        for (int i = 0; i < n; ++i)
            conn->ExecRaw("insert into t (rowid, v) values (" + std::to_string(first + i * gap) + ", 'r" +
                          std::to_string(i) + "')");
        conn->Commit();
    }
    TestDatabase db{Engine::ADS, "ranges"};
    std::unique_ptr<SqliteConnection> conn;
};

TEST_F(RowidRangesTest, RangesCoverEveryRowOnceInOrder) {
    EXPECT_TRUE(RowidRanges(*conn, "t", 4).empty());
    Rows(-5, 101, 7);  // rowids -5 ... 695
    for (std::size_t parts : {1u, 2u, 3u, 4u, 7u, 1000u}) {
        const std::vector<RowidRange> r = RowidRanges(*conn, "t", parts);
        ASSERT_FALSE(r.empty());
        EXPECT_LE(r.size(), parts);
        EXPECT_EQ(r.front().Low, -5);
        EXPECT_EQ(r.back().High, 695);
        for (std::size_t k = 0; k < r.size(); ++k) {
            EXPECT_LE(r[k].Low, r[k].High);
            if (k > 0) {
                EXPECT_EQ(r[k].Low, r[k - 1].High + 1) << parts << " parts, range " << k;
            }
        }
    }
    Rows(1000, 1, 1);  // one row more: a table of one row at its end still counts
    EXPECT_EQ(RowidRanges(*conn, "t", 3).back().High, 1000);
}

TEST_F(RowidRangesTest, EachRangeIsReadOnItsOwnConnectionWhileTheCallerTicks) {
    Rows(1, 4000, 1);
    const std::vector<RowidRange> ranges = RowidRanges(*conn, "t", 4);
    std::vector<std::vector<std::string>> read(ranges.size());
    std::vector<const SqliteConnection*> used(ranges.size());
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    int ticks = 0;
    ReadRowidRanges(
        *conn, "Reader", ranges,
        [&](std::size_t k, const RowidRange& range, SqliteConnection& own) {
            used[k] = &own;
            ++started;
            // Every range waits until all have started: they run side by side.
            while (!release)
                std::this_thread::yield();
            Query q(own);
            q.SQL.Add("select v from t where rowid>=:L and rowid<=:H order by rowid");
            q.ParamByName("L").SetInt(range.Low);
            q.ParamByName("H").SetInt(range.High);
            for (q.Open(); !q.Eof(); q.Next())
                read[k].push_back(q.Fields(0).AsString());
        },
        [&] {
            ++ticks;
            if (started == static_cast<int>(ranges.size()))
                release = true;
        },
        1);
    EXPECT_GT(ticks, 0);
    std::set<const SqliteConnection*> distinct(used.begin(), used.end());
    EXPECT_EQ(distinct.size(), ranges.size());
    EXPECT_EQ(distinct.count(conn.get()), 0u);
    std::vector<std::string> all;
    for (const auto& r : read)
        all.insert(all.end(), r.begin(), r.end());
    ASSERT_EQ(all.size(), 4000u);
    EXPECT_EQ(all.front(), "r0");
    EXPECT_EQ(all.back(), "r3999");
}

TEST_F(RowidRangesTest, AFailureComesOutAfterEveryReadEnded) {
    Rows(1, 100, 1);
    const std::vector<RowidRange> ranges = RowidRanges(*conn, "t", 3);
    std::atomic<int> ended{0};
    EXPECT_THROW(ReadRowidRanges(*conn, "Reader", ranges,
                                 [&](std::size_t k, const RowidRange&, SqliteConnection& own) {
                                     if (k == 1)
                                         own.ExecRaw("select * from no_such_table");
                                     ++ended;
                                 },
                                 {}),
                 std::exception);
    EXPECT_EQ(ended, 2);
    ended = 0;
    std::atomic<bool> ticked{false};
    EXPECT_THROW(ReadRowidRanges(
                     *conn, "Reader", ranges,
                     [&](std::size_t, const RowidRange&, SqliteConnection&) {
                         while (!ticked)
                             std::this_thread::yield();
                         ++ended;
                     },
                     [&] {
                         ticked = true;
                         throw std::runtime_error("tick");
                     },
                     1),
                 std::runtime_error);
    EXPECT_EQ(ended, 3);
}

}  // namespace
