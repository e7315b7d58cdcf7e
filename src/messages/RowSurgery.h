#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "messages/MessageList.h"

namespace cvp {

// Row surgery of the commands that take rows out of the list (deleting,
// moving): the reselection anchor, the removals of one command gathered in
// a mask and applied in one compaction, containers, and the prune.

// A row is in view for these commands unless the filter hides it while
// hidden rows are kept out of view.
inline bool RowInView(const MessageList& rows, std::size_t i, bool filteredVisibility) {
    return !(filteredVisibility && rows.Hidden(i));
}

// `GetTopVisibleItem`: the Message-ID of the first selected row in view
// (firstSelected), else of the row in view just above it ("" when none).
// Without a selected row in view: "" for firstSelected, else the last row
// in view.
std::string GetTopVisibleItem(const MessageList& rows, bool filteredVisibility, bool firstSelected);

// `GetNextVisibleItem`: the Message-ID of the first row in view after the
// first row of `ref`; for "" the first row in view. "" when none.
std::string GetNextVisibleItem(const MessageList& rows, bool filteredVisibility, std::string_view ref);

// The first row of `ref` that is in view (or any, when inView is false);
// -1 when none. "" finds nothing.
std::int64_t FindRowByRef(const MessageList& rows, std::string_view ref, bool filteredVisibility, bool inView);

// The removals of one command. Rows are handled from the bottom up and
// stay where they are until Apply(), so indexes never shift under the
// command; the counts of remaining rows below each row are kept current.
class RowRemoval {
public:
    explicit RowRemoval(MessageList& rows);

    // Rows still below the row (not removed).
    bool HasChildren(std::size_t i) const { return live_[i] > 0; }
    bool Removed(std::size_t i) const { return remove_[i] != 0; }
    // Removes the row alone: its remaining children move up to its parent,
    // right where it stood, in their order.
    void Remove(std::size_t i);
    // Removes the row and every row still below it.
    void RemoveSubtree(std::size_t i);
    // Turns the row into a container that keeps its children.
    void MakeContainer(std::size_t i);
    // Removes every container left without rows below it (the placeholder
    // row excepted), innermost first, then compacts the list once. Returns
    // the number of rows that left. `track` (a row index, or -1) follows its
    // row to its new index; when the row left, the row now in its place.
    std::size_t Apply(std::int64_t* track = nullptr);

private:
    void Drop(std::size_t i, std::uint32_t count);

    MessageList& rows_;
    std::vector<std::uint8_t> remove_;
    std::vector<std::uint32_t> live_;
    std::size_t removed_ = 0;
};

}  // namespace cvp
