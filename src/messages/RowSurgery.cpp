/*
 * Finds rows by Message-ID around a selection and takes rows out of the list in one compaction.
 * The lookups only read the list and return a Message-ID or an index. RowRemoval marks rows in
 * remove_ and keeps in live_ how many unmarked rows remain below a row. Apply marks emptied
 * containers too, compacts, and recounts for the new indexes, so the list must not change size by
 * other means between construction and Apply.
 */
#include "messages/RowSurgery.h"

#include "messages/ListOps.h"

#include <algorithm>

namespace cvp {

std::string GetTopVisibleItem(const MessageList& rows, bool filteredVisibility, bool firstSelected) {
    std::int64_t last = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!RowInView(rows, i, filteredVisibility))
            continue;
        if (rows.Selected(i)) {
            if (firstSelected)
                return std::string(rows.MessageRef(i));
            return last < 0 ? std::string() : std::string(rows.MessageRef(static_cast<std::size_t>(last)));
        }
        last = static_cast<std::int64_t>(i);
    }
    if (firstSelected || last < 0)
        return {};
    return std::string(rows.MessageRef(static_cast<std::size_t>(last)));
}

// An empty result of GetTopVisibleItem passed in as ref gives the first row in view, while an
// unknown ref gives "".
std::string GetNextVisibleItem(const MessageList& rows, bool filteredVisibility, std::string_view ref) {
    std::size_t from = 0;
    if (!ref.empty()) {
        const std::int64_t at = rows.Find(ref);
        if (at < 0)
            return {};
        from = static_cast<std::size_t>(at) + 1;
    }
    for (std::size_t i = from; i < rows.size(); ++i)
        if (RowInView(rows, i, filteredVisibility))
            return std::string(rows.MessageRef(i));
    return {};
}

std::int64_t FindRowByRef(const MessageList& rows, std::string_view ref, bool filteredVisibility, bool inView) {
    if (ref.empty())
        return -1;
    const std::int64_t first = rows.Find(ref);
    if (first < 0 || !inView || RowInView(rows, static_cast<std::size_t>(first), filteredVisibility))
        return first;
    for (std::size_t i = static_cast<std::size_t>(first) + 1; i < rows.size(); ++i)
        if (rows.MessageRef(i) == ref && RowInView(rows, i, filteredVisibility))
            return static_cast<std::int64_t>(i);
    return -1;
}

RowRemoval::RowRemoval(MessageList& rows) : rows_(rows), remove_(rows.size(), 0), live_(rows.size(), 0) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        live_[i] = rows.Descendants(i);
}

// Walks up the parent chain only; the row's own count is left to the caller.
void RowRemoval::Drop(std::size_t i, std::uint32_t count) {
    for (std::int64_t p = rows_.Parent(i); p >= 0; p = rows_.Parent(static_cast<std::size_t>(p)))
        live_[static_cast<std::size_t>(p)] -= count;
}

void RowRemoval::Remove(std::size_t i) {
    if (remove_[i])
        return;
    remove_[i] = 1;
    ++removed_;
    Drop(i, 1);
}

void RowRemoval::RemoveSubtree(std::size_t i) {
    if (remove_[i])
        return;
    // Rows marked earlier have already left the ancestors' counts. With 3 descendants, one of them
    // marked, live_ is 2, so the ancestors lose 3, not 4.
    const std::uint32_t count = live_[i] + 1;
    const std::size_t end = i + rows_.Descendants(i);
    for (std::size_t k = i; k <= end; ++k)
        if (!remove_[k]) {
            remove_[k] = 1;
            ++removed_;
        }
    live_[i] = 0;
    Drop(i, count);
}

// Takes effect in the list at once. The row stays, so its ancestors go on counting it.
void RowRemoval::MakeContainer(std::size_t i) { rows_.MakeContainer(i); }

std::size_t RowRemoval::Apply(std::int64_t* track) {
    // Going bottom up lets a container emptied here bring its parent's count to 0 before the
    // parent is tested.
    for (std::size_t k = rows_.size(); k-- > 0;)
        if (!remove_[k] && rows_.IsDummy(k) && live_[k] == 0 && rows_.Tag(k) != kTagPlaceholder)
            Remove(k);
    // The tracked row, or when it leaves the row that then stands in its
    // place (the last row when none follows), as the list's focus moves.
    std::int64_t tracked = -1;
    if (track && *track >= 0 && static_cast<std::size_t>(*track) < remove_.size()) {
        const auto t = static_cast<std::size_t>(*track);
        std::int64_t survivors = 0;
        for (std::size_t k = 0; k < t; ++k)
            survivors += remove_[k] ? 0 : 1;
        // With rows 1 and 3 marked, row 5 becomes 3; if row 5 is marked too, 3 is the next
        // survivor's index.
        tracked = survivors;
    }
    if (removed_ > 0)
        rows_.RemoveRows(remove_);
    const std::size_t n = removed_;
    if (track)
        *track = rows_.empty() ? -1 : std::min<std::int64_t>(tracked, static_cast<std::int64_t>(rows_.size()) - 1);
    remove_.assign(rows_.size(), 0);
    live_.assign(rows_.size(), 0);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        live_[i] = rows_.Descendants(i);
    removed_ = 0;
    return n;
}

}  // namespace cvp
