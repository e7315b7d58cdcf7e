#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/base/Event.h"
#include "core/base/ThreadControl.h"

namespace cvp {

// A search of the stored message texts, run by the cleanup pass while
// Active is set. Scope: "W:N" (a WorkgroupID and a NewsgroupID); "0:0" all
// messages, N above 0 one newsgroup, else workgroup W. FullText: the
// engine's full-text index when there is one; otherwise, and without an
// index, every text of the scope is read and tested (ASCII letters fold,
// other bytes compare exactly). Clearing Active cancels a running search.
struct BodySearchRequest {
    std::atomic<bool> Active{false};
    // Counts the searches started: a search that a newer one replaced stops,
    // and its rows and its end reach no list.
    std::atomic<std::uint64_t> Search{0};
    std::atomic<bool> FullText{false};
    SyncString Text;
    SyncString Scope;
    // Set once the list has taken (or dropped) the page of rows posted last,
    // and by a cancel or a new search: the search posts its next page only
    // then, so that the window takes input between pages and a cancel
    // stops the listing at once. The searching thread resets it as it posts.
    Event PageTaken;
};
BodySearchRequest& BodySearch();
// Sets the request of a new search, which replaces one still running (the
// caller wakes the cleanup pass).
void RequestBodySearch(const std::string& text, const std::string& scope, bool fullText);
// Clears the request: a running search stops, also one waiting for the
// list to take its page.
void CancelBodySearch();

// One result as the message list shows it (a top-level row, RowTag 2, bold
// while unread).
struct FoundRow {
    std::string Subject;
    bool Bold = false;
    int RowTag = 2;
    std::string Flags;      // colFlags
    std::string Parts;      // colParts: AvailParts/TotalParts
    std::string Lines;      // colLines
    std::string Size;       // colSize
    std::string Date;       // colDate: days, four decimals
    std::string Expiry;     // colExpiry
    std::string Sender;     // colSender
    std::string MessageRef; // colMessageRef: the HeaderID
    std::string Score;      // colScore
};

// The most rows of one page: a window appends a page at once, so that a
// search listing many rows costs the window a turn per page, not per row.
inline constexpr std::size_t kFoundPageRows = 2000;

// Where the results go: the message list registers these; each call is
// posted to the GUI thread. AddRows appends a page in the order found.
// Complete shows "Your search has been completed" with `note` ("" for
// none) beneath.
struct BodySearchSinks {
    std::function<void(const std::vector<FoundRow>& rows)> AddRows;
    std::function<void(const std::string& note)> Complete;
};
void SetBodySearchSinks(BodySearchSinks sinks);
// Posts a page of rows of the search `search` (BodySearchRequest::Search);
// PageTaken is set once the GUI thread has run the sink, or dropped the
// page because a newer search began, or at once when no list takes rows.
void PostFoundRows(std::uint64_t search, std::vector<FoundRow> rows);
// `search`: BodySearchRequest::Search of the search that has ended.
void PostBodySearchComplete(std::uint64_t search, const std::string& note = {});

// What the completion says of the spellings of the text the full-text index
// cannot find (BodyFindOutcome::Unreached); "" for none.
std::string UnreachedSpellingsNote(const std::vector<std::string>& spellings);

// The nine-character flags text of a header row.
std::string BuildRowFlags(bool isAvailable, bool complete, bool retrieved, bool isRead, bool keep,
                          bool hasAttachment, long long isSaved, bool isQueued, int isNew,
                          const std::string& fileType);

// True when `text` holds `needle`, ASCII letters compared without case.
bool ContainsFolded(const std::string& text, const std::string& needle);

}  // namespace cvp
