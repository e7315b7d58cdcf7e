#pragma once
#include <cstdint>
#include <optional>

#include "core/db/Connection.h"
#include "services/NodeData.h"

// The Trash commands of the navigator (approving deleted messages for the
// delete thread, cancelling a purge) and "Delete All Messages". GUI
// connection; the purge itself runs in the delete thread.

namespace cvp {

class IniStore;

// cvp.ini [Purge]: Option 0 all, 1 a thousand, 2 ten thousand messages;
// AutoOptimize.
struct TPurgeChoice {
    int Option = 0;
    bool AutoOptimize = false;
};
TPurgeChoice ReadPurgeChoice(IniStore& ini);
// Writes both keys and PurgeAutoOptimize. SQL Server never optimises after
// a purge: AutoOptimize is written "0" there.
void WritePurgeChoice(IniStore& ini, TPurgeChoice choice, Engine engine);
// The number of messages an option approves; 0 for all.
inline std::int64_t PurgeOptionCount(int option) { return option == 1 ? 1000 : option == 2 ? 10000 : 0; }

// "Purge Trash" after the options dialog: approves the Trash rows waiting in
// it (all, or up to n of those not yet approved), then wakes the delete
// thread. Returns the rows approved.
std::int64_t ApprovePurge(Connection& gui, int option);
// "Cancel Purge": every Trash row waits again, and the delete thread drops
// the batch it has loaded.
void CancelPurge(Connection& gui);

// What "Delete All Messages" takes for a node: the headers' condition and
// the id that the navigator re-tests afterwards. Nullopt for a node it does
// not apply to (Saved Items, Trash, nothing).
struct TDeleteAllScope {
    TWorkgroupNodeRef Node;
    int RefreshID = 0;
};
std::optional<TDeleteAllScope> DeleteAllScope(const TWorkgroupNodeRef& node);

struct TDeleteAllResult {
    std::int64_t Trashed = 0;  // messages sent to the Trash (or marked, on SQL Server)
    bool Cancelled = false;
};
// Sends every undeleted, not kept message of the scope to the Trash: on the
// embedded database and MariaDB message by message (PurgeMessage) in
// transactions of 1000, with the shared progress window and Cancel between
// messages; on SQL Server one statement marks them for the delete thread.
// Sets DeleteEvent afterwards. Database errors are thrown.
TDeleteAllResult DeleteAllMessages(Connection& gui, const TDeleteAllScope& scope);

// A progress percent that never divides by 0 and never passes 100.
int ProgressPercent(std::int64_t done, std::int64_t total);

}  // namespace cvp
