/*
 * Derives what a message list displays from the rows it holds: tags, read marks, group totals and
 * the sequence of rows on view. The functions keep no state of their own and work on the
 * MessageList passed in, where a row's descendants directly follow it, so a subtree is one index
 * range. Tags combine a base value with an added read mark, and the functions that rewrite one
 * part preserve the other.
 */
#include "messages/ListOps.h"

#include <algorithm>

namespace cvp {

// Track state outranks newness: trackState 1 with isNew 1 still gives kTagOwnPost.
int RowTagFor(int trackState, int isNew) {
    if (trackState == 1)
        return kTagOwnPost;
    if (trackState == 3)
        return kTagInteresting;
    if (isNew == 1)
        return kTagNew;
    if (isNew == 2)
        return kTagNewParts;
    return kTagPlain;
}

void SetThreadFlag(MessageList& list) {
    for (std::uint32_t r : list.Roots()) {
        const int tag = list.Tag(r);
        if (tag == kTagPlaceholder)
            continue;
        int chosen = -1;
        bool anyNew = false;
        // The range includes the root itself, so a root at row 4 with 3 descendants scans rows 4
        // to 7. The first own-post or interesting row in list order decides and ends the scan;
        // kTagNew counts only if neither occurs, and kTagNewParts alone leaves the thread plain.
        for (std::size_t k = r; k <= r + list.Descendants(r); ++k) {
            const int base = BaseTag(list.Tag(k));
            if (base == kTagOwnPost || base == kTagInteresting) {
                chosen = base;
                break;
            }
            anyNew = anyNew || base == kTagNew;
        }
        if (chosen < 0)
            chosen = anyNew ? kTagNew : kTagPlain;
        // A container keeps its read mark.
        list.SetTag(r, tag >= kTagReadMark ? chosen + kTagReadMark : chosen);
    }
}

namespace {
void SetReadMark(MessageList& list, std::size_t i, bool allRead) {
    const int tag = list.Tag(i);
    if (tag == kTagPlaceholder)
        return;
    // Testing the range first makes repeated calls harmless, as the mark is never added or removed
    // twice.
    if (allRead && tag < kTagReadMark)
        list.SetTag(i, tag + kTagReadMark);
    else if (!allRead && tag >= kTagReadMark)
        list.SetTag(i, tag - kTagReadMark);
}
}  // namespace

void SetGroupCounts(MessageList& list, bool filteredVisibility, bool noBold) {
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (list.IsArticleGroup(i)) {
            const std::size_t end = i + list.Descendants(i);
            bool any = false, allRead = true;
            MessageList::TextRef firstSubject{};
            std::int64_t lines = 0, size = 0, score = 0;
            std::int64_t avail = 0, total = 0;
            for (std::size_t k = i + 1; k <= end; ++k) {
                // Rows hidden by the filter add nothing; if none remain, the group keeps its
                // subject, gets zero totals and counts as read.
                if (filteredVisibility && list.Hidden(k))
                    continue;
                if (!any)
                    firstSubject = list.SubjectRef(k);
                any = true;
                lines += list.Lines(k);
                size += list.Size(k);
                avail += list.AvailParts(k);
                total += list.TotalParts(k);
                // The maximum starts at 0, so a group of only negative scores shows 0.
                score = std::max(score, list.Score(k));
                if (list.IsUnreadMessage(k))
                    allRead = false;
            }
            if (any)
                list.SetSubjectRef(i, firstSubject);
            SetReadMark(list, i, allRead);
            list.SetBold(i, !allRead && !noBold);
            list.SetLines(i, lines);
            list.SetSize(i, size);
            list.SetParts(i, static_cast<std::int32_t>(avail), static_cast<std::int32_t>(total));
            list.SetScore(i, score);
        } else if (list.IsDummy(i)) {
            SetReadMark(list, i, list.UnreadBelow(i) == 0);
        }
    }
}

std::size_t RemoveEmptyContainers(MessageList& list) {
    // Rows are marked first and removed together, so indexes stay valid during the scan. A
    // container emptied by this removal stays until another call.
    std::vector<std::uint8_t> remove(list.size(), 0);
    std::size_t count = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list.IsDummy(i) && list.Descendants(i) == 0 && list.Tag(i) != kTagPlaceholder) {
            remove[i] = 1;
            ++count;
        }
    if (count)
        list.RemoveRows(remove);
    return count;
}

std::vector<std::uint32_t> VisibleRows(const MessageList& list, bool filteredVisibility) {
    std::vector<std::uint32_t> rows;
    const std::size_t n = list.size();
    rows.reserve(n);
    for (std::size_t i = 0; i < n;) {
        // A hidden row takes its whole subtree with it, even descendants not hidden themselves.
        if (filteredVisibility && list.Hidden(i)) {
            i += list.Descendants(i) + 1;
            continue;
        }
        rows.push_back(static_cast<std::uint32_t>(i));
        // A collapsed row 2 with 3 descendants jumps to row 6; an expanded one steps to row 3.
        i += list.Expanded(i) ? 1 : list.Descendants(i) + 1;
    }
    return rows;
}

// Opens each ancestor up to the root but leaves the row's own expansion unchanged.
void ExpandAncestors(MessageList& list, std::size_t row) {
    for (std::int64_t p = list.Parent(row); p >= 0; p = list.Parent(static_cast<std::size_t>(p)))
        list.SetExpanded(static_cast<std::size_t>(p), true);
}

}  // namespace cvp
