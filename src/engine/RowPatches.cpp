#include "engine/RowPatches.h"

#include <mutex>

#include "core/base/UiBridge.h"

namespace cvp {

namespace {
std::mutex g_sinkMutex;
std::shared_ptr<RowPatchSink> g_sink;

std::shared_ptr<RowPatchSink> CurrentSink() {
    std::lock_guard lock(g_sinkMutex);
    return g_sink;
}
}  // namespace

void SetRowPatchSink(std::shared_ptr<RowPatchSink> sink) {
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

void PostRowPatch(RowPatch patch) {
    if (!CurrentSink())
        return;
    // The sink is looked up again on the GUI thread: the list may have gone.
    Ui().Post([patch = std::move(patch)] {
        if (auto sink = CurrentSink())
            sink->Apply(patch);
    });
}

}  // namespace cvp

namespace cvp {

namespace {
RowPatch Make(std::string ref, std::int64_t wg) {
    RowPatch p;
    p.MessageRef = std::move(ref);
    p.WorkgroupID = wg;
    return p;
}
}  // namespace

RowPatch PatchNotAvail(std::string messageRef, std::int64_t workgroupID) {
    RowPatch p = Make(std::move(messageRef), workgroupID);
    p.Flags[sfAvailable] = '0';
    p.Flags[sfQueued] = '0';
    return p;
}

RowPatch PatchRetrieved(std::string messageRef, std::int64_t workgroupID, bool knownComplete) {
    RowPatch p = Make(std::move(messageRef), workgroupID);
    p.Flags[sfRetrieved] = '1';
    p.Flags[sfQueued] = '0';
    if (knownComplete) {
        p.Flags[sfComplete] = '1';
        p.Flags[sfAvailable] = '1';
    }
    return p;
}

RowPatch PatchFileType(std::string messageRef, std::int64_t workgroupID, std::string_view fileType, bool saved,
                       char complete) {
    RowPatch p = Make(std::move(messageRef), workgroupID);
    p.Flags[sfRetrieved] = '1';
    p.Flags[sfAttachment] = '1';
    p.Flags[sfSaved] = saved ? '1' : '0';
    p.Flags[sfQueued] = '0';
    p.Flags[sfFileClass] = FileClassOf(fileType);
    p.Flags[sfComplete] = complete;
    return p;
}

RowPatch PatchQueued(std::string messageRef, std::int64_t workgroupID, bool queued) {
    RowPatch p = Make(std::move(messageRef), workgroupID);
    p.Flags[sfQueued] = queued ? '1' : '0';
    return p;
}

RowPatch PatchComplete(std::string messageRef, std::int64_t workgroupID, bool complete) {
    RowPatch p = Make(std::move(messageRef), workgroupID);
    p.Flags[sfComplete] = complete ? '1' : '0';
    return p;
}

StatusFlags ApplyPatchFlags(StatusFlags flags, const RowPatch& patch) {
    for (std::size_t k = 0; k < flags.size(); ++k)
        if (patch.Flags[k] != '\0')
            flags[k] = patch.Flags[k];
    if (patch.RaiseRead)
        flags[sfReadKeep] = WithReadBit(flags[sfReadKeep], true);
    return flags;
}

}  // namespace cvp
