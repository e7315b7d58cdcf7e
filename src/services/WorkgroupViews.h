#pragma once
#include <functional>
#include <vector>

// How other threads reach the workgroup navigator without knowing it. The
// scheduler and the header parser post UpdateGroups after storing a group's
// statistics or headers, the delete thread posts UpdateTrash after it
// changed TrashImageIndex, the header parser posts MarkNewData after it
// stored new unread headers of a group. Each Post* hands the call to the GUI thread
// (Ui().Post), where the navigator that registered its sinks runs it; with
// no navigator nothing happens. The navigator registers and unregisters on
// the GUI thread only. Errors of the refresh never reach the poster.

namespace cvp {

struct WorkgroupViewSinks {
    std::function<void(int workgroupID, int newsgroupID)> UpdateGroups;
    std::function<void()> UpdateTrash;
};

void SetWorkgroupViewSinks(WorkgroupViewSinks sinks);
// Marks the first subscription node of the workgroup whose newsgroup is one
// of the ids (the group on every server), and the workgroup's node.
using NewDataSink = std::function<void(int workgroupID, const std::vector<int>& newsgroupIDs)>;
void SetNewDataSink(NewDataSink sink);

void PostUpdateGroups(int workgroupID, int newsgroupID);
void PostUpdateTrash();
void PostMarkNewData(int workgroupID, std::vector<int> newsgroupIDs);

}  // namespace cvp
