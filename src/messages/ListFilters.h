#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace cvp {

class Connection;
class MessageList;
class MessageListController;

// Kill filters of one load (`LoadKillFilters`), read before the load and
// used read-only by the loader, which may call them from several threads
// at once.
class KillFilterSet {
public:
    virtual ~KillFilterSet() = default;
    // The FilterID of the first filter whose author and subject patterns
    // match (`KillFilter`), 0 when none does.
    virtual long long KillFilter(int NewsgroupID, std::string_view author, std::string_view subject) const = 0;
};

// The tracked threads of one load (`TrackedMsgs`), read-only during it
// (and called from several loader threads at once).
class TrackingTable {
public:
    virtual ~TrackingTable() = default;
    // TrackState 1 own post, 3 interesting thread, 2 ignored, 0 none; Score
    // the computed reply score (`TrackedMessage`).
    virtual void TrackedMessage(std::string_view messageRef, std::string_view references, int& trackState,
                                long long& score) const = 0;
};

// What the list uses of the filters and scoring. Until that subsystem plugs
// in its own, there are no kill filters, nothing is tracked and applying the
// filter only brings the containers up to date.
class ListFilters {
public:
    virtual ~ListFilters() = default;
    virtual std::shared_ptr<const KillFilterSet> LoadKillFilters(Connection& gui, int workgroupID, int newsgroupID) {
        return nullptr;
    }
    virtual std::shared_ptr<const TrackingTable> LoadTrackedMsgs(Connection& gui) { return nullptr; }
    // The filter pass over the list's rows (hidden marks, hide mode, focus):
    // it reads the list's ActiveFilterID and open view. The default has no
    // filters and only runs the container counts.
    virtual void ApplyFilter(MessageListController& list);
    // Rows appended behind the others from `first` on while a listing
    // fills the list a page at a time (top-level rows): they get the marks
    // the last pass would have given them, under the filter it applied
    // (not the box as typed since). The default has no filters.
    virtual void FilterAppendedRows(MessageListController& list, std::size_t first) {}
    // Reloads the quick-filter history ("SAVE" stores the edit box first).
    virtual void BuildQFMenu(const std::string& mode) {}
};

}  // namespace cvp
