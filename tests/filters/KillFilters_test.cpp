// Kill-filter matching: the pattern kinds, the header-text preparation, the
// newsgroup scope and the first hit, as tables of headers against filters.
#include "filters/KillFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>

#include "core/text/CodePages.h"
#include "core/text/Regex.h"
#include "core/text/TextUtils.h"
#include "filters/FilterEdit.h"
#include "filters/FilterPass.h"
#include "messages/HeaderDisplay.h"

namespace cvp {
namespace {

KillFilterRow F(std::int64_t id, std::int64_t ng, std::string author, std::string subject) {
    KillFilterRow r;
    r.FilterID = id;
    r.NewsgroupID = ng;
    r.Author = std::move(author);
    r.Subject = std::move(subject);
    return r;
}

struct PatternCase {
    const char* author;   // the filter's patterns
    const char* subject;
    const char* hAuthor;  // the header
    const char* hSubject;
    bool hit;
};

TEST(KillFiltersTest, PatternsMatchThePreparedHeaderTexts) {
    const PatternCase cases[] = {
        // "*" takes everything, the empty text included.
        {"*", "*", "", "", true},
        {"*", "*", "Anyone", "Anything", true},
        // An anchored expression with a plain subject word in any case.
        {"/R^john", "offer", "John Smith", "Special OFFER today", true},
        {"/R^john", "offer", "John Smith", "nothing here", false},
        {"/R^john", "offer", "Big John", "offer", false},
        // Negated: every author that does not begin so; "/r" alike.
        {"/R!^john", "*", "Mary Jones", "x", true},
        {"/R!^john", "*", "JOHN doe", "x", false},
        {"/r!^john", "*", "Mary Jones", "x", true},
        {"/r!^john", "*", "john doe", "x", false},
        // Escapes and classes keep their meaning as typed.
        {"/R^\\D+$", "*", "abc", "x", true},
        {"/R^\\D+$", "*", "abc1", "x", false},
        {"/R^\\d+$", "*", "12345", "x", true},
        {"/R^[A-Z]+$", "*", "Walter", "x", true},
        {"/R^[A-Z]+$", "*", "walter2", "x", false},
        {"/R\\bcat\\b", "*", "the Cat sat", "x", true},
        {"/R\\bcat\\b", "*", "concatenate", "x", false},
        // Dot-all: a dot crosses line breaks.
        {"*", "/Rone.two", "a", "one\ntwo", true},
        // An expression that does not compile never hits, in both forms.
        {"/R(", "*", "(", "x", false},
        {"/R!(", "*", "anything", "x", false},
        // The empty expression matches everything; negated, nothing.
        {"/R", "*", "", "x", true},
        {"/R", "*", "someone", "x", true},
        {"/R!", "*", "someone", "x", false},
        // Apostrophes are dropped from both sides.
        {"o'brien", "*", "Pat O'Brien", "x", true},
        {"obrien", "*", "Pat O'Brien", "x", true},
        {"/R^pat o'brien$", "*", "Pat O'Brien", "x", true},
        // Double quotes leave the header; in the pattern they make a phrase.
        {"*", "\"hello world\"", "a", "say \"Hello World\" now", true},
        {"*", "\"hello world\"", "a", "world, hello", false},
        // Two words: either of them.
        {"john smith", "*", "Anna Smith", "x", true},
        {"john smith", "*", "Anna Jones", "x", false},
        // A search expression never matches an empty text.
        {"john", "*", "", "x", false},
        {"*", "sale", "a", "   ", false},
        // Blanks around the header texts and patterns mean nothing.
        {"  /R^john$  ", "*", "  John  ", "x", true},
        // Plus and minus inside one alternative.
        {"*", "linux+iso-beta", "a", "Linux ISO final", true},
        {"*", "linux+iso-beta", "a", "Linux ISO beta", false},
    };
    for (const PatternCase& c : cases) {
        KillFilters k({F(7, 0, c.author, c.subject)});
        EXPECT_EQ(k.KillFilter(3, c.hAuthor, c.hSubject), c.hit ? 7 : 0)
            << "author pattern [" << c.author << "] subject pattern [" << c.subject << "] header [" << c.hAuthor
            << "] [" << c.hSubject << "]";
    }
}

// The patterns "Create Kill Filter" puts in the editor: a message's own
// author and subject, each as one phrase, hit that text and no message
// that only shares a word of it.
TEST(KillFiltersTest, PhrasesFromAMessageHitItsOwnTextsOnly) {
    std::string longSubject(245, 'x');
    longSubject += "\xc3\xa9\xc3\xa9 tail";  // a two-byte letter across the column's end
    const struct {
        std::string text, header;
        bool hit;
    } cases[] = {
        {"Train and river #96", "Train and river #96", true},
        {"Train and river #96", "Re: Train and river #96 (2/3)", true},
        {"Train and river #96", "Boats and lakes", false},
        {"Train and river #96", "Train and river #97", false},
        {"Filler 5 <f5@example.org>", "Filler 5 <f5@example.org>", true},
        {"Filler 5 <f5@example.org>", "Filler 55 <f55@example.org>", false},
        // Operators of the syntax are plain characters in a phrase.
        {"a+b-c", "a+b-c", true},
        {"a+b-c", "a b", false},
        {"-beach", "-beach", true},
        // A regular-expression prefix is text too.
        {"/R^x", "/R^x", true},
        {"/R^x", "xyz", false},
        // Double quotes of the text: the header loses them before matching.
        {"say \"hi\" now", "say \"hi\" now", true},
        {"*", "a * b", true},
        {"*", "anything", false},
        {longSubject, longSubject, true},
    };
    for (const auto& c : cases) {
        const std::string pattern = PhraseKillPattern(c.text);
        EXPECT_LE(pattern.size(), 250u) << c.text;
        EXPECT_TRUE(IsValidUtf8(pattern)) << c.text;
        KillFilters k({F(7, 0, "*", pattern)});
        EXPECT_EQ(k.KillFilter(3, "a", c.header), c.hit ? 7 : 0) << "[" << pattern << "] against [" << c.header << "]";
    }
    EXPECT_EQ(PhraseKillPattern("  "), "");
    EXPECT_EQ(PhraseKillPattern(" \"\" "), "");
}

TEST(KillFiltersTest, ScopeAndOrderDecideTheReportedFilter) {
    struct Case {
        std::vector<KillFilterRow> filters;
        int newsgroup;
        long long expected;
    };
    const Case cases[] = {
        // A newsgroup filter never hits another newsgroup.
        {{F(1, 5, "*", "*")}, 6, 0},
        {{F(1, 5, "*", "*")}, 5, 1},
        {{F(1, 0, "*", "*")}, 6, 1},
        // The first hit in list order wins (the list is read by FilterID).
        {{F(1, 0, "*", "*"), F(2, 6, "*", "*")}, 6, 1},
        {{F(2, 6, "*", "spam"), F(3, 0, "*", "*")}, 6, 2},
        // The author is tested first: a miss there skips the subject.
        {{F(4, 0, "nobody", "*"), F(9, 0, "*", "spam")}, 6, 9},
        {{}, 6, 0},
    };
    for (const Case& c : cases) {
        KillFilters k(c.filters);
        EXPECT_EQ(k.KillFilter(c.newsgroup, "Someone", "cheap spam"), c.expected) << c.filters.size();
    }
}

TEST(KillFiltersTest, ListEntriesKeepThePatternsUnchanged) {
    KillFilters k({F(12, 0, "/R^A", "*"), F(3, 44, "it's", "\"x y\"")});
    EXPECT_EQ(k.KillFilterList(),
              (std::vector<std::string>{"12|0:/R^A\t*", "3|44:it's\t\"x y\""}));
}

TEST(KillFiltersTest, EncodedHeadersAreMatchedAsShown) {
    KillFilters k({F(1, 0, "*", "/R^grüße$")});
    EXPECT_EQ(k.KillFilter(1, "a", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?="), 1);
}


// The matcher shares the pieces of all filters and skips texts that cannot
// hold a piece; filter sets drawn at random from a small vocabulary (so
// that filters share pieces and headers hit) must give the answers of the
// plain routine: each filter in turn, its patterns tested on their own.
namespace reference {

std::string Prepared(std::string_view stored) {
    // Encoded words are decoded as the list shows them.
    std::string decoded;
    const std::string_view s = DisplayTextOf(stored, decoded);
    std::string out;
    for (char c : s)
        if (c != '\'' && c != '"')
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    const auto b = out.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    return out.substr(b, out.find_last_not_of(" \t") - b + 1);
}

bool PatternHits(std::string pattern, const std::string& text) {
    std::erase(pattern, '\'');
    const auto b = pattern.find_first_not_of(' ');
    pattern = b == std::string::npos ? std::string() : pattern.substr(b, pattern.find_last_not_of(' ') - b + 1);
    if (pattern == "*")
        return true;
    if (pattern.size() >= 2 && pattern[0] == '/' && (pattern[1] == 'R' || pattern[1] == 'r')) {
        const bool negated = pattern.size() >= 3 && pattern[2] == '!';
        RegexOptions o;
        o.Caseless = true;
        o.DotAll = true;
        static std::map<std::string, Regex> compiled;
        auto at = compiled.find(pattern);
        if (at == compiled.end())
            at = compiled.emplace(pattern, Regex(std::string_view(pattern).substr(negated ? 3 : 2), o)).first;
        const Regex& re = at->second;
        if (!re.Valid())
            return false;
        return negated ? re.Match(text) == RegexOutcome::NoMatch : re.Matches(text);
    }
    return MatchSearchText(pattern, text);
}

long long KillFilter(const std::vector<KillFilterRow>& filters, int newsgroup, const std::string& author,
                     const std::string& subject) {
    for (const KillFilterRow& f : filters) {
        if (f.NewsgroupID >= 1 && f.NewsgroupID != newsgroup)
            continue;
        if (PatternHits(f.Author, Prepared(author)) && PatternHits(f.Subject, Prepared(subject)))
            return f.FilterID;
    }
    return 0;
}

}  // namespace reference

TEST(KillFiltersTest, RandomFilterSetsAnswerAsThePlainMatcher) {
    const std::vector<std::string> words = {"sale", "cheap", "linux", "iso", "beta", "holiday", "spam",
                                            "john",  "smith", "o'brien", "ab", "a", "x1", "part"};
    // How a pattern is put together from words w0..w3 ("*" and the regular
    // expressions besides).
    const std::vector<std::string> shapes = {
        "*",        "w0",           "w0 w1",      "w0+w1",        "w0-w1",      "-w0",        "w0 -w1",
        "\"w0 w1\"", "w0+\"w1 w2\"-w3", "w0+",      "w0-",          "+w0",        "  w0  ",     "W0 -w1 w2+w3",
        "/R^w0",    "/R!w0",        "/Rw0\\d",    "/r\\bw0\\b",   "/R(",        "w0 w0 w1",   "w0-w0",
    };
    std::mt19937 rng(48);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    auto pattern = [&] {
        std::string p = shapes[pick(shapes.size())];
        for (int k = 0; k < 4; ++k) {
            const std::string key = "w" + std::to_string(k), upper = "W" + std::to_string(k);
            for (const std::string& kk : {key, upper})
                for (std::size_t at = p.find(kk); at != std::string::npos; at = p.find(kk, at))
                    p.replace(at, kk.size(), words[pick(words.size())]);
        }
        return p;
    };
    auto header = [&] {
        static const std::vector<std::string> glue = {" ", "-", ", ", "'", "\"", "7 ", ".",
                                                      " =?UTF-8?Q?Sale_gr=C3=BC=C3=9Fe?= ", " gr\xC3\xBC\xC3\x9F"};
        std::string h;
        for (std::size_t n = pick(5); n > 0; --n) {
            std::string w = words[pick(words.size())];
            if (pick(3) == 0)
                for (char& c : w)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            h += w + glue[pick(glue.size())];
        }
        return pick(4) == 0 ? "  " + h : h;
    };
    int hits = 0, total = 0;
    for (int set = 0; set < 600; ++set) {
        std::vector<KillFilterRow> filters;
        for (std::size_t n = 1 + pick(12), id = 1; n > 0; --n, id += 1 + pick(3))
            filters.push_back(F(static_cast<std::int64_t>(id), static_cast<std::int64_t>(pick(4)), pattern(),
                                pattern()));
        const KillFilters k(filters);
        for (int h = 0; h < 40; ++h) {
            const std::string author = header(), subject = header();
            const int newsgroup = 1 + static_cast<int>(pick(3));
            const long long expected = reference::KillFilter(filters, newsgroup, author, subject);
            ASSERT_EQ(k.KillFilter(newsgroup, author, subject), expected)
                << "set " << set << " header [" << author << "] [" << subject << "] group " << newsgroup;
            hits += expected != 0;
            ++total;
        }
    }
    // The draw must exercise both answers.
    EXPECT_GT(hits, total / 10);
    EXPECT_LT(hits, total - total / 10);
}

TEST(KillFiltersTest, AuthorsMetAgainAnswerAsTheFirstTime) {
    // Answers for an author are kept while a load runs; few posters, many
    // and nearly all distinct must each answer as the plain routine, also
    // when two filter sets alternate on one thread.
    const std::vector<KillFilterRow> first = {
        F(1, 0, "/R^poster 1\\d*7 ", "*"),     F(2, 2, "poster+13", "*"),   F(3, 0, "spammer3 -poster", "*"),
        F(4, 0, "*", "sale"),                      F(5, 0, "/R!example", "*"), F(6, 0, "o'brien 99", "holiday")};
    const std::vector<KillFilterRow> second = {F(9, 0, "poster 12", "*"), F(10, 0, "*", "holiday")};
    const KillFilters a(first), b(second);
    // Posters and articles: a few posters; so many that the kept answers
    // fill up while authors still repeat; nearly every author new.
    const std::pair<int, int> draws[] = {{40, 20000}, {17000, 70000}, {1000000, 40000}};
    for (const auto& [posters, articles] : draws) {
        std::mt19937 rng(static_cast<unsigned>(posters));
        for (int i = 0; i < articles; ++i) {
            const std::string author = "Poster " + std::to_string(rng() % posters) +
                                       (rng() % 9 ? " <p@example.com>" : " O'Brien <x@y>");
            const std::string subject = rng() % 2 ? "cheap SALE now" : "Holiday pics";
            const int group = 1 + static_cast<int>(rng() % 2);
            const bool useFirst = i % 97 != 0;
            const auto& filters = useFirst ? first : second;
            ASSERT_EQ((useFirst ? a : b).KillFilter(group, author, subject),
                      reference::KillFilter(filters, group, author, subject))
                << posters << " [" << author << "] [" << subject << "] " << group;
        }
    }
}

}  // namespace
}  // namespace cvp
