#include "core/text/SearchExpression.h"

#include <cstdint>
#include <cstring>

#include "core/base/Ascii.h"

namespace cvp {

void FoldAsciiInto(std::string_view text, std::string& out) {
    out.resize(text.size());
    char* d = out.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        d[i] = LowerAscii(text[i]);
}

namespace {

// The lower-case code point of `cp` in the scripts FoldSearchText knows.
char32_t LowerCodePoint(char32_t cp) {
    if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) || (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) ||
        (cp >= 0x410 && cp <= 0x42F))
        return cp + 0x20;
    if (cp >= 0x400 && cp <= 0x40F)
        return cp + 0x50;
    if (cp >= 0x100 && cp <= 0x17F) {
        if (cp == 0x130 || cp == 0x131 || cp == 0x138 || cp == 0x149 || cp == 0x17F)
            return cp;
        if (cp == 0x178)
            return 0xFF;
        const bool oddUpper = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
        if (oddUpper ? (cp & 1) : !(cp & 1))
            return cp + 1;
    }
    return cp;
}

}  // namespace

std::string FoldSearchText(std::string_view text) {
    std::string out;
    FoldSearchTextInto(text, out);
    return out;
}

void FoldSearchTextInto(std::string_view text, std::string& out) {
    // Every letter folded keeps its length (the two-byte letters fold to
    // two-byte letters), so the text is written over a buffer of its size.
    const std::size_t n = text.size();
    out.resize(n);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    char* d = out.data();
    std::size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: a byte from 'A' to 'Z' gains 0x20.
        if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
            if ((w & (kOnes * 0x80)) == 0) {
                const std::uint64_t upper =
                    ((w + kOnes * (0x80 - 'A')) ^ (w + kOnes * (0x80 - 'Z' - 1))) & (kOnes * 0x80);
                w |= upper >> 2;
                std::memcpy(d + i, &w, 8);
                i += 8;
                continue;
            }
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            d[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            ++i;
        } else if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            const char32_t cp = LowerCodePoint((static_cast<char32_t>(c & 0x1F) << 6) | (s[i + 1] & 0x3F));
            d[i] = static_cast<char>(0xC0 | (cp >> 6));
            d[i + 1] = static_cast<char>(0x80 | (cp & 0x3F));
            i += 2;
        } else {
            d[i] = static_cast<char>(c);
            ++i;
        }
    }
}

SearchExpression::SearchExpression(std::string_view expression) {
    blank_ = IsBlankText(expression);
    if (blank_)
        return;
    // Terms are separated by blanks outside double quotes; the quotes stay
    // in the term and are dropped while reading its pieces.
    std::vector<std::string_view> terms;
    {
        bool quoted = false;
        std::size_t start = 0;
        for (std::size_t i = 0; i < expression.size(); ++i) {
            char c = expression[i];
            if (c == '"')
                quoted = !quoted;
            else if (c == ' ' && !quoted) {
                terms.push_back(expression.substr(start, i - start));
                start = i + 1;
            }
        }
        if (start < expression.size())
            terms.push_back(expression.substr(start));
    }
    for (std::string_view t : terms) {
        if (IsBlankText(t))
            continue;
        Term term;
        bool never = false;
        bool negate = false;
        bool quoted = false;
        std::string piece;
        // A piece closed by "+" or "-" is tested even when empty: an empty
        // piece is never found, so it fails the term unless negated.
        auto close = [&](bool last) {
            if (piece.empty()) {
                if (!last && !negate)
                    never = true;
            } else {
                term.Pieces.push_back({negate, LowerCaseAscii(piece)});
            }
        };
        for (char c : t) {
            if (c == '"') {
                quoted = !quoted;
                continue;
            }
            if (!quoted && (c == '+' || c == '-')) {
                close(false);
                negate = c == '-';
                piece.clear();
                continue;
            }
            piece.push_back(c);
        }
        close(true);
        if (never)
            continue;
        if (term.Pieces.empty()) {
            always_ = true;
            terms_.clear();
            break;
        }
        terms_.push_back(std::move(term));
    }
}

bool SearchExpression::MatchesFolded(std::string_view text) const {
    if (always_)
        return true;
    for (const Term& term : terms_) {
        bool ok = true;
        for (const Piece& p : term.Pieces) {
            bool found = text.find(p.Text) != std::string_view::npos;
            if (found == p.Negate) {
                ok = false;
                break;
            }
        }
        if (ok)
            return true;
    }
    return false;
}

bool SearchExpression::Matches(std::string_view text) const {
    bool textBlank = IsBlankText(text);
    if (blank_ || textBlank)
        return blank_ && textBlank;
    if (always_)
        return true;
    thread_local std::string scratch;
    FoldAsciiInto(text, scratch);
    return MatchesFolded(scratch);
}

}  // namespace cvp
