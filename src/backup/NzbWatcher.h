// The watch folders: NZB files dropped into an enabled folder of
// autowatch.ini are imported (and queued) with that folder's options once
// their size has stopped changing, then deleted (to the desktop trash when
// asked) or renamed "<name>.imported"; a file that is no usable NZB is
// renamed "<name>.error", its reason logged, and never tried again. A
// rename never replaces a file: "<name>.2.imported" and on. A file the
// database could not take is left for a later look; no look is taken while
// the GUI connection is in a transaction or a progress window is open.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "backup/AutoWatchSettings.h"

namespace cvp {

class Connection;

struct NzbWatcherHooks {
    // A post-processing set copied from a profile (0: none).
    std::function<std::int64_t(Connection& gui, std::int64_t profileID)> CreatePPSet;
    std::function<void(const std::string& event, const std::string& detail)> LogEvent;
    std::function<void(const std::string& source, const std::string& description, const std::string& text)> LogError;
    // The desktop trash's folder ($XDG_DATA_HOME/Trash); empty: the default.
    std::filesystem::path TrashFolder;
};

class NzbWatcher {
public:
    NzbWatcher(Connection& gui, std::filesystem::path iniFile, NzbWatcherHooks hooks);

    // One look at the folders (autowatch.ini read anew each time); the
    // number of NZB files imported.
    int Poll();

    // Moves a file into the freedesktop.org trash: its data into files/, a
    // .trashinfo into info/, under a name free in both. False on failure.
    static bool MoveToTrash(const std::filesystem::path& file, const std::filesystem::path& trash, std::string& error);
    static std::filesystem::path DefaultTrashFolder();

private:
    struct Seen {
        std::uintmax_t Size = 0;
        std::filesystem::file_time_type Time{};
    };
    void Take(const std::filesystem::path& file, const AutoWatchFolder& folder, const AutoWatchSettings& settings);
    void Fail(const std::filesystem::path& file, const std::string& reason);
    // Renames the file to "<name><suffix>" or the first free "<name>.N<suffix>".
    bool SetAside(const std::filesystem::path& file, const std::string& suffix);

    Connection& gui_;
    std::filesystem::path ini_;
    NzbWatcherHooks hooks_;
    std::map<std::filesystem::path, Seen> seen_;
    std::set<std::filesystem::path> failed_;    // could not even be renamed
    std::set<std::filesystem::path> deferred_;  // left for a later look (logged)
    int imported_ = 0;
};

}  // namespace cvp
