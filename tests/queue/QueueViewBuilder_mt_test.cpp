// The queue view's rebuild from the running queue thread: the rows reach the
// window only on its own thread, as whole stores, while the window keeps
// changing its filter boxes; the thread never reads the window.
#include "queue/QueueViewBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "QueueDb.h"
#include "queue/QueueThread.h"

namespace cvp {
namespace {

using test::EngineName;
using test::QueueDbTest;
using namespace std::chrono_literals;

// The GUI thread of the test: posted functions wait until the test runs them.
struct PumpedBridge : UiBridge {
    // Guards posted, because the queue thread may post while the test thread pumps.
    std::mutex mutex;
    std::deque<std::function<void()>> posted;
    void Post(std::function<void()> fn) override {
        std::lock_guard lock(mutex);
        posted.push_back(std::move(fn));
    }
    // Refuses the synchronous call without running the function, so the bridge runs functions in
    // Pump alone.
    bool Call(std::function<void()>) override { return false; }
    // Runs what has been posted so far and returns how many functions ran. The queue is swapped
    // out under the lock and run after its release, so a function that posts again does not
    // deadlock; its post waits for the next Pump.
    int Pump() {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lock(mutex);
            now.swap(posted);
        }
        for (auto& fn : now)
            fn();
        return static_cast<int>(now.size());
    }
};

struct WindowSink : QueueWindowSink {
    // Taken when the sink is made, so it must be made on the thread that plays the window.
    std::thread::id gui = std::this_thread::get_id();
    bool offThread = false;
    std::vector<std::size_t> sizes;
    void UpdateQueue(const QueueUpdateVerb&) override {}
    void SwapStore(std::shared_ptr<QueueRowStore> s) override {
        // The flag is only ever raised, so one call from a wrong thread fails the test at the end.
        offThread |= std::this_thread::get_id() != gui;
        sizes.push_back(s->Size());
    }
    void ShowBusyIcon(int) override { offThread |= std::this_thread::get_id() != gui; }
    void SetStopItemsEnabled(bool) override {}
};

class ViewBuilderThreadTest : public QueueDbTest {};

TEST_P(ViewBuilderThreadTest, StoresReachTheWindowOnItsThreadWhileItsFilterChanges) {
    ThreadControl& c = Control();
    // A QueueRecheck left on would make a rebuild recount errors and hand over no rows.
    for (auto* f : {&c.PauseAllThreads, &c.TerminateThreads, &c.ShuttingDown, &c.QueueInsertInProgress,
                    &c.QueueEditInProgress, &c.QueueRecheck})
        *f = false;
    auto bridge = std::make_shared<PumpedBridge>();
    SetUiBridge(bridge);
    auto builder = std::make_shared<QueueViewBuilder>();
    WindowSink sink;
    builder->SetSink(&sink);
    SetQueueView(builder);
    for (int i = 0; i < 20; ++i) {
        test::JobSeed j;
        j.type = "GETHEADERS";
        j.description = "job " + std::to_string(i);
        // Holds the odd jobs, 10 of the 20.
        j.onHold = i % 2;
        AddJob(j);
    }
    auto t4 = db->Open("t4");
    QueueThreadOptions o;
    o.Conn = t4.get();
    o.Control = &c;
    o.PollMs = 5;
    TQueue thread(o);
    thread.Start();
    // The window: filter changes and rebuild requests while the thread runs.
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    int flips = 0;
    while (std::chrono::steady_clock::now() < end) {
        QueueViewFilter f;
        // Even flips ask for every job and odd ones for the held jobs, so a whole store has 20 or
        // 10 rows.
        f.All = flips % 2 == 0;
        f.Held = !f.All;
        builder->PublishFilter(f);
        c.QueueEvent.Set();
        bridge->Pump();
        ++flips;
        std::this_thread::sleep_for(2ms);
    }
    // The default filter shows everything, so the last store must have all 20 rows. The thread
    // polls every 5 ms, and the 200 ms below leave time for that rebuild.
    builder->PublishFilter(QueueViewFilter{});
    c.QueueEvent.Set();
    std::this_thread::sleep_for(200ms);
    thread.Terminate();
    thread.Join();
    // After Join the thread posts nothing more. This delivers what is left while the sink is still
    // set.
    bridge->Pump();
    builder->SetSink(nullptr);
    SetQueueView(nullptr);
    SetUiBridge(nullptr);
    EXPECT_FALSE(sink.offThread);
    ASSERT_FALSE(sink.sizes.empty());
    // Another size would mean a store handed over half filled.
    for (std::size_t n : sink.sizes)
        EXPECT_TRUE(n == 20 || n == 10) << n;
    EXPECT_EQ(sink.sizes.back(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Engines, ViewBuilderThreadTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
