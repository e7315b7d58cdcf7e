#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <string_view>

#include "core/base/Ascii.h"
#include "core/text/Subject.h"

using namespace cvp;

namespace {

// The counter search as it was first written: each pass rebuilds the subject
// without the group it read, which takes quadratic time on long subjects.
// Kept as the reference the one-pass search must agree with.
namespace reference {

int ReadNumber(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i == s.size()) return -1;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) return -1;
    }
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return -1;
    return static_cast<int>(v);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// base and norm as the counter search leaves them (before the reply prefix).
void CounterSearch(std::string_view subject, std::string& base, std::string& norm, int& partTotal, int& partNumber) {
    partNumber = 1;
    partTotal = 1;
    const std::string_view trimmed = TrimView(subject);
    base.assign(trimmed);
    norm.assign(trimmed);
    // Counter search: the last bracket group, moving left past groups whose
    // inner text is not a number before the "/".
    std::string s(trimmed);
    int n = -1, m = -1;
    while (n == -1) {
        std::size_t close = s.find_last_of(")]");
        if (close == std::string::npos)
            break;
        char closeCh = s[close];
        char openCh = closeCh == ')' ? '(' : '[';
        std::size_t open = std::string::npos;
        for (std::size_t j = close; j-- > 0;) {
            char c = s[j];
            if (c == ')' || c == ']') {
                close = j;
                closeCh = c;
                openCh = c == ')' ? '(' : '[';
            } else if (c == openCh) {
                open = j;
                break;
            }
        }
        if (open == std::string::npos)
            break;
        std::string_view sv(s);
        std::string_view inner = TrimView(sv.substr(open + 1));
        std::size_t slash = inner.find('/');
        std::string_view r;
        if (slash == std::string_view::npos) {
            n = -1;
        } else {
            n = ReadNumber(TrimView(inner.substr(0, slash)));
            r = TrimView(inner.substr(slash + 1));
        }
        while (!r.empty() && !IsDigit(r.back()))
            r.remove_suffix(1);
        std::size_t cut = r.find(closeCh);
        m = ReadNumber(TrimView(r.substr(0, cut)));
        std::string next(TrimView(sv.substr(0, open)));
        next.push_back(' ');
        next.append(sv.substr(close + 1));
        s.swap(next);
    }
    if (n > 0 && m != -1) {
        partNumber = n;
        partTotal = m;
        base.assign(TrimView(s));
        norm = base;
    }
}

// The whole parse, the steps after the counter search through the public helpers.
void ParseSubject(std::string_view subject, std::string& baseSubject, std::string& normSubject, int& partTotal,
                  int& partNumber) {
    std::string base, norm;
    CounterSearch(subject, base, norm, partTotal, partNumber);
    if (base.size() >= 3) {
        char a = base[0], b = base[1];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
        if (((a == 'R' && b == 'E') || (a == 'S' && b == 'V')) && base[2] == ':') {
            base.assign(TrimView(std::string_view(base).substr(3)));
            norm = base.empty() ? std::string("Re: <no subject>") : "Re: " + base;
        }
    }
    std::string stripped = StripPartCounters(base);
    std::size_t letter = 0;
    while (letter < stripped.size() && !((stripped[letter] | 0x20) >= 'a' && (stripped[letter] | 0x20) <= 'z')) ++letter;
    baseSubject.assign(TrimView(std::string_view(stripped).substr(letter)));
    normSubject = CollapseBlanks(norm);
}

}  // namespace reference

}  // namespace

TEST(ParseSubject, Examples) {
    struct Case {
        const char* subject;
        const char* base;
        const char* norm;
        int number, total;
    } cases[] = {
        {"My file (3/10)", "My file", "My file", 3, 10},
        {"Re: My file [01/10] (3/10)", "My file", "Re: My file [01/10]", 3, 10},
        {"Title [Repost] (1/2) [xyz]", "Title [Repost]", "Title [Repost]", 1, 2},
        {"Notes (0/5) x", "Notes x", "Notes (0/5) x", 1, 1},
        {"Report (see below)", "Report (see below)", "Report (see below)", 1, 1},
        {"[3/10] - file.rar", "file.rar", "- file.rar", 3, 10},
        {"12345", "", "12345", 1, 1},
        {"Re:", "", "Re: <no subject>", 1, 1},
        {"sv: hello", "hello", "Re: hello", 1, 1},
        {"RE: RE: x", "RE: x", "Re: RE: x", 1, 1},
        {"Subject (1/3 part", "Subject", "Subject (1/3 part", 1, 1},
        {"Title (part [1/2])", "Title (part )", "Title (part )", 1, 2},
        {"  padded   (2/4)  ", "padded", "padded", 2, 4},
        {"[01/50] - \"movie.part01.rar\" yEnc (1/137)", "movie.part01.rar\" yEnc", "[01/50] - \"movie.part01.rar\" yEnc", 1,
         137},
        {"file.rar (12/34) more [abc]", "file.rar more", "file.rar more", 12, 34},
        {"x (5/ 9 of them)", "x", "x", 5, 9},
        {"x (-2/5)", "x (-2/5)", "x (-2/5)", 1, 1},
        {"x (a/5)", "x (a/5)", "x (a/5)", 1, 1},
        {"x (2/5) (a/5)", "x", "x", 2, 5},
        {"", "", "", 1, 1},
        {"(((", "", "(((", 1, 1},
        {"])", "", "])", 1, 1},
    };
    for (const auto& c : cases) {
        std::string base = "stale", norm = "stale";
        int total = -7, number = -7;
        ParseSubject(c.subject, base, norm, total, number);
        EXPECT_EQ(base, c.base) << c.subject;
        EXPECT_EQ(norm, c.norm) << c.subject;
        EXPECT_EQ(number, c.number) << c.subject;
        EXPECT_EQ(total, c.total) << c.subject;
    }
}

// Where the counter ParseSubject splits off stands in the subject as given:
// the caller can tell from it what comes before the counter.
TEST(ParseSubject, FindPartCounterNamesTheGroupParseSubjectTakes) {
    const struct {
        const char* subject;
        const char* group;  // "" when there is no counter
        int number, total;
    } cases[] = {
        {"  Holiday (01/54) - \"IMG_0001.jpg\" yEnc", "(01/54)", 1, 54},
        {"[01/50] - \"movie.part01.rar\" yEnc (1/137)", "(1/137)", 1, 137},
        {"Title [Repost] (1/2) [xyz]", "(1/2)", 1, 2},
        {"[3/10] - file.rar", "[3/10]", 3, 10},
        {"Title (part [1/2])", "[1/2]", 1, 2},
        {"x (5/ 9 of them)", "(5/ 9 of them)", 5, 9},
        {"Notes (0/5) x", "", 1, 1},
        {"Report (see below)", "", 1, 1},
        {"", "", 1, 1},
    };
    for (const auto& c : cases) {
        const SubjectCounter found = FindPartCounter(c.subject);
        const std::string_view subject = c.subject;
        EXPECT_EQ(found.Found ? subject.substr(found.Open, found.Close - found.Open + 1) : "", c.group) << c.subject;
        EXPECT_EQ(found.Number, c.number) << c.subject;
        EXPECT_EQ(found.Total, c.total) << c.subject;
    }
}

// The one-pass counter search gives what the first, quadratic one gave, on
// subjects made of the bytes that matter to it (nested and unbalanced
// brackets, signs, blanks and control bytes around the numbers).
TEST(ParseSubject, AgreesWithTheReferenceSearch) {
    static const char kBytes[] = "()[]()[]//0123456789  \t-+aRe:<>";
    std::mt19937 rnd(12345);
    for (int i = 0; i < 200000; ++i) {
        std::string subject(rnd() % 24, ' ');
        for (char& c : subject) c = kBytes[rnd() % (sizeof kBytes - 1)];
        std::string base, norm, refBase, refNorm;
        int total = 0, number = 0, refTotal = 0, refNumber = 0;
        ParseSubject(subject, base, norm, total, number);
        reference::ParseSubject(subject, refBase, refNorm, refTotal, refNumber);
        ASSERT_EQ(base, refBase) << '"' << subject << '"';
        ASSERT_EQ(norm, refNorm) << '"' << subject << '"';
        ASSERT_EQ(number, refNumber) << '"' << subject << '"';
        ASSERT_EQ(total, refTotal) << '"' << subject << '"';
    }
}

TEST(SubjectText, StripAndCollapse) {
    EXPECT_EQ(StripPartCounters("Movie [01/20] - file (c) 2010"), "Movie - file (c) 2010");
    EXPECT_EQ(StripPartCounters("a <3/4> b"), "a b");
    EXPECT_EQ(StripPartCounters("a (2005) b"), "a (2005) b");
    EXPECT_EQ(StripPartCounters("a [x/1] b"), "a [x/1] b");
    EXPECT_EQ(StripPartCounters("a (1/2"), "a ");
    EXPECT_EQ(StripPartCounters("a ("), "a (");
    EXPECT_EQ(StripPartCounters("[1 (2/3)] x"), " x");
    EXPECT_EQ(CollapseBlanks("  a   b"), " a b");
    EXPECT_EQ(CollapseBlanks(""), "");
    EXPECT_EQ(CollapseBlanks("a \t b"), "a \t b");
}

TEST(SubjectSimilarity, LeadingCharacters) {
    EXPECT_EQ(SubjectSimilarity("abcdefghij", "abcdefghXY", 2, 10), 80);
    EXPECT_EQ(SubjectSimilarity("abcdefghij", "abcdefghXY", 2, 0), 0);
    EXPECT_EQ(SubjectSimilarity("abcd", "ab", 2, 4), 50);
    EXPECT_EQ(SubjectSimilarity("ab", "abcd", 2, 10), 100);
    EXPECT_EQ(SubjectSimilarity("Abc", "abc", 2, 3), 66);
    EXPECT_EQ(SubjectSimilarity("file [01/20] x", "file [02/20] x", 2, 20), 100);
    EXPECT_EQ(SubjectSimilarity("", "abc", 2, 5), 0);
}

TEST(SubjectSimilarity, Words) {
    EXPECT_EQ(SubjectSimilarity("alpha beta gamma.", "alpha beta delta.", 1, 0), 85);
    EXPECT_EQ(SubjectSimilarity("x y z.", "x y z.", 1, 0), 0);
    // Digits before a letter are dropped; a word before "/" is dropped.
    EXPECT_EQ(SubjectSimilarity("2010abc def.", "abc def.", 1, 0), 100);
    EXPECT_EQ(SubjectSimilarity("AC/DC rocks.", "dc rocks.....", 1, 0), 100);
    EXPECT_EQ(SubjectSimilarity("AC/DC rocks.", "ac rocks.", 1, 0), 33);
    // A word with an at sign is never compared.
    EXPECT_EQ(SubjectSimilarity("me@x.org hello.", "me@y.org hello.", 1, 0), 100);
    // Long digit runs count as words, at most while fewer than three words.
    EXPECT_EQ(SubjectSimilarity("12345 67890 99999 11111 ", "12345 67890 99999 22222 ", 1, 0), 100);
    EXPECT_EQ(SubjectSimilarity("12345 67890 99999 ", "12345 67890 11111 ", 1, 0), 85);
    // Brackets and "#" neither separate nor join.
    EXPECT_EQ(SubjectSimilarity("[ab] #cd.", "ab cd.", 1, 0), 100);
    EXPECT_EQ(SubjectSimilarity("[ab]cd #ef.", "ab ef.", 1, 0), 66);
    // The pending word at the end is not taken.
    EXPECT_EQ(SubjectSimilarity("same words here", "same words diff", 1, 0), 100);
    EXPECT_EQ(SubjectSimilarity("", "", 1, 0), 0);
}
