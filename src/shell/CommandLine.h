#pragma once
#include <optional>
#include <string>
#include <vector>

namespace cvp {

inline constexpr long kDefaultSchedulerCycle = 300000;
// A cycle of 0 would make the housekeeping thread spin without pause.
inline constexpr long kMinSchedulerCycle = 1000;

// The switches of the command line and the values they set.
struct CommandLine {
    bool LoggingEnabled = false;
    bool OfflineMode = false;
    bool ParserDisabled = false;
    std::string StartupNZBFile;
    bool NoQueueView = false;
    bool AutoStartQueue = false;
    int QuitMode = -1;  // -1 none, 0 quit now, 1 quit when idle
    bool GetNewHeadersAtStart = false;
    bool StartMinimized = false;
    bool PurgeOnExit = false;
    bool AutoQuitWhenIdle = false;
    bool NoMutexWarning = false;
    int ScaleTo = 0;  // 0: keep the screen's value
    std::optional<std::string> IniFolder;  // "-ini:", with a trailing "/"
    long SchedulerCycle = kDefaultSchedulerCycle;
    bool UseInnoDB = false;
};

// Reads the parameters (without the program name). Every parameter runs
// through every test, so a later one overrides an earlier one; anything
// unknown is ignored.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// True when the parameter's extension is ".nzb" in any letter case.
bool HasNzbExtension(const std::string& parameter);

// The first parameter naming an NZB file (the one a second instance hands
// over), or "" when there is none.
std::string FirstNzbParameter(const std::vector<std::string>& args);

// A whole-text decimal integer; nullopt for anything else.
std::optional<long> ParseInteger(const std::string& text);

}  // namespace cvp
