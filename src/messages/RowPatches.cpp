#include "messages/RowPatches.h"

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
