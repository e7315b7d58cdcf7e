#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "core/db/Connection.h"
#include "settings/Settings.h"

namespace cvp {

// The folders under which a saved attachment may be deleted: the default
// folders per file type, every workgroup's save folder and the folder
// history (MRUList.txt in `dataFolder`). Absolute folders only, resolved;
// never the root of the file system.
std::vector<std::filesystem::path> SaveRoots(Connection& gui, const Settings& options,
                                             const std::filesystem::path& dataFolder);

enum class SavedFileFate { Deleted, Missing, Refused };
// Deletes one saved file: only a regular file (a symbolic link is never
// followed or removed) whose real folder lies under one of the roots.
SavedFileFate DeleteSavedFile(const std::string& savePath, const std::vector<std::filesystem::path>& roots);

}  // namespace cvp
