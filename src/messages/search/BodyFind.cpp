#include "messages/search/BodyFind.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/db/Connection.h"
#include "core/db/DatabaseError.h"
#include "core/db/MariaDbConnection.h"
#include "core/db/Query.h"
#include "core/text/ArticleText.h"
#include "core/text/CodePages.h"
#include "core/text/SearchExpression.h"
#include "schema/BodyFullText.h"
#include "schema/ModuleEngines.h"

namespace cvp {

namespace {

// Texts read per page by the scan: MariaDB hands a whole result over at
// once, so a page bounds what one read holds (a megabyte at the texts'
// usual few KiB); fewer, larger pages cost the server fewer statements.
constexpr std::size_t kScanPage = 256;

unsigned char LowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Sixteen bytes the compiler handles as one vector (SSE2 on x86-64, NEON on ARM).
using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Words2 = std::uint64_t __attribute__((vector_size(16)));
static_assert(std::endian::native == std::endian::little, "HoldsAsciiFolded reads a vector's bytes as words");

// Where `text` holds `folded` (its ASCII letters in lower case) at `from`
// or after, ASCII letters compared without case; npos for nowhere. With
// `plain`, where nothing is found (each byte was looked at): whether the
// text is plain ASCII (IsPlainAsciiText), told by the same pass.
std::size_t FindAsciiFolded(std::string_view text, std::string_view folded, std::size_t from = 0,
                            bool* plain = nullptr) {
    const std::size_t m = folded.size();
    if (plain)
        *plain = false;
    if (m == 0)
        return from <= text.size() ? from : std::string_view::npos;
    if (from > text.size() || m > text.size() - from) {
        if (plain)
            *plain = IsPlainAsciiText(text);
        return std::string_view::npos;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const auto* f = reinterpret_cast<const unsigned char*>(folded.data());
    auto holdsAt = [&](std::size_t at) {
        for (std::size_t k = 0; k < m; ++k)
            if (LowerAscii(s[at + k]) != f[k])
                return false;
        return true;
    };
    // A text's byte equals a letter of the needle in either case once 0x20
    // is set in it (the needle's letters are lower case).
    auto caseBit = [](unsigned char c) -> unsigned char { return c >= 'a' && c <= 'z' ? 0x20 : 0; };
    auto splat = [](unsigned char c) {
        Bytes16 v;
        std::memset(&v, c, sizeof v);
        return v;
    };
    const Bytes16 first = splat(f[0]), firstBit = splat(caseBit(f[0]));
    const Bytes16 last = splat(f[m - 1]), lastBit = splat(caseBit(f[m - 1]));
    const Bytes16 escape = splat(0x1B);
    // The bytes looked at by the vectors: those from 0x80 on, and escapes.
    Bytes16 beyond{}, escapes{};
    // Thirty-two places at once: the needle's first and last bytes against
    // the text's, the rest compared where both match.
    const std::size_t places = text.size() - m + 1;
    std::size_t at = from;
    for (; at + 32 <= places; at += 32) {
        Bytes16 a0, a1, b0, b1;
        std::memcpy(&a0, s + at, sizeof a0);
        std::memcpy(&a1, s + at + 16, sizeof a1);
        std::memcpy(&b0, s + at + m - 1, sizeof b0);
        std::memcpy(&b1, s + at + m + 15, sizeof b1);
        if (plain) {
            beyond |= a0 | a1;
            escapes |= reinterpret_cast<Bytes16>(a0 == escape) | reinterpret_cast<Bytes16>(a1 == escape);
        }
        const Words2 low = reinterpret_cast<Words2>(((a0 | firstBit) == first) & ((b0 | lastBit) == last));
        const Words2 high = reinterpret_cast<Words2>(((a1 | firstBit) == first) & ((b1 | lastBit) == last));
        const Words2 any = low | high;
        if ((any[0] | any[1]) == 0)
            continue;
        const std::uint64_t words[4] = {low[0], low[1], high[0], high[1]};
        for (std::size_t w = 0; w < 4; ++w) {
            // A byte of all ones for each place where both match, the
            // first place in the lowest byte.
            for (std::uint64_t bits = words[w]; bits != 0;) {
                const std::size_t k = static_cast<std::size_t>(std::countr_zero(bits)) / 8;
                if (holdsAt(at + 8 * w + k))
                    return at + 8 * w + k;
                bits &= ~(std::uint64_t{0xFF} << (8 * k));
            }
        }
    }
    const std::size_t looked = at;
    for (; at < places; ++at)
        if (holdsAt(at))
            return at;
    if (plain) {
        // Before `from`, and after the last byte the vectors looked at.
        const Words2 b = reinterpret_cast<Words2>(beyond), e = reinterpret_cast<Words2>(escapes);
        *plain = ((b[0] | b[1]) & 0x8080808080808080ULL) == 0 && (e[0] | e[1]) == 0 &&
                 IsPlainAsciiText(text.substr(0, from)) && IsPlainAsciiText(text.substr(looked));
    }
    return std::string_view::npos;
}

// A word typed (UTF-8) is looked for in the texts as the windows show them
// (by the article's charset, else as UTF-8, else as Windows-1252: a
// single-part article is stored in the bytes of its own charset), both
// folded as the Header Search folds them. A word without line ends lies
// within one line as shown: a line of plain ASCII is shown as stored, so
// a word that folds to ASCII is looked for in the stored bytes first (ASCII
// letters without case), and only the lines beyond ASCII are read as shown,
// where a letter may fold to ASCII ones ("ß" to "ss") - unless none folds
// to the word's letters: then the stored bytes alone tell. A word that is
// not UTF-8 is compared byte for byte, ASCII letters without case. One
// matcher a thread: it keeps its buffers from text to text.
// Whether a row the scan reads (HeaderID, MessageTxt, and HeaderText when
// Shown()) holds what is looked for; the text's bytes are added to `bytes`.
class RowMatcher {
public:
    virtual ~RowMatcher() = default;
    virtual bool Shown() const = 0;
    virtual bool Holds(const Query& q, std::uint64_t& bytes) = 0;
};
using RowMatchers = std::function<std::unique_ptr<RowMatcher>()>;

class BodyMatcher final : public RowMatcher {
public:
    explicit BodyMatcher(std::string_view text)
        : shown_(IsValidUtf8(text)),
          needle_(shown_ ? FoldSearchText(text) : std::string(text)),
          asciiNeedle_(IsAsciiText(needle_)),
          storedAlone_(!shown_ || (asciiNeedle_ && !BeyondAsciiFoldsInto(needle_))),
          oneLine_(needle_.find_first_of("\r\n") == std::string::npos) {}
    // HeaderText is selected only when Shown().
    bool Shown() const override { return !storedAlone_; }
    // Whether the text of a row read holds the text: its MessageTxt (column
    // 1), with its HeaderText (column 2) read only for a text read as shown.
    // The text's bytes are added to `bytes`; false for no text.
    bool Holds(const Query& q, std::uint64_t& bytes) override {
        if (q.Fields(1).IsNull())
            return false;
        const std::string_view body = q.Fields(1).AsView();
        bytes += body.size();
        if (storedAlone_)
            return HoldsAsciiFolded(body, needle_);
        if (asciiNeedle_ && HoldsAsciiFolded(body, needle_))
            return true;
        // No line of a plain ASCII text is read otherwise than as stored.
        if (IsPlainAsciiText(body))
            return false;
        const std::string_view headerText = q.Fields(2).AsView();
        FoldSearchTextInto(oneLine_ ? StoredLinesBeyondAsciiToUtf8(headerText, body)
                                    : StoredTextToUtf8(headerText, body),
                           folded_);
        return folded_.find(needle_) != std::string::npos;
    }

private:
    bool shown_;
    std::string needle_;  // folded when shown_
    bool asciiNeedle_;
    bool storedAlone_;  // the stored bytes tell, ASCII letters without case
    bool oneLine_;
    std::string folded_;
};

bool IsAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// InnoDB's default stop words, which its index does not hold.
bool MySqlStopWord(const std::string& w) {
    static const char* const kStop[] = {"a",    "about", "an",   "are",  "as",   "at",   "be",   "by",
                                        "com",  "de",    "en",   "for",  "from", "how",  "i",    "in",
                                        "is",   "it",    "la",   "of",   "on",   "or",   "that", "the",
                                        "this", "to",    "was",  "what", "when", "where", "who", "will",
                                        "with", "und",   "www"};
    std::string l;
    for (char c : w)
        l += static_cast<char>(LowerAscii(static_cast<unsigned char>(c)));
    return std::any_of(std::begin(kStop), std::end(kStop), [&](const char* s) { return l == s; });
}

// InnoDB's index leaves out longer words (innodb_ft_max_token_size).
constexpr std::size_t kMySqlMaxWord = 84;

// Letters beyond ASCII that fold to the ASCII letters `ascii`, as SQLite's
// index holds them: `bytes` as the query gives them (a blank where its word
// splitting splits the word), `pieces` the same with a '|' there; `shown`
// the letter in UTF-8, and `markers` the stored bytes one of which a text
// holding it holds.
struct FoldSpelling {
    std::string ascii, bytes, pieces, shown;
    std::vector<std::string> markers;
    std::string charset;  // a legacy charset's letter: its name
};
// The letters of one way of writing a text: UTF-8, or one legacy charset.
// A word lies within one line, and a line is shown either as UTF-8 or by
// one charset, so a spelling takes its letters from one family.
using FoldFamily = std::vector<FoldSpelling>;

// SQLite's unicode61 folds "ẞ" to "ß", the long "ſ" to "s" and the Kelvin
// sign to "k" itself, and keeps "ı", "İ" and the ligatures as they are.
const FoldFamily& Utf8Family() {
    static const FoldFamily family = {
        {"ss", "\xC3\x9F", "\xC3\x9F", "\xC3\x9F", {"\xC3\x9F", "\xE1\xBA\x9E"}, {}},   // ß, ẞ
        {"i", "\xC4\xB1", "\xC4\xB1", "\xC4\xB1", {"\xC4\xB1"}, {}},                    // ı
        {"i", "\xC4\xB0", "\xC4\xB0", "\xC4\xB0", {"\xC4\xB0"}, {}},                    // İ
        {"ff", "\xEF\xAC\x80", "\xEF\xAC\x80", "\xEF\xAC\x80", {"\xEF\xAC\x80"}, {}},   // ﬀ
        {"fi", "\xEF\xAC\x81", "\xEF\xAC\x81", "\xEF\xAC\x81", {"\xEF\xAC\x81"}, {}},   // ﬁ
        {"fl", "\xEF\xAC\x82", "\xEF\xAC\x82", "\xEF\xAC\x82", {"\xEF\xAC\x82"}, {}},   // ﬂ
        {"ffi", "\xEF\xAC\x83", "\xEF\xAC\x83", "\xEF\xAC\x83", {"\xEF\xAC\x83"}, {}},  // ﬃ
        {"ffl", "\xEF\xAC\x84", "\xEF\xAC\x84", "\xEF\xAC\x84", {"\xEF\xAC\x84"}, {}},  // ﬄ
        {"st", "\xEF\xAC\x85", "\xEF\xAC\x85", "\xEF\xAC\x85", {"\xEF\xAC\x85"}, {}},   // ﬅ
        {"st", "\xEF\xAC\x86", "\xEF\xAC\x86", "\xEF\xAC\x86", {"\xEF\xAC\x86"}, {}},   // ﬆ
    };
    return family;
}

// The single-byte charsets whose texts the windows show by their charset
// (those offered for posting, Windows-1252 for texts of no charset, and
// the other ISO-8859, Windows and Mac ones a Content-Type names in news).
const char* const kLegacyCharsets[] = {
    "windows-1250", "windows-1251", "windows-1253", "windows-1254", "windows-1255", "windows-1256", "windows-1257",
    "windows-1258", "iso-8859-10",  "iso-8859-13",  "iso-8859-14",  "iso-8859-16",  "macintosh",    "koi8-u",
};

// The letters beyond ASCII of the legacy charsets that fold to ASCII ones
// (1-byte "ß" of Latin-1 and its kin, "İ" and "ı" of ISO-8859-9 and
// Windows-1254, of ISO-8859-3 too, the Mac's "ı" and ligatures), as SQLite's
// index holds them: such a byte followed by ASCII is no UTF-8, read as
// U+FFFD, a letter of its words (kSqliteBodyTokenizer), unless the byte is
// one UTF-8 continues with (0x80-0xBF): that is read as the character of its
// number, a letter of the word when it is a letter or a digit ("¹" of
// ISO-8859-3's 0xB9 "ı"), else a split ("©" of its 0xA9 "İ"). Where such a
// letter stands before a byte UTF-8 continues with ("weiß…" in
// Windows-1252), the index reads the two as one character: the text's words
// as shown, kept beside the index (SqliteShownWords), answer for it. One
// family per charset (charsets alike in these letters share one), built
// once.
const std::vector<FoldFamily>& LegacyFamilies() {
    static const std::vector<FoldFamily> families = [] {
        std::vector<std::string> names;
        for (const TCharsetRec& r : BuiltinCharsets())
            if (!r.WebCharset.empty())
                names.push_back(r.WebCharset);
        names.insert(names.end(), std::begin(kLegacyCharsets), std::end(kLegacyCharsets));
        std::vector<FoldFamily> out;
        for (const std::string& name : names) {
            CharsetConverter conv(name, "utf-8");
            if (!conv.Known())
                continue;
            FoldFamily family;
            for (int b = 0x80; b <= 0xFF; ++b) {
                const std::string byte(1, static_cast<char>(b));
                std::string shown;
                if (!conv.Convert(byte, shown) || shown.empty() || !IsValidUtf8(shown) || IsAsciiText(shown))
                    continue;
                const std::string folded = FoldSearchText(shown);
                if (folded.empty() ||
                    !std::all_of(folded.begin(), folded.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
                    continue;
                // As the index reads the byte alone: U+FFFD for a lead
                // byte, else the character of its number.
                const std::string asRead =
                    b >= 0xC0 ? std::string("\xEF\xBF\xBD")
                              : std::string{static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
                const bool joins = b >= 0xC0 || WordLetterAt(asRead, 0);
                FoldSpelling f{folded, joins ? asRead : " ", joins ? asRead : "|", shown, {byte}, name};
                auto same = std::find_if(family.begin(), family.end(), [&](const FoldSpelling& g) {
                    return g.ascii == f.ascii && g.bytes == f.bytes;
                });
                if (same == family.end())
                    family.push_back(std::move(f));
                else
                    same->markers.push_back(byte);
            }
            if (family.empty())
                continue;
            // A family of the same letters as one before it: its markers join that one.
            auto alike = std::find_if(out.begin(), out.end(), [&](const FoldFamily& g) {
                return g.size() == family.size() &&
                       std::equal(g.begin(), g.end(), family.begin(), [](const FoldSpelling& x, const FoldSpelling& y) {
                           return x.ascii == y.ascii && x.bytes == y.bytes;
                       });
            });
            if (alike == out.end()) {
                out.push_back(std::move(family));
                continue;
            }
            for (std::size_t k = 0; k < family.size(); ++k)
                for (const std::string& m : family[k].markers)
                    if (std::find((*alike)[k].markers.begin(), (*alike)[k].markers.end(), m) ==
                        (*alike)[k].markers.end())
                        (*alike)[k].markers.push_back(m);
        }
        return out;
    }();
    return families;
}

// SQLite's families: UTF-8 first, then the legacy charsets'.
std::vector<const FoldFamily*> SqliteFamilies() {
    std::vector<const FoldFamily*> out = {&Utf8Family()};
    for (const FoldFamily& f : LegacyFamilies())
        out.push_back(&f);
    return out;
}

// At most this many words of a text are asked of the index, each once:
// what an index query costs grows with its words (InnoDB runs out of
// memory on a phrase of a hundred), and a text of more words is found by a
// few of them, the texts they find checked by the word rule.
constexpr std::size_t kMaxIndexWords = 8;

// At most this many spellings are asked for, the first ones of the text
// (a phrase of three words holds a few hundred: each "i" stands for three
// letters); a text with more places than kMaxFoldPlaces for one of the
// letters (one pasted, say), or whose spellings would make a query longer
// than kMaxFoldBytes, is asked for in its own letters alone.
constexpr std::size_t kMaxFoldSpellings = 1024;
// Choices of places tried for one family, kept or not: a phrase of many
// places has very many, most of them of words no text holds.
constexpr std::size_t kMaxFoldTries = 16 * kMaxFoldSpellings;
constexpr std::size_t kMaxFoldPlaces = 48;
constexpr std::size_t kMaxFoldBytes = 256 * 1024;

struct Spelled {
    std::string Bytes, Pieces, Shown;
    std::vector<const FoldSpelling*> Letters;
};

// Whether `phrase` holds the lower-case ASCII letters `ascii` at `at`, in either case.
bool AsciiAt(const std::string& phrase, std::size_t at, const std::string& ascii) {
    const std::size_t n = ascii.size();
    if (at + n > phrase.size())
        return false;
    for (std::size_t k = 0; k < n; ++k)
        if (LowerAscii(static_cast<unsigned char>(phrase[at + k])) != static_cast<unsigned char>(ascii[k]))
            return false;
    return true;
}

// The words SQLite's index (and the texts waiting for it) holds, asked for
// while the spellings are made, so that only those some text may hold are
// asked for: a typed word spelled otherwise is mostly in none.
class IndexTerms {
public:
    virtual ~IndexTerms() = default;
    // A word of the index starts with `prefix` (which holds a letter beyond ASCII).
    virtual bool HasPrefix(const std::string& prefix) = 0;
    // The index holds the word `term`.
    virtual bool Has(const std::string& term) = 0;
    // How many texts the index finds for the query `match`, counted up to
    // `limit` + 1.
    virtual std::size_t Texts(const std::string& match, std::size_t limit) = 0;
};

// Spellings of `phrase` with at least one of `family`'s letters in place of
// its ASCII ones, in the order of their places, added to `out` within the
// bounds above (`bytes`: the query bytes so far). With `terms`, only those
// whose every word spelled otherwise the index holds: a choice of a letter
// that starts no word of the index (nor ends one, where the letter splits
// the word) is not followed further.
void FoldSpellings(const std::string& phrase, const FoldFamily& family, std::vector<Spelled>& out, std::size_t& bytes,
                   IndexTerms* terms) {
    struct Place {
        std::size_t at;
        const FoldSpelling* letter;
    };
    std::vector<Place> places;
    for (std::size_t i = 0; i < phrase.size(); ++i) {
        for (const FoldSpelling& f : family) {
            if (AsciiAt(phrase, i, f.ascii))
                places.push_back({i, &f});
        }
        if (places.size() > kMaxFoldPlaces)
            return;
    }
    // The typed words, which the index need not be asked for.
    std::unordered_set<std::string> typed;
    for (std::size_t at = 0; at <= phrase.size();) {
        const std::size_t end = std::min(phrase.find(' ', at), phrase.size());
        typed.emplace(phrase, at, end - at);
        at = end + 1;
    }
    // Whether every word of `query` (words apart by blanks) that is not a
    // typed one is held by the index.
    auto held = [&](const std::string& query) {
        for (std::size_t at = 0; at <= query.size();) {
            const std::size_t end = std::min(query.find(' ', at), query.size());
            const std::string word = query.substr(at, end - at);
            if (!word.empty() && !typed.count(word) && !terms->Has(word))
                return false;
            at = end + 1;
        }
        return true;
    };
    // Every choice of places that do not overlap, in the phrase's order.
    std::vector<const Place*> chosen;
    std::size_t tries = 0;
    std::function<void(std::size_t, std::size_t)> choose = [&](std::size_t from, std::size_t free) {
        for (std::size_t k = from; k < places.size(); ++k) {
            if (out.size() == kMaxFoldSpellings || bytes > kMaxFoldBytes || ++tries > kMaxFoldTries)
                return;
            if (places[k].at < free)
                continue;
            chosen.push_back(&places[k]);
            Spelled s;
            std::size_t at = 0;
            for (const Place* p : chosen) {
                s.Bytes.append(phrase, at, p->at - at);
                s.Pieces.append(phrase, at, p->at - at);
                s.Shown.append(phrase, at, p->at - at);
                s.Bytes += p->letter->bytes;
                s.Pieces += p->letter->pieces;
                s.Shown += p->letter->shown;
                s.Letters.push_back(p->letter);
                at = p->at + p->letter->ascii.size();
            }
            // Every spelling that keeps this choice holds the word up to its
            // letter as it stands now.
            bool goesOn = true;
            if (terms) {
                const std::string& head = s.Bytes;
                if (places[k].letter->bytes != " ") {
                    goesOn = terms->HasPrefix(head.substr(head.rfind(' ', head.size() - 1) + 1));
                } else {
                    const std::string before = head.substr(0, head.size() - 1);
                    const std::size_t wordAt = before.rfind(' ');
                    const std::string word = wordAt == std::string::npos ? before : before.substr(wordAt + 1);
                    goesOn = word.empty() || typed.count(word) || terms->Has(word);
                }
                // Where no later letter of the word is spelled otherwise, the
                // word (or the piece a split leaves after the letter) is
                // whole: every spelling that keeps this choice holds it.
                const std::size_t wordEnd = std::min(phrase.find(' ', at), phrase.size());
                bool later = false;
                for (std::size_t next = k + 1; !later && next < places.size() && places[next].at < wordEnd; ++next)
                    later = places[next].at >= at;
                if (goesOn && !later) {
                    const std::size_t wordAt = head.rfind(' ');
                    const std::string word = (wordAt == std::string::npos ? head : head.substr(wordAt + 1)) +
                                             phrase.substr(at, wordEnd - at);
                    goesOn = word.empty() || typed.count(word) || terms->Has(word);
                }
            }
            if (goesOn) {
                s.Bytes.append(phrase, at);
                s.Pieces.append(phrase, at);
                s.Shown.append(phrase, at);
                // A legacy charset's spelling is named with it: the same letters
                // of another charset may be found.
                if (!chosen.back()->letter->charset.empty())
                    s.Shown += " (" + chosen.back()->letter->charset + ")";
                if (!terms || held(s.Bytes)) {
                    bytes += s.Bytes.size() + 4;
                    out.push_back(std::move(s));
                }
                choose(k + 1, places[k].at + places[k].letter->ascii.size());
            }
            chosen.pop_back();
        }
    };
    choose(0, 0);
}

std::int64_t MinWordLength(Connection& conn) {
    try {
        Query q(conn);
        q.SQL.Add("select @@innodb_ft_min_token_size");
        q.Open();
        const std::int64_t v = q.Eof() || q.Fields(0).IsNull() ? 3 : q.Fields(0).AsInteger();
        q.Close();
        return v;
    } catch (const std::exception&) {
        return 3;
    }
}

// The scope's condition on wgheaders (joined to the texts), "" for all.
std::string ScopeCondition(std::int64_t w, std::int64_t n) {
    if (w == 0 && n == 0)
        return {};
    return n > 0 ? "wgheaders.NewsgroupID=:N" : "wgheaders.WorkgroupID=:W";
}

void BindScope(Query& q, std::int64_t w, std::int64_t n) {
    if (w == 0 && n == 0)
        return;
    if (n > 0)
        q.ParamByName("N").SetInt(n);
    else
        q.ParamByName("W").SetInt(w);
}

// At most this many texts waiting for the index are answered alike to it
// by the search itself (a few hundred milliseconds of word splitting); with
// more waiting (just after a large import) the texts are read instead until
// the indexer has caught up.
constexpr std::size_t kWaitingAnswered = 2000;

std::size_t WaitingBodies(Connection& conn, const char* list) {
    Query q(conn);
    q.SQL.Add(std::string("select count(*) from (select 1 from ") + list + " limit " +
              std::to_string(kWaitingAnswered + 1) + ") w");
    q.Open();
    const std::size_t n = q.Eof() ? 0 : static_cast<std::size_t>(q.Fields(0).AsInteger());
    q.Close();
    return n;
}

void EmptyWaitingBodies(Connection& conn) {
    try {
        conn.ExecRaw("INSERT INTO temp.wgmessage_fts_waiting (wgmessage_fts_waiting) VALUES ('delete-all')");
        conn.ExecRaw(
            "INSERT INTO temp.wgmessage_fts_waiting_shown (wgmessage_fts_waiting_shown) VALUES ('delete-all')");
    } catch (const std::exception&) {
        // Emptied again before its next use.
    }
}

// SQLite: the texts still waiting for the index are split by the same
// tokenizer into a scratch table of the connection's own (a contentless FTS5
// table in its temporary database, emptied after use), so that they answer
// the query word for word as the index will once they are in it. Filled
// before the index is asked: a text the indexer takes meanwhile is found in
// both, never in neither.
// MariaDB: the index's word splitting and stop words are the server's
// own, so the search indexes the waiting texts itself first.
// False when the index cannot answer for them (too many, or a lock held by
// another writer): the texts are then read. `scratch`: the scratch table
// holds texts for the query.
bool AnswerWaitingBodies(Connection& conn, bool& scratch) {
    scratch = false;
    try {
        if (conn.EngineKind() == Engine::MySQL) {
            const std::size_t waiting = WaitingBodies(conn, kMySqlBodyPending);
            if (waiting == 0)
                return true;
            if (waiting > kWaitingAnswered || conn.InTransaction())
                return false;
            for (std::size_t rounds = 0; rounds <= kWaitingAnswered / 250; ++rounds)
                if (IndexPendingBodies(conn, 250) == 0)
                    return true;
            return false;
        }
        // Those waiting, and those not yet looked at for their words as
        // shown (which hold those waiting), which a second scratch table
        // holds.
        const std::size_t waiting =
            std::max(WaitingBodies(conn, kSqliteBodyPending), WaitingBodies(conn, kSqliteShownUnread));
        if (waiting == 0)
            return true;
        if (waiting > kWaitingAnswered)
            return false;
        conn.ExecRaw(std::string("CREATE VIRTUAL TABLE IF NOT EXISTS temp.wgmessage_fts_waiting USING fts5("
                                 "MessageTxt, content='', tokenize='") + kSqliteBodyTokenizer + "')");
        conn.ExecRaw(std::string("CREATE VIRTUAL TABLE IF NOT EXISTS temp.wgmessage_fts_waiting_shown USING fts5("
                                 "Words, content='', tokenize='") +
                     kSqliteShownTokenizer + "')");
        EmptyWaitingBodies(conn);
        conn.ExecRaw(std::string("INSERT INTO temp.wgmessage_fts_waiting (rowid, MessageTxt) SELECT wgmessage.rowid, "
                                 "replace(wgmessage.MessageTxt, char(0), ' ') FROM wgmessage WHERE wgmessage.rowid IN "
                                 "(SELECT MessageRow FROM ") + kSqliteBodyPending + ")");
        Query texts(conn);
        texts.SQL.Add(std::string("select rowid, HeaderText, MessageTxt from wgmessage where rowid in (select "
                                  "MessageRow from ") +
                      kSqliteBodyPending + " union select MessageRow from " + kSqliteShownUnread + ")");
        Query shown(conn);
        shown.SQL.Add("insert into temp.wgmessage_fts_waiting_shown (rowid, Words) values (:R, :W)");
        for (texts.Open(); !texts.Eof(); texts.Next()) {
            const std::string words = SqliteShownWords(texts.Fields(1).AsView(), texts.Fields(2).AsView());
            if (words.empty())
                continue;
            shown.ParamByName("R").SetInt(texts.Fields(0).AsInteger());
            shown.ParamByName("W").SetString(words);
            shown.ExecSQL();
        }
        texts.Close();
        scratch = true;
        return true;
    } catch (const DatabaseError&) {
        return false;
    }
}


// Texts of fewer rows are read by one session.
constexpr std::int64_t kMinRoundRows = 4000;
constexpr std::size_t kRoundSessions = 3;

std::string Where(const std::vector<std::string>& conditions) {
    std::string w;
    for (const std::string& c : conditions)
        w += (w.empty() ? "where " : " and ") + c;
    return w.empty() ? w : w + " ";
}

std::int64_t EstimatedTexts(Connection& conn) {
    Query q(conn);
    q.SQL.Add("select table_rows from information_schema.tables where table_schema=database() ");
    q.SQL.Add("and table_name='wgmessage'");
    q.Open();
    const std::int64_t rows = q.Eof() || q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    return rows;
}

// How the scan's pages join the texts to the headers of the scope ("" for
// all texts). A page is the next texts in key order: led by the scope's
// headers, the server reads and sorts every one of them again for each page
// (and most headers have no text); led by the texts in key order, it reads
// those up to the page's last, each joined to its header. The texts lead
// unless the scope has few headers (below sixteen times the root of the
// texts, where sorting them for each page costs less).
std::string ScopeJoin(Connection& conn, std::int64_t w, std::int64_t n) {
    if (w == 0 && n == 0)
        return {};
    const std::string inner = "inner join wgheaders on wgheaders.MessageRef=wgmessage.HeaderID ";
    const Engine engine = conn.EngineKind();
    if (engine != Engine::ADS && engine != Engine::MySQL)
        return inner;
    try {
        std::int64_t texts = 0;
        if (engine == Engine::MySQL) {
            texts = EstimatedTexts(conn);
        } else {
            Query q(conn);
            q.SQL.Add("select max(rowid) from wgmessage");
            q.Open();
            texts = q.Eof() || q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
            q.Close();
        }
        const auto few =
            static_cast<std::int64_t>(16 * std::sqrt(static_cast<double>(std::max<std::int64_t>(texts, 0))));
        Query q(conn);
        q.SQL.Add("select count(*) from (select 1 from wgheaders where " + ScopeCondition(w, n) + " limit " +
                  std::to_string(few + 1) + ") h");
        BindScope(q, w, n);
        q.Open();
        const std::int64_t headers = q.Eof() ? 0 : q.Fields(0).AsInteger();
        q.Close();
        if (headers <= few)
            return inner;
    } catch (const std::exception&) {
        return inner;
    }
    return std::string(engine == Engine::ADS ? "cross join" : "straight_join") +
           " wgheaders on wgheaders.MessageRef=wgmessage.HeaderID ";
}

// A page of texts after :Last (when `hasLast`), or, with `keyOnly`, the
// key `pageRows` rows after it (the server would not read a range that
// starts at a subquery's key, so the key comes first).
std::string RoundPage(std::int64_t w, std::int64_t n, const std::string& join, bool hasLast, std::size_t pageRows,
                      bool keyOnly, bool shown) {
    const std::string from = "from wgmessage " + join;
    std::vector<std::string> conditions;
    if (hasLast)
        conditions.push_back("wgmessage.HeaderID>:Last");
    if (const std::string scope = ScopeCondition(w, n); !scope.empty())
        conditions.push_back(scope);
    if (keyOnly)
        return "select wgmessage.HeaderID " + from + Where(conditions) + "order by wgmessage.HeaderID limit 1 offset " +
               std::to_string(pageRows - 1);
    return std::string("select wgmessage.HeaderID, wgmessage.MessageTxt") + (shown ? ", wgmessage.HeaderText " : " ") +
           from + Where(conditions) + "order by wgmessage.HeaderID limit " + std::to_string(pageRows);
}

// MariaDB: the sessions besides `conn` that read pages at once (`sessions`
// in all; 0: chosen here); none where they cannot be had, as only speed
// depends on them.
std::vector<std::unique_ptr<Connection>> MoreSessions(Connection& conn, std::size_t sessions) {
    std::vector<std::unique_ptr<Connection>> more;
    auto* my = dynamic_cast<MariaDbConnection*>(&conn);
    const std::size_t wanted = sessions ? sessions : kRoundSessions;
    try {
        for (std::size_t k = 1; my && k < wanted; ++k) {
            more.push_back(std::make_unique<MariaDbConnection>("BodySearch" + std::to_string(k), my->Params()));
            more.back()->Connect();
        }
    } catch (const std::exception&) {
        more.clear();
    }
    return more;
}

// MariaDB: the candidates of the index to check from which every text is
// read instead: a quarter of the texts (as the server counts them cheaply),
// at least a few pages.
std::size_t DenseCandidates(Connection& conn) {
    std::int64_t texts = 0;
    try {
        texts = EstimatedTexts(conn);
    } catch (const std::exception&) {
        texts = 0;
    }
    return std::max<std::size_t>(2 * kScanPage, static_cast<std::size_t>(std::max<std::int64_t>(texts, 0)) / 4);
}

// The first bytes of each text's words SampleSaysDense looks at: a long
// text's words are not looked at whole.
constexpr std::size_t kSampledWordBytes = 8192;

// MariaDB: the share of the first page of texts whose words hold every
// word of `own` (the index's "+w1 +w2*" query, or its phrase of words in
// quotes; nullopt for another query or where the page is not full). Where
// it is large (SampleSaysDense), every text is read instead of asking the
// index, which finds the same texts by the word rule (a sample that
// misleads costs no more than reading every text). The server counts them,
// so nothing of the words crosses the network.
std::optional<double> SampleShare(Connection& conn, std::string_view own) {
    // Each word as a pattern of the words table, whose words stand between
    // blanks; only letters and digits, which a pattern takes as they are.
    const bool phrase = own.size() > 2 && own.front() == '"' && own.back() == '"';
    if (phrase)
        own = own.substr(1, own.size() - 2);
    std::vector<std::string> patterns;
    for (std::size_t at = 0; at < own.size();) {
        const std::size_t end = std::min(own.find(' ', at), own.size());
        std::string_view t(own.data() + at, end - at);
        at = end + 1;
        if (!phrase) {
            if (t.size() < 2 || t.front() != '+')
                return std::nullopt;
            t.remove_prefix(1);
        }
        const bool prefix = t.back() == '*';
        if (prefix)
            t.remove_suffix(1);
        if (t.empty() ||
            !std::all_of(t.begin(), t.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }))
            return std::nullopt;
        patterns.push_back("% " + std::string(t) + (prefix ? "%" : " %"));
    }
    if (patterns.empty())
        return std::nullopt;
    std::string all;
    for (std::size_t k = 0; k < patterns.size(); ++k)
        all += (k ? " and w like :P" : "w like :P") + std::to_string(k);
    std::int64_t rows = 0, holding = 0;
    try {
        Query q(conn);
        q.SQL.Add("select count(*), coalesce(sum(" + all + "), 0) from (select concat(' ', left(Words, " +
                  std::to_string(kSampledWordBytes) + "), ' ') w from wgmessagewords limit " +
                  std::to_string(kScanPage) + ") s");
        for (std::size_t k = 0; k < patterns.size(); ++k)
            q.ParamByName("P" + std::to_string(k)).SetString(patterns[k]);
        q.Open();
        if (!q.Eof()) {
            rows = q.Fields(0).AsInteger();
            holding = q.Fields(1).AsInteger();
        }
        q.Close();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (rows != static_cast<std::int64_t>(kScanPage))
        return std::nullopt;
    return static_cast<double>(holding) / static_cast<double>(rows);
}

// Whether the sample shows the words of `own` in so large a share of the
// texts that reading every text costs less than asking the index: for one
// word a fifth, below the quarter from which DenseCandidates reads every
// text after the index has answered (which then only adds the index's
// cost) by more than the sample's error, so that a word in about a quarter
// of the texts is not asked of the index and then read; for several, an
// eighth (the index joins the texts of each, or their places for a phrase,
// which for common words costs as much as reading every text).
bool SampleSaysDense(Connection& conn, const std::string& own) {
    const std::optional<double> share = SampleShare(conn, own);
    if (!share)
        return false;
    const bool several = own.find(' ') != std::string::npos;
    return *share >= (several ? 1.0 / 8 : 1.0 / 5);
}

struct PageRead {
    std::vector<std::string> Found;
    std::string Last;
    std::size_t Rows = 0;
    std::uint64_t Bytes = 0;
    bool Stopped = false;  // left before its last row
    std::exception_ptr Error;
};

// MariaDB: each round reads as many pages at once as there are sessions,
// page j on session j, and joins them in key order. The server reads the
// texts of one page while the others are sent and searched.
void ScanInRounds(Connection& conn, std::vector<std::unique_ptr<Connection>>& more, const RowMatchers& matchers,
                  std::int64_t w, std::int64_t n, const std::function<bool()>& goesOn, std::size_t pageRows,
                  BodyFindOutcome& out, const std::function<void()>& publish) {
    const std::size_t sessions = more.size() + 1;
    const std::string join = ScopeJoin(conn, w, n);
    const bool shown = matchers()->Shown();
    std::atomic<bool> stop{false};
    std::string last;
    bool hasLast = false;
    for (;;) {
        std::vector<PageRead> pages(sessions);
        auto read = [&](Connection& c, std::size_t j, bool main) {
            PageRead& page = pages[j];
            try {
                // Page j starts after the key the pages before it end at;
                // the rows skipped to find it are theirs, in the server's
                // cache by now or soon.
                std::string start = last;
                bool hasStart = hasLast;
                if (j > 0) {
                    Query k(c);
                    k.SQL.Add(RoundPage(w, n, join, hasLast, pageRows * j, true, false));
                    if (hasLast)
                        k.ParamByName("Last").SetString(last);
                    BindScope(k, w, n);
                    k.Open();
                    const bool past = k.Eof();
                    if (!past)
                        start = k.Fields(0).AsString();
                    k.Close();
                    if (past)
                        return;
                    hasStart = true;
                }
                const std::unique_ptr<RowMatcher> matcher = matchers();
                Query q(c);
                q.SQL.Add(RoundPage(w, n, join, hasStart, pageRows, false, shown));
                if (hasStart)
                    q.ParamByName("Last").SetString(start);
                BindScope(q, w, n);
                for (q.Open(); !q.Eof(); q.Next()) {
                    ++page.Rows;
                    const std::string_view id = q.Fields(0).AsView();
                    if (main ? !goesOn() : stop.load(std::memory_order_relaxed)) {
                        stop = true;
                        page.Stopped = true;
                        break;
                    }
                    if (matcher->Holds(q, page.Bytes))
                        page.Found.emplace_back(id);
                    if (page.Rows == pageRows)
                        page.Last.assign(id);
                }
                q.Close();
            } catch (...) {
                page.Error = std::current_exception();
                stop = true;
            }
        };
        std::vector<std::thread> threads;
        for (std::size_t j = 1; j < sessions; ++j)
            threads.emplace_back([&, j] { read(*more[j - 1], j, false); });
        read(conn, 0, true);
        for (std::thread& t : threads)
            t.join();
        for (const PageRead& page : pages)
            if (page.Error)
                std::rethrow_exception(page.Error);
        bool full = true;
        for (PageRead& page : pages) {
            out.BytesRead += page.Bytes;
            out.HeaderIDs.insert(out.HeaderIDs.end(), std::make_move_iterator(page.Found.begin()),
                                 std::make_move_iterator(page.Found.end()));
            full = full && page.Rows == pageRows;
            // What a stopped search keeps has no gap: the pages after one
            // left unfinished are dropped.
            if (page.Stopped)
                break;
        }
        publish();
        if (stop || !goesOn()) {
            out.Cancelled = true;
            return;
        }
        if (!full)
            return;
        last = pages.back().Last;
        hasLast = true;
    }
}

// MariaDB: the texts of the scope its index finds for the full-text query
// `match`, in its order; at most `limit` of them when above 0.
std::vector<std::string> IndexHits(Connection& conn, const std::string& match, std::int64_t w, std::int64_t n,
                                   const std::function<bool()>& goesOn, std::size_t limit = 0) {
    const std::string scope = ScopeCondition(w, n);
    Query q(conn);
    q.SQL.Add("select wgmessagewords.HeaderID from wgmessagewords ");
    if (!scope.empty())
        q.SQL.Add("inner join wgheaders on wgheaders.MessageRef=wgmessagewords.HeaderID ");
    q.SQL.Add("where match (wgmessagewords.Words) against (:Text in boolean mode)");
    if (!scope.empty())
        q.SQL.Add(" and " + scope);
    if (limit > 0)
        q.SQL.Add(" limit " + std::to_string(limit));
    q.ParamByName("Text").SetString(match);
    BindScope(q, w, n);
    std::vector<std::string> ids;
    for (q.Open(); !q.Eof(); q.Next()) {
        if (!goesOn())
            break;
        ids.push_back(q.Fields(0).AsString());
    }
    q.Close();
    return ids;
}

// SQLite: how many texts its index (with `waiting`, the scratch table of
// the texts waiting for it too) finds for the full-text query `match`,
// counted up to `limit`, without reading their rows.
std::size_t SqliteIndexTexts(Connection& conn, const std::string& match, bool waiting, std::size_t limit) {
    Query q(conn);
    q.SQL.Add("select count(*) from (select rowid from wgmessage_fts where wgmessage_fts match :T");
    if (waiting)
        q.SQL.Add(" union select rowid from temp.wgmessage_fts_waiting where wgmessage_fts_waiting match :Again");
    q.SQL.Add(" limit :Most)");
    q.ParamByName("T").SetString(match);
    if (waiting)
        q.ParamByName("Again").SetString(match);
    q.ParamByName("Most").SetInt(static_cast<std::int64_t>(limit));
    q.Open();
    const std::size_t n = q.Eof() ? 0 : static_cast<std::size_t>(q.Fields(0).AsInteger());
    q.Close();
    return n;
}

// SQLite: what SqliteIndexTerms found in the index, kept from one search
// to the next on the same connection while the index is unchanged: its
// structure and totals records, which every write to it (a text indexed
// or removed, a merge, a refill: its setting) changes, tell. A connection
// is known by a number in its own temporary database, which goes with it.
struct TermsMemo {
    std::string Version;
    std::unordered_map<std::string, bool> Prefixes, Words;
    std::unordered_map<std::string, std::vector<std::string>> Kept;
    std::unordered_map<std::string, std::size_t> Texts;
    std::size_t Size() const { return Prefixes.size() + Words.size() + Kept.size() + Texts.size(); }
};
// Memos of at most this many connections (the newest), of at most this
// many answers each: a few hundred a search.
constexpr std::size_t kMemoConnections = 8;
constexpr std::size_t kMemoAnswers = 8192;

std::mutex& MemoLock() {
    static std::mutex lock;
    return lock;
}
std::map<std::int64_t, TermsMemo>& Memos() {
    static std::map<std::int64_t, TermsMemo> memos;
    return memos;
}

// The connection's number for its memo, given on its first search.
std::int64_t MemoConnection(Connection& conn) {
    static std::atomic<std::int64_t> last{0};
    conn.ExecRaw("CREATE TEMP TABLE IF NOT EXISTS wgmessage_fts_memo (Id INTEGER PRIMARY KEY)");
    Query q(conn);
    q.SQL.Add("select Id from temp.wgmessage_fts_memo");
    q.Open();
    std::int64_t id = q.Eof() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    if (id == 0) {
        id = ++last;
        conn.ExecRaw("INSERT INTO temp.wgmessage_fts_memo (Id) VALUES (" + std::to_string(id) + ")");
    }
    return id;
}

// The index's state as its structure (id 10) and totals (id 1) records hold it.
std::string IndexVersion(Connection& conn) {
    Query q(conn);
    q.SQL.Add(std::string("select block from ") + kSqliteBodyIndex + "_data where id in (1, 10) order by id");
    std::string version;
    for (q.Open(); !q.Eof(); q.Next()) {
        const std::string_view block = q.Fields(0).AsView();
        version += std::to_string(block.size()) + ':';
        version += block;
    }
    q.Close();
    return version;
}

// SQLite's words, from its index and the scratch table of the texts
// waiting for it (`waiting`): a word's prefix looked up in the index's
// vocabulary (a table of the connection's own over it), a word and a query
// asked of the index itself, which stops at the first texts. Each answer is
// kept for the search, and where a prefix starts only a few words, those
// words are kept and answer every longer prefix and word from memory: the
// spellings of a long word mostly share a few first letters, and each look
// in the index costs a seek in each of its segments. Without texts waiting,
// the answers are kept for the connection's next searches too (TermsMemo).
class SqliteIndexTerms final : public IndexTerms {
public:
    SqliteIndexTerms(Connection& conn, bool waiting) : conn_(conn), waiting_(waiting) {
        conn_.ExecRaw("CREATE VIRTUAL TABLE IF NOT EXISTS temp.wgmessage_fts_terms USING fts5vocab(main, " +
                      std::string(kSqliteBodyIndex) + ", row)");
        lookups_.push_back(std::make_unique<Query>(conn_));
        lookups_.back()->SQL.Add("select term from temp.wgmessage_fts_terms where term >= :P and term < :Q limit " +
                                 std::to_string(kKeptWords + 1));
        if (waiting_) {
            conn_.ExecRaw("CREATE VIRTUAL TABLE IF NOT EXISTS temp.wgmessage_fts_waiting_terms USING "
                          "fts5vocab(temp, wgmessage_fts_waiting, row)");
            lookups_.push_back(std::make_unique<Query>(conn_));
            lookups_.back()->SQL.Add("select term from temp.wgmessage_fts_waiting_terms where term >= :P and "
                                     "term < :Q limit " +
                                     std::to_string(kKeptWords + 1));
        }
        if (!waiting_)
            Recall();
    }

    ~SqliteIndexTerms() override {
        if (memo_ == 0)
            return;
        std::lock_guard<std::mutex> hold(MemoLock());
        auto it = Memos().find(memo_);
        if (it == Memos().end() || it->second.Version != version_)
            return;
        TermsMemo& m = it->second;
        // The answers began as the memo's: past the bound, it begins anew.
        if (answers_.Size() > kMemoAnswers) {
            m = TermsMemo{version_, {}, {}, {}, {}};
            return;
        }
        m.Prefixes.merge(answers_.Prefixes);
        m.Words.merge(answers_.Words);
        m.Kept.merge(answers_.Kept);
        m.Texts.merge(answers_.Texts);
    }

    bool HasPrefix(const std::string& prefix) override {
        if (const std::vector<std::string>* words = KeptWords(prefix))
            return std::any_of(words->begin(), words->end(),
                               [&](const std::string& w) { return w.starts_with(prefix); });
        auto [it, fresh] = answers_.Prefixes.try_emplace(prefix, false);
        if (!fresh)
            return it->second;
        // Every word starting with the prefix sorts before it followed by a
        // byte no UTF-8 holds.
        std::vector<std::string> words;
        bool all = true;
        for (const std::unique_ptr<Query>& q : lookups_) {
            q->ParamByName("P").SetString(prefix);
            q->ParamByName("Q").SetString(prefix + "\xF5");
            std::size_t n = 0;
            for (q->Open(); !q->Eof(); q->Next()) {
                ++n;
                words.push_back(q->Fields(0).AsString());
            }
            q->Close();
            all = all && n <= kKeptWords;
        }
        it->second = !words.empty();
        if (all)
            answers_.Kept.emplace(prefix, std::move(words));
        return it->second;
    }

    bool Has(const std::string& term) override {
        if (const std::vector<std::string>* words = KeptWords(term))
            return std::find(words->begin(), words->end(), term) != words->end();
        auto [it, fresh] = answers_.Words.try_emplace(term, false);
        if (fresh)
            it->second = Texts('"' + term + '"', 0) > 0;
        return it->second;
    }

    std::size_t Texts(const std::string& match, std::size_t limit) override {
        const std::string key = std::to_string(limit) + ':' + match;
        if (auto it = answers_.Texts.find(key); it != answers_.Texts.end())
            return it->second;
        const std::size_t n = SqliteIndexTexts(conn_, match, waiting_, limit + 1);
        answers_.Texts.emplace(key, n);
        return n;
    }

private:
    // A prefix that starts at most this many words keeps them.
    static constexpr std::size_t kKeptWords = 32;

    // The answers the connection's searches before found in the index as it
    // still is; a memo begun where it changed.
    void Recall() {
        try {
            memo_ = MemoConnection(conn_);
            version_ = IndexVersion(conn_);
        } catch (const std::exception&) {
            memo_ = 0;
            return;
        }
        std::lock_guard<std::mutex> hold(MemoLock());
        auto& memos = Memos();
        auto [it, fresh] = memos.try_emplace(memo_);
        // The oldest other connection's memo makes room (this one's may be
        // the oldest where it was let go before).
        if (fresh && memos.size() > kMemoConnections)
            memos.erase(memos.begin() != it ? memos.begin() : std::next(memos.begin()));
        if (it->second.Version != version_) {
            it->second = TermsMemo{version_, {}, {}, {}, {}};
            return;
        }
        answers_.Prefixes = it->second.Prefixes;
        answers_.Words = it->second.Words;
        answers_.Kept = it->second.Kept;
        answers_.Texts = it->second.Texts;
    }

    // Every word starting with a kept prefix of `word`, if there is one.
    const std::vector<std::string>* KeptWords(const std::string& word) const {
        for (std::size_t n = word.size(); n > 0; --n) {
            auto it = answers_.Kept.find(word.substr(0, n));
            if (it != answers_.Kept.end())
                return &it->second;
        }
        return nullptr;
    }

    Connection& conn_;
    bool waiting_;
    std::vector<std::unique_ptr<Query>> lookups_;
    TermsMemo answers_;
    std::int64_t memo_ = 0;
    std::string version_;
};

// An ASCII text as the index's word splitting takes it: its words (runs
// of letters and digits, in lower case) and what lies between them.
struct IndexWords {
    std::vector<std::string> Words;
    // Words.size() + 1: before the first word, between two, after the last.
    // A gap of blanks alone between two words is " "; "" at an end with
    // nothing there (the blanks around the text are dropped).
    std::vector<std::string> Gaps;

    // Words apart by blanks alone: the index's own word rule answers it.
    bool Plain() const {
        for (std::size_t k = 0; k < Gaps.size(); ++k)
            if (Gaps[k] != (k == 0 || k + 1 == Gaps.size() ? "" : " "))
                return false;
        return true;
    }
};

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

// `text` taken apart for the index; nothing when it has no word, a
// character beyond ASCII or a control character, or (`underscoreIsLetter`,
// MariaDB's word splitting) a "_".
std::optional<IndexWords> SplitIndexWords(std::string_view text, bool underscoreIsLetter) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
    IndexWords out;
    std::string word, gap;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || (c < 0x20 && c != '\t') || c == 0x7F || (c == '_' && underscoreIsLetter))
            return std::nullopt;
        if (IsAsciiAlnum(c)) {
            if (word.empty()) {
                out.Gaps.push_back(std::move(gap));
                gap.clear();
            }
            word += static_cast<char>(LowerAscii(c));
        } else {
            if (!word.empty()) {
                out.Words.push_back(std::move(word));
                word.clear();
            }
            gap += ch;
        }
    }
    if (!word.empty())
        out.Words.push_back(std::move(word));
    out.Gaps.push_back(std::move(gap));
    if (out.Words.empty())
        return std::nullopt;
    for (std::size_t k = 1; k + 1 < out.Gaps.size(); ++k)
        if (std::all_of(out.Gaps[k].begin(), out.Gaps[k].end(), IsBlankChar))
            out.Gaps[k] = " ";
    return out;
}

std::size_t Utf8Length(unsigned char lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

bool IsSpaceOrLineEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The word rule (BodyHoldsWords) for one text, against folded texts.
class WordsMatcher {
public:
    explicit WordsMatcher(std::string_view text) {
        if (std::optional<IndexWords> w = SplitIndexWords(text, false))
            words_ = std::move(*w);
        // Blanks (typed, or standing for any characters but letters) are
        // what lets a match go on past a line end.
        for (std::size_t k = 0; k < words_.Gaps.size(); ++k)
            if ((words_.Gaps[k] == " " && k > 0 && k + 1 < words_.Gaps.size()) ||
                words_.Gaps[k].find_first_of(" \t") != std::string::npos)
                oneLine_ = false;
        // What a match holds as it stands: the longest piece of the text
        // between blanks (words, and the punctuation typed among them).
        std::string all;
        for (std::size_t k = 0; k < words_.Gaps.size(); ++k) {
            all += words_.Gaps[k];
            if (k < words_.Words.size())
                all += words_.Words[k];
        }
        for (std::size_t at = 0; at < all.size();) {
            const std::size_t end = std::min(all.find_first_of(" \t", at), all.size());
            if (end - at > literal_.size())
                literal_ = all.substr(at, end - at);
            at = end + 1;
        }
        literalFolded_ = BeyondAsciiFoldsInto(literal_);
        oneRun_ = !literal_.empty() && literal_.size() == all.size();
    }

    // The match is Literal() alone, between what is no letter or digit.
    bool OneRun() const { return oneRun_; }
    // Of a OneRun() match, whether the bytes `t` (ASCII letters in either
    // case) hold it at `at`, where they hold Literal(): 1 so, 0 not (a
    // letter or digit beside it), -1 untold (a byte beyond ASCII beside it).
    int PieceEndsAt(std::string_view t, std::size_t at) const {
        const std::size_t end = at + literal_.size();
        bool letter = false, beyond = false;
        auto beside = [&](std::size_t k) {
            const auto c = static_cast<unsigned char>(t[k]);
            beyond = beyond || c >= 0x80;
            letter = letter || IsAsciiAlnum(c);
        };
        if (words_.Gaps.front().empty() && at > 0)
            beside(at - 1);
        if (words_.Gaps.back().empty() && end < t.size())
            beside(end);
        return letter ? 0 : beyond ? -1 : 1;
    }

    // A match lies within one line.
    bool OneLine() const { return oneLine_; }
    // Every text holding a match holds this, ASCII letters in lower case, as
    // shown; "" for none.
    const std::string& Literal() const { return literal_; }
    // A letter beyond ASCII may fold to some of Literal()'s.
    bool LiteralFolded() const { return literalFolded_; }
    const std::vector<std::string>& Words() const { return words_.Words; }

    bool Holds(std::string_view t) const {
        if (words_.Words.empty())
            return false;
        // Each place the text's first word (or the first character before
        // it) is, tried in turn; every step from there on is determined.
        const bool lead = !words_.Gaps.front().empty();
        const std::string_view anchor =
            lead ? std::string_view(words_.Gaps.front()).substr(0, 1) : std::string_view(words_.Words.front());
        for (std::size_t at = t.find(anchor); at != std::string_view::npos; at = t.find(anchor, at + 1))
            if ((lead || !WordLetterBefore(t, at)) && MatchesAt(t, at) != std::string_view::npos)
                return true;
        return false;
    }

    // Whether `t` (stored bytes, ASCII letters in either case) holds the
    // words where they and the characters on either side of them are ASCII:
    // there the text shows them so (StoredAsciiShownAsIs), and holds them as
    // shown. The bytes are looked at as they are, by the scan's own matcher:
    // a copy folded first would cost a pass over every text.
    bool HoldsInAscii(std::string_view t) const {
        if (words_.Words.empty())
            return false;
        const bool lead = !words_.Gaps.front().empty();
        const std::string_view anchor =
            lead ? std::string_view(words_.Gaps.front()).substr(0, 1) : std::string_view(words_.Words.front());
        auto ascii = [&](std::size_t from, std::size_t to) {
            for (std::size_t k = from; k < to && k < t.size(); ++k)
                if (static_cast<unsigned char>(t[k]) >= 0x80)
                    return false;
            return true;
        };
        for (std::size_t at = FindAsciiFolded(t, anchor); at != std::string_view::npos;
             at = FindAsciiFolded(t, anchor, at + 1)) {
            if (!lead && WordLetterBefore(t, at))
                continue;
            const std::size_t end = MatchesAt(t, at, true);
            if (end != std::string_view::npos && ascii(at > 0 ? at - 1 : 0, end + 1))
                return true;
        }
        return false;
    }

private:
    // Where the match that starts at `pos` ends, npos for none; `caseless`:
    // the ASCII letters of `t` in either case (the stored bytes).
    std::size_t MatchesAt(std::string_view t, std::size_t pos, bool caseless = false) const {
        const std::size_t n = words_.Words.size();
        for (std::size_t k = 0; k <= n; ++k) {
            const std::string& gap = words_.Gaps[k];
            if (gap == " " && k > 0 && k < n) {
                // Anything but letters and digits, at least one character.
                const std::size_t from = pos;
                // (The stored bytes of a legacy charset are no UTF-8: a
                // lead byte near the end stands for no more than is there.)
                while (pos < t.size() && !WordLetterAt(t, pos))
                    pos = std::min(t.size(), pos + Utf8Length(static_cast<unsigned char>(t[pos])));
                if (pos == from)
                    return std::string_view::npos;
            } else {
                for (std::size_t g = 0; g < gap.size();) {
                    if (IsBlankChar(gap[g])) {
                        // Blanks typed stand for blanks and line ends.
                        const std::size_t from = pos;
                        while (pos < t.size() && IsSpaceOrLineEnd(t[pos]))
                            ++pos;
                        if (pos == from)
                            return std::string_view::npos;
                        while (g < gap.size() && IsBlankChar(gap[g]))
                            ++g;
                    } else {
                        if (pos >= t.size() || t[pos] != gap[g])
                            return std::string_view::npos;
                        ++pos;
                        ++g;
                    }
                }
            }
            if (k == n)
                break;
            const std::string& word = words_.Words[k];
            if (!caseless) {
                if (t.compare(pos, word.size(), word) != 0)
                    return std::string_view::npos;
            } else {
                if (word.size() > t.size() - pos)
                    return std::string_view::npos;
                for (std::size_t c = 0; c < word.size(); ++c)
                    if (LowerAscii(static_cast<unsigned char>(t[pos + c])) != static_cast<unsigned char>(word[c]))
                        return std::string_view::npos;
            }
            pos += word.size();
        }
        return !words_.Gaps.back().empty() || !WordLetterAt(t, pos) ? pos : std::string_view::npos;
    }

    IndexWords words_;
    bool oneLine_ = true;
    std::string literal_;
    bool literalFolded_ = false;
    bool oneRun_ = false;
};

// Whether the lines of `body` beyond ASCII, with the lines a match taking
// them in may reach, hold the words as shown (of a text whose other lines
// are shown as stored). Such a match goes on past a line end only over
// characters that are no letters or digits: a line of ASCII holding one
// within the match holds one of its words, or is the line it begins or
// ends in. So on either side of a line beyond ASCII, as many lines holding
// an ASCII letter or digit as the match has words, and one more, with the
// lines between them, hold every match that takes it in; the rest of the
// text is not read as shown.
bool HoldsWordsNearLinesBeyondAscii(const WordsMatcher& matcher, std::string_view headerText, std::string_view body,
                                    std::string& folded, std::string& line) {
    struct Line {
        std::size_t From;
        bool Beyond, Alnum;
        bool Read = false;
    };
    thread_local std::vector<Line> lines;
    lines.clear();
    LineCursor cursor(body);
    for (std::string_view l; cursor.Next(l);)
        lines.push_back(
            {static_cast<std::size_t>(l.data() - body.data()), !IsPlainAsciiText(l),
             std::any_of(l.begin(), l.end(), [](char c) { return IsAsciiAlnum(static_cast<unsigned char>(c)); })});
    const std::size_t reach = matcher.Words().size() + 1;
    auto mark = [&](auto first, auto last) {
        std::size_t left = 0;
        for (auto it = first; it != last; ++it) {
            if (it->Beyond) {
                it->Read = true;
                left = reach;
            } else if (left > 0) {
                it->Read = true;
                if (it->Alnum)
                    --left;
            }
        }
    };
    mark(lines.begin(), lines.end());
    mark(lines.rbegin(), lines.rend());
    for (std::size_t k = 0; k < lines.size();) {
        if (!lines[k].Read) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < lines.size() && lines[end].Read)
            ++end;
        const std::size_t from = lines[k].From, to = end < lines.size() ? lines[end].From : body.size();
        FoldStoredTextInto(headerText, body.substr(from, to - from), folded, line);
        if (matcher.Holds(folded))
            return true;
        k = end;
    }
    return false;
}

// Whether a stored text (its HeaderText and MessageTxt) holds the words by
// the word rule, as shown. Mostly the words stand among ASCII: the stored
// bytes tell, without reading the whole text as shown.
bool HoldsWordsAsShown(const WordsMatcher& matcher, std::string_view headerText, std::string_view body,
                       std::string& folded, std::string& line) {
    const bool plain = IsPlainAsciiText(body);
    const bool asIs = plain || (body.find('\x1b') == std::string_view::npos && StoredAsciiShownAsIs(headerText));
    if (asIs) {
        if (matcher.HoldsInAscii(body))
            return true;
        if (plain)
            return false;
        // Any other match takes in a line beyond ASCII. Within one line it
        // lies in those lines alone; else each word is in one of them or
        // among the stored bytes. (The lines end at a NUL, which the word
        // rule reads on past: such a text is read whole.)
        if (body.find('\0') == std::string_view::npos) {
            FoldSearchTextInto(StoredLinesBeyondAsciiToUtf8(headerText, body), line);
            if (matcher.OneLine())
                return matcher.Holds(line);
            FoldAsciiInto(body, folded);
            for (const std::string& w : matcher.Words())
                if (line.find(w) == std::string::npos && folded.find(w) == std::string::npos)
                    return false;
            return HoldsWordsNearLinesBeyondAscii(matcher, headerText, body, folded, line);
        }
    }
    FoldStoredTextInto(headerText, body, folded, line);
    return matcher.Holds(folded);
}

// The word rule on stored texts, for one thread: the stored bytes first,
// where they tell (HoldsAsciiFolded), then as shown (HoldsWordsAsShown).
class WordsTextChecker {
public:
    explicit WordsTextChecker(const WordsMatcher& words) : words_(words) {}
    // `headerText` is asked for only where the bytes do not tell.
    template <typename Header>
    bool Holds(std::string_view body, const Header& headerText) {
        // Most texts hold no match: where the stored bytes show every ASCII
        // character as it stands (a text of plain ASCII, or of a charset
        // that does so) and no letter beyond ASCII folds to one of the
        // match's piece, a text whose bytes lack the piece holds none, as
        // the scan's own test of the bytes tells at once. Other texts (and
        // those of other charsets, whose bytes another character may take)
        // are read as shown.
        const std::string& literal = words_.Literal();
        if (literal.empty())
            return HoldsWordsAsShown(words_, headerText(), body, folded_, line_);
        bool plain = false;
        std::size_t at = FindAsciiFolded(body, literal, 0, &plain);
        auto bytesTell = [&] {
            return !words_.LiteralFolded() && body.find('\x1b') == std::string_view::npos &&
                   StoredAsciiShownAsIs(headerText());
        };
        if (at == std::string_view::npos) {
            if (plain || bytesTell())
                return false;
            return HoldsWordsAsShown(words_, headerText(), body, folded_, line_);
        }
        // A match of one piece ("v1.2", "C++") is that piece between what
        // is no letter or digit: where the bytes show it as it stands, its
        // places in them and the bytes beside them tell.
        if (words_.OneRun()) {
            plain = IsPlainAsciiText(body);
            if (plain || (body.find('\x1b') == std::string_view::npos && StoredAsciiShownAsIs(headerText()))) {
                bool beside = false;  // a byte beyond ASCII next to a place
                for (; at != std::string_view::npos; at = FindAsciiFolded(body, literal, at + 1)) {
                    const int ends = words_.PieceEndsAt(body, at);
                    if (ends > 0)
                        return true;
                    beside = beside || ends < 0;
                }
                if (!beside && (plain || !words_.LiteralFolded()))
                    return false;
            }
        }
        return HoldsWordsAsShown(words_, headerText(), body, folded_, line_);
    }

private:
    const WordsMatcher& words_;
    std::string folded_, line_;
};

// The scan's rows judged by the word rule (one a thread).
class WordsRowMatcher final : public RowMatcher {
public:
    explicit WordsRowMatcher(const WordsMatcher& words) : check_(words) {}
    bool Shown() const override { return true; }
    bool Holds(const Query& q, std::uint64_t& bytes) override {
        if (q.Fields(1).IsNull())
            return false;
        const std::string_view body = q.Fields(1).AsView();
        bytes += body.size();
        return check_.Holds(body, [&q] { return q.Fields(2).AsView(); });
    }

private:
    WordsTextChecker check_;
};

// Those of the texts ids[from, from + count) that hold the text by the word
// rule, in their order (only those holding one of `markers`, where given,
// are read: the rest cannot hold the spellings asked for); `stop` is asked
// between rows.
struct CheckedPage {
    std::vector<std::string> Found;
    std::uint64_t Bytes = 0;
    bool Stopped = false;  // left before its last row
    std::exception_ptr Error;
};

void CheckPage(Connection& conn, const std::vector<std::string>& ids, std::size_t from, std::size_t count,
               const std::vector<std::string>& markers, const WordsMatcher& matcher, const std::function<bool()>& stop,
               CheckedPage& page) {
    // The server sends the rows in an order of its own: a page left early
    // keeps what it found up to the first text not read.
    std::unordered_set<std::string> holding, read;
    WordsTextChecker check(matcher);
    Query q(conn);
    std::string list;
    for (std::size_t k = 0; k < count; ++k)
        list += (k ? ",:H" : ":H") + std::to_string(k);
    q.SQL.Add("select HeaderID, MessageTxt, HeaderText from wgmessage where HeaderID in (" + list + ")");
    for (std::size_t k = 0; k < count; ++k)
        q.ParamByName("H" + std::to_string(k)).SetString(ids[from + k]);
    for (q.Open(); !q.Eof(); q.Next()) {
        if (stop()) {
            page.Stopped = true;
            break;
        }
        read.emplace(q.Fields(0).AsView());
        if (q.Fields(1).IsNull())
            continue;
        const std::string_view body = q.Fields(1).AsView();
        if (!markers.empty() && std::none_of(markers.begin(), markers.end(), [&](const std::string& m) {
                return body.find(m) != std::string_view::npos;
            }))
            continue;
        page.Bytes += body.size();
        if (check.Holds(body, [&q] { return q.Fields(2).AsView(); }))
            holding.emplace(q.Fields(0).AsView());
    }
    q.Close();
    for (std::size_t k = 0; k < count; ++k) {
        if (page.Stopped && !read.count(ids[from + k]))
            break;
        if (holding.count(ids[from + k]))
            page.Found.push_back(ids[from + k]);
    }
}

// Adds to `out` those of the texts `ids` that hold the text by the word
// rule, in their order, a page at a time, each page's finds handed to
// `publish`. With `more` sessions (MariaDB), as many pages are read at once,
// each on its own session and thread.
void CheckCandidates(Connection& conn, std::vector<std::unique_ptr<Connection>>& more,
                     const std::vector<std::string>& ids, const std::vector<std::string>& markers,
                     const WordsMatcher& matcher, const std::function<bool()>& goesOn, BodyFindOutcome& out,
                     const std::function<void()>& publish) {
    const std::size_t sessions = more.size() + 1;
    std::atomic<bool> stop{false};
    for (std::size_t from = 0; from < ids.size() && !out.Cancelled; from += kScanPage * sessions) {
        std::vector<CheckedPage> pages(sessions);
        auto check = [&](Connection& c, std::size_t j, bool main) {
            const std::size_t at = from + j * kScanPage;
            if (at >= ids.size())
                return;
            try {
                CheckPage(
                    c, ids, at, std::min(kScanPage, ids.size() - at), markers, matcher,
                    [&] {
                        if (main ? goesOn() : !stop.load(std::memory_order_relaxed))
                            return false;
                        stop = true;
                        return true;
                    },
                    pages[j]);
            } catch (...) {
                pages[j].Error = std::current_exception();
                stop = true;
            }
        };
        std::vector<std::thread> threads;
        for (std::size_t j = 1; j < sessions; ++j)
            threads.emplace_back([&, j] { check(*more[j - 1], j, false); });
        check(conn, 0, true);
        for (std::thread& t : threads)
            t.join();
        for (CheckedPage& page : pages)
            if (page.Error)
                std::rethrow_exception(page.Error);
        for (CheckedPage& page : pages) {
            out.BytesRead += page.Bytes;
            out.HeaderIDs.insert(out.HeaderIDs.end(), std::make_move_iterator(page.Found.begin()),
                                 std::make_move_iterator(page.Found.end()));
            // As in ScanInRounds: no gap in what a stopped search keeps.
            if (page.Stopped)
                break;
        }
        publish();
        // Only the main thread's goesOn stops the others (an error was thrown above).
        if (stop) {
            out.Cancelled = true;
            return;
        }
    }
}

// SQLite: the rows of the scope its index finds for the full-text query
// `match` (with `waiting`, those of the scratch tables of the texts waiting
// too; with `shown`, those whose words as shown hold it, SqliteShownWords,
// for a query of the words as typed), in row order; with `ids`, their
// HeaderIDs too.
std::vector<std::int64_t> SqliteIndexRows(Connection& conn, const std::string& match, bool waiting, bool shown,
                                          std::int64_t w, std::int64_t n, const std::function<bool()>& goesOn,
                                          std::vector<std::string>* ids = nullptr) {
    // The rows, as each index gives them in order (the texts' table unread,
    // nothing sorted), merged.
    // With the words as shown, those of a text that has them answer for it
    // alone: the index reads its bytes otherwise, missing words or finding
    // words the text as shown does not hold.
    std::string others;
    if (shown)
        others = std::string(" and rowid not in (select m.rowid from ") + kSqliteShownWords +
                 " s join wgmessage m on m.HeaderID=s.HeaderID" +
                 (waiting ? " union select rowid from temp.wgmessage_fts_waiting_shown)" : ")");
    std::vector<std::string> sources = {"select rowid from wgmessage_fts where wgmessage_fts match :T" + others};
    if (waiting)
        sources.push_back("select rowid from temp.wgmessage_fts_waiting where wgmessage_fts_waiting match :T" + others);
    if (shown) {
        sources.push_back(std::string("select m.rowid from ") + kSqliteShownWords +
                          " s join wgmessage m on m.HeaderID=s.HeaderID where s.Id in (select rowid from " +
                          kSqliteShownIndex + " where " + kSqliteShownIndex + " match :T)");
        if (waiting)
            sources.push_back("select rowid from temp.wgmessage_fts_waiting_shown where wgmessage_fts_waiting_shown "
                              "match :T");
    }
    std::vector<std::int64_t> rows;
    for (const std::string& sql : sources) {
        Query q(conn);
        q.SQL.Add(sql + " order by 1");
        q.ParamByName("T").SetString(match);
        std::vector<std::int64_t> more;
        for (q.Open(); !q.Eof(); q.Next()) {
            if (!goesOn())
                break;
            more.push_back(q.Fields(0).AsInteger());
        }
        q.Close();
        std::vector<std::int64_t> merged;
        merged.reserve(rows.size() + more.size());
        std::set_union(rows.begin(), rows.end(), more.begin(), more.end(), std::back_inserter(merged));
        rows = std::move(merged);
    }
    const std::string scope = ScopeCondition(w, n);
    if ((scope.empty() && !ids) || rows.empty())
        return rows;
    // Those of the scope, with their HeaderIDs: where they are many beside
    // the texts (or the scope's headers), every text's key and row are read
    // from the key's index (those of the scope led by its headers) and
    // matched; else each row is looked up where it is stored.
    std::size_t domain = 0;
    {
        Query q(conn);
        if (scope.empty()) {
            q.SQL.Add("select max(rowid) from wgmessage");
        } else {
            q.SQL.Add("select count(*) from (select 1 from wgheaders where " + scope + " limit " +
                      std::to_string(4 * rows.size() + 1) + ")");
            BindScope(q, w, n);
        }
        q.Open();
        domain = q.Eof() || q.Fields(0).IsNull() ? 0 : static_cast<std::size_t>(q.Fields(0).AsInteger());
        q.Close();
    }
    std::vector<std::int64_t> found;
    auto keep = [&](std::int64_t row, std::string_view id) {
        found.push_back(row);
        if (ids)
            ids->emplace_back(id);
    };
    if (domain <= 4 * rows.size()) {
        Query q(conn);
        if (scope.empty()) {
            q.SQL.Add("select rowid, HeaderID from wgmessage order by HeaderID");
        } else {
            q.SQL.Add("select m.rowid, m.HeaderID from wgheaders cross join wgmessage m on "
                      "m.HeaderID=wgheaders.MessageRef where " +
                      scope);
            BindScope(q, w, n);
        }
        std::vector<std::pair<std::int64_t, std::string>> keys;
        for (q.Open(); !q.Eof(); q.Next()) {
            if (!goesOn())
                break;
            keys.emplace_back(q.Fields(0).AsInteger(), q.Fields(1).AsString());
        }
        q.Close();
        std::sort(keys.begin(), keys.end());
        std::size_t k = 0;
        for (const std::int64_t row : rows) {
            while (k < keys.size() && keys[k].first < row)
                ++k;
            if (k < keys.size() && keys[k].first == row)
                keep(row, keys[k].second);
        }
        return found;
    }
    Query q(conn);
    q.SQL.Add("select m.rowid, m.HeaderID from wgmessage m ");
    if (!scope.empty())
        q.SQL.Add("cross join wgheaders on wgheaders.MessageRef=m.HeaderID ");
    q.SQL.Add("where m.rowid in (select value from json_each(:Rows))");
    if (!scope.empty())
        q.SQL.Add(" and " + scope);
    q.SQL.Add(" order by m.rowid");
    std::string list;
    for (std::size_t from = 0; from < rows.size(); from += kScanPage) {
        const std::size_t count = std::min(kScanPage, rows.size() - from);
        list = "[";
        for (std::size_t k = 0; k < count; ++k)
            list += (k ? "," : "") + std::to_string(rows[from + k]);
        list += "]";
        q.ParamByName("Rows").SetString(list);
        BindScope(q, w, n);
        for (q.Open(); !q.Eof(); q.Next())
            keep(q.Fields(0).AsInteger(), q.Fields(1).AsView());
        q.Close();
        if (!goesOn())
            break;
    }
    return found;
}

// SQLite: adds to `out` those of the texts of `rows` (in row order) that
// hold the text by the word rule (only those holding one of `markers`,
// where given, are read), a page at a time, each page's finds handed to
// `publish`. Each text is read where it is stored, in the order of the
// file: a large share of the texts costs no more than reading all of them.
void SqliteCheckRows(Connection& conn, const std::vector<std::int64_t>& rows, const std::vector<std::string>& markers,
                     const WordsMatcher& matcher, const std::function<bool()>& goesOn, BodyFindOutcome& out,
                     const std::function<void()>& publish) {
    WordsTextChecker check(matcher);
    // A page's rows where they lie close (a large share of the texts) are
    // read as the file keeps them, one after the other, those between them
    // passed by unread; else each where it is, the page's rows as one
    // parameter (a JSON array). One statement each for every page.
    Query near(conn), apart(conn);
    near.SQL.Add("select rowid, HeaderID, MessageTxt, HeaderText from wgmessage where rowid>=:From and rowid<=:To "
                 "order by rowid");
    apart.SQL.Add("select rowid, HeaderID, MessageTxt, HeaderText from wgmessage where rowid in (select value from "
                  "json_each(:Rows)) order by rowid");
    std::string list;
    for (std::size_t from = 0; from < rows.size() && !out.Cancelled; from += kScanPage) {
        const std::size_t count = std::min(kScanPage, rows.size() - from);
        const std::int64_t first = rows[from], last = rows[from + count - 1];
        const bool close = static_cast<std::uint64_t>(last - first) < 2 * count;
        Query& q = close ? near : apart;
        if (close) {
            q.ParamByName("From").SetInt(first);
            q.ParamByName("To").SetInt(last);
        } else {
            list = "[";
            for (std::size_t k = 0; k < count; ++k)
                list += (k ? "," : "") + std::to_string(rows[from + k]);
            list += "]";
            q.ParamByName("Rows").SetString(list);
        }
        std::size_t next = from;
        for (q.Open(); !q.Eof(); q.Next()) {
            if (!goesOn())
                break;
            const std::int64_t row = q.Fields(0).AsInteger();
            while (next < from + count && rows[next] < row)
                ++next;
            if (next == from + count || rows[next] != row || q.Fields(2).IsNull())
                continue;
            const std::string_view body = q.Fields(2).AsView();
            if (!markers.empty() && std::none_of(markers.begin(), markers.end(), [&](const std::string& m) {
                    return body.find(m) != std::string_view::npos;
                }))
                continue;
            out.BytesRead += body.size();
            if (check.Holds(body, [&q] { return q.Fields(3).AsView(); }))
                out.HeaderIDs.push_back(q.Fields(1).AsString());
        }
        q.Close();
        publish();
    }
}

// SQLite: the texts its index finds for `iq`: those holding the words as
// typed, as found or (where they are to be checked) those of them holding
// the text by the word rule; then those holding them in other spellings
// that hold the text by the word rule.
void SqliteFindIndexed(Connection& conn, const BodyIndexQuery& iq, const WordsMatcher& matcher, bool waiting,
                       std::int64_t w, std::int64_t n, const std::function<bool()>& goesOn, BodyFindOutcome& out,
                       const std::function<void()>& publish) {
    std::vector<std::string> ids;
    const std::vector<std::int64_t> own =
        SqliteIndexRows(conn, iq.Own, waiting, true, w, n, goesOn, iq.OwnChecked ? nullptr : &ids);
    if (out.Cancelled)
        return;
    if (!iq.OwnChecked) {
        out.HeaderIDs = std::move(ids);
        publish();
    } else {
        SqliteCheckRows(conn, own, {}, matcher, goesOn, out, publish);
    }
    // The words in other spellings only add to what the index found. The
    // index finds their pieces, which may be others' (a legacy "ß" leaves
    // the word's ends alone), so each text is checked by the word rule.
    if (iq.Spelled.empty() || out.Cancelled)
        return;
    std::vector<std::int64_t> spelled = SqliteIndexRows(conn, iq.Spelled, waiting, false, w, n, goesOn);
    const std::unordered_set<std::int64_t> known(own.begin(), own.end());
    std::erase_if(spelled, [&](std::int64_t row) { return known.count(row) > 0; });
    if (!out.Cancelled)
        SqliteCheckRows(conn, spelled, iq.Markers, matcher, goesOn, out, publish);
}

// Whether the index holds `piece` (a piece of a word as the engine's word
// splitting leaves it), so that a query can find it.
bool IndexHoldsPiece(Engine engine, const std::string& piece, int minWordLength) {
    if (piece.empty())
        return false;
    if (engine != Engine::MySQL)
        return true;
    return static_cast<int>(piece.size()) >= minWordLength && piece.size() <= kMySqlMaxWord && !MySqlStopWord(piece);
}

// The pieces of a spelling the index holds, from its words split into
// `pieces` where the engine splits them (words apart by spaces, a word's
// pieces by '|'); `all`: it holds each piece there is.
// The pieces of a spelling that are not empty.
std::size_t SplitPieces(std::string_view pieces) {
    std::size_t n = 0;
    for (std::size_t at = 0; at <= pieces.size();) {
        std::size_t end = pieces.find_first_of(" |", at);
        if (end == std::string_view::npos)
            end = pieces.size();
        n += end > at;
        at = end + 1;
    }
    return n;
}

// SQLite: a piece of a word that a split leaves is asked for when it has at
// least this many letters, or beside another piece: "me" of a Mac "meß"
// (whose "ß" splits the word) is a word of every other text, and that
// spelling is named instead.
constexpr std::size_t kMinSplitPiece = 3;
// SQLite: a spelling whose word a legacy letter splits is asked for while
// its pieces are in at most this many texts (each is read).
constexpr std::size_t kSplitCandidates = 256;

std::vector<std::string> HeldPieces(Engine engine, std::string_view pieces, int minWordLength, bool& all) {
    std::vector<std::string> held;
    all = true;
    std::size_t at = 0;
    while (at <= pieces.size()) {
        std::size_t end = pieces.find_first_of(" |", at);
        if (end == std::string_view::npos)
            end = pieces.size();
        // The word the piece is of.
        const std::size_t before = at == 0 ? std::string_view::npos : pieces.rfind(' ', at - 1);
        const std::size_t wordAt = before == std::string_view::npos ? 0 : before + 1;
        const std::size_t wordEnd = std::min(pieces.find(' ', at), pieces.size());
        const bool split = pieces.substr(wordAt, wordEnd - wordAt).find('|') != std::string_view::npos;
        const std::string piece(pieces.substr(at, end - at));
        if (IndexHoldsPiece(engine, piece, minWordLength) && (!split || piece.size() >= kMinSplitPiece))
            held.push_back(piece);
        else if (!piece.empty())
            all = false;
        at = end + 1;
    }
    return held;
}

// Reads every text of the scope in pages (on MariaDB several at once, each
// on its own session and thread; `sessions` as FindBodies takes it), each
// row judged by a matcher of `matchers` (one a thread), each page's finds
// handed to `publish`.
void ScanTexts(Connection& conn, const RowMatchers& matchers, std::int64_t workgroupID, std::int64_t newsgroupID,
               const std::function<bool()>& goesOn, std::size_t pageRows, std::size_t sessions, BodyFindOutcome& out,
               const std::function<void()>& publish) {
    const Engine engine = conn.EngineKind();
    const std::string scope = ScopeCondition(workgroupID, newsgroupID);
    if (engine == Engine::MySQL && sessions != 1) {
        std::vector<std::unique_ptr<Connection>> more;
        try {
            if (sessions || EstimatedTexts(conn) >= kMinRoundRows)
                more = MoreSessions(conn, sessions);
        } catch (const std::exception&) {
            more.clear();
        }
        if (!more.empty()) {
            ScanInRounds(conn, more, matchers, workgroupID, newsgroupID, goesOn, pageRows, out, publish);
            return;
        }
    }

    // The scan: pages in HeaderID order, each starting after the last
    // HeaderID of the one before. ODBC fetches row by row, so SQL Server
    // reads the whole scope in one pass.
    const bool paged = engine != Engine::MSSQL;
    const std::string join = paged           ? ScopeJoin(conn, workgroupID, newsgroupID)
                             : scope.empty() ? std::string()
                                             : "inner join wgheaders on wgheaders.MessageRef=wgmessage.HeaderID ";
    const std::unique_ptr<RowMatcher> matcher = matchers();
    const bool shown = matcher->Shown();
    std::string last;
    bool first = true;
    for (;;) {
        Query q(conn);
        q.SQL.Add(std::string("select wgmessage.HeaderID, wgmessage.MessageTxt") +
                  (shown ? ", wgmessage.HeaderText " : " ") + "from wgmessage ");
        q.SQL.Add(join);
        std::string where;
        if (!first)
            where = "wgmessage.HeaderID>:Last";
        if (!scope.empty())
            where += (where.empty() ? "" : " and ") + scope;
        if (!where.empty())
            q.SQL.Add("where " + where + " ");
        q.SQL.Add("order by wgmessage.HeaderID ");
        if (paged)
            q.SQL.Add("limit " + std::to_string(pageRows));
        if (!first)
            q.ParamByName("Last").SetString(last);
        BindScope(q, workgroupID, newsgroupID);
        std::size_t rows = 0;
        for (q.Open(); !q.Eof(); q.Next()) {
            ++rows;
            last = q.Fields(0).AsString();
            if (!goesOn())
                break;
            if (matcher->Holds(q, out.BytesRead))
                out.HeaderIDs.push_back(last);
        }
        q.Close();
        publish();
        first = false;
        if (out.Cancelled || !paged || rows < pageRows)
            break;
    }
}

}  // namespace

std::string_view BodyFullTextPhrase(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return text;
    const std::size_t last = text.find_last_not_of(" \t");
    const std::string_view inner = text.substr(first, last + 1 - first);
    if (inner.size() < 2 || inner.front() != '"' || inner.back() != '"')
        return text;
    // Quotes around nothing but blanks are the text looked for.
    const std::string_view phrase = inner.substr(1, inner.size() - 2);
    if (phrase.find('"') != std::string_view::npos || phrase.find_first_not_of(" \t") == std::string_view::npos)
        return text;
    return phrase;
}

namespace {

// BodyFullTextQueries; with `index` (SQLite), only the spellings some text
// may hold are asked for.
BodyIndexQuery FullTextQueries(Engine engine, std::string_view text, int minWordLength, IndexTerms* index) {
    BodyIndexQuery out;
    if (engine != Engine::ADS && engine != Engine::MySQL)
        return out;
    const bool mysql = engine == Engine::MySQL;
    const std::optional<IndexWords> split = SplitIndexWords(BodyFullTextPhrase(text), mysql);
    if (!split)
        return out;
    std::vector<std::string> held;
    for (const std::string& w : split->Words)
        if (IndexHoldsPiece(engine, w, minWordLength))
            held.push_back(w);
    if (held.empty())
        return out;
    // The words as the index takes them, joined by single spaces.
    std::string words;
    for (const std::string& w : split->Words)
        words += (words.empty() ? "" : " ") + w;
    // Each word held once; of a long text only the longest few (mostly the
    // rarest), all of which a text holding the text holds.
    std::vector<std::string> asked;
    for (const std::string& w : held)
        if (std::find(asked.begin(), asked.end(), w) == asked.end())
            asked.push_back(w);
    const bool many = split->Words.size() > kMaxIndexWords;
    if (many) {
        std::stable_sort(asked.begin(), asked.end(),
                         [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        if (asked.size() > kMaxIndexWords)
            asked.resize(kMaxIndexWords);
    }
    // The words one after the other answer words apart by blanks; with
    // punctuation between them the texts found are checked. MariaDB finds no
    // phrase holding a word it leaves out: it is asked for the others. A
    // long text is asked for by some of its words, each alone.
    out.OwnChecked = many || !split->Plain() || held.size() < split->Words.size();
    // MariaDB reads every text holding the words to match a phrase: where
    // the texts are checked anyway, it is asked for the words alone.
    if (!many && (!mysql || !out.OwnChecked)) {
        out.Own = '"' + words + '"';
    } else {
        for (const std::string& w : asked)
            out.Own += (out.Own.empty() ? "" : " ") + (mysql ? "+" + w : '"' + w + '"');
    }

    // MariaDB's words are those of the texts as shown, folded: "İstanbul"
    // in any charset is "istanbul" there. SQLite's index holds the stored
    // bytes, and is asked for the other spellings too.
    if (mysql)
        return out;
    std::vector<Spelled> spellings;
    std::size_t bytes = 0;
    const std::vector<const FoldFamily*> families = SqliteFamilies();
    // A long text: the other spellings of each word asked, alone; a text
    // holding the text holds each word in one spelling or another.
    for (const FoldFamily* family : families) {
        if (!many)
            FoldSpellings(words, *family, spellings, bytes, index);
        else
            for (const std::string& w : asked)
                FoldSpellings(w, *family, spellings, bytes, index);
    }
    std::unordered_set<std::string> terms, unreached, markers;
    for (const Spelled& s : spellings) {
        // A spelling the index finds by its pieces: one of them a word of
        // its own or long enough, or two or more one after the other.
        bool all = false;
        if (HeldPieces(engine, s.Pieces, minWordLength, all).empty() && SplitPieces(s.Pieces) < 2) {
            if (unreached.insert(s.Shown).second)
                out.Unreached.push_back(s.Shown);
            continue;
        }
        // Where a legacy letter splits the word, its pieces are words of
        // their own: where many texts hold them (a common word, "lik" of
        // "İlik" in ISO-8859-3), the index cannot tell the few that hold
        // the letter, and the spelling is named instead.
        if (index &&
            std::any_of(s.Letters.begin(), s.Letters.end(), [](const FoldSpelling* l) { return l->bytes == " "; })) {
            const std::size_t texts = index->Texts('"' + s.Bytes + '"', kSplitCandidates);
            if (texts == 0)
                continue;
            if (texts > kSplitCandidates) {
                if (unreached.insert(s.Shown).second)
                    out.Unreached.push_back(s.Shown);
                continue;
            }
        }
        // Another charset's letters may give the same query: theirs are
        // looked for in the texts it finds too.
        for (const FoldSpelling* letter : s.Letters)
            for (const std::string& m : letter->markers)
                if (markers.insert(m).second)
                    out.Markers.push_back(m);
        // The spelling's words one after the other, as FTS5 splits them.
        const std::string term = '"' + s.Bytes + '"';
        if (terms.insert(term).second)
            out.Spelled += (out.Spelled.empty() ? "" : " OR ") + term;
    }
    return out;
}

}  // namespace

BodyIndexQuery BodyFullTextQueries(Engine engine, std::string_view text, int minWordLength) {
    return FullTextQueries(engine, text, minWordLength, nullptr);
}

std::string BodyFullTextQuery(Engine engine, std::string_view text, int minWordLength) {
    return BodyFullTextQueries(engine, text, minWordLength).Own;
}

bool BodyHoldsWords(std::string_view foldedText, std::string_view text) { return WordsMatcher(text).Holds(foldedText); }

bool HoldsAsciiFolded(std::string_view text, std::string_view needle) {
    std::string folded(needle);
    for (char& c : folded)
        c = static_cast<char>(LowerAscii(static_cast<unsigned char>(c)));
    return FindAsciiFolded(text, folded) != std::string_view::npos;
}

BodyFindOutcome FindBodies(Connection& conn, const std::string& text, std::int64_t workgroupID,
                           std::int64_t newsgroupID, bool useFullText, const std::function<bool()>& goOn,
                           std::size_t pageRows, std::size_t sessions, const BodyFoundSink& found) {
    BodyFindOutcome out;
    if (pageRows == 0)
        pageRows = kScanPage;
    if (!conn.Connected())
        conn.Connect();
    const Engine engine = conn.EngineKind();
    const std::string scope = ScopeCondition(workgroupID, newsgroupID);
    auto goesOn = [&] {
        if (goOn && !goOn()) {
            out.Cancelled = true;
            return false;
        }
        return true;
    };
    // Hands over the texts found since the last call, at once; called only
    // while no statement of `conn` is open.
    std::size_t published = 0;
    const std::function<void()> publish = [&] {
        if (found && published < out.HeaderIDs.size())
            found(std::span<const std::string>(out.HeaderIDs).subspan(published));
        published = out.HeaderIDs.size();
    };

    BodyIndexQuery iq;
    if (useFullText) {
        ConnectionSchemaDb db(conn);
        if (BodyFullTextPresent(db)) {
            const int minLength = engine == Engine::MySQL ? static_cast<int>(MinWordLength(conn)) : 0;
            iq = BodyFullTextQueries(engine, text, minLength);
        }
    }
    bool waiting = false;
    if (!iq.Own.empty() && !AnswerWaitingBodies(conn, waiting))
        iq.Own.clear();
    if (!iq.Own.empty()) {
        out.FullTextUsed = true;
        // SQLite: the other spellings asked for are those some stored text
        // may hold, as its index (and the texts waiting for it) tells.
        if (engine == Engine::ADS && !iq.Spelled.empty()) {
            SqliteIndexTerms terms(conn, waiting);
            iq = FullTextQueries(engine, text, 0, &terms);
        }
        out.Unreached = iq.Unreached;
        const WordsMatcher matcher(BodyFullTextPhrase(text));
        // SQLite reads the candidates to check in the order of its rows,
        // however many they are: each where it is stored, none other.
        if (engine == Engine::ADS) {
            SqliteFindIndexed(conn, iq, matcher, waiting, workgroupID, newsgroupID, goesOn, out, publish);
            if (waiting)
                EmptyWaitingBodies(conn);
            return out;
        }
        // MariaDB's candidates to check in a large share of the texts are
        // read in order with every other text (the scan's pages, several at
        // once), which costs less than reading them one by one; the word
        // rule on each text as shown finds what the index and the rule find.
        // Where a sample of the words tells they are that many, the index is
        // not asked at all: it computes its whole answer before it sends the
        // first of many candidates, which costs the server as much again.
        const std::size_t dense = iq.OwnChecked ? DenseCandidates(conn) : 0;
        const auto readAll = [&] {
            out.Unreached.clear();
            ScanTexts(
                conn, [&matcher] { return std::make_unique<WordsRowMatcher>(matcher); }, workgroupID, newsgroupID,
                goesOn, pageRows, sessions, out, publish);
            return out;
        };
        const bool several = iq.Own.find(' ') != std::string::npos;
        if ((dense > 0 || several) && scope.empty() && sessions != 1 && SampleSaysDense(conn, iq.Own))
            return readAll();
        std::vector<std::string> own = IndexHits(conn, iq.Own, workgroupID, newsgroupID, goesOn, dense);
        if (dense > 0 && own.size() >= dense && !out.Cancelled)
            return readAll();
        // Many candidates to check are read on several sessions at once.
        std::vector<std::unique_ptr<Connection>> more;
        if (iq.OwnChecked && sessions != 1 && own.size() > kScanPage)
            more = MoreSessions(conn, sessions);
        if (!iq.OwnChecked) {
            out.HeaderIDs = std::move(own);
            publish();
        } else if (!out.Cancelled) {
            CheckCandidates(conn, more, own, {}, matcher, goesOn, out, publish);
        }
        return out;
    }
    // Without the index, quotes around a phrase are the index's syntax
    // still: the phrase is looked for.
    const std::string plain = useFullText ? std::string(BodyFullTextPhrase(text)) : text;

    ScanTexts(
        conn, [&plain] { return std::make_unique<BodyMatcher>(plain); }, workgroupID, newsgroupID, goesOn, pageRows,
        sessions, out, publish);
    return out;
}

}  // namespace cvp
