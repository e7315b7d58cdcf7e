#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/text/SearchExpression.h"
#include "core/text/TextUtils.h"

namespace cvp {
namespace {

// The compiled form must answer exactly as the interpreter does. Expressions
// and texts are drawn from a small alphabet so that quotes, "+", "-", double
// blanks, empty pieces and case differences meet often.
TEST(SearchExpression, AgreesWithMatchSearchTextOnGeneratedPairs) {
    std::mt19937_64 rng(20261214);
    const std::string exprAlphabet = "abAB  \"+-\t";
    const std::string textAlphabet = "abAB \t-+\"\xc3\xa9";
    auto draw = [&](const std::string& alphabet, int maxLen) {
        std::string s;
        int n = static_cast<int>(rng() % static_cast<unsigned>(maxLen + 1));
        for (int i = 0; i < n; ++i)
            s.push_back(alphabet[rng() % alphabet.size()]);
        return s;
    };
    int disagreements = 0;
    std::size_t matches = 0;
    for (int e = 0; e < 20000; ++e) {
        const std::string expr = draw(exprAlphabet, 9);
        const SearchExpression compiled(expr);
        for (int t = 0; t < 50; ++t) {
            const std::string text = draw(textAlphabet, 12);
            const bool want = MatchSearchText(expr, text);
            matches += want;
            if (compiled.Matches(text) != want && ++disagreements <= 10)
                ADD_FAILURE() << "expression [" << expr << "] text [" << text << "] want " << want;
        }
    }
    EXPECT_EQ(disagreements, 0);
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(matches, 100000u);
    EXPECT_LT(matches, 900000u);
}

TEST(SearchExpression, Cases) {
    struct Case {
        const char* expr;
        const char* text;
        bool want;
    } cases[] = {
        {"foo", "a FOO b", true},
        {"foo bar", "only bar", true},
        {"foo+bar", "foo only", false},
        {"foo+bar", "bar and foo", true},
        {"foo-bar", "foo and bar", false},
        {"foo-bar", "foo alone", true},
        {"\"foo bar\"", "xfoo barx", true},
        {"\"foo bar\"", "foo  bar", false},
        {"+foo", "foo", false},  // a leading "+" closes an empty piece
        {"-foo", "foo", false},
        {"foo--bar", "foo", true},
        {"", "", true},
        {"   ", "text", false},
        {"foo", "  ", false},
        {"\"\"", "anything", true},
        {"\xc3\x89", "\xc3\xa9", false},  // only ASCII letters fold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.expr) + " / " + c.text);
        EXPECT_EQ(MatchSearchText(c.expr, c.text), c.want);
        EXPECT_EQ(SearchExpression(c.expr).Matches(c.text), c.want);
    }
}

// The folding of the searches against Python's str.casefold (Unicode's full
// case folding, kept apart from ICU) over every character, one text holding
// them all, with the one rule of our own: the Turkish dotted capital I and
// dotless small i fold to "i". Python names the characters that fold to
// others; every other one stays.
// The UTF-8 bytes of a character beyond ASCII.
std::string Utf8Of(char32_t cp) {
    if (cp < 0x800)
        return {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    if (cp < 0x10000)
        return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                static_cast<char>(0x80 | (cp & 0x3F))};
    return {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
}

TEST(FoldSearchText, EveryCharacterFoldsAsPythonFoldsIt) {
    // The planes from 2 on hold no letter with case.
    const char* script = "import sys\n"
                         "out = []\n"
                         "for cp in range(0x80, 0x20000):\n"
                         "    c = chr(cp)\n"
                         "    f = c.casefold()\n"
                         "    if f != c or cp == 0x131:\n"
                         "        f = f.replace('\\u0131', 'i').replace('i\\u0307', 'i')\n"
                         "        out.append('%x %s\\n' % (cp, f.encode('utf-8', 'surrogatepass').hex()))\n"
                         "sys.stdout.write(''.join(out))\n";
    FILE* p = popen(("python3 -c \"" + std::string(script) + "\"").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::map<char32_t, std::string> folds;
    char line[128];
    while (std::fgets(line, sizeof line, p)) {
        unsigned cp = 0;
        char hex[96] = {};
        ASSERT_EQ(std::sscanf(line, "%x %95s", &cp, hex), 2) << line;
        std::string& f = folds[cp];
        for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2)
            f += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
    }
    ASSERT_EQ(pclose(p), 0);
    // Some 1,400 characters fold to others (Unicode 14).
    EXPECT_GT(folds.size(), 1400u);
    EXPECT_EQ(folds.count(0x131), 1u);

    // Every character but the surrogates, after an ASCII start.
    std::string text = "Ab", want = "ab";
    std::vector<std::pair<std::size_t, char32_t>> starts;  // where each one's fold begins in `want`
    for (char32_t cp = 0x80; cp < 0x110000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        starts.emplace_back(want.size(), cp);
        text += Utf8Of(cp);
        auto f = folds.find(cp);
        want += f == folds.end() ? Utf8Of(cp) : f->second;
    }
    const std::string got = FoldSearchText(text);
    if (got != want) {
        const std::size_t at = static_cast<std::size_t>(
            std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
        auto it = std::upper_bound(starts.begin(), starts.end(), std::make_pair(at, char32_t(0x110000)));
        ADD_FAILURE() << std::hex << "first difference at U+" << static_cast<unsigned>(std::prev(it)->second);
    }
}

// Every character beyond ASCII whose fold holds ASCII letters is one that
// BeyondAsciiFoldsInto allows for: where its fold is ASCII alone, for a
// needle holding any of them; where it starts or ends the fold, for a needle
// ending or starting with one.
TEST(FoldSearchText, BeyondAsciiFoldsIntoKnowsEveryCharacterThatFoldsToAscii) {
    auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
    int folding = 0;
    for (char32_t cp = 0x80; cp < 0x110000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const std::string f = FoldSearchText(Utf8Of(cp));
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (!letter(f[i]))
                continue;
            ++folding;
            const bool first = std::all_of(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(i),
                                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            const bool last = std::all_of(f.begin() + static_cast<std::ptrdiff_t>(i) + 1, f.end(),
                                          [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            const std::string c(1, f[i]);
            // "q" stands for any letter no other folds to.
            const std::string needle = first && last ? "q" + c + "q" : first ? "q" + c : last ? c + "q" : c;
            EXPECT_TRUE(BeyondAsciiFoldsInto(needle)) << std::hex << "U+" << static_cast<unsigned>(cp) << " " << needle;
        }
    }
    EXPECT_GT(folding, 20);
    EXPECT_FALSE(BeyondAsciiFoldsInto("v1.2"));
    EXPECT_FALSE(BeyondAsciiFoldsInto("c++"));
    EXPECT_FALSE(BeyondAsciiFoldsInto("zeppe"));
}

// Bytes that are not UTF-8 (a legacy charset, a cut letter) stay as they
// are while the ASCII letters around them fold; a long text folds whole,
// also where the letters beyond ASCII begin far into it.
TEST(FoldSearchText, BytesThatAreNotUtf8StayAndLongTextsFoldWhole) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CAF\xC9 CR\xC8ME Stra\337E", "caf\xC9 cr\xC8me stra\337e"},  // Windows-1252
        {"\xC3", "\xC3"},
        {"A\xC3(B", "a\xC3(b"},
        {"STRA\xC3", "stra\xC3"},                                            // cut at the end
        {"\xED\xA0\x80X", "\xED\xA0\x80x"},                                  // a surrogate's bytes
        {"\xC0\xAF\xF8\x88\x80\x80\x80Z", "\xC0\xAF\xF8\x88\x80\x80\x80z"},  // over-long, five bytes
        {"\xFF\xC3\x84\xFE", "\xFF\xC3\xA4\xFE"},                            // "Ä" between stray bytes
        {"İSTANBUL IŞIK ışık", "istanbul işik işik"},
        {"I\xCC\x87", "i"},  // "I" and a combining dot above
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(FoldSearchText(in), out) << in;

    // Pieces of about a megabyte are folded one after another: letters of
    // two and three bytes around every place a piece might end.
    std::string in = "\xC3\x89", want = "\xC3\xA9";
    while (in.size() < 3'500'000) {
        in += "AB\xC3\x84\xE1\xBA\xBE";
        want += "ab\xC3\xA4\xE1\xBA\xBF";
    }
    EXPECT_TRUE(FoldSearchText(in) == want);
    std::string reused = "left over from before";
    FoldSearchTextInto(in, reused);
    EXPECT_TRUE(reused == want);
}

}  // namespace
}  // namespace cvp
