#pragma once
#include <functional>

// How other threads reach the workgroup navigator without knowing it. The
// scheduler and the header parser post UpdateGroups after storing a group's
// statistics or headers, the delete thread posts UpdateTrash after it
// changed TrashImageIndex. Each Post* hands the call to the GUI thread
// (Ui().Post), where the navigator that registered its sinks runs it; with
// no navigator nothing happens. The navigator registers and unregisters on
// the GUI thread only. Errors of the refresh never reach the poster.

namespace cvp {

struct WorkgroupViewSinks {
    std::function<void(int workgroupID, int newsgroupID)> UpdateGroups;
    std::function<void()> UpdateTrash;
};

void SetWorkgroupViewSinks(WorkgroupViewSinks sinks);

void PostUpdateGroups(int workgroupID, int newsgroupID);
void PostUpdateTrash();

}  // namespace cvp
