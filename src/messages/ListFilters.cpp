#include "messages/ListFilters.h"

#include "messages/ListOps.h"
#include "messages/MessageListController.h"
#include "settings/Settings.h"

namespace cvp {

void ListFilters::ApplyFilter(MessageListController& list) {
    SetGroupCounts(list.Rows(), list.FilteredVisibility(), CurrentSettings()->NoBold);
}

}  // namespace cvp
