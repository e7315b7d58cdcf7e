#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/db/Connection.h"
#include "engine/JobModel.h"

// Move To: the messages of the selected queued downloads are filed into a
// Saved Items folder (0: back to their newsgroups); the window then removes
// their jobs through Delete Selected.

namespace cvp {

// The Message-IDs of the selected message rows, from the last selected row
// up; job rows do not count.
std::vector<std::string> MoveToMessageRefs(const QueueRowStore& store, const std::vector<std::int64_t>& selected);

enum class MoveOutcome { Moved, Cancelled, Failed };
// Files the messages with the progress window (Cancel keeps what is moved so
// far). A failure is rolled back and reported.
MoveOutcome MoveQueuedMessages(Connection& gui, const std::vector<std::string>& refs, int folderID);

}  // namespace cvp
