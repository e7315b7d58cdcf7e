#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"

// The workgroup editor's left pane: one server's newsgroups with a name
// filter and a new-only option, the group-list jobs, hiding groups and
// adding or unhiding one by hand. GUI connection; messages go through
// Prompts().

namespace cvp {

enum class TGroupState { Plain = 0, New = 1, Unavailable = 2 };

struct TNewsgroupItem {
    std::string GroupName;
    TGroupState State = TGroupState::Plain;
    std::int64_t MsgCount = 0;
};

struct TNewsgroupListing {
    int ServerID = 0;           // 0: no such server
    std::string ServerName;
    std::int64_t Total = 0;     // every group of the server, hidden ones too
    std::int64_t Matched = 0;   // those the filter and option let through
    bool Filtered = false;      // a filter was given
    std::vector<TNewsgroupItem> Items;
};

// The unhidden groups of the named server whose name holds `filter`
// (trimmed; "%" and "_" act as wildcards, letter case ignored on the
// embedded engine), only new ones with `newOnly`, by name or by count
// (highest first).
TNewsgroupListing LoadNewsgroupList(Connection& gui, const std::string& serverName, const std::string& filter,
                                    bool newOnly, bool byCount);

// The name of the first server, by name, that has newsgroups listed; ""
// when none has.
std::string FirstServerWithNewsgroups(Connection& gui);

// "Available Newsgroups - T groups" with " (M match filter)" under a filter.
std::string NewsgroupListCaption(const TNewsgroupListing& listing);

// Queues the new-groups job of a server unless any GETGROUPS row of it is
// in the queue (in error or not); the server's groups stop counting as new
// with the insert. Sets QueueEvent. False when nothing was queued.
bool QueueNewGroupsJob(Connection& gui, int serverID, const std::string& serverName, TDateTime now);

// Hides the named groups of a server, refusing subscribed ones with a
// message; a group without a row ends the command with an error. Returns
// the names hidden.
std::vector<std::string> HideNewsgroups(Connection& gui, int serverID, const std::vector<std::string>& names);

// The custom-group dialog's OK: adds the group (new, count 0) or, after
// asking, unhides it; refuses a blank or duplicate name. The group's stored
// name when the dialog may close, nullopt when it stays open.
std::optional<std::string> AddCustomNewsgroup(Connection& gui, int serverID, const std::string& typed);

}  // namespace cvp
