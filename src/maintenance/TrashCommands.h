#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/db/Connection.h"
#include "maintenance/DeletionModel.h"

// The Trash window's commands on the GUI connection: restoring chosen
// messages or all of them, and purging chosen messages at once.

namespace cvp {

struct TrashRunResult {
    std::size_t Done = 0;      // messages restored or purged
    bool Cancelled = false;
    std::string Error;         // the first error (its group was rolled back); empty when none
};

// Told the messages worked through so far; false cancels (what is
// committed stays).
using TrashStep = std::function<bool(std::size_t done)>;

// Messages per transaction of the chosen-message commands.
inline constexpr std::size_t kTrashGroup = 200;

// Restores one message in the caller's transaction: an approved message
// stays in the Trash; a waiting one loses its entry and becomes live; a
// header without an entry becomes live. True when it was restored.
bool RestoreMessage(Connection& gui, const std::string& key);

// RestoreMessage for each key, committed per group.
TrashRunResult RestoreMessages(Connection& gui, const std::vector<std::string>& keys, const TrashStep& step = {});

// Every entry goes and every header becomes live, in one transaction (the
// entries first, so a cut-short run on tables without transactions leaves
// no entry of a live message behind). Returns the headers restored.
std::int64_t RestoreAll(Connection& gui);

// Purges the chosen messages at once, approved or not, committed per group;
// body folders go after each commit.
TrashRunResult PurgeSelected(Connection& gui, const std::vector<std::string>& keys, bool bodiesAsFiles,
                             const std::string& bodiesPath, PurgePendingList& list, const TrashStep& step = {});

}  // namespace cvp
