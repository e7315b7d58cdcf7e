#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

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

}  // namespace cvp
