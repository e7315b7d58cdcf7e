#include <gtest/gtest.h>

#include <random>
#include <string>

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

}  // namespace
}  // namespace cvp
