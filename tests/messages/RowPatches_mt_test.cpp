// Row patches posted from other threads while the loader runs on its own:
// they reach hidden and collapsed rows, skip containers and other
// workgroups, and outlive a load in progress. And the loader's own threads:
// reading in ranges and looking references up in parallel.
#include <gtest/gtest.h>

#include <climits>
#include <future>
#include <limits>
#include <thread>

#include "core/base/UiBridge.h"
#include "messages/MessageListController.h"
#include "engine/RowPatches.h"
#include "messages/Threading.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "support/SchemaDb.h"
#include "HeaderRows.h"
#include "ListFakes.h"

namespace cvp {
namespace {

using test::EngineName;
using test::SchemaDbTest;

// Holds the loader thread on its first row until the test lets it go.
class GateKill : public KillFilterSet {
public:
    // A shared future can be copied, so each filter set made from the same gate waits for the same
    // promise.
    explicit GateKill(std::shared_future<void> open) : open_(std::move(open)) {}
    // Runs on the loader thread. It blocks until the test sets the promise and returns at once for
    // later rows. The result 0 lets the row stay in the list, where the test looks for it
    // afterwards.
    long long KillFilter(int, std::string_view, std::string_view) const override {
        open_.wait();
        return 0;
    }

private:
    std::shared_future<void> open_;
};

class GateFilters : public ListFilters {
public:
    // Has to be set before a load starts, since waiting on a future without shared state is
    // undefined.
    std::shared_future<void> open;
    std::shared_ptr<const KillFilterSet> LoadKillFilters(Connection&, int, int) override {
        return std::make_shared<GateKill>(open);
    }
};

class PatchThreadsTest : public SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        // A fatal failure in the base class leaves only that function, so it is checked again here
        // before the connection is used.
        if (HasFatalFailure())
            return;
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values (1, 'w', 0, '', 0)");
        // Reference, parent reference and date. <x1> and <x2> both name <nothere>, which has no
        // header, so threading puts a container in its place. <reply> sits under <root>, and
        // <hidden> stands alone.
        const char* rows[][3] = {{"<root>", "", "40001"}, {"<reply>", "<root>", "40002"}, {"<hidden>", "", "40003"},
                                 {"<x1>", "<nothere>", "40004"}, {"<x2>", "<nothere>", "40005"}};
        for (auto& r : rows)
            test::AddHeader(*conn, test::Header(r[0], 1, 10, std::stod(r[2]), r[1]));
        auto s = std::make_shared<Settings>(DefaultSettings());
        s->SortPrompt = false;
        s->NewHeadersPrompt = false;
        PublishSettings(s);
        SetUiBridge(bridge);
        // The loader reads on this connection from its own thread, while the test thread keeps
        // conn.
        loader = db->Open("listload");
    }
    // The sink and the bridge are global and would outlast the fixture, so both are taken away
    // before the next test.
    void TearDown() override {
        SetRowPatchSink(nullptr);
        SetUiBridge(nullptr);
    }

    // Holds posted calls until Pump runs them on the test's thread and returns how many it ran.
    // This lets a test decide when patches and load results arrive.
    std::shared_ptr<test::QueuedUiBridge> bridge = std::make_shared<test::QueuedUiBridge>();
    std::unique_ptr<Connection> loader;
};

TEST_P(PatchThreadsTest, PatchesFromOtherThreadsOutliveARunningLoad) {
    std::promise<void> gate;
    GateFilters filters;
    filters.open = gate.get_future().share();
    test::FakeNavigator nav;
    nav.node = test::FakeNavigator::Workgroup(1);
    ListEnvironment env;
    env.Gui = [this]() -> Connection& { return *conn; };
    env.ListLoad = [this]() -> Connection& { return *loader; };
    env.Navigator = &nav;
    env.Filters = &filters;
    // Declared after the environment, filters and navigator it points to, so it is destroyed
    // before them.
    MessageListController list(env);
    SetRowPatchSink(list.PatchSink());

    list.LoadMessages();
    ASSERT_TRUE(list.LoadRunning());

    // Writers on two threads, while the loader is held on its first row.
    auto writer = [](std::vector<RowPatch> patches) {
        for (auto& p : patches)
            PostRowPatch(std::move(p));
    };
    std::thread w1(writer, std::vector<RowPatch>{PatchQueued("<reply>", 1, true), PatchNotAvail("<hidden>", 1)});
    // Neither patch may change a row: a container has no flags to set, and <root> is loaded in
    // workgroup 1, not 2.
    std::thread w2(writer, std::vector<RowPatch>{PatchQueued("<nothere>", 1, true),  // a container
                                                 PatchQueued("<root>", 2, true)});    // another workgroup
    // Both writers must be done before Pump, or a patch could still be missing from the queue.
    w1.join();
    w2.join();
    bridge->Pump();  // the patches reach the list during the load
    EXPECT_TRUE(list.LoadRunning());

    gate.set_value();
    // The end of the loader thread is not yet the end of the load: its result waits in the bridge
    // until the Pump below.
    list.WaitForLoad();
    bridge->Pump();  // the loader's result: swapped in, the patches applied again
    ASSERT_FALSE(list.LoadRunning());
    MessageList& rows = list.Rows();
    auto flags = [&](const char* ref) { return rows.FlagsText(static_cast<std::size_t>(rows.Find(ref))); };
    EXPECT_EQ(flags("<reply>")[sfQueued], '1');
    EXPECT_EQ(flags("<hidden>")[sfAvailable], '0');
    EXPECT_EQ(flags("<nothere>"), "DUMMY");
    EXPECT_EQ(flags("<root>")[sfQueued], '0');

    // After the load: a row inside a collapsed thread and a hidden row.
    const auto hidden = static_cast<std::size_t>(rows.Find("<hidden>"));
    rows.SetHidden(hidden, true);
    list.SetFilteredVisibility(true);
    // <reply> must lie inside a collapsed thread, or the patch below would not test a row out of
    // view.
    ASSERT_FALSE(rows.Expanded(static_cast<std::size_t>(rows.Find("<root>"))));
    std::thread w3(writer, std::vector<RowPatch>{PatchRetrieved("<reply>", 1), PatchQueued("<hidden>", 1, true)});
    w3.join();
    bridge->Pump();
    EXPECT_EQ(flags("<reply>")[sfRetrieved], '1');
    // The retrieved patch also clears the queued mark that the first round set.
    EXPECT_EQ(flags("<reply>")[sfQueued], '0');
    EXPECT_EQ(flags("<hidden>")[sfQueued], '1');
}

TEST_P(PatchThreadsTest, APatchAfterTheListIsGoneIsDropped) {
    {
        ListEnvironment env;
        env.Gui = [this]() -> Connection& { return *conn; };
        MessageListController list(env);
        SetRowPatchSink(list.PatchSink());
        std::thread w([] { PostRowPatch(PatchQueued("<root>", 1, true)); });
        // The patch is in the queue before the scope closes and destroys the list, which fixes the
        // order under test.
        w.join();
    }
    EXPECT_EQ(bridge->Pump(), 1);  // runs against the detached sink: nothing happens
}

TEST_P(PatchThreadsTest, ALoadSplitOverThreadsBuildsWhatOneThreadBuilds) {
    // The references include awkward shapes: p1, p7, p49 and p43 form a ring, p25 names itself,
    // and four lost ids are shared by many rows.
    for (int i = 0; i < 150; ++i) {
        const std::string refs = i % 3 == 1 ? "<p" + std::to_string(i * 7 % 150) + ">"
                                 : i % 5 == 0 ? "<lost" + std::to_string(i % 4) + "> <p" + std::to_string(i / 2) + ">"
                                              : "";
        // Newsgroup 12 keeps these 150 apart from the fixture's rows in 10. With 37 different
        // dates, several rows share each one, so the order of ties must agree as well.
        test::AddHeader(*conn, test::Header("<p" + std::to_string(i) + ">", 1, 12, 40000 + (i % 37) * 0.5, refs));
    }
    LoadRequest r;
    r.Scope = ListScope::Subscription(1, 12);
    r.HeaderCount = CountHeaders(*conn, r.Scope, r.Boxes);
    // The count can't reach this limit, so one thread reads everything; the 0 below makes the same
    // request split.
    r.ParallelReadFrom = std::numeric_limits<std::int64_t>::max();
    LoadResult one = RunGroupLoad(*loader, r);
    r.ParallelReadFrom = 0;
    LoadResult split = RunGroupLoad(*loader, r);
    // Two loads that failed alike would compare equal, so errors are ruled out first.
    ASSERT_TRUE(one.Error.empty()) << one.Error;
    ASSERT_TRUE(split.Error.empty()) << split.Error;
    ASSERT_EQ(split.Rows.size(), one.Rows.size());
    for (std::size_t i = 0; i < one.Rows.size(); ++i) {
        EXPECT_EQ(split.Rows.MessageRef(i), one.Rows.MessageRef(i)) << i;
        EXPECT_EQ(split.Rows.Level(i), one.Rows.Level(i)) << i;
    }

    // Threading the same records with the lookups on several threads.
    auto table = [] {
        ArticleTable t;
        for (int i = 0; i < 2000; ++i) {
            ArticleTable::Input in;
            const std::string id = "<t" + std::to_string(i) + ">";
            // Row 7 gets "<t2> <u7>": a known ancestor followed by a missing one that other rows
            // name too.
            const std::string refs = i % 2 ? "<t" + std::to_string(i / 3) + "> <u" + std::to_string(i % 50) + ">" : "";
            in.MessageRef = id;
            in.Reference = refs;
            in.MsgDate = i % 300;
            t.Add(in);
        }
        return t;
    };
    // Threading writes the parents into the table, so each run needs its own copy of the same
    // records.
    ArticleTable a = table(), b = table();
    const auto rootsA = ThreadArticles(a, false, {}, INT32_MAX);
    const auto rootsB = ThreadArticles(b, false, {}, 0);
    EXPECT_EQ(rootsA, rootsB);
    EXPECT_EQ(a.parent, b.parent);
}

INSTANTIATE_TEST_SUITE_P(Engines, PatchThreadsTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
