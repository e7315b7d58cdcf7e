// Groups.cvp: servers, newsgroups, workgroups and folders, subscriptions,
// tracked messages, schedules, automation rules with their filters, kill
// filters. Ids of other rows travel as names.
#pragma once
#include <string>
#include <unordered_map>

#include "backup/BackupTables.h"
#include "backup/CvpFormat.h"
#include "core/db/Connection.h"

namespace cvp {

inline constexpr const char* kGroupsFileName = "Groups.cvp";

// Writes the ten sections (the caller holds a read snapshot).
void ExportGroupsFile(Connection& conn, CvpWriter& out);

// Reads the file's sections; in the apply pass stores them. Parts tables to
// drop and create are left in the pass for the caller.
void ImportGroupsFile(ImportPass& pass, CvpReader& in);

// Splits "<server>:<group>": at the first ":" after which the server part
// names a known server, else at the first ":".
std::pair<std::string, std::string> SplitServerGroup(
    const std::string& value, const std::unordered_map<std::string, std::int64_t>& servers);

}  // namespace cvp
