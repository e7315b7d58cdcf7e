#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/text/Regex.h"
#include "core/text/SearchExpression.h"
#include "messages/ListFilters.h"
#include "filters/FilterEdit.h"

namespace cvp {

class Connection;

// The entry of `KillFilterList` for a row: "FilterID|NewsgroupID:Author<TAB>Subject".
std::string KillFilterListEntry(const KillFilterRow& row);

// The kill filters of one load. Patterns are prepared once here; matching
// is const and may run on several loader threads at once.
//
// A pattern is "*" (everything), "/R" + expression (a regular expression,
// "/R!" negated; "/r" alike) or a search expression. Header texts are
// matched in their shown form, lower-cased, trimmed and without single and
// double quotes. A regular expression keeps its escapes and classes as
// typed and always runs caseless and dot-all, so it means the same for the
// lowered text as for the original.
class KillFilters final : public KillFilterSet {
public:
    explicit KillFilters(std::vector<KillFilterRow> rows);

    long long KillFilter(int NewsgroupID, std::string_view author, std::string_view subject) const override;

    // The entries in matching order (`KillFilterList`).
    const std::vector<std::string>& KillFilterList() const { return list_; }
    std::size_t size() const { return entries_.size(); }

    // The header text as the patterns see it (shown form, lowered, trimmed,
    // quotes dropped); `scratch` is reused.
    static std::string_view PrepareText(std::string_view stored, std::string& scratch, std::string& decoded);

private:
    // A prepared header text with the pairs of adjacent bytes it holds, as
    // bits of a 64-bit mask (made on first use), and what is known so far of
    // the search pieces it holds (0 not yet tested, 1 found, 2 absent):
    // filters share pieces ("-holiday" in many), each is sought once a text.
    struct Text {
        std::string_view text;
        std::int8_t* found = nullptr;
        mutable std::uint64_t pairs = 0;
        mutable bool pairsMade = false;
        std::uint64_t Pairs() const;
    };
    struct Pattern {
        enum Kind { Any, Expr, Re, NotRe } kind = Any;
        SearchExpression search;
        Regex regex;
        // Expr: the pieces of each term (index into pieceText_ << 1, | 1
        // when negated), term by term; termEnds closes each term, and
        // termPairs holds the pairs its wanted pieces need.
        std::vector<std::uint32_t> pieces;
        std::vector<std::uint32_t> termEnds;
        std::vector<std::uint64_t> termPairs;
    };
    struct Entry {
        std::int64_t FilterID = 0;
        std::int64_t NewsgroupID = 0;
        Pattern Author, Subject;
    };
    Pattern Prepare(std::string_view stored);
    // PrepareText into `out`, with the pairs where they come cheap.
    static void Prepare(std::string_view stored, std::string& scratch, std::string& decoded, Text& out);
    bool Matches(const Pattern& p, const Text& t) const;
    bool Holds(std::uint32_t piece, const Text& t) const;
    // The filters whose author pattern an author text meets, one bit each
    // in filter order, from the calling thread's cache of recent authors
    // (a group's articles come from few posters); null when the cache is
    // off (no author pattern needs work, the text is long, or the authors
    // rarely repeat).
    const std::uint64_t* AuthorHits(std::string_view author) const;

    // The distinct search pieces of all filters, and the pairs any text
    // holding each one holds.
    std::vector<std::string> pieceText_;
    std::vector<std::uint64_t> piecePairs_;
    std::unordered_map<std::string, std::uint32_t> pieceIndex_;
    std::vector<std::string> list_;
    std::vector<Entry> entries_;
    // Set when some author pattern is more than "*".
    bool authorWork_ = false;
    // Tells this set's cached author answers from another's.
    std::uint64_t serial_ = 0;
};

// `LoadKillFilters`: the filters of every workgroup and of `workgroupID`,
// by FilterID. `step(percent)` follows the rows read (after "Loading Kill
// Filters..." is shown by the caller); it cannot cancel.
std::shared_ptr<const KillFilters> LoadKillFilters(Connection& gui, int workgroupID,
                                                   const std::function<void(int)>& step = {});

}  // namespace cvp
