// A refresh posted by another thread while the navigator is rebuilding its
// trees runs once the rebuild has ended, instead of being dropped.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "core/base/UiBridge.h"
#include "workgroups/NavDb.h"
#include "services/WorkgroupViews.h"

namespace cvp {
namespace {

// A GUI thread's queue: posts wait until the test's thread runs them.
class QueueBridge final : public UiBridge {
public:
    void Post(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    bool Call(std::function<void()> fn) override {
        Post(std::move(fn));
        return true;
    }
    void Drain() {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty())
                    return;
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            fn();
        }
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

class NavigatorPostsTest : public test::NavDbTest {};

TEST_P(NavigatorPostsTest, AnUpdatePostedDuringARebuildIsAppliedAfterIt) {
    Fixture();
    auto bridge = std::make_shared<QueueBridge>();
    SetUiBridge(bridge);
    TNavigatorCore core = Core();
    SetWorkgroupViewSinks({[&core](int w, int n) { core.UpdateGroups(w, n); }, [&core] { core.UpdateTrash(); }});
    ASSERT_TRUE(core.LoadWorkgroups());

    bool rebuilding = false;
    int runsWhileBusy = 0;
    core.RefreshConnection = [&] {
        if (!rebuilding || runsWhileBusy++ > 0)
            return;
        // The scheduler stores new statistics and posts; the GUI turns its
        // event loop while the rebuild holds the tree.
        std::thread([] { PostUpdateGroups(1, 11); }).join();
        bridge->Drain();
    };
    core.Changed = [&] {
        // After the rebuild read the statistics, they change once more.
        if (rebuilding && Control().WorkgroupTreeBusy)
            Exec("update workgrpdtl set MessageCount=77 where NewsgroupID=11");
    };
    rebuilding = true;
    ASSERT_TRUE(core.LoadWorkgroups());
    rebuilding = false;
    EXPECT_FALSE(Control().WorkgroupTreeBusy);
    EXPECT_EQ(core.Tree.At(3).NodeTag, 11);
    EXPECT_EQ(core.Tree.At(3).Columns[kColMsgCount], "77");

    // The delete thread's Trash image arrives the same way.
    Control().TrashImageIndex = 3;
    std::thread([] { PostUpdateTrash(); }).join();
    bridge->Drain();
    EXPECT_EQ(core.Tree.At(core.Tree.Count() - 1).ImageIndex, 3);
    SetWorkgroupViewSinks({});
    SetUiBridge(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Engines, NavigatorPostsTest, ::testing::Values(Engine::ADS),
                         [](const auto&) { return "SQLite"; });

}  // namespace
}  // namespace cvp
