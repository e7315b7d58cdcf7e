// Settings.cvp: the settings rows, copies of cvp.ini and "Quick Filters.txt",
// view filters, sender identities, score colours, post-processing programs
// and profiles, layouts.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "backup/BackupTables.h"
#include "backup/CvpFormat.h"
#include "core/db/Connection.h"

namespace cvp {

inline constexpr const char* kSettingsFileName = "Settings.cvp";
inline constexpr const char* kQuickFiltersFileName = "Quick Filters.txt";

// Writes every section of the file (the caller holds a read snapshot).
void ExportSettingsFile(Connection& conn, const std::filesystem::path& dataFolder, CvpWriter& out);

// Reads the file's sections; in the apply pass stores them (the caller runs
// it inside a transaction and renames the staged files after the commit).
void ImportSettingsFile(ImportPass& pass, CvpReader& in);

// cvp.ini lines as restored: in [Folders] a "\" becomes "/", a folder that
// lay inside the exporting data folder `from` (or is that folder) is taken
// at the same place inside the importing one `to` (both given), and a value
// that is then no absolute path, or names the root or the home folder, is
// left out; other lines stay.
std::vector<std::string> RestoredIniLines(const std::vector<std::string>& lines, const std::string& from = {},
                                          const std::string& to = {});

// The exporting data folder as Settings.cvp names it: absolute, "/"
// separated, no trailing "/".
std::string DataFolderText(const std::filesystem::path& dataFolder);

}  // namespace cvp
