#pragma once
#include <cstddef>
#include <vector>

#include "messages/commands/CommandEnv.h"
#include "messages/commands/MergeSaveDialogs.h"

namespace cvp {

// The multi-posts of a list sorted by subject: each row compared with the
// row above it (link by link, so only the first of a run stays). Rows that
// are retrieved or queued are never multi-posts; those with replies are
// counted but stay.
struct DuplicateScan {
    std::vector<std::size_t> Remove;  // ascending
    std::size_t Found = 0;
    std::size_t WithChildren = 0;
};
DuplicateScan FindDuplicates(const MessageList& rows, const MergeSaveDialogs::DupeOptions& options);

// "Duplicate Multi-Posts": the scan, the question, the found rows to the
// Trash and off the list.
void DeleteDuplicates(CommandEnv& env, MergeSaveDialogs& dialogs);

}  // namespace cvp
