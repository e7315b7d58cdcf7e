#include "filters/FilterDelete.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "filters/CriteriaSet.h"
#include "filters/FilterPass.h"
#include "filters/FilterStore.h"
#include "messages/GroupLoader.h"
#include "engine/PurgeMessage.h"
#include "engine/StatusFlags.h"
#include "services/JobServices.h"

namespace cvp {

FilterDeleteResult DeleteWithFilter(Connection& gui, int workgroupID, int filterID, bool pcreCaseless,
                                    TDateTime now) {
    FilterDeleteResult result;
    FilterStore store(gui);
    const auto filter = store.ByID(filterID);
    if (!filter)
        return result;
    result.FilterFound = true;

    // A criterion that tests nothing lets every row through: unattended,
    // that would empty the workgroup (or widen the delete), so such a
    // filter deletes nothing.
    CriteriaSet criteria(store.Criteria(filterID));
    criteria.Prepare(pcreCaseless);
    const std::vector<std::string> untested = criteria.UntestableNumbers();
    if (!untested.empty()) {
        std::string fields;
        for (const std::string& f : untested)
            fields += (fields.empty() ? "" : ", ") + f;
        result.Refused = "The view filter \"" + filter->FilterName + "\" was not used to delete messages: its " +
                         fields + " value cannot be tested. " + NumberOperandRangeText(untested.front());
        return result;
    }
    if (!criteria.TestsAnything()) {
        result.Refused = "The view filter \"" + filter->FilterName +
                         "\" was not used to delete messages: none of its criteria tests anything, so it would "
                         "delete every message of the workgroup.";
        return result;
    }

    // A flat load: the filter's tests are per row; threads would only add
    // placeholders that are not messages.
    LoadRequest req;
    req.Scope = ListScope::Workgroup(workgroupID);
    req.SortKey = "DATE";
    req.HeaderCount = CountHeaders(gui, req.Scope, req.Boxes);
    LoadResult load = RunGroupLoad(gui, req);
    if (!load.Error.empty())
        throw std::runtime_error(load.Error);
    MessageList& rows = load.Rows;
    if (rows.empty())
        return result;
    FilterPassOptions o;
    o.SavedFilter = true;
    o.Criteria = &criteria;
    o.HideGroups = filter->HideGroups;
    o.PcreCaseless = pcreCaseless;
    o.Now = now;
    o.Threads = 1;
    RunFilterPass(rows, o);

    bool jobsDropped = false;
    {
        Transaction t(gui);
        PurgeRequests purges(gui, false);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows.Hidden(i) || rows.IsDummy(i))
                continue;
            ++result.Matched;
            const StatusFlags& f = rows.Flags(i);
            if (IsKeepChar(f[sfReadKeep]))
                continue;
            const std::string ref(rows.MessageRef(i));
            purges.Add(ref, f[sfRetrieved] == '1' ? "PURGEARTICLE" : "PURGEHEADER");
            if (f[sfQueued] == '1') {
                DeleteJob(gui, ref, false, false);
                jobsDropped = true;
            }
            ++result.Moved;
        }
        purges.Flush();
        t.Commit();
    }
    if (jobsDropped)
        Control().QueueEvent.Set();
    if (result.Moved)
        Control().DeleteEvent.Set();
    return result;
}

void ScheduledDeleteWithFilter(Connection& gui, int workgroupID, int filterID, bool pcreCaseless, TDateTime now) {
    const FilterDeleteResult r = DeleteWithFilter(gui, workgroupID, filterID, pcreCaseless, now);
    if (!r.Refused.empty())
        throw std::runtime_error(r.Refused);
}

}  // namespace cvp
