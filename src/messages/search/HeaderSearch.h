#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/DatabaseEngine.h"
#include "core/base/DateTime.h"
#include "core/db/Connection.h"

// Searching the headers of every workgroup at once (Header Search) and the
// saved searches of table gsdata. The search runs on its own connection: the
// conditions that SQL can hold (scope, flags, date, a LIKE pre-filter on a
// plain word) are bound parameters; the text itself is matched here, so
// case folding, regular expressions and the search-expression syntax behave
// the same on every engine.

namespace cvp {

class Connection;
struct ListScope;

// gsdata.SearchType
enum SearchTypeValue : int { stSubject = 0, stSender = 1, stSubjectOrSender = 2, stMessageID = 3 };
// gsdata.DateOption
enum DateOptionValue : int { doAnyDate = 0, doOnOrAfter = 1, doOnOrBefore = 2 };
// The flag filters (gsdata.Complete ... IsSaved)
enum FlagFilterValue : int { ffEither = 0, ffYes = 1, ffNo = 2 };

// The Trash as a scope: WorkgroupID 0 with this NewsgroupID.
inline constexpr int kTrashScopeNewsgroup = -1;
inline constexpr std::size_t kMaxSearchText = 100;
inline constexpr std::size_t kMaxSearchDescription = 50;

// One search: the columns of gsdata.
struct GlobalSearch {
    std::int64_t SearchID = 0;  // 0: not saved
    std::string Description;
    int SearchType = stSubject;
    bool RegularExp = false;
    std::string SearchText;
    int DateOption = doAnyDate;
    TDateTime SearchDate = 0;
    int Complete = ffEither;
    int Available = ffEither;
    int IsRead = ffEither;
    int IsNew = ffEither;
    int Retrieved = ffEither;
    int IsQueued = ffEither;
    int IsSaved = ffEither;
    // 0/0: every workgroup; W/0: workgroup W; W/N: one subscription;
    // 0/kTrashScopeNewsgroup: the Trash.
    int WorkgroupID = 0;
    int NewsgroupID = 0;

    bool TrashScope() const { return WorkgroupID == 0 && NewsgroupID == kTrashScopeNewsgroup; }
};

// Why the search cannot run ("" when it can): a text over the length of
// its column, a regular expression that does not compile, a value out of
// range.
std::string CheckSearch(const GlobalSearch& s);

// True when the search has no condition at all: it would list every header.
bool SearchIsUnbounded(const GlobalSearch& s);

// The text a regular expression demands at the start of the subject, in
// ASCII and without case (e.g. "^Linux \d" gives "Linux "); "" when it
// demands none. Used to read only that range of the Subject index.
std::string RegexLiteralPrefix(std::string_view pattern);

// A LIKE pattern that matches `text` anywhere, with "!" as its escape
// character: "%", "_" and "!" of the text match themselves.
std::string LikeContains(std::string_view text);

struct SearchOutcome {
    std::vector<std::string> Refs;  // matching MessageRefs, each once
    std::size_t RowsRead = 0;
    std::size_t LimitSkipped = 0;  // rows where the expression hit its limits
    bool Cancelled = false;
    bool Truncated = false;  // stopped at maxResults
};

// The statement RunHeaderSearch runs (its parameters unbound). prefixPath:
// the engine's Subject index may answer an anchored expression (MariaDB only
// where the column's collation folds case).
std::string HeaderSearchStatement(Engine engine, const GlobalSearch& s, bool prefixPath = true);

// The sessions a search opened beside its connection, kept for the next
// search on that connection by whoever holds this (a window while it is
// open); they close with it. For RunHeaderSearch only.
struct SearchSessions {
    const Connection* Of = nullptr;
    std::vector<std::unique_ptr<Connection>> Sessions;
};

// Runs the search on `conn`. `cancel` is polled every few hundred rows;
// `maxResults` 0 means no cap. On MariaDB the rows are read in pages of
// `pageRows` (0: the default). A scan of a large table is parted among
// `sessions` sessions on as many threads (0: chosen here; 1: `conn` alone),
// the others opened like `conn` (or taken from `keep`, and left there); the
// result is the same, in the same order. Throws DatabaseError; CheckSearch
// must pass.
SearchOutcome RunHeaderSearch(Connection& conn, const GlobalSearch& s, const std::atomic<bool>* cancel = nullptr,
                              std::size_t maxResults = 0, std::size_t pageRows = 0, std::size_t sessions = 0,
                              SearchSessions* keep = nullptr);

// --- saved searches (gsdata) --------------------------------------------
std::vector<GlobalSearch> LoadSavedSearches(Connection& conn);  // by Description
// Inserts the search (SearchID 0; sets it) or updates its row.
void SaveSearch(Connection& conn, GlobalSearch& s);
void RenameSearch(Connection& conn, std::int64_t searchID, std::string_view description);
void DeleteSearch(Connection& conn, std::int64_t searchID);

// False when the workgroup or subscription of the scope no longer exists;
// ScopeToAll then widens it to every workgroup.
bool SearchScopeExists(Connection& conn, const GlobalSearch& s);
void ScopeToAll(GlobalSearch& s);

// The scopes the search windows offer: every workgroup that is not a Saved
// Items folder, by description, each with its subscriptions by group name
// (a workgroup with none comes once, without a subscription).
struct SearchScopeRow {
    int WorkgroupID = 0;
    std::string Description;  // "" when null
    bool HasNewsgroup = false;
    int NewsgroupID = 0;
    std::string GroupName;  // "#" and the id when the subscription's row is gone
};
std::vector<SearchScopeRow> SearchScopeRows(Connection& conn);

// --- the results as a list scope ------------------------------------------
// The temporary table that holds the results on an engine.
std::string SearchResultTable(Engine engine);
// Creates the connection's temporary table when missing and makes it hold
// exactly `refs`. Throws DatabaseError.
void FillSearchResultTable(Connection& conn, const std::vector<std::string>& refs);
// A global-view scope showing exactly `refs` (each connection that counts
// or loads the view fills its own temporary table first).
ListScope SearchResultScope(std::shared_ptr<const std::vector<std::string>> refs);

}  // namespace cvp
