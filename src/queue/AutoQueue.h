#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"

// Auto Queue: the not yet downloaded complete messages of the group open in
// the message list become download requests, best score first and soonest
// expiry next, until a size budget is used up; the message that crosses the
// budget is queued too.

namespace cvp {

// What the message list has open.
struct AutoQueueScope {
    bool FolderView = false;  // a Saved Items folder (its id in WorkgroupID)
    int WorkgroupID = 0;
    int NewsgroupID = 0;  // below 1: the whole workgroup
};

struct AutoQueueOptions {
    bool Hold = false;          // "Queue and &Hold"
    std::int64_t LimitMB = 1000;
    int Par2VolOption = 0;      // 0 queue PAR2 volumes, 1 queue them held, 2 leave them
    bool Caseless = true;       // unused by the PAR2 test, which is always caseless
};

struct AutoQueueResult {
    int Requests = 0;          // requests written
    std::int64_t TotalBytes = 0;
    bool Cancelled = false;
};

// The PAR2 recovery-volume test of a subject (".vol7+08.par2", any case).
bool IsPar2Volume(std::string_view subject);
// The budget's progress text: "n Bytes Queued...", "1.5KB Queued...", "2.0MB Queued...".
std::string QueuedBytesText(std::int64_t bytes);

// Runs the pass in the GUI thread with the progress window (Cancel stops it
// after the current message). Each request is its own statement; one that
// fails (a message already requested) is skipped. Queued rows of the message
// list are marked by row patches; WorkgroupTreeBusy is held meanwhile and
// QueueEvent set at the end, also when nothing was queued. Throws
// std::invalid_argument for a limit of 0 or less, and DatabaseError when the
// candidates cannot be read.
AutoQueueResult RunAutoQueue(Connection& gui, const AutoQueueScope& scope, const AutoQueueOptions& options,
                             ThreadControl& control);

}  // namespace cvp
