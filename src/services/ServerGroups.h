#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/Connection.h"

// The server priority groups that article jobs cycle through. Servers with a
// Priority above 0 form groups, visited from the lowest number up; a server
// takes part only while it is enabled (Disabled 0 or NULL). A job's place in
// the cycle is (ServerPriority, ServerList, NextServerID).

namespace cvp {

struct ServerGroup {
    std::int64_t Priority = 0;
    // The group's enabled servers, each as "[" ServerID "]", in ServerID order,
    // as many whole entries as the 50-character column holds.
    std::string ServerList;
    // The entries that did not fit (empty when all did).
    std::string LeftOut;
    // The group's only server, 0 when it has several.
    std::int64_t NextServerID = 0;
    // What the queue shows as the job's server: the only server's name, or
    // "Priority Group <n>".
    std::string DisplayText;
    int Count = 0;
};

// The lowest enabled Priority above 0; 0 when there is none.
std::int64_t FirstGroupPriority(Connection& conn);
// The lowest enabled Priority above `after`; 0 when there is none.
std::int64_t NextGroupPriority(Connection& conn, std::int64_t after);
// The servers of group `priority` (Count 0 when it has no enabled server).
ServerGroup LoadServerGroup(Connection& conn, std::int64_t priority);

// The first group, loaded; nullopt when there is no enabled group.
std::optional<ServerGroup> FirstServerGroup(Connection& conn);
// The group after `after`, loaded; nullopt when there is none.
std::optional<ServerGroup> NextServerGroup(Connection& conn, std::int64_t after);

// "[" + id + "]", the entry of one server in a ServerList.
std::string ServerListEntry(std::int64_t serverID);

// The width of queue.ServerList.
inline constexpr std::size_t kServerListWidth = 50;

}  // namespace cvp
