// Blocking calls into a GUI loop: they run there, and they are refused
// instead of hanging once nobody turns the loop any more.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/base/ThreadControl.h"
#include "core/base/UiBatch.h"
#include "core/base/UiBridge.h"

using namespace cvp;
using namespace std::chrono_literals;

namespace {

// A loop thread that runs posted functions; Hold() makes it stop taking
// them, as a GUI does while it waits for something.
class LoopBridge final : public EventLoopUiBridge {
public:
    LoopBridge() : loop_([this] { Run(); }) {}
    ~LoopBridge() override {
        {
            std::lock_guard lock(m_);
            stop_ = true;
            held_ = false;
        }
        cv_.notify_all();
        loop_.join();
    }
    void Post(std::function<void()> fn) override {
        {
            std::lock_guard lock(m_);
            queue_.push_back(std::move(fn));
        }
        cv_.notify_all();
    }
    void Hold(bool held) {
        {
            std::lock_guard lock(m_);
            held_ = held;
        }
        cv_.notify_all();
    }
    // Waits until the loop has run everything queued so far.
    void Drain() {
        std::promise<void> done;
        Post([&] { done.set_value(); });
        done.get_future().wait();
    }
    std::vector<std::string> Refusals() {
        std::lock_guard lock(m_);
        return refusals_;
    }
    std::thread::id LoopThread() const { return loop_.get_id(); }

protected:
    bool OnGuiThreadNow() const override { return std::this_thread::get_id() == loop_.get_id(); }
    void Refused(const std::string& reason) override {
        std::lock_guard lock(m_);
        refusals_.push_back(reason);
    }

private:
    void Run() {
        std::unique_lock lock(m_);
        for (;;) {
            cv_.wait(lock, [this] { return stop_ || (!held_ && !queue_.empty()); });
            if (stop_ && queue_.empty())
                return;
            auto fn = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            fn();
            lock.lock();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::string> refusals_;
    bool held_ = false, stop_ = false;
    std::thread loop_;
};

// Runs Call on a worker thread; the future gives its result.
std::future<bool> CallFromWorker(LoopBridge& bridge, std::function<void()> fn) {
    return std::async(std::launch::async, [&bridge, fn = std::move(fn)] { return bridge.Call(fn); });
}

}  // namespace

TEST(EventLoopUiBridge, ACallRunsOnTheLoopAndCarriesItsException) {
    LoopBridge bridge;
    std::thread::id ranOn;
    EXPECT_TRUE(CallFromWorker(bridge, [&] { ranOn = std::this_thread::get_id(); }).get());
    EXPECT_EQ(ranOn, bridge.LoopThread());
    auto failing = std::async(std::launch::async, [&] { return bridge.Call([] { throw std::runtime_error("x"); }); });
    EXPECT_THROW(failing.get(), std::runtime_error);
    // On the loop itself a call runs at once (a posted function may call).
    std::promise<bool> inner;
    bridge.Post([&] { inner.set_value(bridge.Call([] {})); });
    EXPECT_TRUE(inner.get_future().get());
    EXPECT_TRUE(bridge.Refusals().empty());
}

TEST(EventLoopUiBridge, AnEndedLoopRefusesAndAWaitingCallerGivesUp) {
    LoopBridge bridge;
    // The loop is busy (a GUI waiting for the threads) when the call comes.
    bridge.Hold(true);
    std::atomic<bool> ran{false};
    auto waiting = CallFromWorker(bridge, [&] { ran = true; });
    EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
    bridge.MarkLoopEnded();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready) << "the caller hangs";
    EXPECT_FALSE(waiting.get());
    // Given up means never run, even when the loop turns once more.
    bridge.Hold(false);
    bridge.Drain();
    EXPECT_FALSE(ran);
    // A new call is refused at once.
    EXPECT_FALSE(CallFromWorker(bridge, [&] { ran = true; }).get());
    bridge.Drain();
    EXPECT_FALSE(ran);
    EXPECT_EQ(bridge.Refusals(), (std::vector<std::string>{"the event loop has ended", "the event loop has ended"}));
}

TEST(EventLoopUiBridge, TerminatingThreadsMayNotWaitForTheGui) {
    LoopBridge bridge;
    ThreadControl& c = Control();
    bridge.Hold(true);
    std::atomic<bool> ran{false};
    auto waiting = CallFromWorker(bridge, [&] { ran = true; });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    // The GUI asks the threads to end and would join them next.
    c.TerminateThreads = true;
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready) << "the caller hangs";
    EXPECT_FALSE(waiting.get());
    bridge.Hold(false);
    EXPECT_FALSE(CallFromWorker(bridge, [&] { ran = true; }).get());
    bridge.Drain();
    EXPECT_FALSE(ran);
    c.TerminateThreads = false;
    EXPECT_TRUE(CallFromWorker(bridge, [&] { ran = true; }).get());
    EXPECT_TRUE(ran);
    EXPECT_EQ(bridge.Refusals().size(), 2u);
}

// Threads that report thousands of small changes reach the GUI in batches:
// while one batch waits, later calls join it, in their order; of a keyed
// report only the newest runs, and a barrier keeps what came before it.
TEST(UiBatch, CallsJoinTheWaitingBatchInOrder) {
    LoopBridge bridge;
    SetUiBridge(std::shared_ptr<UiBridge>(&bridge, [](UiBridge*) {}));
    {
        UiBatch batch;
        bridge.Hold(true);  // the GUI is busy elsewhere
        constexpr int kThreads = 4, kCalls = 2000;
        std::map<int, std::vector<int>> seen;  // written on the loop thread only
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kCalls; ++i)
                    batch.Post([&seen, t, i] { seen[t].push_back(i); });
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(batch.Posts(), 1u);
        bridge.Hold(false);
        bridge.Drain();
        for (int t = 0; t < kThreads; ++t) {
            ASSERT_EQ(seen[t].size(), std::size_t{kCalls}) << "thread " << t;
            for (int i = 0; i < kCalls; ++i)
                ASSERT_EQ(seen[t][static_cast<std::size_t>(i)], i) << "thread " << t;
        }

        // Once run, the next call posts again.
        std::vector<std::string> ran;
        bridge.Hold(true);
        batch.PostLatest(1, [&] { ran.push_back("status 1: 10%"); });
        batch.PostLatest(2, [&] { ran.push_back("status 2: 50%"); });
        batch.PostLatest(1, [&] { ran.push_back("status 1: 20%"); });
        batch.PostBarrier(1, [&] { ran.push_back("row 1: next job"); });
        batch.PostLatest(1, [&] { ran.push_back("status 1: 0%"); });
        batch.PostLatest(1, [&] { ran.push_back("status 1: 5%"); });
        batch.Post([&] { ran.push_back("plain"); });
        EXPECT_EQ(batch.Posts(), 2u);
        bridge.Hold(false);
        bridge.Drain();
        EXPECT_EQ(ran, (std::vector<std::string>{"status 1: 20%", "status 2: 50%", "row 1: next job", "status 1: 5%",
                                                 "plain"}));
        batch.PostLatest(1, [&] { ran.push_back("again"); });
        bridge.Drain();
        EXPECT_EQ(batch.Posts(), 3u);
        EXPECT_EQ(ran.back(), "again");
    }
    SetUiBridge(nullptr);
}
