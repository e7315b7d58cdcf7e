#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/StatusFlags.h"

namespace cvp {

// A change to the message-list row of one message, made by a thread or a
// dialog that altered the header's state. Each of the nine flag characters
// replaces the row's character at that position; '\0' keeps it. Patches
// travel to the GUI thread, where the list applies them to the row found by
// its Message-ID (never to container rows, never to another workgroup's).
struct RowPatch {
    std::string MessageRef;
    std::int64_t WorkgroupID = 0;
    std::array<char, 9> Flags{};
    // The row becomes read (and the unread counts follow).
    bool RaiseRead = false;
    // When no unread row is left, the workgroup is marked read in the navigator.
    bool MarkGroupReadIfAllRead = false;
    // The message is shown again in the viewer when it is the current one.
    bool ViewAfter = false;
};

// Where patches land: the message list installs one; without it they are dropped.
class RowPatchSink {
public:
    virtual ~RowPatchSink() = default;
    // Runs on the GUI thread.
    virtual void Apply(const RowPatch& patch) = 0;
};

void SetRowPatchSink(std::shared_ptr<RowPatchSink> sink);
// Posts the patch to the GUI thread (through the UiBridge) for the sink.
// Safe from any thread.
void PostRowPatch(RowPatch patch);

// --- the state verbs of the writers -------------------------------------
// "NOTAVAIL": no longer available, not queued.
RowPatch PatchNotAvail(std::string messageRef, std::int64_t workgroupID);
// "RETRIEVED": body fetched, not queued; a writer that knows the set is
// complete also marks it complete and available.
RowPatch PatchRetrieved(std::string messageRef, std::int64_t workgroupID, bool knownComplete = false);
// A file type: an attachment was produced (saved or not); the class letter
// follows the type. `complete` '\0' keeps completeness, '1' or '0' sets it.
RowPatch PatchFileType(std::string messageRef, std::int64_t workgroupID, std::string_view fileType, bool saved,
                       char complete = '\0');
// A download request was written / the job is gone.
RowPatch PatchQueued(std::string messageRef, std::int64_t workgroupID, bool queued);
// Completeness changed.
RowPatch PatchComplete(std::string messageRef, std::int64_t workgroupID, bool complete);

// The flags of a row after a patch: the given positions replaced, then the
// read bit raised when asked.
StatusFlags ApplyPatchFlags(StatusFlags flags, const RowPatch& patch);

}  // namespace cvp
