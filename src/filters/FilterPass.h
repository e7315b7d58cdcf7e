#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/DateTime.h"
#include "filters/CriteriaSet.h"

namespace cvp {

class MessageList;

// What one filter pass needs besides the rows.
struct FilterPassOptions {
    // A saved filter is in force (`ActiveFilterID` 1 or more).
    bool SavedFilter = false;
    // Its criteria, prepared; null when it has none (or was deleted).
    const CriteriaSet* Criteria = nullptr;
    int HideGroups = 0;
    bool Invert = false;
    // The quick filter: the box text as typed, the style index and target.
    std::string QuickText;
    int QuickStyle = 0;
    bool QuickOnSubject = true;
    bool ShowKept = false;
    bool ShowInteresting = false;
    bool PcreCaseless = true;
    TDateTime Now = 0;
    // The focused row before the pass (-1: none).
    std::int64_t Focused = -1;
    // Threads for the row tests: 0 chooses (one below 200000 rows, up to
    // four above); 1 tests on the calling thread.
    int Threads = 0;
};

struct FilterPassResult {
    // The list's hide mode after the pass.
    bool HideMode = false;
    // Some row other than the placeholder is left unhidden.
    bool AnyVisible = true;
    // The row to focus and scroll into view (-1: none).
    std::int64_t Focused = -1;
    // The quick filter ran over the rows (its history is to be saved).
    bool QuickApplied = false;
    // The quick filter's pattern did not compile (no row was changed by it).
    bool QuickBadPattern = false;
    std::string BadPattern;
};

// The filter pass over the list's rows: marks rows hidden (and deselects
// them) by the saved filter, Invert, the quick filter, the ancestor, group
// and container steps. Rows are never removed. Needs no window: the list
// window and the scheduled deletes both use it.
FilterPassResult RunFilterPass(MessageList& rows, const FilterPassOptions& options);

// The same pass over the rows appended from `first` on, whole threads behind
// every other row, as a list that fills a page at a time takes them: they
// get the marks the pass over every row would give them, and the rows
// before keep theirs. The focus is left alone; AnyVisible tells of the
// appended rows only.
FilterPassResult FilterAppendedRows(MessageList& rows, std::size_t first, const FilterPassOptions& options);

}  // namespace cvp
