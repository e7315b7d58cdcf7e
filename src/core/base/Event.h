#pragma once
#include <condition_variable>
#include <mutex>
#include <stop_token>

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
    // The same, and the wait also ends as soon as a stop is requested on
    // `stop` (false then), whenever the request came: a stop requested
    // before the waiter reset the event is not lost with the reset.
    bool WaitFor(long long ms, std::stop_token stop);

private:
    template <class Ready>
    bool WaitUntil(std::unique_lock<std::mutex>& lock, long long ms, Ready ready);

    const bool manualReset_;
    bool set_;
    mutable std::mutex mutex_;
    std::condition_variable cond_;
};

}  // namespace cvp
