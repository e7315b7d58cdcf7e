// The edit flag of the queue view between a command on the GUI thread and
// the queue thread's rebuild: the rebuild gives way to a waiting command, a
// release wakes the waiter, and the GUI's wait has a bound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "QueueDb.h"
#include "queue/QueueViewBuilder.h"

namespace cvp {
namespace {

using test::EngineName;
using test::QueueDbTest;
using namespace std::chrono_literals;

struct CountingSink : QueueWindowSink {
    std::vector<std::size_t> sizes;
    void UpdateQueue(const QueueUpdateVerb&) override {}
    void SwapStore(std::shared_ptr<QueueRowStore> s) override { sizes.push_back(s->Size()); }
    void ShowBusyIcon(int) override {}
    void SetStopItemsEnabled(bool) override {}
};

class QueueEditWaitTest : public QueueDbTest {};

TEST_P(QueueEditWaitTest, TheRebuildGivesWayToAWaitingCommand) {
    ThreadControl& c = Control();
    c.QueueEditInProgress = false;
    c.QueueRecheck = false;
    c.TerminateThreads = false;
    for (int i = 0; i < 30; ++i) {
        test::JobSeed j;
        j.type = "GETHEADERS";
        j.description = "job " + std::to_string(i);
        AddJob(j);
    }
    auto builder = std::make_shared<QueueViewBuilder>();
    CountingSink sink;
    builder->SetSink(&sink);
    auto t4 = db->Open("t4");

    // The queue thread holds the flag for its rebuild; a command starts to wait.
    ASSERT_TRUE(AcquireQueueEdit(c, 5));
    auto command = std::async(std::launch::async, [&c] { return AcquireQueueEditWithin(c, 20000); });
    for (int i = 0; i < 2000 && !QueueEditWanted(); ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(QueueEditWanted());
    const ViewRefreshResult stopped = builder->RefreshQueueView(*t4);
    EXPECT_FALSE(stopped.Complete) << "the rebuild stops for the command and runs again later";
    EXPECT_FALSE(stopped.StopThread);
    EXPECT_TRUE(sink.sizes.empty()) << "no half-read rows reach the window";
    ReleaseQueueEdit(c);
    EXPECT_TRUE(command.get());
    EXPECT_FALSE(QueueEditWanted());
    EXPECT_TRUE(c.QueueEditInProgress);
    ReleaseQueueEdit(c);

    // Nobody waiting: the whole rebuild.
    const ViewRefreshResult whole = builder->RefreshQueueView(*t4);
    EXPECT_TRUE(whole.Complete);
    EXPECT_EQ(sink.sizes, (std::vector<std::size_t>{30}));

    // A holder that never lets go: the GUI's wait ends at its bound, untaken.
    c.QueueEditInProgress = true;
    EXPECT_FALSE(AcquireQueueEditWithin(c, 30));
    EXPECT_FALSE(QueueEditWanted());
    EXPECT_TRUE(c.QueueEditInProgress);
    ReleaseQueueEdit(c);
    EXPECT_FALSE(c.QueueEditInProgress);
    builder->SetSink(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Engines, QueueEditWaitTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
