#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "core/db/Connection.h"
#include "settings/Settings.h"

namespace cvp {

// One attachqueue row: the message's attachments to be saved into saveDir
// by the attachment thread (no job of its own).
void InsertAttachQueueRow(Connection& gui, const std::string& saveDir, const std::string& messageRef, int priority);

// A "SAVEATTACH" queue row for one message, without its attachqueue row:
// waiting, or held with `HoldReason` when one is given. Its QueueID.
std::int64_t InsertSaveJobRow(Connection& conn, const std::string& MessageRef, const std::string& Subject,
                              const std::string& SaveDir, const std::string& HoldReason = "");

// `QueueSaveAttachJob`: a "SAVEATTACH" job for one message, its attachqueue
// row and, with a post-processing set, the set's link. False when the
// message already has such a job (nothing is written). The caller sets
// AutoSaveEvent afterwards. All rows go in one transaction.
bool QueueSaveAttachJob(Connection& gui, const std::string& MessageRef, const std::string& Subject,
                        const std::string& SaveDir, int Priority, std::int64_t PPSetID);

// `SaveArticleAttachment`: decodes one named attachment of a stored message
// into `Folder` while the user waits, with progress and Cancel. SavedPath is
// the new file, or empty when the folder or file could not be made, a
// segment was missing, or the user cancelled (no file is left then). With
// SkipRecord false the file is recorded in wgattach and given its
// descript.ion line. Database and file errors leave as exceptions.
void SaveArticleAttachment(Connection& gui, const Settings& settings, const std::string& FileName,
                           const std::string& Folder, const std::string& MessageRef, std::int64_t WorkgroupID,
                           bool SkipRecord, std::string Description, std::string& SavedPath);

}  // namespace cvp
