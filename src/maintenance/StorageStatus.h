#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/base/DatabaseEngine.h"
#include "core/base/IniFile.h"
#include "core/db/Connection.h"

namespace cvp {

// The ids of the workgroups that have a parts table (not folders), in
// WorkgroupID order.
std::vector<int> PartsWorkgroupIDs(Connection& conn);

// The Storage window's status text, one line at a time:
//   "Engine: " + the engine Database.ini names (default "ADS"), 27 hyphens,
//   its connection lines, 27 hyphens again, and - only when that engine is
//   the one running (its data module exists) - one count line per table,
//   the workgroups' parts tables between WGMessage and Workgroups.
// A count that fails names the table ("Queue (corrupted!)"; on MariaDB
// "Queue (corruption detected)") and the text goes on. `line` gets each line
// as it is made (the window shows them as they come); `stop` ends the
// counting early (the window closed).
struct StorageStatusInput {
    const IniFile* databaseIni = nullptr;
    Engine running = Engine::None;
    Connection* conn = nullptr;  // the running engine's connection; null: no counts
};
std::vector<std::string> StorageStatusLines(const StorageStatusInput& in,
                                            const std::function<void(const std::string&)>& line = {},
                                            const std::function<bool()>& stop = {});

inline constexpr const char* kStorageRule = "---------------------------";

}  // namespace cvp
