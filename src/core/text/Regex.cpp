/*
 * Compiles patterns with PCRE2 and matches them under limits on work, depth and heap. The
 * constructor compiles once and keeps the code behind a shared pointer; Match runs it with the
 * calling thread's context and match data and copies the offsets out, since the next match on that
 * thread overwrites them. Holds reduces an outcome to yes or no. After a failed compile there is
 * no code, and Match answers Error.
 */
#include "core/text/Regex.h"

// Must come before the include: it makes the unsuffixed PCRE2 names mean the 8-bit library, so
// lengths and offsets count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

namespace cvp {

namespace {

// The matcher's per-thread state: a match context that carries the limits
// and the stack of JIT-compiled code. Neither may be shared between threads.
struct ThreadMatcher {
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* jitStack = nullptr;
    // Reused by every match of the thread (a fresh one per match costs an
    // allocation, which dominates short subjects); grown as patterns need.
    pcre2_match_data* data = nullptr;
    // How many offset pairs data has room for; 0 while there is no data.
    std::uint32_t pairs = 0;
    ThreadMatcher() {
        context = pcre2_match_context_create(nullptr);
        // Starts at 32 KiB and may grow to 1 MiB; a match that needs more ends as LimitHit.
        jitStack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
        if (context && jitStack)
            pcre2_jit_stack_assign(context, nullptr, jitStack);
    }
    ~ThreadMatcher() {
        if (data)
            pcre2_match_data_free(data);
        if (jitStack)
            pcre2_jit_stack_free(jitStack);
        if (context)
            pcre2_match_context_free(context);
    }
    ThreadMatcher(const ThreadMatcher&) = delete;
    ThreadMatcher& operator=(const ThreadMatcher&) = delete;
};

// Built at a thread's first match and freed when the thread ends.
ThreadMatcher& Matcher() {
    thread_local ThreadMatcher m;
    return m;
}

pcre2_code* Code(const std::shared_ptr<void>& p) { return static_cast<pcre2_code*>(p.get()); }

std::string ErrorMessage(int code) {
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
    return n < 0 ? "unknown error " + std::to_string(code) : std::string(reinterpret_cast<const char*>(buffer));
}

}  // namespace

std::string_view RegexMatch::Group(std::string_view subject, int n) const {
    if (!Has(n))
        return {};
    const auto [b, e] = Groups[n];
    // PCRE2 can report a start after the end when \K stands in a lookahead. The second test covers
    // a subject shorter than the one matched.
    if (e < b || static_cast<std::size_t>(e) > subject.size())
        return {};
    return subject.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(e - b));
}

Regex::Regex(std::string_view pattern, const RegexOptions& options, std::string* error) : options_(options) {
    std::uint32_t flags = 0;
    if (options.Caseless)
        flags |= PCRE2_CASELESS;
    if (options.DotAll)
        flags |= PCRE2_DOTALL;
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &code, &offset,
                                   nullptr);
    if (!re) {
        if (error)
            *error = ErrorMessage(code) + " at offset " + std::to_string(offset);
        return;
    }
    // Without JIT (a platform that has none) the interpreter runs instead.
    pcre2_jit_compile(re, PCRE2_JIT_COMPLETE);
    std::uint32_t count = 0;
    // The count leaves out group 0, the whole match, hence the + 1 wherever pairs are sized:
    // "(a)(b)" has 2 groups and needs 3 pairs.
    pcre2_pattern_info(re, PCRE2_INFO_CAPTURECOUNT, &count);
    groups_ = static_cast<int>(count);
    code_ = std::shared_ptr<void>(re, [](void* p) { pcre2_code_free(static_cast<pcre2_code*>(p)); });
}

int Regex::GroupNumber(std::string_view name) const {
    if (!code_ || name.empty())
        return -1;
    // PCRE2 wants a name that ends in a NUL, which a view need not have.
    const std::string n(name);
    const int number = pcre2_substring_number_from_name(Code(code_), reinterpret_cast<PCRE2_SPTR>(n.c_str()));
    return number > 0 ? number : -1;
}

bool Regex::Holds(std::string_view subject, bool negate) const {
    const RegexOutcome r = Match(subject);
    // An error or a limit hit is false even when negated, so a failed match never passes for "does
    // not match".
    if (r != RegexOutcome::Match && r != RegexOutcome::NoMatch)
        return false;
    return (r == RegexOutcome::Match) != negate;
}

// Offsets count from the beginning of the subject, not from start, and lookbehind can see the text
// before start. A start equal to the size is allowed, as an empty match may fit there. Groups in
// match change only on a match.
RegexOutcome Regex::Match(std::string_view subject, RegexMatch* match, std::size_t start) const {
    if (!code_ || start > subject.size())
        return RegexOutcome::Error;
    ThreadMatcher& m = Matcher();
    if (!m.context)
        return RegexOutcome::Error;
    // The context serves every Regex used on the thread, so without these calls the limits of the
    // previous one would apply.
    pcre2_set_match_limit(m.context, options_.MatchLimit);
    pcre2_set_depth_limit(m.context, options_.DepthLimit);
    pcre2_set_heap_limit(m.context, options_.HeapLimitKiB);
    const auto needed = static_cast<std::uint32_t>(groups_) + 1;
    if (!m.data || m.pairs < needed) {
        if (m.data)
            pcre2_match_data_free(m.data);
        m.pairs = std::max<std::uint32_t>(needed, 10);
        m.data = pcre2_match_data_create(m.pairs, nullptr);
        if (!m.data) {
            // Keeps pairs in step with the null data, so the next call tries to allocate again.
            m.pairs = 0;
            return RegexOutcome::Error;
        }
    }
    pcre2_match_data* data = m.data;
    const int rc = pcre2_match(Code(code_), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0,
                               data, m.context);
    if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL)
        return RegexOutcome::NoMatch;
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
        rc == PCRE2_ERROR_JIT_STACKLIMIT)
        return RegexOutcome::LimitHit;
    if (rc < 0)
        return RegexOutcome::Error;
    if (match) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        // Groups that took no part stay at -1: "(a)|(b)" on "b" leaves group 1 at {-1, -1} and
        // sets group 2 to {0, 1}.
        match->Groups.assign(static_cast<std::size_t>(groups_) + 1, {-1, -1});
        const std::uint32_t pairs = pcre2_get_ovector_count(data);
        // The shared data may hold more pairs than this pattern has groups, so both bounds are
        // needed.
        for (std::uint32_t i = 0; i < pairs && i <= static_cast<std::uint32_t>(groups_); ++i) {
            if (ov[2 * i] == PCRE2_UNSET)
                continue;
            match->Groups[i] = {static_cast<std::ptrdiff_t>(ov[2 * i]), static_cast<std::ptrdiff_t>(ov[2 * i + 1])};
        }
    }
    return RegexOutcome::Match;
}

}  // namespace cvp
