#pragma once
#include <cstddef>

#include "messages/MessageList.h"

namespace cvp {

// RowTag values of the list.
inline constexpr int kTagPlain = 0;
inline constexpr int kTagOwnPost = 1;
inline constexpr int kTagNew = 2;
inline constexpr int kTagInteresting = 3;
inline constexpr int kTagNewParts = 4;
inline constexpr int kTagReadMark = 10;  // added to containers whose members are all read
inline constexpr int kTagPlaceholder = 999;

// The tag of a row from its tracking state and IsNew.
int RowTagFor(int trackState, int isNew);
// The tag without the read mark of containers.
inline int BaseTag(int tag) { return tag >= kTagReadMark && tag < kTagPlaceholder ? tag - kTagReadMark : tag; }

// Gives each top-level row the tag of its thread (`SetThreadFlag`): the 1 or
// 3 of the first row in list order that has one (the top row first), else 2
// when any row of the thread has 2, else 0. Replies keep their tags; the
// placeholder row is left alone.
void SetThreadFlag(MessageList& list);

// Brings containers up to date (`SetGroupCounts`): an article-group row
// takes the subject of its first visible member, the sums of lines, sizes
// and parts, the highest score (from 0) and the read mark and bold state of
// its visible members; a thread container takes the read mark of all its
// descendants, hidden ones included. Hidden rows count as invisible only
// while filteredVisibility is on.
void SetGroupCounts(MessageList& list, bool filteredVisibility, bool noBold);

// Deletes the DUMMY rows that have no rows below them (containers left
// empty), keeping the placeholder row. Returns how many went.
std::size_t RemoveEmptyContainers(MessageList& list);

// The rows in view: every ancestor expanded and, while filteredVisibility is
// on, neither the row nor an ancestor hidden. Ascending absolute indexes.
std::vector<std::uint32_t> VisibleRows(const MessageList& list, bool filteredVisibility);

// Expands the ancestors of a row so that it comes into view.
void ExpandAncestors(MessageList& list, std::size_t row);

}  // namespace cvp
