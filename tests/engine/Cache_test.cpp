// The job cache loaded from `queue` on both engines: what a load takes,
// and when the scheduler reloads.
#include "EngineDb.h"

namespace cvp {
namespace {

using test::EngineDbTest;
using test::JobRow;

// Bulk loading of `queue` rows plus a view of what the cache holds. Rows go in through the test's
// own connection, and the cache sees them only after a load.
class CacheTest : public EngineDbTest {
protected:
    // Many rows in one transaction (MariaDB commits per statement otherwise).
    void AddJobs(int n, JobRow j, int* firstId = nullptr) {
        Transaction t(*conn);
        for (int i = 0; i < n; ++i) {
            // Index and priority together name the article: row 0 of an urgent batch is
            // `<p0.1@x>`, of a normal one `<p0.5@x>`. Two batches of the same priority repeat the
            // names.
            j.JobParams = "<p" + std::to_string(i) + "." + std::to_string(j.Priority) + "@x>";
            // Replaces the caller's expiry with a rising one, so load order is predictable: row 0
            // has 45000, row 999 has 45999.
            j.Expires = 45000 + i;
            const int id = AddJob(j);
            if (firstId && i == 0)
                *firstId = id;
        }
        t.Commit();
    }
    // A sorted copy, so a caller can remove rows from the cache while walking the ids.
    std::vector<int> CachedIds() {
        std::vector<int> ids;
        for (const auto& r : Manager().Cache().Rows())
            ids.push_back(r.QueueID);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_P(CacheTest, ALoadTakesUrgentJobsAllAndAThousandPerGroup) {
    JobRow urgent;
    urgent.Priority = 1;
    AddJobs(1100, urgent);
    JobRow normal;
    AddJobs(1200, normal);  // server 1, no group
    JobRow other = normal;
    other.ServerID = 2;
    AddJobs(10, other);
    JobRow cycling = normal;
    // The same server and priority as the full group above, yet all five are expected: jobs with a
    // server priority do not count against that group's thousand.
    cycling.ServerPriority = 3;
    cycling.ServerList = "[1][2]";
    AddJobs(5, cycling);
    // Never cached: held, failed, assigned, staged, attachment saves.
    for (auto change : std::vector<std::function<void(JobRow&)>>{
             [](JobRow& j) { j.OnHold = 1; }, [](JobRow& j) { j.Error = 1; }, [](JobRow& j) { j.InProcess = 1; },
             [](JobRow& j) { j.InProcess = 2; }, [](JobRow& j) { j.JobType = "SAVEATTACH", j.Priority = 1; }}) {
        // These rows keep the default expiry of 45100, inside the first thousand of server 1, and
        // the attachment save is urgent. Neither the limit nor the order could therefore hide one
        // that was wrongly accepted.
        JobRow j = normal;
        change(j);
        j.JobParams = "<never@x>";
        AddJob(j);
    }
    TThreadManager& tm = Manager();
    ctl.CacheDirty = true;
    tm.RefreshCacheIfDue();
    EXPECT_FALSE(ctl.CacheDirty);
    EXPECT_EQ(tm.Cache().Count(), 1100u + 1000u + 10u + 5u);
    EXPECT_EQ(tm.LastLoadCount(), tm.Cache().Count());
    for (const auto& r : tm.Cache().Rows())
        EXPECT_NE(r.JobParams, "<never@x>");
    // The thousand of server 1 are the first by priority and expiry.
    std::size_t server1 = 0;
    for (const auto& r : tm.Cache().Rows())
        if (r.ServerID == 1 && r.Priority == 5 && r.ServerPriority == 0) {
            ++server1;
            // Rows 0 to 999 expire at 45000 to 45999. Taking row 1000, with 46000, would mean an
            // earlier one was passed over.
            EXPECT_LT(r.Expires, 45000 + 1000);
        }
    EXPECT_EQ(server1, 1000u);
    // 1100 urgent, 1000 of the 1200 normal, 10 of server 2 and 5 cycling make 2115.
    EXPECT_EQ(rec.Get(rec.events).back(), "Processing Queue Jobs|Loaded 2115 jobs into queue cache...");
}

TEST_P(CacheTest, RowsAreCachedAsStoredWithDatesAtOrBelowZeroAsNull) {
    JobRow j;
    // The outer blanks are expected to be gone in the cache, the inner quotes to be kept.
    j.Description = "  it's a 'quoted' job  ";
    j.MsgDate = 0;
    j.Expires = -3;
    const int id = AddJob(j);
    JobRow k;
    k.JobParams = "<p2@x>";
    k.MsgDate = 45001.25;
    const int id2 = AddJob(k);
    ctl.CacheDirty = true;
    Manager().RefreshCacheIfDue();
    const TCacheRow* r = Manager().Cache().Find(id);
    // Stops the test here on a missing row, before the pointer is used below.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Description, "it's a 'quoted' job");
    EXPECT_EQ(r->MsgDate, 0);
    EXPECT_EQ(r->Expires, 0);
    EXPECT_EQ(r->JobParams, "<p1@x>");
    EXPECT_EQ(r->HeaderID, "<m1@x>");
    // Comes from the fixed 'save' in AddJob's insert, not from a JobRow field.
    EXPECT_EQ(r->SaveDir, "save");
    EXPECT_EQ(r->Bytes, 1000);
    EXPECT_NEAR(Manager().Cache().Find(id2)->MsgDate, 45001.25, 1e-6);
}

TEST_P(CacheTest, ARememberedMessageIsLoadedFirst) {
    JobRow j;
    AddJobs(1050, j);  // expiring before the remembered message
    JobRow m = j;
    m.HeaderID = "<big@x>";
    // The first 1000 rows above expire at 45000 to 45999, so a load by expiry alone would fill its
    // thousand without reaching these three.
    m.Expires = 46000;
    for (int i = 0; i < 3; ++i) {
        m.JobParams = "<big" + std::to_string(i) + "@x>";
        AddJob(m);
    }
    TThreadManager& tm = Manager();
    tm.SetRememberedHeader(1, "<big@x>");
    // Loads directly, without the CacheDirty request or the reload rules of RefreshCacheIfDue.
    tm.ResetQueueMemoryTable();
    // The remembered message alone fills the group's share.
    ASSERT_EQ(tm.Cache().Count(), 3u);
    for (const auto& r : tm.Cache().Rows())
        EXPECT_EQ(r.HeaderID, "<big@x>");
    // A remembered message without rows gives the general load.
    tm.SetRememberedHeader(1, "<gone@x>");
    tm.ResetQueueMemoryTable();
    // 1053 rows are waiting, so the group's usual limit applies again.
    EXPECT_EQ(tm.Cache().Count(), 1000u);
}

TEST_P(CacheTest, ReloadRules) {
    // 900 loaded: a reload once fewer than 225 remain.
    JobRow j;
    int first = 0;
    AddJobs(900, j, &first);
    TThreadManager& tm = Manager();
    ctl.CacheDirty = true;
    tm.RefreshCacheIfDue();
    ASSERT_EQ(tm.LastLoadCount(), 900u);
    const std::vector<int> ids = CachedIds();
    // Finished jobs leave the table and the cache.
    auto finish = [&](std::size_t upTo) {
        // Counts from the start of `ids` on each call, so finish(676) after finish(675) ends just
        // one more job. The result of Remove limits the delete to rows the cache still held.
        for (std::size_t i = 0; i < upTo; ++i)
            if (tm.Cache().Remove(ids[i]))
                Exec("delete from queue where QueueID=" + std::to_string(ids[i]));
    };
    // A quarter of 900 is 225, and the rule asks for fewer than that, so exactly 225 must not
    // reload.
    finish(675);  // 225 left: no reload
    tm.RefreshCacheIfDue();
    EXPECT_EQ(tm.Cache().Count(), 225u);
    EXPECT_EQ(tm.LastLoadCount(), 900u);
    finish(676);  // 224 left: reload
    tm.RefreshCacheIfDue();
    // The table also holds 224 rows now, so the cache count is the same with or without a reload.
    // The load count falling from 900 to 224 is what proves it.
    EXPECT_EQ(tm.LastLoadCount(), 224u);
    EXPECT_EQ(tm.Cache().Count(), 224u);

    // 224 (800 or fewer) loaded: only an empty cache reloads, and an empty
    // queue only once.
    for (int id : CachedIds())
        tm.Cache().Remove(id);
    // A reload logs one event, so the size of this list tells how many took place.
    const std::size_t events = rec.Get(rec.events).size();
    Exec("delete from queue");
    tm.RefreshCacheIfDue();  // reload, empty
    EXPECT_EQ(rec.Get(rec.events).size(), events + 1);
    EXPECT_FALSE(tm.ReloadWhenEmpty());
    AddJob(j);
    tm.RefreshCacheIfDue();  // no second empty reload, even with a row waiting
    tm.RefreshCacheIfDue();
    EXPECT_EQ(rec.Get(rec.events).size(), events + 1);
    EXPECT_EQ(tm.Cache().Count(), 0u);
    ctl.CacheDirty = true;  // until the queue thread asks
    tm.RefreshCacheIfDue();
    EXPECT_EQ(tm.Cache().Count(), 1u);
    // A load that found rows arms the reload on empty again.
    EXPECT_TRUE(tm.ReloadWhenEmpty());
}

TEST_P(CacheTest, EightHundredLoadedReloadsOnlyWhenEmpty) {
    JobRow j;
    AddJobs(800, j);
    TThreadManager& tm = Manager();
    ctl.CacheDirty = true;
    tm.RefreshCacheIfDue();
    ASSERT_EQ(tm.LastLoadCount(), 800u);
    std::vector<int> ids = CachedIds();
    // Leaves the last id in the cache. The table keeps all 800 rows, so a later reload is visible
    // as a full count.
    for (std::size_t i = 0; i + 1 < ids.size(); ++i)
        tm.Cache().Remove(ids[i]);
    tm.RefreshCacheIfDue();
    // One row is far below a quarter of 800, which shows the quarter rule does not apply at this
    // size.
    EXPECT_EQ(tm.Cache().Count(), 1u);  // one left: no reload
    tm.Cache().Remove(ids.back());
    tm.RefreshCacheIfDue();
    EXPECT_EQ(tm.Cache().Count(), 800u);  // empty: reloaded from the table
}

TEST_P(CacheTest, AFailedReadKeepsWhatWasReadAndReportsTheTable) {
    JobRow j;
    AddJob(j);
    TThreadManager& tm = Manager();
    ctl.CacheDirty = true;
    tm.RefreshCacheIfDue();
    ASSERT_EQ(tm.LastLoadCount(), 1u);
    // With the table renamed away the next load's read fails. The two engines spell the rename
    // differently.
    Exec(GetParam() == Engine::MySQL ? "rename table queue to queue_gone" : "alter table queue rename to queue_gone");
    ctl.CacheDirty = true;
    tm.RefreshCacheIfDue();
    // Renamed back before the checks, because a failing ASSERT leaves the test at once and would
    // skip it.
    Exec(GetParam() == Engine::MySQL ? "rename table queue_gone to queue" : "alter table queue_gone rename to queue");
    EXPECT_EQ(tm.LastLoadCount(), 1u);
    EXPECT_TRUE(ctl.PauseAllThreads);
    ASSERT_FALSE(rec.Get(rec.errors).empty());
    // Compares only the start of the entry; the detail after the last bar is left open.
    EXPECT_EQ(rec.Get(rec.errors).back().rfind(
                  "ThreadManager|ResetQueueMemoryTable|Unable to read QUEUE - possible corruption detected|", 0),
              0u);
    EXPECT_EQ(ctl.DBMaintRequests.Count(), 3);
    EXPECT_EQ(ctl.DBMaintRequests.Get(1), "RQUEUE");
    EXPECT_EQ(ctl.DBMaintRequests.Get(0), "NRepairing table QUEUE...");
    // A zero wait does not block, so the event must already be set.
    EXPECT_TRUE(ctl.DBMaintEvent.WaitFor(0));
}

INSTANTIATE_TEST_SUITE_P(Engines, CacheTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
