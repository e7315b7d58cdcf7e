#pragma once
#include <functional>

// How work that removes rows from the Trash behind its view (a purge) has
// the Trash read them again. The Trash view sets the hook while it exists;
// unset, nothing happens. GUI thread only.

namespace cvp {

inline std::function<void()>& TrashOutOfDate() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace cvp
