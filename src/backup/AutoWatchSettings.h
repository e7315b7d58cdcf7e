// The watch folders' settings, kept in autowatch.ini in the data folder: up
// to four folders into which NZB files are dropped, each only imported or
// also queued at a priority (held or not) into a save folder with a
// post-processing profile, and what happens to a dropped file afterwards.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cvp {

struct AutoWatchFolder {
    bool Enabled = false;
    std::string Folder;
    int Priority = 0;  // 0 import only, 1 to 9 queue at that priority
    std::string AutoSave;  // the save folder of the attachments; empty: the defaults
    std::int64_t PPProfile = 0;
    bool QueueHold = false;
};

struct AutoWatchSettings {
    static constexpr int kFolders = 4;
    bool DeleteAfterImport = false;
    bool UseRecycleBin = false;  // read only with DeleteAfterImport
    std::array<AutoWatchFolder, kFolders> Folders{};

    // Missing file or keys: the defaults (every folder off). A folder that
    // is not enabled keeps only Enabled; its other keys are not read.
    static AutoWatchSettings Load(const std::filesystem::path& iniFile);
    // Writes every key; for a folder that is not enabled only Enabled "0",
    // its other keys keep what the file held.
    void Save(const std::filesystem::path& iniFile) const;
};

// The check of a watch or save folder when the dialog is confirmed: at
// least 3 and fewer than 200 characters; a missing folder is created with
// its parents.
enum class AutoWatchFolderCheck { Ok, TooShort, TooLong, NotCreated };
AutoWatchFolderCheck ValidateAutoWatchFolder(const std::string& path);

// The recently used save folders the dialog offers: the lines of
// MRUList.txt in the data folder (when it can be read), then each of
// `defaults` that is not yet among them (letter case ignored).
std::vector<std::string> AutoWatchMruFolders(const std::filesystem::path& dataFolder,
                                             const std::vector<std::string>& defaults);

// autowatch.ini of a data folder.
std::filesystem::path AutoWatchIniPath(const std::filesystem::path& dataFolder);

}  // namespace cvp
