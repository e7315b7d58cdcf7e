#pragma once
#include <cstddef>
#include <string>

#include "core/base/DateTime.h"

namespace cvp {

class Connection;

// The outcome of one unattended delete by a saved filter.
struct FilterDeleteResult {
    bool FilterFound = false;
    // Rows of the workgroup that the filter let through.
    std::size_t Matched = 0;
    // Of those, the rows sent to the Trash (kept rows stay).
    std::size_t Moved = 0;
    // Why nothing was deleted, when the filter was refused (empty when it
    // ran): it tests nothing, or one of its numbers cannot be tested.
    std::string Refused;
};

// Loads the whole workgroup's rows, runs the saved filter over them as the
// list window would (no quick filter, no Invert), and sends every row the
// filter lets through to the Trash the way the list's delete does: a
// deletion request per message, the header marked deleted, its download
// jobs dropped. Kept rows are never deleted unattended, and a filter that
// would let rows through untested is refused: one without any criterion
// that tests something, or with a number the pass cannot test (which
// would widen the delete beyond what the filter says). One transaction on
// `gui`; a database error rolls it back and reaches the caller.
FilterDeleteResult DeleteWithFilter(Connection& gui, int workgroupID, int filterID, bool pcreCaseless,
                                    TDateTime now);
// The scheduled "Delete With Filters": DeleteWithFilter, with a refused
// filter thrown as the task's failure, which the scheduler reports.
void ScheduledDeleteWithFilter(Connection& gui, int workgroupID, int filterID, bool pcreCaseless, TDateTime now);

}  // namespace cvp
