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
    // The servers of ServerList whose download allowance is not used up: a
    // job entering the group is no longer held for its server's allowance
    // only when one of them can take it.
    int WithinAllowance = 0;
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

// The server an imported message's jobs start at (kept in its NewsgroupID):
// the first enabled server of the lowest group, else of none; with every
// server switched off, the first of them in that order (its jobs wait
// until it is switched on); 0 when there is no server.
std::int64_t ImportSourceServer(Connection& conn);

// Why nothing can be fetched while no news server is switched on: "There
// is no news server" (`anyServer` false) or "Every news server is disabled".
const char* NoServerReason(bool anyServer);
// NoServerReason when no news server is switched on; nullopt while one is.
std::optional<std::string> NoServerSwitchedOn(Connection& conn);

// "[" + id + "]", the entry of one server in a ServerList.
std::string ServerListEntry(std::int64_t serverID);

// The width of queue.ServerList.
inline constexpr std::size_t kServerListWidth = 50;

// The hold reason of the waiting jobs that the allowance pass holds.
inline constexpr const char* kServerLimitReached = "Server limit reached";

// A server's download allowance is used up: it applies and no more than
// 2 MB of its `dlLimitMB` are left (a limit of 2 MB or less at once).
bool AllowanceUsedUp(bool limitEnabled, double bytesPerLimit, double dlLimitMB);

// Gives back the waiting jobs that the allowance pass held for a server
// (kServerLimitReached, the server in their ServerList) once its allowance
// is no longer used up: switched off, raised or its counter lowered. Run
// with that change, in its transaction; the scheduler and the queue thread
// are woken once it is committed. The number of jobs released.
std::int64_t ReleaseAllowanceHolds(Connection& conn, std::int64_t serverID);

}  // namespace cvp
