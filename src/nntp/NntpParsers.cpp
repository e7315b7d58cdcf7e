#include "nntp/NntpParsers.h"

#include <cstring>
#include <ctime>

#include "core/base/Ascii.h"
#include "core/base/DateTime.h"

namespace cvp {

namespace {

// Next blank-separated token: the text before the next blank, or the rest.
std::string_view NextToken(std::string_view& rest) {
    std::size_t sp = rest.find(' ');
    std::string_view tok = rest.substr(0, sp);
    rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
    return tok;
}

}  // namespace

std::optional<std::uint64_t> ParseArticleNumber(std::string_view text) {
    text = TrimView(text);
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (!IsDigitAscii(c)) return std::nullopt;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::uint32_t ParseCount32(std::string_view text) {
    auto v = ParseArticleNumber(text);
    return v ? static_cast<std::uint32_t>(*v) : 0u;
}

bool IsCommandToken(std::string_view token) {
    if (token.empty()) return false;
    for (unsigned char c : token)
        if (c < 33 || c > 126) return false;
    return true;
}

namespace {

// After the TAB at line[at - 1]: past every BS TAB that follows, which the
// overview format folds into that TAB.
std::size_t SkipFoldedTabs(std::string_view line, std::size_t at) {
    while (at + 1 < line.size() && line[at] == '\b' && line[at + 1] == '\t') at += 2;
    return at;
}

}  // namespace

void ParseOverviewLine(std::string_view line, TOverviewFields& out) {
    // One pass: TAB BS TAB is one TAB, so a separator is a TAB with the BS TAB
    // pairs after it; the fields stay views into the line.
    std::size_t pos = 0;
    auto field = [&line, &pos]() {
        const std::size_t tab = line.find('\t', pos);
        if (tab == std::string_view::npos) {
            std::string_view f = line.substr(pos);
            pos = line.size();
            return f;
        }
        std::string_view f = line.substr(pos, tab - pos);
        pos = SkipFoldedTabs(line, tab + 1);
        return f;
    };
    out.Number = ArticleNumberOrZero(field());
    out.Subject = field();
    out.From = field();
    out.DateText = field();
    out.MessageID = field();
    out.References = field();
    out.Bytes = ParseCount32(field());
    out.Lines = ParseCount32(field());
    out.Extra = line.substr(pos);
    if (out.Extra.find("\t\b\t") != std::string_view::npos) {
        // The unsplit rest is the one field that needs a folded copy.
        const std::string_view extra = out.Extra;
        out.scratch.clear();
        out.scratch.reserve(extra.size());
        for (std::size_t i = 0; i < extra.size();) {
            out.scratch.push_back(extra[i]);
            i = extra[i] == '\t' ? SkipFoldedTabs(extra, i + 1) : i + 1;
        }
        out.Extra = out.scratch;
    }
}

TGroupLine ParseGroupLine(std::string_view line) {
    TGroupLine g;
    g.Name = NextToken(line);
    g.High = ArticleNumberOrZero(NextToken(line));
    g.Low = ArticleNumberOrZero(NextToken(line));
    g.Type = line;
    return g;
}

}  // namespace cvp
