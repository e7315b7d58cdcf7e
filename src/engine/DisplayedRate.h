#pragma once
#include <atomic>
#include <mutex>
#include <string>

// The download rate last shown in the status bar, in kilobytes of 1000
// bytes per second; 0 while there is no estimate. The status display thread
// sets it once a second; the queue view's time estimate reads it.

namespace cvp {

inline std::atomic<double>& DisplayedRateValue() {
    static std::atomic<double> rate{0.0};
    return rate;
}

inline double DisplayedRate() { return DisplayedRateValue().load(std::memory_order_relaxed); }

// The status text last shown ("Offline (3 jobs)", the rate and connections
// while online), for the windows that show it beside the status bar.
inline std::mutex& DisplayedStatusMutex() {
    static std::mutex m;
    return m;
}
inline std::string& DisplayedStatusSlot() {
    static std::string text;
    return text;
}
inline void SetDisplayedStatusText(const std::string& text) {
    std::lock_guard<std::mutex> lock(DisplayedStatusMutex());
    DisplayedStatusSlot() = text;
}
inline std::string DisplayedStatusText() {
    std::lock_guard<std::mutex> lock(DisplayedStatusMutex());
    return DisplayedStatusSlot();
}

}  // namespace cvp
