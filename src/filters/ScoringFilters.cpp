/*
 * Loads the kill filters and the tracking table for the message list and reports progress on the
 * way. Both methods call MySQLRefresh, show a caption at 0 percent, let the cvp function of the
 * same name do the reading with a callback that moves the percentage, and return null for an empty
 * result.
 */
#include "filters/ScoringFilters.h"

#include "core/base/DateTime.h"
#include "core/base/Progress.h"
#include "core/db/Connection.h"
#include "core/db/RunQuery.h"
#include "filters/KillFilters.h"
#include "filters/Tracking.h"
#include "settings/Settings.h"

namespace cvp {

std::shared_ptr<const KillFilterSet> ScoringFilters::LoadKillFilters(Connection& gui, int workgroupID, int) {
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    StepProgress("Loading Kill Filters...", "*", 0);
    // The cvp:: is needed: inside the class the plain name finds this member, which hides the free
    // function.
    auto filters = cvp::LoadKillFilters(gui, workgroupID, [](int pc) { StepProgress("*", "*", pc); });
    if (filters->size() == 0)
        return nullptr;
    return filters;
}

std::shared_ptr<const TrackingTable> ScoringFilters::LoadTrackedMsgs(Connection& gui) {
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    const auto settings = CurrentSettings();
    ReplyScores scores;
    scores.MyPosts = settings->ASMyPosts;
    scores.Replies = settings->ASReplies;
    scores.Increment = settings->ASIncrement;
    StepProgress("Loading Tracking Database...", "*", 0);
    auto tracking = cvp::LoadTrackedMsgs(gui, scores, [](int pc) { StepProgress("*", "*", pc); });
    if (tracking->size() == 0)
        return nullptr;
    return tracking;
}

}  // namespace cvp
