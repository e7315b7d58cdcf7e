#include "settings/Settings.h"

#include <algorithm>

#include "settings/SettingsCatalogue.h"

namespace cvp {

namespace {

std::atomic<std::shared_ptr<const Settings>>& Snapshot() {
    static std::atomic<std::shared_ptr<const Settings>> snapshot{std::make_shared<const Settings>(DefaultSettings())};
    return snapshot;
}

}  // namespace

std::shared_ptr<const Settings> CurrentSettings() { return Snapshot().load(std::memory_order_acquire); }

void PublishSettings(std::shared_ptr<const Settings> settings) {
    if (settings) Snapshot().store(std::move(settings), std::memory_order_release);
}

std::atomic<std::int32_t>& BandwidthLimit() {
    static std::atomic<std::int32_t> limit{0};
    return limit;
}

std::int32_t InitialBandwidthLimit(const Settings& settings) { return std::max(settings.MaxKBitsPerSecond, 0); }

}  // namespace cvp
