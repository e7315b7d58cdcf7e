// The queue view's rebuild on the queue thread's connection, on SQLite and
// MariaDB: one row per message at its first part, merged sizes, errors and
// activity, the texts of every column, the filter and order lines, and what
// the rebuild hands to the window.
#include "queue/QueueViewBuilder.h"

#include <gtest/gtest.h>

#include "QueueDb.h"
#include "core/text/TextUtils.h"

namespace cvp {
namespace {

using test::EngineName;
using test::JobSeed;
using test::QueueDbTest;

// The window's side as the tests see it.
struct CapturingSink : QueueWindowSink {
    // Shared pointers keep earlier stores readable after the next rebuild.
    std::vector<std::shared_ptr<QueueRowStore>> stores;
    std::vector<QueueUpdateVerb> verbs;
    void UpdateQueue(const QueueUpdateVerb& v) override { verbs.push_back(v); }
    void SwapStore(std::shared_ptr<QueueRowStore> s) override { stores.push_back(std::move(s)); }
    void ShowBusyIcon(int) override {}
    void SetStopItemsEnabled(bool) override {}
};

class ViewBuilderTest : public QueueDbTest {
protected:
    void SetUp() override {
        QueueDbTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so it has to be checked
        // here before the fixture is used.
        if (HasFatalFailure())
            return;
        // Both flags start down, so a test sees what its own rebuild sets. A recheck left pending
        // would make the first RefreshQueueView recount errors and hand over no store.
        Control().QueueRecheck = false;
        Control().QueueHasErrors = false;
    }
    // Adds the job, then sets its size with a second statement keyed by the id AddJob returned.
    // Returns that id, which is the tag of the row when the job is the first of its message.
    std::int64_t Job(JobSeed j, std::int64_t bytes) {
        const std::int64_t id = AddJob(j);
        Exec("update queue set Bytes=" + std::to_string(bytes) + " where QueueID=" + std::to_string(id));
        return id;
    }
    // Part n of a message of `total` parts.
    std::int64_t Part(const std::string& header, int n, int total, std::int64_t bytes, int error = 0, int inProcess = 0,
                      int priority = 5) {
        JobSeed j;
        j.header = header;
        j.description = PartDescription(n, total, "Holiday pictures");
        j.params = test::QueueDbTest::PartRef(header, n);
        j.error = error;
        j.inProcess = inProcess;
        j.priority = priority;
        // Each part expires one second after the one before it (n/86400 of a day), so the expiry
        // shown tells which part it came from.
        j.expires = 45000 + n / 86400.0;
        return Job(j, bytes);
    }
    // Reads on the test's own connection and returns the rows directly, with no builder, published
    // filter or sink in between.
    std::shared_ptr<QueueRowStore> Build(const QueueViewFilter& f = {}, QueueRowSettings s = {}) {
        return BuildQueueRows(*conn, f, s);
    }
};

TEST_P(ViewBuilderTest, PartsOfAMessageFoldIntoOneRowAtItsFirstPart) {
    std::int64_t total = 0;
    std::int64_t first = 0;
    for (int n = 1; n <= 20; ++n) {
        // Adding n makes each part's size different: the sum is 14,000,000,210, and a part missed
        // or counted twice would change it.
        const std::int64_t bytes = 700'000'000 + n;  // 20 parts: far above 32 bits together
        total += bytes;
        // Parts 3, 9 and 17 are in error, which must add up to 3 on the one row. Only part 12 is
        // in process, and that alone must make the whole message Active.
        const std::int64_t id = Part("<m@x>", n, 20, bytes, n == 3 || n == 9 || n == 17 ? 1 : 0, n == 12 ? 1 : 0);
        if (n == 1)
            first = id;
    }
    JobSeed header;
    header.type = "GETHEADERS";
    header.description = "Get Headers: alt.bin";
    header.params = "1234";
    // The parts have priority 5, so this job comes first in the view although it is added last.
    header.priority = 1;
    header.serverID = 4;
    const std::int64_t headerJob = Job(header, 0);

    auto store = Build();
    ASSERT_EQ(store->Size(), 2u);
    const QueueRow& h = store->At(0);  // priority 1 first
    EXPECT_EQ(h.QueueRowTag, headerJob);
    EXPECT_EQ(h.Text, "Get Headers: alt.bin");
    // The cell packs three fields: H with the hold flag, P with a number and T with the text. The
    // text stays empty for a job that merely waits; the display side turns that into "Pending".
    EXPECT_EQ(h.Cells[qcolStatus], "H0:P999:T");
    EXPECT_EQ(h.Cells[qcolErrors], "0");
    EXPECT_EQ(h.Cells[qcolAutoSave], "n/a");
    // The job belongs to no message, so its size of 0 shows as "n/a" and not as a number.
    EXPECT_EQ(h.Cells[qcolSize], "n/a");
    EXPECT_EQ(h.Cells[qcolPriority], "1");
    EXPECT_EQ(h.Cells[qcolServer], "delta");
    EXPECT_EQ(h.Cells[qcolHeaderID], "n/a");
    EXPECT_FALSE(h.IsMessageRow());

    const QueueRow& m = store->At(1);
    // The row carries the id of part 1, whichever parts are in error or active.
    EXPECT_EQ(m.QueueRowTag, first);
    EXPECT_EQ(m.Text, "Get:  Holiday pictures");
    EXPECT_EQ(m.Cells[qcolSize], std::to_string(total));
    EXPECT_EQ(m.Cells[qcolErrors], "3");
    EXPECT_EQ(m.Cells[qcolStatus], "H0:P999:TActive");
    EXPECT_EQ(m.Cells[qcolAutoSave], "<Default folder for Filetype>");
    EXPECT_EQ(m.Cells[qcolHeaderID], "<m@x>");
    EXPECT_EQ(m.Cells[qcolExpires], QueueExpiresText(45000 + 1 / 86400.0));
    // The lookup returns the row's index in the store, here 1, behind the header job.
    EXPECT_EQ(store->FindByHeader("<m@x>"), std::optional<std::size_t>(1));
}

TEST_P(ViewBuilderTest, StatusFolderAndServerTexts) {
    JobSeed held;
    held.onHold = 1;
    held.description = "Save: pics";
    held.type = "SAVEATTACH";
    const std::int64_t a = Job(held, 0);
    JobSeed pending;
    // A value of 3 stands for a finished download waiting for its save, where 1 in the test above
    // gives "Active".
    pending.inProcess = 3;
    pending.header = "<s@x>";
    pending.description = "Get part 1 of 1: s";
    pending.saveDir = "films";
    pending.serverPriority = 2;  // a group of two servers
    const std::int64_t b = Job(pending, 10);
    JobSeed one;
    one.header = "<o@x>";
    one.description = "Get part 1 of 1: o";
    one.saveDir = "/srv/films";
    // With nextServerID set, the cell is expected to name that server and not a priority group.
    one.serverPriority = 1;
    one.nextServerID = 1;
    const std::int64_t c = Job(one, 10);
    JobSeed unknown;
    unknown.header = "<u@x>";
    unknown.description = "Get part 1 of 1: u";
    // No server has this id: the cell stays empty and the rebuild still succeeds.
    unknown.serverID = 99;
    const std::int64_t d = Job(unknown, 10);

    auto store = Build();
    // Finds rows by tag, so the checks do not depend on their order. The lookup result is
    // dereferenced unchecked, so the tag must be in the store.
    auto cell = [&](std::int64_t tag, QueueColumn col) { return store->At(*store->FindByTag(tag)).Cells[col]; };
    EXPECT_EQ(cell(a, qcolStatus), "H1:P999:THeld by user");
    EXPECT_EQ(cell(b, qcolStatus), "H0:P999:TAutosave pending...");
    EXPECT_EQ(cell(b, qcolServer), "Priority Group 2");
    // A relative folder is shown below the default folder, an absolute one such as /srv/films as
    // it is.
    EXPECT_EQ(cell(b, qcolAutoSave), "<Default Folder>/films");
    EXPECT_EQ(cell(c, qcolServer), "alpha");
    EXPECT_EQ(cell(c, qcolAutoSave), "/srv/films");
    EXPECT_EQ(cell(d, qcolServer), "");

    struct Case {
        bool autoSave, autoSavePriority;
        int priority;
        const char* dir;
        const char* text;
    };
    // Priorities below 5 are the priority articles here: 3 is refused without AutoSavePriority, 5
    // is not. When both settings are off, priority 4 gets the priority text and not the general
    // one. A folder of its own does not switch saving back on, and blanks around a folder are cut.
    const Case cases[] = {
        {true, false, 3, "", "<Auto-Save disabled for Priority articles>"},
        {true, false, 5, "", "<Default folder for Filetype>"},
        {true, true, 2, "x", "<Default Folder>/x"},
        {false, true, 5, "x", "<Auto-Save disabled>"},
        {false, false, 4, "x", "<Auto-Save disabled for Priority articles>"},
        {true, true, 5, " /abs/dir ", "/abs/dir"},
    };
    for (const Case& k : cases) {
        QueueRowSettings s;
        s.AutoSave = k.autoSave;
        s.AutoSavePriority = k.autoSavePriority;
        EXPECT_EQ(AutoSaveCellText(s, k.priority, k.dir), k.text) << k.priority << k.dir;
    }
}

TEST_P(ViewBuilderTest, FilterAndOrderLines) {
    QueueViewFilter f;
    f.All = false;
    f.Errors = true;
    f.Held = true;
    // The ticked boxes are joined with "or", so a job shows when any one of them matches.
    EXPECT_EQ(QueueViewWhere(f), "Error=1 or OnHold=1");
    f.Active = true;
    // The parts keep a fixed order: Active comes first although it was set last. It tests only
    // OnHold=0, so a job in error that is not held matches it too.
    EXPECT_EQ(QueueViewWhere(f), "OnHold=0 or Error=1 or OnHold=1");
    // An empty line means no restriction, which is what the default filter asks for.
    EXPECT_EQ(QueueViewWhere(QueueViewFilter{}), "");

    // Three jobs of one priority whose expiry runs against their ids.
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 3; ++i) {
        JobSeed j;
        j.header = "<o" + std::to_string(i) + "@x>";
        j.description = "Get part 1 of 1: o";
        // Gives 45010, 45009 and 45008: the job added last expires first, so id order and expiry
        // order cannot be confused.
        j.expires = 45010 - i;
        ids.push_back(Job(j, 1));
    }
    // Builds the whole queue with one order setting and returns the tags from the top row down.
    auto tags = [&](int order) {
        QueueRowSettings s;
        s.QDLOrder = order;
        auto store = Build({}, s);
        std::vector<std::int64_t> out;
        for (const auto& r : store->Rows())
            out.push_back(r.QueueRowTag);
        return out;
    };
    // Orders 2 and 1 must follow the ids; 3 and 0 must put the earliest expiry first, which is
    // ids[2] with 45008.
    EXPECT_EQ(tags(2), (std::vector<std::int64_t>{ids[0], ids[1], ids[2]}));
    EXPECT_EQ(tags(3), (std::vector<std::int64_t>{ids[2], ids[1], ids[0]}));
    EXPECT_EQ(tags(0), (std::vector<std::int64_t>{ids[2], ids[1], ids[0]}));
    EXPECT_EQ(tags(1), (std::vector<std::int64_t>{ids[0], ids[1], ids[2]}));
}

TEST_P(ViewBuilderTest, RebuildHandsTheWindowItsRowsAndCountsEveryError) {
    auto builder = std::make_shared<QueueViewBuilder>();
    CapturingSink sink;
    builder->SetSink(&sink);
    JobSeed held;
    held.onHold = 1;
    Job(held, 1);
    JobSeed failed;
    failed.error = 1;
    failed.header = "<e@x>";
    Job(failed, 1);

    // Only held jobs shown: the error flag still counts the job in error.
    QueueViewFilter f;
    f.All = false;
    f.Held = true;
    builder->PublishFilter(f);
    ViewRefreshResult r = builder->RefreshQueueView(*conn);
    EXPECT_TRUE(r.Complete);
    EXPECT_FALSE(r.StopThread);
    // The store must have arrived by the time RefreshQueueView returns, with the one held job in
    // it.
    ASSERT_EQ(sink.stores.size(), 1u);
    EXPECT_EQ(sink.stores[0]->Size(), 1u);
    EXPECT_TRUE(Control().QueueHasErrors);

    // A recheck only recounts.
    Exec("update queue set Error=0");
    // With the flag up, the rebuild hands over no store, so the count stays at 1. It takes the
    // flag down again and drops QueueHasErrors, as no job is in error any more.
    Control().QueueRecheck = true;
    builder->RefreshQueueView(*conn);
    EXPECT_EQ(sink.stores.size(), 1u);
    EXPECT_FALSE(Control().QueueRecheck);
    EXPECT_FALSE(Control().QueueHasErrors);

    // "&Show Queue" off: an empty view.
    builder->PublishFilter(QueueViewFilter{false, false, false, false});
    builder->RefreshQueueView(*conn);
    ASSERT_EQ(sink.stores.size(), 2u);
    EXPECT_TRUE(sink.stores[1]->Empty());

    // Verbs go to the window; without one the error flag and RELOAD still work.
    builder->UpdateQueue({1, "", 0, kVerbStart, "Active"});
    EXPECT_EQ(sink.verbs.size(), 1u);
    builder->SetSink(nullptr);
    // The rebuilds before may have left the event set. After the reset, WaitFor(0), which only
    // looks and does not wait, proves that RELOAD set it.
    Control().QueueEvent.Reset();
    builder->UpdateQueue({1, "", 0, kVerbReload});
    EXPECT_TRUE(Control().QueueEvent.WaitFor(0));
}

TEST_P(ViewBuilderTest, AFailedReadWritesOneBlockAndStopsTheThread) {
    auto builder = std::make_shared<QueueViewBuilder>();
    CapturingSink sink;
    builder->SetSink(&sink);
    // Renaming makes the read of servers fail and keeps its rows for later. The two engines spell
    // the statement differently.
    Exec(db->EngineKind() == Engine::ADS ? "alter table servers rename to servers_gone"
                                         : "rename table servers to servers_gone");
    const ViewRefreshResult r = builder->RefreshQueueView(*conn);
    // Renamed back before the checks, because an ASSERT that fails returns at once and would leave
    // the table missing.
    Exec(db->EngineKind() == Engine::ADS ? "alter table servers_gone rename to servers"
                                         : "rename table servers_gone to servers");
    EXPECT_TRUE(r.StopThread);
    EXPECT_FALSE(r.Complete);
    // No store is handed over, so a window would keep the rows it had.
    EXPECT_TRUE(sink.stores.empty());
    const auto errors = reports->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Source, "Refreshing Queue");
    EXPECT_EQ(errors[0].Description, "Unable to read SERVERS - possible corruption detected");
}

// Runs each test of the suite once per engine, with EngineName supplying the name's suffix.
INSTANTIATE_TEST_SUITE_P(Engines, ViewBuilderTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
