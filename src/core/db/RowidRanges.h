#pragma once
// A table of the embedded database read in parts side by side: its rowids
// from the lowest to the highest cut into ranges, each read on a thread and a
// connection of its own to the same file, while the calling thread keeps
// turning (its progress, a cancel). A scan of a million headers spends most
// of its time reading and testing rows, which the parts share out.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/db/SqliteConnection.h"

namespace cvp {

struct RowidRange {
    std::int64_t Low = 0, High = -1;  // both included
};

// The rowids of `table` from its lowest to its highest in `parts` ranges of
// about equal span that cover all of them, lowest first; none when the table
// is empty.
std::vector<RowidRange> RowidRanges(Connection& conn, const std::string& table, std::size_t parts);

// Runs read(k, ranges[k], connection) for every range at once, each on a
// thread of its own with a connection of its own to conn's file (conn's
// options; named `name` and the range's number). The calling thread calls
// `tick` every `tickMs` until every read has ended; the first exception a
// read threw is thrown here then.
void ReadRowidRanges(SqliteConnection& conn, const std::string& name, const std::vector<RowidRange>& ranges,
                     const std::function<void(std::size_t, const RowidRange&, SqliteConnection&)>& read,
                     const std::function<void()>& tick, int tickMs = 20);

}  // namespace cvp
