#pragma once
#include <string>
#include <vector>

#include "core/db/Connection.h"

// Newsgroup access by server: on which servers a group name counts as
// carried (a row of that name in the server's group list). A server whose
// row of the group is subscribed is where the headers come from and keeps
// it. GUI connection.

namespace cvp {

enum class TGroupAccess { Disabled, Enabled, HeaderSource };

// "Disabled", "Enabled", "Header Source".
const char* GroupAccessText(TGroupAccess access);

struct TServerAccessRow {
    int ServerID = 0;
    std::string ServerName;
    TGroupAccess Access = TGroupAccess::Disabled;
};

struct TGroupAccessList {
    std::string GroupName;  // of the newsgroup row shown
    std::vector<TServerAccessRow> Rows;  // every server by name
};

TGroupAccessList LoadGroupAccess(Connection& gui, int newsgroupID);

// Enable/Disable of a row: a header source is refused with a message and
// stays; an enabled server loses its rows of the name (never one that is
// subscribed); a disabled one gets a new row (IsNew 1, count 0). Updates
// `row.Access`; true when something changed.
bool ToggleGroupAccess(Connection& gui, const std::string& groupName, TServerAccessRow& row);

}  // namespace cvp
