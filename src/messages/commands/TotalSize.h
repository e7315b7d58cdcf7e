#pragma once
#include <cstdint>
#include <string>

#include "messages/commands/CommandEnv.h"
#include "messages/commands/MergeSaveDialogs.h"

namespace cvp {

struct SizeTotal {
    std::int64_t Bytes = 0;
    std::int64_t Messages = 0;
};

// The size of the selection: a displayed selected row counts; a thread
// root among them becomes the anchor, whose collapsed replies count with
// it, selected or not. Incomplete and expired messages never count;
// retrieved and queued ones only when asked for. Holds MessageListSorting
// while it scans.
SizeTotal SelectionSize(CommandEnv& env, bool includeRetrieved, bool includeQueued);
// "1.0M", "1024.0K", "1024 Bytes": above 1 MiB in M, above 1 KiB in K.
std::string SelectionSizeText(std::int64_t bytes);
// One press of Total: the scan and its report.
void ShowSelectionSize(CommandEnv& env, bool includeRetrieved, bool includeQueued);
// "Total Size": the dialog, which totals on each press.
void TotalSizeCommand(CommandEnv& env, MergeSaveDialogs& dialogs);

}  // namespace cvp
