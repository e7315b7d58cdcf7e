// The watch folders' settings, kept in autowatch.ini in the data folder: up
// to four folders into which NZB files are dropped, each only imported or
// also queued at a priority (held or not) into a save folder with a
// post-processing profile, and what happens to a dropped file afterwards.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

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

// autowatch.ini of a data folder.
std::filesystem::path AutoWatchIniPath(const std::filesystem::path& dataFolder);

}  // namespace cvp
