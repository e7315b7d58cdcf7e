#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"
#include "servers/ServerRecord.h"
#include "services/ServerViews.h"

// The rows of the server list and the server commands that are not a
// dialog: deleting a server, the print-out texts, the enabled servers for
// the queue's "Download From..." menu. Runs on the GUI connection.

namespace cvp {

// The cells besides the server name, in the order of the list's columns.
enum TServerCell : int {
    kCellConnections = 0,
    kCellDownloaded = 1,
    kCellLimit = 2,
    kCellTotal = 3,
    kCellEnabled = 4,
    kCellLastUpdate = 5,
};

struct TServerListRow {
    int ServerID = 0;
    std::string ServerName;
    // Connections empty (only the scheduler writes it); Last Group Update
    // empty here: the window writes the date in the user's format from
    // LastGroupCheck.
    std::array<std::string, 6> Cells;
    TDateTime LastGroupCheck = 0;  // 0: never
};

// Every server ordered by name.
std::vector<TServerListRow> LoadServerRows(Connection& gui);

// The cell texts, which the drawing decodes again: MB with two decimals in
// the user's decimal separator ("MB" after the total); the limit as the
// period digit followed by the allowance ("0500": 500 MB a day), "-" when
// the allowance is off.
std::string DownloadedCellText(double mb);
std::string TotalCellText(double mb);
std::string LimitCellText(bool limitEnabled, int limitCutoff, std::int64_t dlLimit);
// What the Download Limit column shows for its cell: "500MB/Day" ...,
// "No Limit" for anything but the four periods.
std::string LimitDisplayText(std::string_view limitCell);
// Red once 2 MB or less of the allowance are left (allowance - 2 below the
// downloaded figure); never for an unlimited server.
bool LimitIsRed(std::string_view limitCell, std::string_view downloadedCell);

// Enabled servers (Disabled 0 or NULL) by name, for "Download From...".
std::vector<TEnabledServer> EnabledServers(Connection& gui);

// True when a job of the queue is bound to the server (ServerID or
// NextServerID) or may still go to it (its entry in the job's ServerList):
// the server cannot be deleted then.
bool ServerHasJobs(Connection& gui, int serverId);

// Deletes a server in one transaction: its undeleted headers go to the
// Trash approved for purging (and only those), its newsgroups, every
// subscription left without a newsgroup, the server row and its outbox
// rows. Steps the shared progress window; on an error the transaction is
// rolled back and the error rethrown (the caller closes the progress).
// Sets DeleteEvent once committed.
void DeleteServer(Connection& gui, int serverId);

// The value labels of the server print-out. The password is masked.
struct TServerPrintout {
    std::string ServerName, ServerAddress, Port, RAS, Authentication, DLLimit;
};
TServerPrintout ServerPrintout(const TServerRecord& server);
inline constexpr const char* kMaskedPassword = "********";

}  // namespace cvp
