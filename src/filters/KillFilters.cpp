/*
 * Tells which kill filter, if any, hits a header's author and subject. LoadKillFilters reads the
 * rows in FilterID order and passes them to the constructor, which compiles each pattern and
 * gathers the search pieces in one shared table. KillFilter walks the entries in that order, takes
 * author answers from a per-thread cache where it can, and prepares the subject only once an
 * author has matched. Matching leaves the set unchanged and works in thread_local or stack memory,
 * so threads can share one set.
 */
#include "filters/KillFilters.h"

#include <algorithm>
#include <atomic>
#include <functional>

#include "core/db/Query.h"
#include "core/db/QueryCalls.h"
#include "messages/HeaderDisplay.h"

namespace cvp {

namespace {

// Control characters count as blanks too. The casts keep bytes from 0x80 up, negative where char
// is signed, from being trimmed. The result is a view into s.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Trimmed, without single quotes (both sides of a match lose them, so a
// pattern with an apostrophe still meets its text).
std::string WithoutApostrophes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : TrimBlanks(s))
        if (c != '\'')
            out.push_back(c);
    return out;
}

// Maps two adjacent bytes to one of 64 bits: 'a' and 'b' give 97 * 31 + 98 = 3105, and 3105 & 63 =
// 33. Pairs can share a bit, so a set bit proves nothing, but a clear one proves the pair absent.
std::uint64_t PairBit(char a, char b) {
    return std::uint64_t{1} << ((static_cast<unsigned char>(a) * 31u + static_cast<unsigned char>(b)) & 63u);
}

// Fewer than two bytes give 0, a mask that any text passes, so a one-letter piece is decided by
// the search itself.
std::uint64_t PairsOf(std::string_view s) {
    std::uint64_t m = 0;
    for (std::size_t i = 1; i < s.size(); ++i)
        m |= PairBit(s[i - 1], s[i]);
    return m;
}

}  // namespace

// The mutable fields are filled on first use without a lock, so a Text has to stay with one
// thread.
std::uint64_t KillFilters::Text::Pairs() const {
    if (!pairsMade) {
        pairs = PairsOf(text);
        pairsMade = true;
    }
    return pairs;
}

std::string KillFilterListEntry(const KillFilterRow& row) {
    return std::to_string(row.FilterID) + "|" + std::to_string(row.NewsgroupID) + ":" + row.Author + "\t" +
           row.Subject;
}

KillFilters::Pattern KillFilters::Prepare(std::string_view stored) {
    Pattern p;
    const std::string text = WithoutApostrophes(stored);
    if (text == "*")
        return p;
    // "/R!abc" gives NotRe with the expression "abc", "/Rabc" gives Re with the same. The
    // expression is not lowered, as that would turn \S into \s; Caseless fits it to the lowered
    // text.
    if (text.size() >= 2 && text[0] == '/' && (text[1] == 'R' || text[1] == 'r')) {
        const bool negated = text.size() >= 3 && text[2] == '!';
        RegexOptions o;
        o.Caseless = true;
        o.DotAll = true;
        p.kind = negated ? Pattern::NotRe : Pattern::Re;
        p.regex = Regex(std::string_view(text).substr(negated ? 3 : 2), o);
        return p;
    }
    std::string lowered;
    lowered.reserve(text.size());
    for (char c : text)
        lowered.push_back(Lower(c));
    p.kind = Pattern::Expr;
    p.search = SearchExpression(lowered);
    for (const SearchExpression::Term& term : p.search.Terms()) {
        std::uint64_t need = 0;
        for (const SearchExpression::Piece& piece : term.Pieces) {
            // A new piece gets the index it is about to take in pieceText_; a known one keeps its
            // first index.
            const auto [at, added] =
                pieceIndex_.try_emplace(piece.Text, static_cast<std::uint32_t>(pieceText_.size()));
            if (added) {
                pieceText_.push_back(piece.Text);
                // A text without all the pairs of a piece cannot hold it,
                // which one mask test tells.
                piecePairs_.push_back(PairsOf(piece.Text));
            }
            // Piece 5 is stored as 10 when wanted and 11 when negated. A negated piece adds
            // nothing to need, because a text without its pairs can still match.
            p.pieces.push_back(at->second << 1 | (piece.Negate ? 1u : 0u));
            if (!piece.Negate)
                need |= piecePairs_[at->second];
        }
        p.termEnds.push_back(static_cast<std::uint32_t>(p.pieces.size()));
        p.termPairs.push_back(need);
    }
    return p;
}

// Ignores negation, which the caller applies. t.found needs one entry for each of pieceText_, all
// zero when a new text starts.
bool KillFilters::Holds(std::uint32_t piece, const Text& t) const {
    std::int8_t& known = t.found[piece];
    if (known == 0) {
        const std::uint64_t need = piecePairs_[piece];
        const bool found =
            (t.Pairs() & need) == need && t.text.find(pieceText_[piece]) != std::string_view::npos;
        known = found ? 1 : 2;
    }
    return known == 1;
}

bool KillFilters::Matches(const Pattern& p, const Text& t) const {
    const std::string_view prepared = t.text;
    switch (p.kind) {
    case Pattern::Any:
        return true;
    case Pattern::Expr: {
        if (prepared.empty())
            return p.search.Matches(prepared);
        if (p.search.Always())
            return true;
        std::size_t k = 0;
        for (std::size_t term = 0; term < p.termEnds.size(); ++term) {
            const std::uint32_t end = p.termEnds[term];
            // A text without the pairs of the term's wanted pieces fails it.
            bool all = (t.Pairs() & p.termPairs[term]) == p.termPairs[term];
            for (; k < end && all; ++k)
                all = Holds(p.pieces[k] >> 1, t) != ((p.pieces[k] & 1) != 0);
            if (all)
                return true;
            // A failed term leaves k short of its end, and the next term would start with leftover
            // pieces. With termEnds {3, 5}, a failure at piece 0 leaves k at 1; this moves it to
            // 3.
            k = end;
        }
        return false;
    }
    case Pattern::Re:
    case Pattern::NotRe: return p.regex.Holds(prepared, p.kind == Pattern::NotRe);
    }
    return false;
}

namespace {

// Starts at 1, so that the serial 0 of a fresh AuthorCache matches no set.
std::atomic<std::uint64_t> nextSerial{1};

struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// One thread's answers of the author patterns for the authors it met last.
struct AuthorCache {
    static constexpr std::size_t kAuthors = 16384;
    static constexpr std::size_t kLongest = 512;
    std::uint64_t serial = 0;
    bool off = false;
    std::size_t words = 0;
    std::size_t hits = 0;
    // From the author as stored to the index of its first word in bits; unlike a pointer, an index
    // survives a reallocation.
    std::unordered_map<std::string, std::size_t, ViewHash, std::equal_to<>> at;
    std::vector<std::uint64_t> bits;

    void Reset(std::uint64_t owner, std::size_t entries) {
        serial = owner;
        off = false;
        // One bit per filter, rounded up to whole words: 130 filters take 3.
        words = (entries + 63) / 64;
        hits = 0;
        at.clear();
        bits.clear();
    }
};

}  // namespace

KillFilters::KillFilters(std::vector<KillFilterRow> rows) {
    // Relaxed order is enough, since the number only has to be unique. An address would not do: a
    // later set can reuse it.
    serial_ = nextSerial.fetch_add(1, std::memory_order_relaxed);
    list_.reserve(rows.size());
    entries_.reserve(rows.size());
    for (const KillFilterRow& r : rows) {
        list_.push_back(KillFilterListEntry(r));
        Entry e;
        e.FilterID = r.FilterID;
        e.NewsgroupID = r.NewsgroupID;
        e.Author = Prepare(r.Author);
        e.Subject = Prepare(r.Subject);
        authorWork_ = authorWork_ || e.Author.kind != Pattern::Any;
        entries_.push_back(std::move(e));
    }
}

// The result is good until the next call on the same thread, which may grow or clear bits.
const std::uint64_t* KillFilters::AuthorHits(std::string_view author) const {
    if (!authorWork_ || author.size() > AuthorCache::kLongest)
        return nullptr;
    thread_local AuthorCache cache;
    if (cache.serial != serial_)
        cache.Reset(serial_, entries_.size());
    if (cache.off)
        return nullptr;
    if (const auto it = cache.at.find(author); it != cache.at.end()) {
        ++cache.hits;
        return cache.bits.data() + it->second;
    }
    if (cache.at.size() == AuthorCache::kAuthors) {
        // Mostly new authors: the look-ups cost more than they save.
        if (cache.hits < AuthorCache::kAuthors) {
            // Stays off on this thread until a set with another serial calls Reset.
            cache.off = true;
            return nullptr;
        }
        cache.Reset(serial_, entries_.size());
    }
    thread_local std::string buf, decoded;
    thread_local std::vector<std::int8_t> found;
    found.assign(pieceText_.size(), 0);
    Text a;
    Prepare(author, buf, decoded, a);
    a.found = found.data();
    const std::size_t first = cache.bits.size();
    cache.bits.resize(first + cache.words, 0);
    // Entries of all newsgroups are tested, because the author is the only key; KillFilter checks
    // the newsgroup. Entry 70 sets bit 6 of word 1.
    for (std::size_t k = 0; k < entries_.size(); ++k)
        if (Matches(entries_[k].Author, a))
            cache.bits[first + k / 64] |= std::uint64_t{1} << (k % 64);
    cache.at.emplace(std::string(author), first);
    return cache.bits.data() + first;
}

std::string_view KillFilters::PrepareText(std::string_view stored, std::string& scratch, std::string& decoded) {
    const std::string_view shown = TrimBlanks(DisplayTextOf(stored, decoded));
    scratch.clear();
    for (char c : shown)
        if (c != '\'' && c != '"')
            scratch.push_back(Lower(c));
    // Dropping quotes can bare blanks at the ends.
    return TrimBlanks(scratch);
}

void KillFilters::Prepare(std::string_view stored, std::string& scratch, std::string& decoded, Text& out) {
    // Plain ASCII without encoded words (nearly every header) is lowered in
    // one pass that also gathers the pairs; blanks trimmed off afterwards
    // leave a few pairs too many, which only lets more texts past the test.
    scratch.resize(stored.size());
    char* to = scratch.data();
    std::uint64_t pairs = 0;
    char last = ' ';
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const char c = stored[i];
        // Bytes from 0x80 up and the "=?" that opens an encoded word need decoding, so PrepareText
        // starts over and the pairs are left to Pairs().
        if (static_cast<unsigned char>(c) >= 0x80 || (c == '=' && i + 1 < stored.size() && stored[i + 1] == '?')) {
            out.text = PrepareText(stored, scratch, decoded);
            out.pairs = 0;
            out.pairsMade = false;
            return;
        }
        if (c == '\'' || c == '"')
            continue;
        const char l = Lower(c);
        *to++ = l;
        pairs |= PairBit(last, l);
        last = l;
    }
    scratch.resize(static_cast<std::size_t>(to - scratch.data()));
    out.text = TrimBlanks(scratch);
    out.pairs = pairs;
    out.pairsMade = true;
}

long long KillFilters::KillFilter(int NewsgroupID, std::string_view author, std::string_view subject) const {
    if (entries_.empty())
        return 0;
    // Author and subject need separate buffers, as a and s view into them throughout the loop.
    // They can share decoded, whose content is copied out before Prepare returns.
    thread_local std::string authorBuf, subjectBuf, decoded;
    thread_local std::vector<std::int8_t> authorFound, subjectFound;
    const std::uint64_t* authorHits = AuthorHits(author);
    Text a;
    if (!authorHits) {
        authorFound.assign(pieceText_.size(), 0);
        Prepare(author, authorBuf, decoded, a);
        a.found = authorFound.data();
    }
    bool subjectReady = false;
    Text s;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        const Entry& e = entries_[k];
        // A NewsgroupID below 1 applies to every newsgroup.
        if (e.NewsgroupID >= 1 && e.NewsgroupID != NewsgroupID)
            continue;
        if (authorHits ? (authorHits[k / 64] >> (k % 64) & 1) == 0 : !Matches(e.Author, a))
            continue;
        if (!subjectReady) {
            subjectFound.assign(pieceText_.size(), 0);
            Prepare(subject, subjectBuf, decoded, s);
            s.found = subjectFound.data();
            subjectReady = true;
        }
        if (Matches(e.Subject, s))
            return e.FilterID;
    }
    return 0;
}

std::shared_ptr<const KillFilters> LoadKillFilters(Connection& gui, int workgroupID, const std::function<void(int)>& step) {
    const std::int64_t count = QueryValue<std::int64_t>(gui,
                                                        "select Count(Subject) as TotCount from killfilter "
                                                        "where (WorkgroupID=0 or WorkgroupID=:WorkgroupID)",
                                                        {{"WorkgroupID", workgroupID}})
                                   .value_or(0);
    if (step)
        step(0);
    std::vector<KillFilterRow> rows;
    Query q(gui);
    // By FilterID: the same filter is reported (and stored as DeleteID) at
    // every load when several hit one header.
    q.SQL.Add("select FilterID, NewsgroupID, Author, Subject from killfilter");
    q.SQL.Add("where (WorkgroupID=0 or WorkgroupID=:WorkgroupID) order by FilterID");
    q.ParamByName("WorkgroupID").SetInt(workgroupID);
    std::int64_t n = 0;
    for (q.Open(); !q.Eof(); q.Next()) {
        KillFilterRow r;
        r.FilterID = q.Fields(0).AsInteger();
        r.NewsgroupID = q.Fields(1).AsInteger();
        // Advantage kept fixed-width columns; trailing blanks mean nothing.
        r.Author = std::string(TrimBlanks(q.Fields(2).AsString()));
        r.Subject = std::string(TrimBlanks(q.Fields(3).AsString()));
        rows.push_back(std::move(r));
        ++n;
        // Count(Subject) skips NULL subjects, so n could pass count; the min holds the result at
        // 100. Row 1 of 3 gives 33. A count of 0 would divide by zero.
        if (step && count > 0)
            step(static_cast<int>(std::min<std::int64_t>(n, count) * 100 / count));
    }
    q.Close();
    return std::make_shared<KillFilters>(std::move(rows));
}

}  // namespace cvp
