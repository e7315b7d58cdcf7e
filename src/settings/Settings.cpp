#include "settings/Settings.h"

#include <algorithm>
#include <mutex>

#include "settings/SettingsCatalogue.h"

namespace cvp {

namespace {

// The pointer in force behind a mutex held only to copy or swap it. The
// lock-bit std::atomic<std::shared_ptr> of libstdc++ 12 is invisible to
// ThreadSanitizer, and the free atomic_load/atomic_store are deprecated.
struct Snapshot {
    std::mutex Mutex;
    std::shared_ptr<const Settings> Current = std::make_shared<const Settings>(DefaultSettings());
};

Snapshot& TheSnapshot() {
    static Snapshot snapshot;
    return snapshot;
}

}  // namespace

std::shared_ptr<const Settings> CurrentSettings() {
    Snapshot& s = TheSnapshot();
    std::lock_guard lock(s.Mutex);
    return s.Current;
}

void PublishSettings(std::shared_ptr<const Settings> settings) {
    if (!settings) return;
    Snapshot& s = TheSnapshot();
    {
        std::lock_guard lock(s.Mutex);
        s.Current.swap(settings);
    }
    // The previous snapshot is released here, outside the lock.
}

std::int32_t InitialBandwidthLimit(const Settings& settings) { return std::max(settings.MaxKBitsPerSecond, 0); }

}  // namespace cvp
