#pragma once
#include <string>
#include <vector>

#include "core/db/Connection.h"

// The Saved Items folders: workgroups rows with IsFolder 1.

namespace cvp {

struct SavedFolder {
    int WorkgroupID = 0;
    std::string Description;
};
// Every folder, by name.
std::vector<SavedFolder> LoadSavedFolders(Connection& gui);

}  // namespace cvp
