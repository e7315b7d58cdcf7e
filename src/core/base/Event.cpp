#include "core/base/Event.h"

#include <chrono>

namespace cvp {

void Event::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    if (manualReset_)
        cond_.notify_all();
    else
        cond_.notify_one();
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

template <class Ready>
bool Event::WaitUntil(std::unique_lock<std::mutex>& lock, long long ms, Ready ready) {
    if (ms < 0)
        cond_.wait(lock, ready);
    else if (!cond_.wait_for(lock, std::chrono::milliseconds(ms), ready))
        return false;
    if (!set_)
        return false;  // ended by a stop
    if (!manualReset_)
        set_ = false;
    return true;
}

bool Event::WaitFor(long long ms) {
    std::unique_lock lock(mutex_);
    return WaitUntil(lock, ms, [this] { return set_; });
}

bool Event::WaitFor(long long ms, std::stop_token stop) {
    if (!stop.stop_possible())
        return WaitFor(ms);
    // The request wakes this wait through the event's own lock, so it can
    // come neither between the waiter's look at it and its sleep nor be
    // undone by a Reset. (Registered before the lock is taken: a request
    // made already runs the callback here at once.)
    std::stop_callback wake(stop, [this] {
        { std::lock_guard guard(mutex_); }
        cond_.notify_all();
    });
    std::unique_lock lock(mutex_);
    return WaitUntil(lock, ms, [&] { return set_ || stop.stop_requested(); });
}

}  // namespace cvp
