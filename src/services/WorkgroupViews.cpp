/*
 * Carries refresh requests to the GUI thread. Each Post function queues a closure through
 * Ui().Post, and the closure looks up the registered sink only when it runs. The sinks therefore
 * need no lock, and a navigator that unregistered after the post is not called.
 */
#include "services/WorkgroupViews.h"

#include <exception>
#include <utility>

#include "core/base/UiBridge.h"

namespace cvp {

namespace {
// Touched only on the GUI thread.
WorkgroupViewSinks& Sinks() {
    static WorkgroupViewSinks s;
    return s;
}
NewDataSink& MarkSink() {
    static NewDataSink s;
    return s;
}
}  // namespace

// Replaces both sinks at once; a default-constructed WorkgroupViewSinks unregisters them.
void SetWorkgroupViewSinks(WorkgroupViewSinks sinks) { Sinks() = std::move(sinks); }
void SetNewDataSink(NewDataSink sink) { MarkSink() = std::move(sink); }

void PostUpdateGroups(int workgroupID, int newsgroupID) {
    Ui().Post([workgroupID, newsgroupID] {
        if (!Sinks().UpdateGroups)
            return;
        try {
            Sinks().UpdateGroups(workgroupID, newsgroupID);
        } catch (const std::exception&) {
            // The next rebuild or refresh of the subscription catches up.
        }
    });
}

void PostUpdateTrash() {
    Ui().Post([] {
        if (!Sinks().UpdateTrash)
            return;
        try {
            Sinks().UpdateTrash();
        } catch (const std::exception&) {
        }
    });
}

void PostMarkNewData(int workgroupID, std::vector<int> newsgroupIDs) {
    // The closure owns the ids, since the poster may be gone by the time it runs.
    Ui().Post([workgroupID, ids = std::move(newsgroupIDs)] {
        if (!MarkSink())
            return;
        try {
            MarkSink()(workgroupID, ids);
        } catch (const std::exception&) {
        }
    });
}

}  // namespace cvp
