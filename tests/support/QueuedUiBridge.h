// A GUI thread of the test's own for threaded tests: posts queue up until
// the test runs them.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <queue>

#include "core/base/UiBridge.h"

namespace cvp::test {

class QueuedUiBridge : public UiBridge {
public:
    void Post(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push(std::move(fn));
        }
        posted_.notify_all();
    }
    bool Call(std::function<void()> fn) override {
        Post(std::move(fn));
        return true;
    }
    // Runs what is queued (and what that queues); returns how many ran.
    int Pump() {
        int n = 0;
        while (RunOne())
            ++n;
        return n;
    }
    // Runs the first function queued; false when none is.
    bool RunOne() {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return false;
            fn = std::move(queue_.front());
            queue_.pop();
        }
        fn();
        return true;
    }
    std::size_t Queued() {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }
    // Waits until something is queued; false when nothing came within `ms`.
    bool WaitForPost(int ms) {
        std::unique_lock lock(mutex_);
        return posted_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !queue_.empty(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::queue<std::function<void()>> queue_;
};

}  // namespace cvp::test
