#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cvp {

namespace fs = std::filesystem;

// The folder of the INI files, logs and the crash marker: beside the program
// when cvp.ini lies there, else $XDG_DATA_HOME/corvane-pro (default
// ~/.local/share/corvane-pro); an "-ini:" folder replaces either. The
// chosen folder is created when missing.
fs::path ChooseDataFolder(const fs::path& programFolder, const char* xdgDataHome, const char* home,
                          const std::optional<std::string>& iniSwitch);

// The folder of the running executable.
fs::path ProgramFolder();

// The project's README.md: beside the program or up to five folders above
// it (a build tree), else the installed copy; empty when none is found.
fs::path ReadmePath();

// The user's documents folder of the program ($HOME/Documents/Corvane Pro when
// $HOME/Documents exists, else $HOME/Corvane Pro).
fs::path DocumentsFolder(const char* home);

// The save folder of a user who chose none: "Corvane Pro" under the XDG
// download folder (~/.config/user-dirs.dirs), else under ~/Downloads;
// `documentsFolder`/Download when no home folder is known. Not created here:
// the first save creates it.
fs::path DefaultSaveFolder(const fs::path& documentsFolder);

// True when the temporary folder must not be emptied: it is (or contains)
// one of the protected folders, the root or the home folder.
bool TempFolderIsProtected(const fs::path& tempFolder, const std::vector<fs::path>& protectedFolders);

// The crash marker init.dat: its [Startup] LastStart value, or nullopt when
// the file does not exist ("Unknown" when the key is missing).
std::optional<std::string> ReadCrashMarker(const fs::path& dataFolder);
void WriteCrashMarker(const fs::path& dataFolder, const std::string& lastStart);
void DeleteCrashMarker(const fs::path& dataFolder);

}  // namespace cvp
