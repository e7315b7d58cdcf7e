#include "shell/BandwidthLimiter.h"

#include <limits>
#include <mutex>

#include "engine/BWUpdate.h"
#include "settings/Settings.h"
#include "settings/SettingsLoader.h"

namespace cvp {

int LimitFactor(bool displayKBs) { return displayKBs ? 8 : 1; }

int ShownLimit(int limit, bool displayKBs) { return limit / LimitFactor(displayKBs); }

std::optional<int> LimitFromEntry(long long entered, bool displayKBs) {
    if (entered < 0) return std::nullopt;
    const long long limit = entered * LimitFactor(displayKBs);
    if (limit > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(limit);
}

std::string LimiterCaption(int limit, bool displayKBs) {
    if (limit == 0) return "Inf";
    return std::to_string(ShownLimit(limit, displayKBs)) + (displayKBs ? "KBs" : "Kbs");
}

std::string LimiterUnitCaption(bool displayKBs) {
    return displayKBs ? "KB/Second (0 for no limit)" : "Kb/Second (0 for no limit)";
}

bool SaveDefaultLimit(SettingsRowStore& store, int limit) {
    // The settings writer inserts the row when it is missing.
    Settings values;
    values.MaxKBitsPerSecond = limit;
    return WriteSetting(store, values, "MaxKBitsPerSecond") == WriteOutcome::Written;
}

void CreateBWMonitor(TBWMeters& meters, std::uint64_t connectionId) {
    std::lock_guard lock(meters.Lock);
    for (const auto& m : meters.Items)
        if (m.ID == connectionId) return;
    meters.Items.push_back({connectionId, 0, false});
}

std::int64_t SampleMeters(TBWMeters& meters) {
    int active = 0;
    const std::int64_t sum = CollectMeterBytes(meters, active);
    meters.ActiveConnections = active;
    return sum;
}

}  // namespace cvp
