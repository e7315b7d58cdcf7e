#include "services/ServerViews.h"

#include <utility>

#include "core/base/UiBatch.h"
#include "core/base/UiBridge.h"

namespace cvp {

namespace {
// Touched only on the GUI thread: by the windows, and by the functions the
// Post* calls hand to it.
struct Hooks {
    ServerViewSinks views;
    std::function<void(int, UInt64, UInt64)> resetRange;
    std::function<void(const std::vector<TEnabledServer>&)> enabledServers;
    std::vector<TEnabledServer> lastEnabled;  // of the last reload
    bool reloaded = false;
    std::function<void()> loadWorkgroups;
    std::function<void()> helpFirstWorkgroup;
    std::function<void()> newsgroupExplorer;
};
Hooks& H() {
    static Hooks h;
    return h;
}
// The scheduler reports a server's totals and connections after every
// job: the cells show absolute values, so of each kind and server only the
// newest waits for the GUI.
UiBatch& StatsBatch() {
    static UiBatch batch;
    return batch;
}
enum StatsKind : std::uint64_t { skTotals = 0, skStamp = 1, skConnections = 2 };
std::uint64_t StatsKey(int serverId, StatsKind kind) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(serverId)) << 2) | kind;
}
}  // namespace

std::uint64_t ServerStatsPosts() { return StatsBatch().Posts(); }

void SetServerViewSinks(ServerViewSinks sinks) { H().views = std::move(sinks); }

void PostServerStatsUpdate(int serverId, bool stampOnly, double downloadedMB, double totalMB) {
    StatsBatch().PostLatest(StatsKey(serverId, stampOnly ? skStamp : skTotals), [=] {
        if (H().views.ServerStatsUpdate)
            H().views.ServerStatsUpdate(serverId, stampOnly, downloadedMB, totalMB);
    });
}

void PostConnectionsCell(int serverId, std::string text) {
    StatsBatch().PostLatest(StatsKey(serverId, skConnections), [serverId, text = std::move(text)] {
        if (H().views.SetConnectionsCell)
            H().views.SetConnectionsCell(serverId, text);
    });
}

void SetResetRangeSink(std::function<void(int, UInt64, UInt64)> sink) { H().resetRange = std::move(sink); }

void PostResetRange(int newsgroupId, UInt64 low, UInt64 high) {
    // The two numbers travel with the call, so the dialog never sees them
    // half-written.
    Ui().Post([=] {
        if (H().resetRange)
            H().resetRange(newsgroupId, low, high);
    });
}

void SetEnabledServersListener(std::function<void(const std::vector<TEnabledServer>&)> listener) {
    H().enabledServers = std::move(listener);
    // A listener that comes after the list's first reload starts from it.
    if (H().enabledServers && H().reloaded)
        H().enabledServers(H().lastEnabled);
}
void NotifyEnabledServers(const std::vector<TEnabledServer>& servers) {
    H().lastEnabled = servers;
    H().reloaded = true;
    if (H().enabledServers)
        H().enabledServers(servers);
}

void SetLoadWorkgroupsHook(std::function<void()> hook) { H().loadWorkgroups = std::move(hook); }
void LoadWorkgroupsHook() {
    if (H().loadWorkgroups)
        H().loadWorkgroups();
}

void SetHelpFirstWorkgroupHook(std::function<void()> hook) { H().helpFirstWorkgroup = std::move(hook); }
void HelpFirstWorkgroupHook() {
    if (H().helpFirstWorkgroup)
        H().helpFirstWorkgroup();
}

void SetNewsgroupExplorerHook(std::function<void()> open) { H().newsgroupExplorer = std::move(open); }
const std::function<void()>& NewsgroupExplorerHook() { return H().newsgroupExplorer; }

}  // namespace cvp
