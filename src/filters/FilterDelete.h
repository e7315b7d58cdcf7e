#pragma once
#include <cstddef>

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
};

// Loads the whole workgroup's rows, runs the saved filter over them as the
// list window would (no quick filter, no Invert), and sends every row the
// filter lets through to the Trash the way the list's delete does: a
// deletion request per message, the header marked deleted, its download
// jobs dropped. Kept rows are never deleted unattended. One transaction on
// `gui`; a database error rolls it back and reaches the caller.
FilterDeleteResult DeleteWithFilter(Connection& gui, int workgroupID, int filterID, bool pcreCaseless,
                                    TDateTime now);

}  // namespace cvp
