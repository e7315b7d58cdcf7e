#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "messages/MessageList.h"

namespace cvp {

// Header sections of the list; the section index identifies a column
// everywhere, whatever its place on screen.
enum ListSection : int {
    secThread = 0,
    secSubject = 1,
    secParts = 2,
    secLines = 3,
    secSize = 4,
    secDate = 5,
    secExpires = 6,
    secFrom = 7,
    secMessageID = 8,
    secScore = 9,
};
inline constexpr int kSectionCount = 10;

// Sort keys and their stored codes (`LastSortOrder`): the sort index 0..7
// is THREAD SUBJECT LINES SIZE DATE AUTHOR EXPIRY SCORE.
inline constexpr const char* kSortKeys[8] = {"THREAD", "SUBJECT", "LINES", "SIZE", "DATE", "AUTHOR", "EXPIRY", "SCORE"};
// The stored code of a sort index: reversed THREAD is 9, reversed n is 10n+1.
int SortCode(int sortIndex, bool reverse);
// A stored code back to the sort index and direction; anything unknown is
// THREAD ascending.
void DecodeSortCode(int code, int& sortIndex, bool& reverse);
// -1 for an unknown key.
int SortIndexOfKey(std::string_view key);
// The header section that shows the mark of a key (-1: none).
int SectionOfKey(std::string_view key);
// The sort index of a section (sections 2 and 8 give -1).
int SortIndexOfSection(int section);
// Threaded keys load as threads, the others flat.
inline bool IsThreadKey(std::string_view key) { return key == "THREAD" || key == "SUBJECT"; }

// The in-place comparison of two rows for a section (`tvMessagesCompareItems`),
// ascending: negative when a comes first. Sections 1 and 8 compare equal.
int CompareForSort(const MessageList& list, int section, std::size_t a, std::size_t b);
// The comparison of the secondary order (`CompareItems`).
int CompareItems(const MessageList& list, int section, std::size_t a, std::size_t b);

// Re-sorts the top-level rows by a section, each with its subtree
// (`SortTree`); rows that compare equal keep their order.
void SortTree(MessageList& list, int section, bool descending);

// Orders the runs of rows that are equal in the primary section by
// `section`, in the primary's direction (`AddSortSection`). Returns false
// when nothing was to do. `step` reports the share done and answers false
// to stop (the order reached so far stays).
bool AddSortSection(MessageList& list, int primarySection, bool primaryDescending, int section,
                    const std::function<bool(int percent)>& step = {});

}  // namespace cvp
