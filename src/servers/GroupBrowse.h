#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/db/Connection.h"

// The newsgroup explorer's rows: each server's unhidden groups with their
// state, the workgroup that subscribes them and the server's count, under a
// name filter (a bound LIKE pattern; "%" and "_" are wildcards) and a
// new-only switch. GUI connection.

namespace cvp {

struct TExplorerGroup {
    int NewsgroupID = 0;
    std::string GroupName;
    // "Unavailable" when the server no longer lists it, else "New" when it
    // is new, else empty.
    std::string State;
    std::string Workgroup;  // Description of the subscribing workgroup
    std::int64_t MsgCount = 0;
};

struct TExplorerServer {
    int ServerID = 0;
    std::string ServerName;  // "* Unknown Server *" when there is no row
    std::vector<TExplorerGroup> Groups;
    bool Bold = false;  // holds a "New" group
};

// Every server as (ServerID, ServerName), by name.
std::vector<std::pair<int, std::string>> ServerNames(Connection& gui);

// One server (serverID above 0) or every server by name (0). `progress`
// (server name, percent) follows the rows of each server.
std::vector<TExplorerServer> LoadExplorer(Connection& gui, int serverID, const std::string& filter, bool newOnly,
                                          const std::function<void(const std::string&, int)>& progress = nullptr);

}  // namespace cvp
