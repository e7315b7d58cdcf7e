/*
 * Passes a single workgroup id straight on, or expands 0 into the positive ids the catalog lists,
 * so that the whole set goes out as one header request.
 */
#include "automation/ScheduledCommands.h"

#include <vector>

#include "automation/ScheduledTask.h"
#include "workgroups/NewHeaders.h"

namespace cvp {

int ScheduledGetNewHeaders(Connection& gui, int workgroupID, int priority, TDateTime now) {
    std::vector<int> ids;
    if (workgroupID != 0) {
        ids.push_back(workgroupID);
    } else {
        ScheduleStore store(gui);
        for (const auto& [id, name] : store.Workgroups())
            if (id > 0)
                ids.push_back(id);
    }
    return GetNewHeadersForWorkgroups(gui, ids, priority, now);
}

}  // namespace cvp
