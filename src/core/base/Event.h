#pragma once
#include <condition_variable>
#include <mutex>

namespace cvp {

// A wake event shared between threads: manual-reset by default (stays set
// until Reset), auto-reset when asked (one waiter consumes it).
class Event {
public:
    explicit Event(bool manualReset = true, bool initiallySet = false)
        : manualReset_(manualReset), set_(initiallySet) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // Waits until the event is set or `ms` milliseconds pass; a negative `ms`
    // waits without limit. True when the event was set.
    bool WaitFor(long long ms);

private:
    const bool manualReset_;
    bool set_;
    mutable std::mutex mutex_;
    std::condition_variable cond_;
};

}  // namespace cvp
