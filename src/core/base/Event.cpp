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

bool Event::WaitFor(long long ms) {
    std::unique_lock lock(mutex_);
    if (ms < 0)
        cond_.wait(lock, [this] { return set_; });
    else if (!cond_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; }))
        return false;
    if (!manualReset_)
        set_ = false;
    return true;
}

}  // namespace cvp
