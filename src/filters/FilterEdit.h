#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvp {

class Connection;

// The kill-filter editor's data: one row of `killfilter` and the texts of
// its scope. The editor's window lives in commands/ui/FilterEdit.h.

inline constexpr const char* kAnyPattern = "[Any]";
inline constexpr const char* kGlobalScope = "[Global]";
inline constexpr const char* kAllNewsgroups = "[All]";
inline constexpr const char* kAllInWorkgroup = "[All in Workgroup]";

struct KillFilterRow {
    std::int64_t FilterID = 0;  // 0: a new filter
    std::int64_t WorkgroupID = 0;
    std::int64_t NewsgroupID = 0;
    std::string Author = "*";
    std::string Subject = "*";
};

// The stored pattern of a box: "*" for exactly "[Any]" (another letter case
// is a pattern like any other), else the text without blanks around it.
std::string StoredKillPattern(std::string_view boxText);
// The pattern that hits a message's own author or subject as one phrase:
// the text in double quotes, so that its blanks, "+" and "-" are no
// operators. Double quotes inside are left out (headers lose theirs before
// matching); the text is cut to fit the column with its quotes. Empty for a
// blank text.
std::string PhraseKillPattern(std::string_view text);
// The box text of a stored pattern: "[Any]" for "*".
std::string KillPatternBoxText(std::string_view stored);
// Both boxes read exactly "[Any]": the filter would kill every message.
bool KillsEverything(std::string_view authorBox, std::string_view subjectBox);
// The reason a stored "/R" pattern cannot be used (its regular expression
// does not compile), else nullopt.
std::optional<std::string> KillPatternError(std::string_view stored);

// Inserts (FilterID 0) or updates the row; returns its FilterID. Patterns
// are cut to the column's 250 bytes.
std::int64_t SaveKillFilter(Connection& gui, const KillFilterRow& row);
// The row of a stored filter; nullopt when there is none.
std::optional<KillFilterRow> ReadKillFilter(Connection& gui, std::int64_t filterID);

// The workgroup box: "[Global]" for 0, else the workgroup's Description.
std::string WorkgroupScopeText(Connection& gui, std::int64_t workgroupID);
// The newsgroup box: the subscription's GroupName, else "[All in
// Workgroup]" while a workgroup is chosen and "[All]" otherwise.
std::string NewsgroupScopeText(Connection& gui, std::int64_t workgroupID, std::int64_t newsgroupID);

// The rows of the newsgroup picker (`QryNGSelect`): the subscriptions of a
// workgroup by GroupName, with their servers.
struct SubscriptionChoice {
    std::int64_t NewsgroupID = 0;
    std::string GroupName;
    std::string ServerName;
};
std::vector<SubscriptionChoice> WorkgroupSubscriptions(Connection& gui, std::int64_t workgroupID);

// The ORDER BY of the kill-filter grid for a column's field (upper case)
// and direction; the fields come from a fixed list, anything else sorts
// by author.
std::string KillFilterOrderBy(const std::string& sortField, bool descending);
// A row of the kill-filter grid: the filter with its workgroup's
// Description and its subscription's GroupName ("" when there is none),
// the texts without trailing blanks.
struct KillFilterGridRow {
    std::int64_t FilterID = 0, WorkgroupID = 0, NewsgroupID = 0;
    std::string Author, Subject, Description, GroupName;
};
// Every kill filter, in the order of `orderBy` (a KillFilterOrderBy text).
std::vector<KillFilterGridRow> KillFilterGridRows(Connection& gui, const std::string& orderBy);
void DeleteKillFilter(Connection& gui, std::int64_t filterID);

}  // namespace cvp
