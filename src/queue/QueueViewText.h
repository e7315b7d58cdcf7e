#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"
#include "engine/JobModel.h"

// What the queue view shows of its rows: the status cell with its icon,
// the size and expiry cells, the line hint and the selection summary of
// the status bar with its time estimate.

namespace cvp {

class Query;

// The servers by id, for the Server/Group texts. Throws DatabaseError.
using ServerNames = std::unordered_map<std::int64_t, std::string>;
ServerNames ReadServerNames(Connection& conn);
// A job's Server/Group text: in a cycle the next server's name, or
// "Priority Group n" while the group has several; else its own server's name.
std::string JobServerText(const ServerNames& names, std::int64_t serverPriority, std::int64_t nextServerID,
                          std::int64_t serverID);
// The jobs a row stands for: "where HeaderID=" for a message row, "where
// QueueID=" for a job row, bound as :RowKey.
void AddRowCondition(Query& q, const QueueRow& row);

// A date and time in the user's short form (the window passes the locale's).
using DateTimeFormatter = std::function<std::string(TDateTime)>;
// "yyyy-mm-dd hh:nn", the fallback when no formatter is given.
std::string PlainDateTime(TDateTime value);

// The five pictures of the status cell.
enum QueueStatusIcon : int {
    qsiError = 0,    // a job in error
    qsiHeld = 1,     // held
    qsiPending = 2,  // waiting, no status text
    qsiWorking = 3,  // with a worker or otherwise busy
    qsiPostProcessing = 4,  // decoding, repairing, unpacking, saving
};

struct StatusCellView {
    std::string Text;
    int Icon = qsiPending;
};
// The status cell of a row: its text and picture.
StatusCellView QueueStatusCell(const QueueRow& row, const DateTimeFormatter& format = {});

// The Size cell: a byte count above 1048576 in megabytes with one decimal
// and "M", above 1024 in kilobytes and "K", else the number ("0" for "n/a").
std::string SizeCellText(std::string_view sizeCell);
// The Expires cell (a day number) as date and time; empty when it is none.
std::string ExpiresCellText(std::string_view expiresCell, const DateTimeFormatter& format = {});

// A size cell as bytes: 0 for "n/a" and anything that is no number.
std::int64_t SizeCellBytes(std::string_view sizeCell);

// The selection summary: the size of the selected rows ("n/a", "n Bytes",
// "1.5K", "2.0M") and the time they still need at `rateKBs` kilobytes
// (of 1000 bytes) per second (", 5 sec", ", 12 min", ", 1:23 hrs", or
// empty without a rate).
std::string QueueSelectionSizeText(std::int64_t bytes);
std::string SelectionETA(std::int64_t bytes, double rateKBs);
// "1 job selected (…)…" or "n jobs selected (…)…".
std::string SelectionSummary(std::size_t count, bool plural, std::int64_t bytes, double rateKBs);

// The line hint of a row; each line ends in a CR except "Errors: No Errors".
// `remainingBytes` is the message's remaining size (nullopt for a job row);
// `errorDetails` the jobs' error conditions (read only when the row shows
// errors).
std::string QueueHintText(const QueueRow& row, std::optional<std::int64_t> remainingBytes,
                          const std::vector<std::string>& errorDetails, const DateTimeFormatter& format = {});
// What the hint reads from the table: the remaining bytes of a message row,
// and the non-empty error conditions of the row's jobs.
std::int64_t RemainingBytes(Connection& gui, const std::string& headerID);
std::vector<std::string> ErrorConditions(Connection& gui, const QueueRow& row);

}  // namespace cvp
