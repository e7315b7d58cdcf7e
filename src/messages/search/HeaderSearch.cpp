#include "messages/search/HeaderSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/db/Connection.h"
#include "core/db/DatabaseError.h"
#include "core/db/MariaDbConnection.h"
#include "core/db/SqliteConnection.h"
#include "core/db/Query.h"
#include "core/text/Regex.h"
#include "core/text/SearchExpression.h"
#include "messages/GroupLoader.h"
#include "messages/MyPosts.h"

namespace cvp {

namespace {

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

const char* FlagColumn(int k) {
    static const char* const names[] = {"Complete", "IsAvailable", "IsRead", "IsNew", "Retrieved", "IsQueued", "IsSaved"};
    return names[k];
}

int FlagValue(const GlobalSearch& s, int k) {
    const int v[] = {s.Complete, s.Available, s.IsRead, s.IsNew, s.Retrieved, s.IsQueued, s.IsSaved};
    return v[k];
}

// The text SQL can pre-filter a search text by ("" when none): one word of
// the expression syntax with nothing special in it, or one phrase in double
// quotes (whose "+" and "-" are its own). ASCII only: LIKE folds nothing
// else alike on every engine. A "-" inside a word starts a piece that must
// be missing, so such a word is no plain text.
std::string LikeText(std::string_view t) {
    if (t.empty() || !IsAscii(t))
        return {};
    if (t.size() >= 3 && t.front() == '"' && t.back() == '"') {
        const std::string_view inner = t.substr(1, t.size() - 2);
        if (inner.find('"') != std::string_view::npos || inner.find_first_not_of(" \t") == std::string_view::npos)
            return {};
        return std::string(inner);
    }
    for (char c : t)
        if (c == ' ' || c == '\t' || c == '"' || c == '+' || c == '-')
            return {};
    return std::string(t);
}

// Ranges of a BINARY index holding every subject that starts with `prefix`
// in any ASCII case: one range per spelling, so only the first few letters
// spell the ranges (the expression checks the rest).
constexpr int kPrefixRangeLetters = 3;

// The most of the embedded file a search maps into memory.
constexpr std::int64_t kSearchMapBytes = std::int64_t{1} << 30;

// Rows per read of a paged search (about 5 MB of subjects and senders).
constexpr std::size_t kSearchPageRows = 20000;

std::vector<std::string> PrefixSpellings(const std::string& prefix) {
    std::vector<std::string> out{std::string()};
    int letters = 0;
    for (char c : prefix) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter && letters == kPrefixRangeLetters)
            break;
        if (!letter) {
            for (std::string& o : out)
                o += c;
            continue;
        }
        ++letters;
        std::vector<std::string> next;
        for (const std::string& o : out) {
            next.push_back(o + static_cast<char>(c | 0x20));
            next.push_back(o + static_cast<char>(c & ~0x20));
        }
        out.swap(next);
    }
    return out;
}

// The index path: on MariaDB the column's collation folds case, so LIKE
// "prefix%" reads the range of the Subject index; SQLite compares bytes, so
// the condition is a union of ranges, one per spelling.
std::string PrefixCondition(Engine engine, const std::string& prefix) {
    if (prefix.empty())
        return {};
    if (engine == Engine::MySQL)
        return " and wgheaders.Subject like :CPrefix escape '!'";
    std::string w = " and (";
    const std::size_t n = PrefixSpellings(prefix).size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i)
            w += " or ";
        w += "(wgheaders.Subject>=:CLo" + std::to_string(i) + " and wgheaders.Subject<:CHi" + std::to_string(i) + ")";
    }
    return w + ")";
}

// LIKE folds case on MariaDB only where the column's collation does.
bool SubjectFoldsCase(Connection& conn) {
    Query q(conn);
    q.SQL.Add("select collation_name from information_schema.columns where table_schema=database() ");
    q.SQL.Add("and table_name='wgheaders' and column_name='Subject'");
    q.Open();
    const std::string c = q.Eof() || q.Fields(0).IsNull() ? std::string() : q.Fields(0).AsString();
    q.Close();
    return c.size() > 3 && c.compare(c.size() - 3, 3, "_ci") == 0;
}

void BindPrefix(Query& q, Engine engine, const std::string& prefix) {
    if (prefix.empty())
        return;
    if (engine == Engine::MySQL) {
        std::string like;
        for (char c : prefix) {
            if (c == '%' || c == '_' || c == '!')
                like += '!';
            like += c;
        }
        q.ParamByName("CPrefix").SetString(like + "%");
        return;
    }
    const std::vector<std::string> spellings = PrefixSpellings(prefix);
    for (std::size_t i = 0; i < spellings.size(); ++i) {
        // Every text starting with the spelling lies below the spelling with
        // its last (ASCII) byte raised by one.
        std::string hi = spellings[i];
        hi.back() = static_cast<char>(hi.back() + 1);
        q.ParamByName("CLo" + std::to_string(i)).SetString(spellings[i]);
        q.ParamByName("CHi" + std::to_string(i)).SetString(hi);
    }
}

// A letter beyond ASCII may fold to ASCII letters ("ß" to "ss", "İ" to
// "i"), so a column can hold a text of ASCII letters where LIKE does not
// see it.
bool LikeMissesFolds(std::string_view likeText) {
    return std::any_of(likeText.begin(), likeText.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// The letters beyond ASCII whose case folding gives ASCII letters, in
// UTF-8, with those letters: only they can make a row match an ASCII text
// that LIKE does not see. The combining dot above goes after an "i" (the
// Turkish rule), so the letters on either side of it meet.
struct FoldToAscii {
    const char* utf8;
    const char* letters;
};
constexpr FoldToAscii kFoldsToAscii[] = {
    {"\xC3\x9F", "s"},      {"\xC4\xB0", "i"},      {"\xC4\xB1", "i"},      {"\xC5\x89", "n"},
    {"\xC5\xBF", "s"},      {"\xC7\xB0", "j"},      {"\xCC\x87", "i"},      {"\xE1\xBA\x96", "h"},
    {"\xE1\xBA\x97", "t"},  {"\xE1\xBA\x98", "w"},  {"\xE1\xBA\x99", "y"},  {"\xE1\xBA\x9A", "a"},
    {"\xE1\xBA\x9E", "s"},  {"\xE2\x84\xAA", "k"},  {"\xEF\xAC\x80", "f"},  {"\xEF\xAC\x81", "fi"},
    {"\xEF\xAC\x82", "fl"}, {"\xEF\xAC\x83", "fi"}, {"\xEF\xAC\x84", "fl"}, {"\xEF\xAC\x85", "st"},
    {"\xEF\xAC\x86", "st"},
};

// The letters of kFoldsToAscii that fold to a letter of `likeText`: a row
// holding none of them matches only where LIKE finds the text.
std::vector<std::string> FoldSources(std::string_view likeText) {
    bool holds[26] = {};
    for (char c : likeText)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            holds[(c | 0x20) - 'a'] = true;
    std::vector<std::string> out;
    for (const FoldToAscii& f : kFoldsToAscii)
        for (const char* l = f.letters; *l; ++l)
            if (holds[*l - 'a']) {
                out.emplace_back(f.utf8);
                break;
            }
    return out;
}

// The pre-filter on one column: LIKE, or a letter that folds to one of the
// text's. SQLite finds the letters by instr, only in values holding bytes
// 0x80 to 0xBF (which it leaves out of a text's length); MariaDB's columns
// are latin1, so the bytes are looked for in the value as binary.
std::string LikeCondition(Engine engine, const GlobalSearch& s, const std::string& column) {
    const std::string like = column + " like :CLike escape '!'";
    const std::size_t folds = FoldSources(LikeText(s.SearchText)).size();
    if (folds == 0)
        return like;
    if (engine == Engine::ADS) {
        std::string any;
        for (std::size_t i = 0; i < folds; ++i)
            any += std::string(i ? " or " : "") + "instr(" + column + ",:CFold" + std::to_string(i) + ")>0";
        return "(" + like + " or (length(cast(" + column + " as text))<length(cast(" + column + " as blob)) and (" +
               any + ")))";
    }
    return "(" + like + " or cast(" + column + " as binary) regexp :CBeyond)";
}

// `t` names the table for the columns other than the text: "+wgheaders."
// keeps SQLite from choosing their indexes over the Subject ranges.
// `scope` names it for the workgroup and subscription.
std::string SearchCondition(Engine engine, const GlobalSearch& s, bool prefilter, const std::string& t = "wgheaders.",
                            const std::string& scope = "wgheaders.") {
    std::string w = t + (s.TrashScope() ? "IsDeleted<>0" : "IsDeleted=0");
    if (!s.TrashScope() && s.WorkgroupID != 0) {
        w += " and " + scope + "WorkgroupID=:CWorkgroupID";
        if (s.NewsgroupID > 0)
            w += " and " + scope + "NewsgroupID=:CNewsgroupID";
    }
    for (int k = 0; k < 7; ++k) {
        const std::string col = t + FlagColumn(k);
        if (FlagValue(s, k) == ffYes)
            w += " and " + col + "<>0";
        else if (FlagValue(s, k) == ffNo)
            w += " and (" + col + "=0 or " + col + " is null)";
    }
    if (s.DateOption == doOnOrAfter)
        w += " and " + t + "MsgDate>=:CDate";
    else if (s.DateOption == doOnOrBefore)
        w += " and " + t + "MsgDate<:CDate";
    if (prefilter) {
        auto like = [&](const char* column) { return LikeCondition(engine, s, std::string("wgheaders.") + column); };
        switch (s.SearchType) {
            case stSubject: w += " and " + like("Subject"); break;
            case stSender: w += " and " + like("Sender"); break;
            case stMessageID: w += " and " + like("MessageRef"); break;
            default: w += " and (" + like("Subject") + " or " + like("Sender") + ")"; break;
        }
    }
    return w;
}

class TextMatcher {
public:
    explicit TextMatcher(const GlobalSearch& s) : regexMode_(s.RegularExp), blank_(s.SearchText.empty()) {
        if (regexMode_) {
            RegexOptions o;
            o.Caseless = true;
            regex_ = Regex(s.SearchText, o);
        } else {
            expr_ = SearchExpression(FoldSearchText(s.SearchText));
        }
    }
    bool Blank() const { return blank_; }
    // 1 match, 0 no match, -1 limit hit.
    int Match(std::string_view text) {
        if (regexMode_) {
            const RegexOutcome r = regex_.Match(text);
            return r == RegexOutcome::Match ? 1 : r == RegexOutcome::NoMatch ? 0 : -1;
        }
        FoldSearchTextInto(text, folded_);
        if (folded_.find_first_not_of(" \t\r\n") == std::string::npos)
            return expr_.Matches(folded_) ? 1 : 0;
        return expr_.MatchesFolded(folded_) ? 1 : 0;
    }

private:
    bool regexMode_;
    bool blank_;
    Regex regex_;
    SearchExpression expr_;
    std::string folded_;
};

}  // namespace

std::string CheckSearch(const GlobalSearch& s) {
    if (s.SearchText.size() > kMaxSearchText)
        return "The search text is longer than " + std::to_string(kMaxSearchText) + " characters.";
    if (s.Description.size() > kMaxSearchDescription)
        return "The description is longer than " + std::to_string(kMaxSearchDescription) + " characters.";
    if (s.SearchType < stSubject || s.SearchType > stMessageID || s.DateOption < doAnyDate ||
        s.DateOption > doOnOrBefore)
        return "The search holds an unknown option.";
    for (int k = 0; k < 7; ++k)
        if (FlagValue(s, k) < ffEither || FlagValue(s, k) > ffNo)
            return "The search holds an unknown option.";
    if (s.DateOption != doAnyDate && !std::isfinite(s.SearchDate))
        return "The search date is not valid.";
    if (s.RegularExp) {
        if (s.SearchText.empty())
            return "Enter a regular expression.";
        std::string error;
        RegexOptions o;
        o.Caseless = true;
        Regex r(s.SearchText, o, &error);
        if (!r.Valid())
            return "The regular expression is not valid: " + error;
    }
    return {};
}

bool SearchIsUnbounded(const GlobalSearch& s) {
    if (!s.SearchText.empty() || s.DateOption != doAnyDate || s.WorkgroupID != 0 || s.NewsgroupID != 0)
        return false;
    for (int k = 0; k < 7; ++k)
        if (FlagValue(s, k) != ffEither)
            return false;
    return true;
}

std::string RegexLiteralPrefix(std::string_view pattern) {
    if (pattern.empty() || pattern.front() != '^')
        return {};
    // A top-level alternative would let a row match without the prefix.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\')
            ++i;
        else if (pattern[i] == '|')
            return {};
    }
    auto literal = [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               std::string_view(" -:,;=@#~/<>'\"&%!`_").find(static_cast<char>(c)) != std::string_view::npos;
    };
    std::string prefix;
    std::size_t i = 1;
    while (i < pattern.size()) {
        const unsigned char c = static_cast<unsigned char>(pattern[i]);
        std::size_t next = i + 1;
        char ch = 0;
        if (literal(c)) {
            ch = static_cast<char>(c);
        } else if (c == '\\' && i + 1 < pattern.size()) {
            const unsigned char e = static_cast<unsigned char>(pattern[i + 1]);
            // An escaped punctuation mark is itself; a letter or digit after
            // the backslash is a class, an anchor or a reference.
            if (e >= 0x80 || e < 0x21 || (e >= '0' && e <= '9') || (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z'))
                break;
            ch = static_cast<char>(e);
            next = i + 2;
        } else {
            break;
        }
        if (next < pattern.size()) {
            const char q = pattern[next];
            // The character may be absent or repeated: it ends the prefix
            // without being part of it.
            if (q == '?' || q == '*' || q == '{')
                break;
            if (q == '+') {
                prefix += ch;
                break;
            }
        }
        prefix += ch;
        i = next;
    }
    return prefix;
}

std::string LikeContains(std::string_view text) {
    std::string p = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '!')
            p += '!';
        p += c;
    }
    p += '%';
    return p;
}

// A plain word or phrase is looked for by LIKE first: the rows without it
// never leave the engine.
// SQL Server's test for the bytes of letters beyond ASCII would depend on
// its collation: a text of ASCII letters is matched on every row there.
static bool LikePrefilter(Engine engine, const GlobalSearch& s) {
    const std::string like = s.RegularExp ? std::string() : LikeText(s.SearchText);
    return !like.empty() && (engine == Engine::ADS || engine == Engine::MySQL || !LikeMissesFolds(like));
}

std::string HeaderSearchStatement(Engine engine, const GlobalSearch& s, bool prefixPath) {
    const bool prefilter = LikePrefilter(engine, s);
    const std::string prefix = prefixPath && s.RegularExp && s.SearchType == stSubject &&
                                       (engine == Engine::ADS || engine == Engine::MySQL)
                                   ? RegexLiteralPrefix(s.SearchText)
                                   : std::string();
    // SQLite: "+" keeps the planner off the indexes of these columns. On the
    // Subject ranges that leaves the ranges; elsewhere it reads the table in
    // its own order, which beats walking the IsDeleted index (almost every
    // row) and fetching each row from it, and gives the same order. The
    // Trash keeps its plan.
    // One subscription is read through the workgroup-and-subscription
    // index, whose rows of one subscription are in the table's order too.
    const std::string t = engine == Engine::ADS && (!prefix.empty() || !s.TrashScope()) ? "+wgheaders." : "wgheaders.";
    const std::string scope = prefix.empty() && s.NewsgroupID > 0 ? "wgheaders." : t;
    return "select wgheaders.MessageRef, wgheaders.Subject, wgheaders.Sender from wgheaders where " +
           SearchCondition(engine, s, prefilter, t, scope) + PrefixCondition(engine, prefix);
}

namespace {

// A part of the table one connection searches: SQLite rowids from RowLo to
// RowHi (both included); MariaDB keys from KeyLo (included; "" none) to
// KeyHi (excluded; "" none).
struct SearchSlice {
    bool ByRowid = false;
    std::int64_t RowLo = 0;
    std::int64_t RowHi = 0;
    std::string KeyLo;
    std::string KeyHi;
};

// Tables of fewer rows are searched by one connection: more would cost more
// to open than they save.
constexpr std::int64_t kMinSliceRows = 200000;
constexpr std::size_t kMaxSlices = 4;

void SearchPart(Connection& conn, const GlobalSearch& s, const std::string& prefix, const SearchSlice* slice,
                const std::atomic<bool>* cancel, std::size_t maxResults, std::size_t pageRows, SearchOutcome& out) {
    TextMatcher matcher(s);
    const Engine engine = conn.EngineKind();
    const bool prefilter = LikePrefilter(engine, s);
    const bool matchText = !s.SearchText.empty();

    // The embedded file is read through a memory map: a search reads every
    // header's page, and the search connection's small cache would fetch
    // each one with a system call.
    if (engine == Engine::ADS)
        conn.ExecRaw("PRAGMA mmap_size=" + std::to_string(kSearchMapBytes));

    // MariaDB's client takes a whole result at once: the rows come in pages
    // in MessageRef order (its primary key), each after the last of the page
    // before, so a million headers never sit in memory together. The other
    // engines hand rows over one at a time.
    // The anchored path reads only its range of the Subject index and is not
    // paged; every other search walks the primary key in its order.
    const bool paged = engine == Engine::MySQL && prefix.empty();
    std::string last;
    for (bool first = true;; first = false) {
        Query q(conn);
        std::string sql = HeaderSearchStatement(engine, s, !prefix.empty());
        if (slice && slice->ByRowid)
            sql += " and wgheaders.rowid>=:CSliceLo and wgheaders.rowid<=:CSliceHi";
        if (slice && !slice->ByRowid && !slice->KeyLo.empty())
            sql += " and wgheaders.MessageRef>=:CSliceLo";
        if (slice && !slice->ByRowid && !slice->KeyHi.empty())
            sql += " and wgheaders.MessageRef<:CSliceHi";
        if (paged) {
            // Without the hint the planner may pick a flag's index and sort
            // every remaining row for each page.
            sql.replace(sql.find(" from wgheaders where "), 22, " from wgheaders force index (PRIMARY) where ");
            if (!first)
                sql += " and wgheaders.MessageRef>:CLast";
            sql += " order by wgheaders.MessageRef limit " + std::to_string(pageRows);
        }
        q.SQL.Add(sql);
        if (paged && !first)
            q.ParamByName("CLast").SetString(last);
        if (slice && slice->ByRowid) {
            q.ParamByName("CSliceLo").SetInt(slice->RowLo);
            q.ParamByName("CSliceHi").SetInt(slice->RowHi);
        }
        if (slice && !slice->ByRowid && !slice->KeyLo.empty())
            q.ParamByName("CSliceLo").SetString(slice->KeyLo);
        if (slice && !slice->ByRowid && !slice->KeyHi.empty())
            q.ParamByName("CSliceHi").SetString(slice->KeyHi);
        BindPrefix(q, engine, prefix);
        if (!s.TrashScope() && s.WorkgroupID != 0) {
            q.ParamByName("CWorkgroupID").SetInt(s.WorkgroupID);
            if (s.NewsgroupID > 0)
                q.ParamByName("CNewsgroupID").SetInt(s.NewsgroupID);
        }
        if (s.DateOption == doOnOrAfter)
            q.ParamByName("CDate").SetDateTime(std::floor(s.SearchDate));
        else if (s.DateOption == doOnOrBefore)
            q.ParamByName("CDate").SetDateTime(std::floor(s.SearchDate) + 1);
        if (prefilter)
            q.ParamByName("CLike").SetString(LikeContains(LikeText(s.SearchText)));
        if (prefilter && (engine == Engine::ADS || engine == Engine::MySQL)) {
            const std::vector<std::string> folds = FoldSources(LikeText(s.SearchText));
            std::string beyond;
            for (std::size_t i = 0; i < folds.size(); ++i) {
                if (engine == Engine::ADS) {
                    q.ParamByName("CFold" + std::to_string(i)).SetString(folds[i]);
                    continue;
                }
                if (i)
                    beyond += '|';
                for (unsigned char c : folds[i])
                    beyond += "\\x" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
            }
            if (engine == Engine::MySQL && !folds.empty())
                q.ParamByName("CBeyond").SetString(beyond);
        }

        std::size_t rowsInPage = 0;
        bool stop = false;
        for (q.Open(); !q.Eof(); q.Next()) {
            if (cancel && (out.RowsRead & 255) == 0 && cancel->load(std::memory_order_relaxed)) {
                out.Cancelled = true;
                stop = true;
                break;
            }
            ++out.RowsRead;
            ++rowsInPage;
            if (paged)
                last.assign(q.Fields(0).AsView());
            if (matchText) {
                int m = 0;
                auto one = [&](int field) {
                    if (m == 1 || q.Fields(field).IsNull())
                        return;
                    const int r = matcher.Match(q.Fields(field).AsView());
                    if (r == 1 || (r == -1 && m == 0))
                        m = r;
                };
                switch (s.SearchType) {
                    case stSubject: one(1); break;
                    case stSender: one(2); break;
                    case stMessageID: one(0); break;
                    default: one(1); one(2); break;
                }
                if (m == -1)
                    ++out.LimitSkipped;
                if (m != 1)
                    continue;
            }
            // MessageRef is the headers' key: each row is another message.
            out.Refs.emplace_back(q.Fields(0).AsView());
            if (maxResults && out.Refs.size() >= maxResults) {
                out.Truncated = true;
                stop = true;
                break;
            }
        }
        q.Close();
        if (stop || !paged || rowsInPage < pageRows)
            break;
    }
}

std::int64_t IntOf(Query& q, int field) { return q.Fields(field).IsNull() ? 0 : q.Fields(field).AsInteger(); }

// SQLite: the rowids from the lowest to the highest in `n` equal parts.
std::vector<SearchSlice> RowidSlices(Connection& conn, std::size_t n, std::int64_t minRows) {
    Query q(conn);
    // Apart, each is one step down the table's tree; together they read it.
    q.SQL.Add("select (select min(rowid) from wgheaders), (select max(rowid) from wgheaders)");
    q.Open();
    const std::int64_t lo = q.Eof() ? 0 : IntOf(q, 0);
    const std::int64_t hi = q.Eof() ? 0 : IntOf(q, 1);
    q.Close();
    if (hi <= lo || hi - lo < minRows)
        return {};
    std::vector<SearchSlice> out(n);
    const std::int64_t step = (hi - lo) / static_cast<std::int64_t>(n) + 1;
    for (std::size_t k = 0; k < n; ++k) {
        out[k].ByRowid = true;
        out[k].RowLo = k == 0 ? std::numeric_limits<std::int64_t>::min() : lo + step * static_cast<std::int64_t>(k);
        out[k].RowHi = k + 1 == n ? std::numeric_limits<std::int64_t>::max()
                                  : lo + step * static_cast<std::int64_t>(k + 1) - 1;
    }
    return out;
}

// MariaDB: the keys that part the table into `n` runs of about as many
// rows. Each is read by walking the small IsDeleted index (it holds the key
// in key order) up to its row, one session per key; that costs a fair part
// of a scan, so the keys of a database are kept and used again while its
// size stays near. Old keys only make the parts uneven: the parts always
// cover every key once.
struct KnownBounds {
    std::int64_t Rows = 0;
    std::vector<std::string> Keys;
};
std::mutex gBoundsLock;
std::map<std::string, KnownBounds> gBounds;

std::string DatabaseName(const MariaDbConnection& c) {
    const MariaDbParams& p = c.Params();
    return p.host + ":" + std::to_string(p.port) + "/" + p.catalog;
}

std::int64_t EstimatedRows(Connection& conn) {
    Query q(conn);
    q.SQL.Add("select table_rows from information_schema.tables where table_schema=database() ");
    q.SQL.Add("and table_name='wgheaders'");
    q.Open();
    const std::int64_t rows = q.Eof() ? 0 : IntOf(q, 0);
    q.Close();
    return rows;
}

std::vector<SearchSlice> KeySlices(Connection& conn, std::vector<std::unique_ptr<Connection>>& more, std::size_t n,
                                   std::int64_t rows) {
    auto* my = dynamic_cast<MariaDbConnection*>(&conn);
    const std::string name = my ? DatabaseName(*my) : std::string();
    std::vector<std::string> keys;
    {
        std::lock_guard<std::mutex> lock(gBoundsLock);
        auto it = gBounds.find(name);
        if (it != gBounds.end() && it->second.Keys.size() + 1 == n && std::llabs(it->second.Rows - rows) <= rows / 4)
            keys = it->second.Keys;
    }
    if (keys.empty()) {
        keys.resize(n - 1);
        std::vector<std::exception_ptr> errors(n - 1);
        std::vector<std::thread> threads;
        for (std::size_t k = 1; k < n; ++k)
            threads.emplace_back([&, k] {
                try {
                    Query q(*more[k - 1]);
                    q.SQL.Add("select MessageRef from wgheaders where IsDeleted=0 order by MessageRef limit 1 offset " +
                              std::to_string(rows * static_cast<std::int64_t>(k) / static_cast<std::int64_t>(n)));
                    q.Open();
                    if (!q.Eof())
                        keys[k - 1] = q.Fields(0).AsString();
                    q.Close();
                } catch (...) {
                    errors[k - 1] = std::current_exception();
                }
            });
        for (std::thread& t : threads)
            t.join();
        for (const std::exception_ptr& e : errors)
            if (e)
                std::rethrow_exception(e);
        std::lock_guard<std::mutex> lock(gBoundsLock);
        gBounds[name] = KnownBounds{rows, keys};
    }
    // A key past the end, or the one before again, leaves a part out. The
    // keys come in the server's order (its collation, not the bytes').
    std::vector<std::string> bounds;
    for (const std::string& k : keys)
        if (!k.empty() && (bounds.empty() || k != bounds.back()))
            bounds.push_back(k);
    std::vector<SearchSlice> out(bounds.size() + 1);
    for (std::size_t k = 0; k < bounds.size(); ++k) {
        out[k].KeyHi = bounds[k];
        out[k + 1].KeyLo = bounds[k];
    }
    return out;
}

// Another session on the same database as `conn`, or nullptr when the
// engine has no such way.
std::unique_ptr<Connection> SessionLike(Connection& conn, std::size_t k) {
    const std::string name = "Search" + std::to_string(k + 1);
    if (auto* sq = dynamic_cast<SqliteConnection*>(&conn); sq && !sq->Path().empty())
        return std::make_unique<SqliteConnection>(name, sq->Path());
    if (auto* my = dynamic_cast<MariaDbConnection*>(&conn))
        return std::make_unique<MariaDbConnection>(name, my->Params());
    return nullptr;
}

bool SameDatabase(Connection& a, Connection& b) {
    auto* sa = dynamic_cast<SqliteConnection*>(&a);
    auto* sb = dynamic_cast<SqliteConnection*>(&b);
    if (sa || sb)
        return sa && sb && sa->Path() == sb->Path();
    auto* ma = dynamic_cast<MariaDbConnection*>(&a);
    auto* mb = dynamic_cast<MariaDbConnection*>(&b);
    return ma && mb && DatabaseName(*ma) == DatabaseName(*mb) && ma->Params().user == mb->Params().user;
}

}  // namespace

SearchOutcome RunHeaderSearch(Connection& conn, const GlobalSearch& s, const std::atomic<bool>* cancel,
                              std::size_t maxResults, std::size_t pageRows, std::size_t sessions,
                              SearchSessions* keep) {
    if (pageRows == 0)
        pageRows = kSearchPageRows;
    const Engine engine = conn.EngineKind();
    // SQL Server's collation is not known here: its search reads the rows.
    const std::string prefix = s.RegularExp && s.SearchType == stSubject &&
                                 (engine == Engine::ADS || (engine == Engine::MySQL && SubjectFoldsCase(conn)))
                             ? RegexLiteralPrefix(s.SearchText)
                             : std::string();

    // A scan of the whole table is parted among several sessions, each on
    // its own thread, and the parts are joined in the table's order. The
    // anchored path reads a small range; a capped search stops early; the
    // Trash keeps its one plan.
    std::vector<SearchSlice> slices;
    // Sessions of an earlier search on `conn` are used again: opening one
    // (and, on SQLite, mapping the file anew) costs a good part of a scan.
    std::vector<std::unique_ptr<Connection>> more;
    if (keep && keep->Of == &conn)
        more = std::move(keep->Sessions);
    if (keep)
        keep->Sessions.clear();
    // A connection pointed elsewhere since (another database opened while
    // the window stayed) leaves the old sessions behind.
    std::erase_if(more, [&](const std::unique_ptr<Connection>& c) { return !c || !c->Connected() || !SameDatabase(*c, conn); });
    const bool canPart = prefix.empty() && maxResults == 0 && !s.TrashScope() &&
                         (engine == Engine::ADS || engine == Engine::MySQL);
    if (canPart && sessions != 1) {
        const std::size_t n = sessions ? sessions
                                       : std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, kMaxSlices);
        const std::int64_t minRows = sessions ? 0 : kMinSliceRows;
        try {
            std::int64_t rows = 0;
            if (n > 1 && engine == Engine::ADS)
                slices = RowidSlices(conn, n, minRows);
            else if (n > 1)
                rows = EstimatedRows(conn);
            if (!slices.empty() || (engine == Engine::MySQL && n > 1 && rows >= minRows)) {
                for (std::size_t k = more.size() + 1; k < n; ++k) {
                    more.push_back(SessionLike(conn, k));
                    if (!more.back())
                        throw std::runtime_error("no session");
                    more.back()->Connect();
                }
            }
            if (engine == Engine::MySQL && more.size() + 1 >= n)
                slices = KeySlices(conn, more, n, rows);
        } catch (const std::exception&) {
            // Only speed depends on them.
            more.clear();
            slices.clear();
        }
    }

    auto keepSessions = [&] {
        if (keep && !more.empty()) {
            keep->Of = &conn;
            keep->Sessions = std::move(more);
        }
    };
    if (slices.empty()) {
        SearchOutcome out;
        SearchPart(conn, s, prefix, nullptr, cancel, maxResults, pageRows, out);
        keepSessions();
        return out;
    }
    std::vector<SearchOutcome> parts(slices.size());
    std::vector<std::exception_ptr> errors(slices.size());
    std::vector<std::thread> threads;
    for (std::size_t k = 1; k < slices.size(); ++k)
        threads.emplace_back([&, k] {
            try {
                SearchPart(*more[k - 1], s, prefix, &slices[k], cancel, 0, pageRows, parts[k]);
            } catch (...) {
                errors[k] = std::current_exception();
            }
        });
    try {
        SearchPart(conn, s, prefix, &slices[0], cancel, 0, pageRows, parts[0]);
    } catch (...) {
        errors[0] = std::current_exception();
    }
    for (std::thread& t : threads)
        t.join();
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
    keepSessions();
    // One allocation for the joined list: each ref is moved once.
    std::size_t found = 0;
    for (const SearchOutcome& p : parts)
        found += p.Refs.size();
    SearchOutcome out;
    out.Refs.reserve(found);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        out.Refs.insert(out.Refs.end(), std::make_move_iterator(parts[k].Refs.begin()),
                        std::make_move_iterator(parts[k].Refs.end()));
        out.RowsRead += parts[k].RowsRead;
        out.LimitSkipped += parts[k].LimitSkipped;
        out.Cancelled = out.Cancelled || parts[k].Cancelled;
    }
    return out;
}

// --- saved searches ---------------------------------------------------------------

namespace {

constexpr const char* kGsColumns =
    "SearchID, Description, SearchType, RegularExp, SearchText, DateOption, SearchDate, Complete, Available, "
    "IsRead, IsNew, Retrieved, IsQueued, IsSaved, WorkgroupID, NewsgroupID";

int IntOr0(Query& q, int field) { return q.Fields(field).IsNull() ? 0 : static_cast<int>(q.Fields(field).AsInteger()); }

void BindSearch(Query& q, const GlobalSearch& s) {
    q.ParamByName("Description").SetString(s.Description);
    q.ParamByName("SearchType").SetInt(s.SearchType);
    q.ParamByName("RegularExp").SetInt(s.RegularExp ? 1 : 0);
    q.ParamByName("SearchText").SetString(s.SearchText);
    q.ParamByName("DateOption").SetInt(s.DateOption);
    if (s.DateOption == doAnyDate)
        q.ParamByName("SearchDate").SetNull();
    else
        q.ParamByName("SearchDate").SetDateTime(s.SearchDate);
    q.ParamByName("Complete").SetInt(s.Complete);
    q.ParamByName("Available").SetInt(s.Available);
    q.ParamByName("IsRead").SetInt(s.IsRead);
    q.ParamByName("IsNew").SetInt(s.IsNew);
    q.ParamByName("Retrieved").SetInt(s.Retrieved);
    q.ParamByName("IsQueued").SetInt(s.IsQueued);
    q.ParamByName("IsSaved").SetInt(s.IsSaved);
    q.ParamByName("WorkgroupID").SetInt(s.WorkgroupID);
    q.ParamByName("NewsgroupID").SetInt(s.NewsgroupID);
}

}  // namespace

std::vector<GlobalSearch> LoadSavedSearches(Connection& conn) {
    std::vector<GlobalSearch> out;
    Query q(conn);
    q.SQL.Add(std::string("select ") + kGsColumns + " from gsdata order by Description, SearchID");
    for (q.Open(); !q.Eof(); q.Next()) {
        GlobalSearch s;
        s.SearchID = q.Fields(0).AsInteger();
        s.Description = q.Fields(1).IsNull() ? "" : q.Fields(1).AsString();
        // Fixed-width columns pad on some engines.
        while (!s.Description.empty() && s.Description.back() == ' ')
            s.Description.pop_back();
        s.SearchType = IntOr0(q, 2);
        s.RegularExp = IntOr0(q, 3) != 0;
        s.SearchText = q.Fields(4).IsNull() ? "" : q.Fields(4).AsString();
        s.DateOption = IntOr0(q, 5);
        s.SearchDate = q.Fields(6).IsNull() ? 0 : q.Fields(6).AsDateTime();
        s.Complete = IntOr0(q, 7);
        s.Available = IntOr0(q, 8);
        s.IsRead = IntOr0(q, 9);
        s.IsNew = IntOr0(q, 10);
        s.Retrieved = IntOr0(q, 11);
        s.IsQueued = IntOr0(q, 12);
        s.IsSaved = IntOr0(q, 13);
        s.WorkgroupID = IntOr0(q, 14);
        s.NewsgroupID = IntOr0(q, 15);
        out.push_back(std::move(s));
    }
    q.Close();
    return out;
}

void SaveSearch(Connection& conn, GlobalSearch& s) {
    Query q(conn);
    if (s.SearchID == 0) {
        q.SQL.Add("insert into gsdata (Description, SearchType, RegularExp, SearchText, DateOption, SearchDate,");
        q.SQL.Add("Complete, Available, IsRead, IsNew, Retrieved, IsQueued, IsSaved, WorkgroupID, NewsgroupID)");
        q.SQL.Add("values (:Description, :SearchType, :RegularExp, :SearchText, :DateOption, :SearchDate, :Complete,");
        q.SQL.Add(":Available, :IsRead, :IsNew, :Retrieved, :IsQueued, :IsSaved, :WorkgroupID, :NewsgroupID)");
        BindSearch(q, s);
        q.ExecSQL();
        s.SearchID = q.LastInsertId();
        return;
    }
    q.SQL.Add("update gsdata set Description=:Description, SearchType=:SearchType, RegularExp=:RegularExp,");
    q.SQL.Add("SearchText=:SearchText, DateOption=:DateOption, SearchDate=:SearchDate, Complete=:Complete,");
    q.SQL.Add("Available=:Available, IsRead=:IsRead, IsNew=:IsNew, Retrieved=:Retrieved, IsQueued=:IsQueued,");
    q.SQL.Add("IsSaved=:IsSaved, WorkgroupID=:WorkgroupID, NewsgroupID=:NewsgroupID where SearchID=:SearchID");
    BindSearch(q, s);
    q.ParamByName("SearchID").SetInt(s.SearchID);
    q.ExecSQL();
}

void RenameSearch(Connection& conn, std::int64_t searchID, std::string_view description) {
    Query q(conn);
    q.SQL.Add("update gsdata set Description=:Description where SearchID=:SearchID");
    q.ParamByName("Description").SetString(description.substr(0, kMaxSearchDescription));
    q.ParamByName("SearchID").SetInt(searchID);
    q.ExecSQL();
}

void DeleteSearch(Connection& conn, std::int64_t searchID) {
    Query q(conn);
    q.SQL.Add("delete from gsdata where SearchID=:SearchID");
    q.ParamByName("SearchID").SetInt(searchID);
    q.ExecSQL();
}

bool SearchScopeExists(Connection& conn, const GlobalSearch& s) {
    if (s.WorkgroupID == 0 || s.TrashScope())
        return true;
    Query q(conn);
    if (s.NewsgroupID > 0) {
        q.SQL.Add("select count(*) from workgrpdtl where WorkgroupID=:W and NewsGroupID=:N");
        q.ParamByName("N").SetInt(s.NewsgroupID);
    } else {
        q.SQL.Add("select count(*) from workgroups where WorkGroupID=:W");
    }
    q.ParamByName("W").SetInt(s.WorkgroupID);
    q.Open();
    const bool found = !q.Eof() && q.Fields(0).AsInteger() > 0;
    q.Close();
    return found;
}

void ScopeToAll(GlobalSearch& s) {
    s.WorkgroupID = 0;
    s.NewsgroupID = 0;
}

// --- the result table -------------------------------------------------------------------

std::string SearchResultTable(Engine engine) { return engine == Engine::MSSQL ? "#gsearch" : "tmpgsearch"; }

void FillSearchResultTable(Connection& conn, const std::vector<std::string>& refs) {
    if (!conn.Connected())
        conn.Connect();
    FillMessageRefTable(conn, SearchResultTable(conn.EngineKind()), refs);
}

ListScope SearchResultScope(std::shared_ptr<const std::vector<std::string>> refs) {
    ListScope scope;
    scope.kind = ListScope::Kind::Condition;
    scope.GlobalView = true;
    // The engine is that of the connection the condition runs on; every
    // connection of one program shares it.
    scope.Condition = "wgheaders.MessageRef in (select MessageRef from " + SearchResultTable(DatabaseEngine()) + ")";
    scope.Prepare = [refs](Connection& c) { FillSearchResultTable(c, *refs); };
    return scope;
}

std::vector<SearchScopeRow> SearchScopeRows(Connection& conn) {
    std::vector<SearchScopeRow> rows;
    Query q(conn);
    q.SQL.Add("select w.WorkGroupID, w.Description, d.NewsGroupID, n.GroupName from workgroups w");
    q.SQL.Add("left join workgrpdtl d on d.WorkgroupID=w.WorkGroupID");
    q.SQL.Add("left join newsgroups n on n.NewsgroupID=d.NewsGroupID");
    q.SQL.Add("where w.IsFolder=0 and w.WorkGroupID>0 order by w.Description, n.GroupName");
    for (q.Open(); !q.Eof(); q.Next()) {
        SearchScopeRow r;
        r.WorkgroupID = static_cast<int>(q.Fields(0).AsInteger());
        r.Description = q.Fields(1).IsNull() ? std::string() : q.Fields(1).AsString();
        if (!q.Fields(2).IsNull()) {
            r.HasNewsgroup = true;
            r.NewsgroupID = static_cast<int>(q.Fields(2).AsInteger());
            r.GroupName = q.Fields(3).IsNull() ? "#" + q.Fields(2).AsString() : q.Fields(3).AsString();
        }
        rows.push_back(std::move(r));
    }
    q.Close();
    return rows;
}

}  // namespace cvp
