#pragma once
#include <atomic>

// The download rate last shown in the status bar, in kilobytes of 1000
// bytes per second; 0 while there is no estimate. The status display thread
// sets it once a second; the queue view's time estimate reads it.

namespace cvp {

inline std::atomic<double>& DisplayedRateValue() {
    static std::atomic<double> rate{0.0};
    return rate;
}

inline double DisplayedRate() { return DisplayedRateValue().load(std::memory_order_relaxed); }

}  // namespace cvp
