#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/base/BodyFiles.h"
#include "queue/QueueCommands.h"

// Finalizing: a message whose download cannot complete is combined from the
// parts retrieved so far and handed to the attachment thread. Its missing
// parts are given up: their jobs go in the same transaction, so that a part
// arriving later cannot save the message a second time.

namespace cvp {

struct FinalizeOptions {
    bool BodiesAsFiles = true;              // the setting BodiesAsFiles
    std::filesystem::path BodiesPath;       // where the body files live
    std::filesystem::path DataFolder;       // where MSGERR files are written
    std::size_t MaxPartBytes = kMaxBodyFileBytes;      // a larger stored part is refused (none is stored)
    std::size_t MaxTextBytes = std::size_t(16) << 20;  // a larger message text is an error
};

// The options of the program in use: the settings BodiesAsFiles and
// BodiesPath, and the data folder.
FinalizeOptions CurrentFinalizeOptions();

// The queue view's "Finalize Job" on the selected message rows (job rows are
// skipped). Asks first; shows progress; tells the user about a message with
// no retrieved part, a part that cannot be read and a text that cannot be
// extracted (its part is kept as MSGERR[-n].TXT in the data folder).
void FinalizeJobs(QueueCommandContext& ctx, const std::vector<std::int64_t>& selected, const FinalizeOptions& options);

}  // namespace cvp
