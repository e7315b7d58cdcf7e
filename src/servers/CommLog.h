#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"

// A server's communication log: the `commlog` rows the scheduler wrote,
// read oldest first, and saved as a text file.

namespace cvp {

struct TCommLogRow {
    TDateTime EventDate = 0;
    std::string EventText;  // as stored (bytes from the server)
};

// The log is read at most this many rows deep: the newest ones.
inline constexpr std::size_t kMaxCommLogRows = 100000;

// The server's rows in the order EventDate, EventText (the newest
// kMaxCommLogRows of them). `step` gets the progress of the read, 0-100.
std::vector<TCommLogRow> LoadCommLog(Connection& gui, int serverId, const std::function<void(int)>& step = {});

// Progress of row `index` (from 1) of `count`: never a division by zero,
// never above 100 (rows can arrive between the count and the read).
int CommLogPercent(std::int64_t index, std::int64_t count);

// One saved line: "[" date "] " text, ended by CR LF.
std::string CommLogLine(const std::string& dateText, const std::string& eventText);

// The proposed file name: the server name made safe for a file, ".log".
std::string ProposedLogFileName(const std::string& serverName);

// Writes the lines (date text, event text) to `file`, replacing it whole
// (WriteWholeFile); the texts are written as given (UTF-8). False when the
// file cannot be created or written, the old file then left as it was; the
// progress gets 0-100 per line.
bool SaveCommLog(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& lines,
                 const std::function<void(int)>& step = {});

}  // namespace cvp
