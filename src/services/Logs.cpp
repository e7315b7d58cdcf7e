#include "services/Logs.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "core/base/DateTime.h"
#include "core/base/FileUtils.h"
#include "core/text/CodePages.h"

namespace cvp {

bool ErrorLogLines::AddBlock(const std::string& stamp, const std::string& module, const std::string& source,
                             const std::string& description, const std::string& errorText) {
    bool trimmed = false;
    if (lines.size() > maxLines) {
        // Drop the oldest blocks whole: cut at the first block header that
        // leaves at most keepLines lines.
        std::size_t cut = lines.size();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines.size() - i <= keepLines && lines[i].rfind("== ", 0) == 0) {
                cut = i;
                break;
            }
        }
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(cut));
        trimmed = true;
    }
    lines.push_back("== " + stamp + " " + std::string(46, '='));
    lines.push_back("Module: " + module);
    lines.push_back("Source: " + source);
    lines.push_back(description);
    lines.emplace_back();
    lines.push_back(" Error:" + errorText);
    lines.emplace_back();
    return trimmed;
}

void EventLogLines::Add(const std::string& stamp, const std::string& event, const std::string& detail) {
    lines.push_back(stamp + ": " + event);
    lines.push_back(std::string(7, ' ') + detail);
    lines.emplace_back();
}

std::string FileStamp(double dateTime) {
    DateParts p = DecodeDateTime(dateTime);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
    return buf;
}

std::string DisplayStamp(double dateTime) {
    DateParts p = DecodeDateTime(dateTime);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
    return buf;
}

fs::path UniqueLogName(const fs::path& folder, const std::string& prefix, const std::string& stamp) {
    std::error_code ec;
    fs::path name = folder / (prefix + stamp + ".log");
    for (int n = 1; fs::exists(name, ec); ++n)
        name = folder / (prefix + stamp + "-" + std::to_string(n) + ".log");
    return name;
}

std::size_t PruneOldLogs(const fs::path& folder, const std::string& prefix, std::size_t keep) {
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        if (e.is_regular_file(ec) && name.rfind(prefix, 0) == 0 && e.path().extension() == ".log")
            files.emplace_back(e.last_write_time(ec), e.path());
    }
    if (files.size() <= keep)
        return 0;
    std::sort(files.begin(), files.end());  // oldest first; the stamp in the name breaks ties
    std::size_t removed = 0;
    for (std::size_t i = 0; i + keep < files.size(); ++i)
        removed += fs::remove(files[i].second, ec) ? 1 : 0;
    return removed;
}

bool WriteLines(const fs::path& file, const std::vector<std::string>& lines) {
    return WriteWholeFile(file, [&](const WholeFilePut& put) {
        for (const auto& l : lines)
            if (!put(l) || !put("\n"))
                return;
    });
}

ShellLogs::ShellLogs(fs::path dataFolder, std::shared_ptr<SoundPlayer> player, Clock clock)
    : dataFolder_(std::move(dataFolder)), player_(std::move(player)), clock_(std::move(clock)) {
    if (!player_)
        player_ = std::make_shared<SilentSoundPlayer>();
}

void ShellLogs::LogError(const std::string& module, const std::string& source, const std::string& description,
                         const std::string& errorText) {
    try {
        // Server replies and names from outside reach here as they came.
        bool full = errors_.AddBlock(DisplayStamp(clock_()), LineSafeText(module), LineSafeText(source),
                                     LineSafeText(description), LineSafeText(errorText));
        ErrorsSeen = false;
        if (OnErrorsChanged)
            OnErrorsChanged(full);
        // The error sound never reports its own problems: a missing file would
        // otherwise add a block that plays the sound again, for ever.
        Play(PostErrorSound, false);
    } catch (...) {
    }
}

void ShellLogs::LogEvent(const std::string& event, const std::string& detail) {
    try {
        bool full = false;
        std::string rolloverFailed;
        if (events_.lines.size() > events_.limit) {
            fs::path file = UniqueLogName(dataFolder_, "EventLog", FileStamp(clock_()));
            if (WriteLines(file, events_.lines)) {
                events_.lines.clear();
                events_.lines.push_back("=== Older events saved to: " + file.string() + " ===");
                full = true;
                rolloverReported_ = false;
            } else {
                // The pane keeps its lines (the next event tries again);
                // the failure is told once until a rollover succeeds.
                std::error_code ec;
                fs::remove(file, ec);
                if (!rolloverReported_)
                    rolloverFailed = file.string();
                rolloverReported_ = true;
            }
        }
        events_.Add(DisplayStamp(clock_()), LineSafeText(event), LineSafeText(detail));
        if (OnEventsChanged)
            OnEventsChanged(full);
        if (!rolloverFailed.empty())
            LogError("EventLog", rolloverFailed, "Unable to save the older events: the Event Log keeps them",
                     "The file cannot be written");
    } catch (...) {
    }
}

void ShellLogs::PlayEVSound(const std::string& waveFile) { Play(waveFile, true); }

bool ShellLogs::Play(const std::string& waveFile, bool reportProblems) {
    if (waveFile.empty())
        return true;
    std::error_code ec;
    if (!fs::is_regular_file(waveFile, ec)) {
        if (reportProblems)
            LogError("PlayEVSound", waveFile, "Sound file does not exist!", "n/a");
        return false;
    }
    std::string error;
    if (!player_->Play(waveFile, error)) {
        if (reportProblems)
            LogError("PlayEVSound", waveFile, "Unable to play specified wave file", error);
        return false;
    }
    return true;
}

bool ShellLogs::WriteExitFiles() {
    const std::string stamp = FileStamp(clock_());
    // The Error Log of the last run has one fixed name; event logs are kept,
    // each under its own stamped name.
    bool ok = WriteLines(dataFolder_ / "ErrorLog.log", errors_.lines);
    if (!ok && !errors_.lines.empty()) {
        // A full or read-only data folder: the reasons of the run's failures
        // are not lost with the file.
        std::fprintf(stderr, "Corvane Pro: the Error Log cannot be written to %s; it holds:\n",
                     (dataFolder_ / "ErrorLog.log").c_str());
        for (const auto& l : errors_.lines)
            std::fprintf(stderr, "%s\n", l.c_str());
        std::fflush(stderr);
    }
    ok = WriteLines(UniqueLogName(dataFolder_, "EventLog", stamp), events_.lines) && ok;
    return ok;
}

}  // namespace cvp
