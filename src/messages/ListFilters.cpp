#include "messages/ListFilters.h"

#include "messages/ListOps.h"

namespace cvp {

void ListFilters::ApplyFilter(MessageList& rows, bool filteredVisibility, bool noBold) {
    SetGroupCounts(rows, filteredVisibility, noBold);
}

}  // namespace cvp
