#include "nntp/GroupListJob.h"

#include "nntp/WorkerThread.h"

namespace cvp {

TKindStepEnd TWorkerThread::RunGroupListJob() {
    ListedGroups = 0;
    NextGroupCountShow = 0;
    StatusText = "0 groups...";
    ShowStatus();
    WorkCount = 0;
    const TJobBudget budget(*this, timings_.GroupListLimitMs, timings_.GroupListLimitBytes, "The group-list job");
    try {
        if (Job.Kind == TJobKind::jkGroupList) {
            AddCommLog("GG-0 Corvane: Requesting ALL newsgroups");
            NNTP.RequestGroupList();
        } else {
            AddCommLog("GG-0 Corvane: Requesting new groups since " + DateTimeToText(Job.SinceDate));
            NNTP.RequestNewGroups(NewGroupsRequestDate(Job.SinceDate), false);
        }
        Job.BytesRead = WorkCount;
        LogReply("GG-1 Server: ");
    } catch (const std::exception& e) {
        Job.BytesRead = WorkCount;
        LogReply("GG-2 Server: ");
        // No part of a list cut short stands for the whole.
        ResultLines.clear();
        ResultLines.shrink_to_fit();
        // A refused list is final: the scheduler records the error.
        Fail(e, TRetry::Never);
    }
    return TKindStepEnd::JobEnd;
}

}  // namespace cvp
