#pragma once
#include <memory>

#include "messages/ListFilters.h"

namespace cvp {

// The kill filters and tracked threads of every load of the message list.
// Plugged in before the saved filters, which hand the loads on to it.
class ScoringFilters : public ListFilters {
public:
    std::shared_ptr<const KillFilterSet> LoadKillFilters(Connection& gui, int workgroupID, int newsgroupID) override;
    std::shared_ptr<const TrackingTable> LoadTrackedMsgs(Connection& gui) override;
};

}  // namespace cvp
