#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Regular expressions of the user (filters, subfolder patterns, the PAR2
// test of Auto Queue) through PCRE2: compiled once, JIT-compiled where the
// platform allows, matched on bytes with a match limit and a depth limit so
// that a pattern that backtracks without end gives up instead of hanging.

namespace cvp {

struct RegexOptions {
    bool Caseless = false;
    bool DotAll = false;
    // How much work one match may take before it counts as failed.
    std::uint32_t MatchLimit = 1'000'000;
    std::uint32_t DepthLimit = 10'000;
    // Heap the matcher may use, in KiB.
    std::uint32_t HeapLimitKiB = 20'000;
};

enum class RegexOutcome {
    Match,
    NoMatch,
    LimitHit,  // the pattern needed more work than its limits allow
    Error,     // not compiled, or an internal error of the matcher
};

// The groups of one match as byte offsets into the subject; group 0 is the
// whole match; a group that took no part in the match has start -1.
struct RegexMatch {
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> Groups;
    bool Has(int n) const { return n >= 0 && n < static_cast<int>(Groups.size()) && Groups[n].first >= 0; }
    std::string_view Group(std::string_view subject, int n) const;
};

class Regex {
public:
    Regex() = default;
    // A compiled pattern; Valid() false (and `error` the reason, with the
    // offset) when it does not compile.
    Regex(std::string_view pattern, const RegexOptions& options, std::string* error = nullptr);

    bool Valid() const { return static_cast<bool>(code_); }
    // The number of capturing groups.
    int GroupCount() const { return groups_; }
    // The number of a named group; -1 when the pattern has no such name.
    int GroupNumber(std::string_view name) const;

    // The first match at or after `start`. Safe to call from several threads.
    RegexOutcome Match(std::string_view subject, RegexMatch* match = nullptr, std::size_t start = 0) const;
    // True only for a match: a limit or an error counts as none.
    bool Matches(std::string_view subject) const { return Match(subject) == RegexOutcome::Match; }
    // A user's pattern as a test (saved, kill and quick filters, rules):
    // true when it matches, with `negate` when it does not. A pattern that
    // did not compile or ran out of its limits decides nothing and holds in
    // neither form, so that a "!" never turns a pattern that gave up into a
    // hit on every text (and a filter's delete into a delete of everything).
    bool Holds(std::string_view subject, bool negate) const;

private:
    std::shared_ptr<void> code_;  // pcre2_code
    RegexOptions options_;
    int groups_ = 0;
};

}  // namespace cvp
