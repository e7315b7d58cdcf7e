// The body search hands its rows to the list a page at a time and posts the
// next page only once the list has taken the last, so that the window takes
// input between pages. It never waits for a list that is kept from its
// turn: a cancel, a newer search, a pause and the end of the program each
// let it go while its page is still on its way. Stopped by the program's
// end, it does not say that it has completed: the closing window would hold
// the end on that message. The test plays the GUI thread; the search runs
// on a thread of its own, on the embedded database.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "FoundTexts.h"
#include "core/base/ThreadControl.h"
#include "core/db/DataModule.h"
#include "maintenance/BodySearch.h"
#include "maintenance/Cleanup.h"
#include "support/QueuedUiBridge.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

namespace cvp::test {
namespace {

constexpr int kTexts = 5000;  // more than two full pages

class BodySearchPages : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<TestDatabase>(Engine::ADS, "pages");
        ASSERT_TRUE(db->Ok());
        conn = db->Open("gui");
        ASSERT_TRUE(BuildSchema(*conn));
        module = db->Module();
        conn->StartTransaction();
        for (int i = 0; i < kTexts; ++i) {
            char ref[32];
            std::snprintf(ref, sizeof ref, "<p%05d@x>", i);
            AddFoundText(*conn, {ref, "a text about the zeppelin"});
        }
        conn->Commit();
        SetUiBridge(gui);
        BodySearchSinks sinks;
        sinks.AddRows = [this](const std::vector<FoundRow>& rows) { pages.push_back(rows.size()); };
        sinks.Complete = [this](const std::string&) { ++completed; };
        SetBodySearchSinks(sinks);
    }
    void TearDown() override {
        SetBodySearchSinks({});
        CancelBodySearch();
        SetUiBridge(nullptr);
    }
    std::unique_ptr<TCleanup> NewCleanup() {
        CleanupOptions o;
        o.HeaderPath = [this] { return spool.Path().string(); };
        o.SaveFolders = [] { return std::vector<std::string>{}; };
        return std::make_unique<TCleanup>(control, module->Conn(Role::T5), o);
    }
    // The search, on a thread of its own.
    std::future<void> Search(TCleanup& cleanup) {
        RequestBodySearch("zeppelin", "0:0", false);
        return std::async(std::launch::async, [&cleanup] { cleanup.SearchBodies(); });
    }
    // Waits until the search posts to the list; false when it ended first.
    bool Posted(std::future<void>& search) {
        while (!gui->WaitForPost(100))
            if (search.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                return gui->Queued() > 0;
        return true;
    }
    // Lets the search go, whatever the test asserted, and waits for it.
    struct Release {
        BodySearchPages& t;
        std::future<void>& search;
        ~Release() {
            CancelBodySearch();
            while (search.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
                t.gui->Pump();
            t.gui->Pump();
        }
    };
    std::size_t Listed() const { return std::accumulate(pages.begin(), pages.end(), std::size_t{0}); }

    TempDir spool{"cvppages"};
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Connection> conn;
    std::unique_ptr<DataModule> module;
    ThreadControl control;
    std::shared_ptr<QueuedUiBridge> gui = std::make_shared<QueuedUiBridge>();
    std::vector<std::size_t> pages;
    int completed = 0;
};

// A search that waits for a list that never takes its page would wait for
// ever; one that is let go ends at once. The bound tells the two apart on
// the busiest machine.
constexpr auto kHang = std::chrono::seconds(120);

TEST_F(BodySearchPages, TheNextPageIsPostedOnlyOnceTheListHasTakenTheLast) {
    auto cleanup = NewCleanup();
    std::future<void> search = Search(*cleanup);
    Release release{*this, search};
    while (Listed() < static_cast<std::size_t>(kTexts)) {
        ASSERT_TRUE(Posted(search)) << Listed() << " rows listed";
        // A list slow to take its page: time for a search that would not
        // wait to fill another and post it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::size_t queued = gui->Queued();
        const std::size_t before = pages.size();
        gui->RunOne();
        ASSERT_EQ(pages.size(), before + 1) << "the end came with " << Listed() << " rows listed";
        EXPECT_GE(pages.back(), 1u);
        EXPECT_LE(pages.back(), kFoundPageRows);
        // Only the end may follow the last page unasked.
        if (Listed() < static_cast<std::size_t>(kTexts)) {
            ASSERT_EQ(queued, 1u) << Listed() << " rows listed";
        }
    }
    ASSERT_TRUE(Posted(search));
    gui->Pump();
    EXPECT_EQ(completed, 1);
    ASSERT_EQ(search.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(Listed(), static_cast<std::size_t>(kTexts));
    EXPECT_GT(pages.size(), 2u);
}

TEST_F(BodySearchPages, ASearchWaitingForTheListIsLetGoWithoutIt) {
    const struct {
        const char* name;
        std::function<void(TCleanup&)> act;
        std::size_t mostPagesAfter;  // pages the search may post once let go
        int completed;
    } cases[] = {
        {"cancelled", [](TCleanup&) { CancelBodySearch(); }, 0, 0},
        {"replaced by a newer search", [](TCleanup&) { RequestBodySearch("airship", "0:0", false); }, 0, 0},
        // Its waiter may keep the list from its turn: what was found goes at
        // once, and the search ends.
        {"paused", [this](TCleanup&) { control.TakePause(PauseHold::UserStop); }, 1, 1},
        {"the program ends",
         [this](TCleanup& c) {
             control.TerminateThreads = true;
             c.Terminate();
         },
         0, 0},
        // Its own thread ended alone, as its owner does when it frees it.
        {"its thread is ended", [](TCleanup& c) { c.Terminate(); }, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pages.clear();
        completed = 0;
        control.TerminateThreads = false;
        control.ClearPause(PauseHold::UserStop);
        auto cleanup = NewCleanup();
        std::future<void> search = Search(*cleanup);
        Release release{*this, search};
        // The first page taken, the second left on its way.
        ASSERT_TRUE(Posted(search));
        gui->RunOne();
        ASSERT_TRUE(Posted(search));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(gui->Queued(), 1u);
        c.act(*cleanup);
        ASSERT_EQ(search.wait_for(kHang), std::future_status::ready);
        // The second page, what came after it, and the end.
        const std::size_t queued = gui->Queued();
        gui->Pump();
        EXPECT_GE(queued, 1 + static_cast<std::size_t>(c.completed));
        EXPECT_LE(queued, 1 + c.mostPagesAfter + static_cast<std::size_t>(c.completed));
        EXPECT_EQ(completed, c.completed);
    }
    control.ClearPause(PauseHold::UserStop);
}

}  // namespace
}  // namespace cvp::test
