// The one line splitter of stored article text, its copying form and the
// cursor that walks the same lines without an index.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text/LineSplit.h"

namespace cvp {
namespace {

std::vector<std::string> Views(std::string_view text) {
    std::vector<std::string_view> lines;
    SplitArticleLines(text, lines);
    return {lines.begin(), lines.end()};
}

std::vector<std::string> Walked(std::string_view text) {
    std::vector<std::string> out;
    ForEachArticleLine(text, [&](std::string_view l) { out.emplace_back(l); });
    return out;
}

// Lines end at LF, CR LF, a lone CR, or a CR at the very end; a NUL ends
// the text; nothing follows a final line break. Long lines cross the
// vector search's 16-byte steps.
TEST(SplitArticleLines, BreaksAsStored) {
    const std::string longLine(40, 'x');
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {"abc", {"abc"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\n", {"a", "b"}},
        {"a\r", {"a"}},
        {"a\r\r\n", {"a", ""}},
        {"a\r\r", {"a", ""}},
        {"\n\n", {"", ""}},
        {"\r\n\r\nx", {"", "", "x"}},
        {std::string("a\r\nb\0c\r\nd", 10), {"a", "b"}},
        {longLine + "\r\n" + longLine + "\r" + longLine, {longLine, longLine, longLine}},
    };
    std::vector<std::string_view> lines;
    for (const auto& [text, want] : cases) {
        SplitArticleLines(text, lines);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), want) << text;
    }
}

// The block-mask split against the plain definition on random texts of
// breaks, NULs and letters, so that CR LF pairs, NULs and line ends fall on
// every position of the 64-byte blocks.
TEST(SplitArticleLines, MatchesThePlainSplitOnRandomTexts) {
    auto plain = [](std::string_view t) {
        std::vector<std::string> out;
        t = t.substr(0, t.find('\0'));
        std::size_t p = 0;
        while (p < t.size()) {
            std::size_t q = t.find_first_of("\r\n", p);
            if (q == std::string_view::npos) {
                out.emplace_back(t.substr(p));
                break;
            }
            out.emplace_back(t.substr(p, q - p));
            p = (t[q] == '\r' && q + 1 < t.size() && t[q + 1] == '\n') ? q + 2 : q + 1;
        }
        return out;
    };
    std::mt19937 rng(17);
    std::vector<std::string_view> lines;
    for (int round = 0; round < 4000; ++round) {
        std::string text(rng() % 300, 'x');
        const int breaks = 1 + static_cast<int>(rng() % 40);
        for (auto& c : text) {
            const int r = static_cast<int>(rng() % 100);
            c = r < breaks / 2 ? '\r' : r < breaks ? '\n' : (r == 99 && round % 4 == 0) ? '\0' : 'x';
        }
        SplitArticleLines(text, lines);
        ASSERT_EQ(std::vector<std::string>(lines.begin(), lines.end()), plain(text)) << round;
    }
}

// Every form gives the same lines: views, copies (also into a vector that
// held lines before) and the cursor.
TEST(SplitArticleLines, FormsAgree) {
    const std::string cases[] = {"",          "a",       "a\r\nb\rc\nd", "a\r\n", "a\n\nb\n",
                                 "\r\n\r\n", "a\n\r", std::string("x\0y", 3), std::string(70, '\r')};
    for (const std::string& text : cases) {
        std::vector<std::string> copies = {"left over"};
        SplitArticleLines(text, copies);
        EXPECT_EQ(copies, Views(text)) << text;
        EXPECT_EQ(ArticleLinesOf(text), Views(text)) << text;
        EXPECT_EQ(Walked(text), Views(text)) << text;
    }
    EXPECT_EQ(ArticleLinesOf("a\r\nb\rc\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(ArticleLinesOf("a\n\r"), (std::vector<std::string>{"a", ""}));
}

}  // namespace
}  // namespace cvp
