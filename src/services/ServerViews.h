#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/text/UInt64Lib.h"

// How other threads and subsystems reach the server windows without
// knowing them. The scheduler calls the Post* functions from its own
// thread: each posts to the GUI thread (Ui()->Post), where the window that
// registered as the sink handles it; with no window open nothing happens.
// The windows register and unregister on the GUI thread only.

namespace cvp {

// An enabled server (Disabled 0 or NULL) by name, for "Download From...".
struct TEnabledServer {
    std::string ServerName;
    int ServerID = 0;
};

struct ServerViewSinks {
    // A server's Downloaded and Total cells (StampOnly false) or its Last
    // Group Update cell set to now (StampOnly true); found by ServerID.
    std::function<void(int serverId, bool stampOnly, double downloadedMB, double totalMB)> ServerStatsUpdate;
    // A server's Connections cell, found by ServerID.
    std::function<void(int serverId, const std::string& text)> SetConnectionsCell;
};

// The server list's sink (set while the list exists).
void SetServerViewSinks(ServerViewSinks sinks);

void PostServerStatsUpdate(int serverId, bool stampOnly, double downloadedMB, double totalMB);
void PostConnectionsCell(int serverId, std::string text);
// Posts to the GUI the two above have taken so far (they go in batches).
std::uint64_t ServerStatsPosts();

// The header range dialog's sink while it is open: the range a finished
// header job reported for a newsgroup. The dialog ignores other groups.
void SetResetRangeSink(std::function<void(int newsgroupId, UInt64 low, UInt64 high)> sink);
void PostResetRange(int newsgroupId, UInt64 low, UInt64 high);

// Hooks that other subsystems plug in (GUI thread). Unset hooks do nothing.
// The enabled servers after every reload of the server list (the queue's
// "Download From..." menu); a listener set later gets the last list at once.
void SetEnabledServersListener(std::function<void(const std::vector<TEnabledServer>&)> listener);
void NotifyEnabledServers(const std::vector<TEnabledServer>& servers);
// The navigator's rebuild, after a server was deleted.
void SetLoadWorkgroupsHook(std::function<void()> hook);
void LoadWorkgroupsHook();
// The first-run guide the main window offers after a new server.
void SetHelpFirstWorkgroupHook(std::function<void()> hook);
void HelpFirstWorkgroupHook();
// The newsgroup explorer, which the workgroups' windows provide; the server
// list's explorer commands are disabled while it is unset.
void SetNewsgroupExplorerHook(std::function<void()> open);
const std::function<void()>& NewsgroupExplorerHook();

}  // namespace cvp
