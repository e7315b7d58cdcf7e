#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "messages/commands/CommandEnv.h"

namespace cvp {

// `CreatePPSet`: a new post-processing set copied from the profile's
// thirteen payload columns; its SetID, 0 for a profile of 0 or less.
std::int64_t CreatePPSet(Connection& gui, std::int64_t profileID);

// The choices of one queue command.
struct QueueRequest {
    int Priority = 5;
    bool OnHold = false;
    std::string SaveDir;
    bool SourceOnly = false;
    bool AutoSave = false;
    bool AutoGenSubfolder = false;
    std::string SearchPattern;
    std::string FormatPattern;
    int PPSetID = 0;

    GetArticleOptions Options() const {
        return {Priority, OnHold, SaveDir, SourceOnly, AutoSave, PPSetID};
    }
};

// `QueueMessages`: requests the selected rows (collapsed threads and article
// groups with their descendants, each row once; PAR2 volumes of those by
// Par2VolOption, held ones after the rest); queued rows are re-queued, rows
// that miss the sub-folder rule are offered to another pattern, incomplete
// ones to the "Incomplete Articles" dialog. Sets QueueEvent at the end.
void QueueMessages(CommandEnv& env, const QueueRequest& request);

// The fixed-priority commands: only with a focused row.
void QueueWithPriority(CommandEnv& env, int priority, bool onHold);

// `AutoGenReprocess` and `AutoGenReprocessIncomplete` (action 1 Force
// Complete and Queue, 2 Queue Available Parts): ask for another pattern
// while messages stay unmatched.
void AutoGenReprocess(CommandEnv& env, std::vector<std::string> messages, const QueueRequest& request);
void AutoGenReprocessIncomplete(CommandEnv& env, std::vector<std::string> messages, int action,
                                const QueueRequest& request);

// Double-click or Enter on a row (`tvMessagesDblClick`).
void DoubleClickRow(CommandEnv& env);

}  // namespace cvp
