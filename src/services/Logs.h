#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cvp {

namespace fs = std::filesystem;

// Plays the wave file of an event. The Linux build has no player yet: the
// default one only checks that the file exists.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // False with a reason when the file cannot be played.
    virtual bool Play(const std::string& file, std::string& error) = 0;
};

class SilentSoundPlayer final : public SoundPlayer {
public:
    bool Play(const std::string&, std::string&) override { return true; }
};

// The lines of the Error Log pane: seven-line blocks, trimmed by dropping the
// oldest whole blocks once the pane passes `maxLines`.
class ErrorLogLines {
public:
    std::size_t maxLines = 400;
    std::size_t keepLines = 200;
    std::vector<std::string> lines;
    // True when old blocks were dropped (the pane must be redrawn).
    bool AddBlock(const std::string& stamp, const std::string& module, const std::string& source,
                  const std::string& description, const std::string& errorText);
};

// The lines of the Event Log pane, rolled over into a file once they pass the
// limit.
class EventLogLines {
public:
    std::size_t limit = 2500;
    std::vector<std::string> lines;
    void Add(const std::string& stamp, const std::string& event, const std::string& detail);
};

// "yyyymmddhhnnss" of a local date-time.
std::string FileStamp(double dateTime);
// "yyyy-mm-dd hh:nn:ss" as shown in the panes.
std::string DisplayStamp(double dateTime);

// folder/prefix + stamp + ".log", or with "-n" before ".log" when taken.
fs::path UniqueLogName(const fs::path& folder, const std::string& prefix, const std::string& stamp);
// Keeps the newest `keep` files named prefix*.log in folder; returns how many went.
std::size_t PruneOldLogs(const fs::path& folder, const std::string& prefix, std::size_t keep);
// Writes the lines, one per line, replacing the file whole (WriteWholeFile);
// false when it cannot be written, the old file then left as it was.
bool WriteLines(const fs::path& file, const std::vector<std::string>& lines);

// The logging services of the main window, without the window: the panes
// observe the two line lists through the change callbacks.
class ShellLogs {
public:
    using Clock = std::function<double()>;
    ShellLogs(fs::path dataFolder, std::shared_ptr<SoundPlayer> player, Clock clock);

    void LogError(const std::string& module, const std::string& source, const std::string& description,
                  const std::string& errorText);
    void LogEvent(const std::string& event, const std::string& detail);
    void PlayEVSound(const std::string& waveFile);

    // Writes both panes into the data folder (at exit): "ErrorLog.log",
    // replacing the last run's, and a new "EventLog<stamp>.log"; false on a
    // failure. An Error Log that cannot be written goes to stderr instead.
    bool WriteExitFiles();

    const std::vector<std::string>& ErrorLines() const { return errors_.lines; }
    const std::vector<std::string>& EventLines() const { return events_.lines; }
    void ClearErrors() { errors_.lines.clear(); }
    void ClearEvents() { events_.lines.clear(); }
    void SetEventLimit(std::size_t limit) { events_.limit = limit; }
    const fs::path& DataFolder() const { return dataFolder_; }

    bool ErrorsSeen = true;
    std::string PostErrorSound;

    // Called after every change; `full` when old lines went (redraw all).
    std::function<void(bool full)> OnErrorsChanged;
    std::function<void(bool full)> OnEventsChanged;

private:
    bool Play(const std::string& waveFile, bool reportProblems);
    fs::path dataFolder_;
    std::shared_ptr<SoundPlayer> player_;
    Clock clock_;
    ErrorLogLines errors_;
    EventLogLines events_;
    bool rolloverReported_ = false;
};

}  // namespace cvp
