#include "core/text/SearchExpression.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <unicode/casemap.h>
#include <unicode/stringoptions.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/utypes.h>

#include "core/base/Ascii.h"

namespace cvp {

void FoldAsciiInto(std::string_view text, std::string& out) {
    out.resize(text.size());
    char* d = out.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        d[i] = LowerAscii(text[i]);
}

namespace {

// Texts are folded in pieces of about this size: ICU takes 32-bit lengths,
// and the buffer a piece needs stays small.
constexpr std::size_t kFoldPiece = std::size_t{1} << 20;
// The most bytes one byte of UTF-8 becomes in full case folding (U+0390,
// two bytes, folds to three letters of six).
constexpr std::size_t kFoldGrowth = 3;

// Folds bytes 0x41-0x5A of the ASCII text `n` bytes at `s` into `d`, eight
// at a time where it can: a byte from 'A' to 'Z' gains 0x20.
void FoldAsciiBytes(const unsigned char* s, std::size_t n, char* d) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        const std::uint64_t upper = ((w + kOnes * (0x80 - 'A')) ^ (w + kOnes * (0x80 - 'Z' - 1))) & (kOnes * 0x80);
        w |= upper >> 2;
        std::memcpy(d + i, &w, 8);
    }
    for (; i < n; ++i)
        d[i] = static_cast<char>(s[i] >= 'A' && s[i] <= 'Z' ? s[i] + 32 : s[i]);
}

// The length of the ASCII run that starts `text`.
std::size_t AsciiRun(std::string_view text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        if (w & 0x8080808080808080ULL)
            break;
    }
    while (i < n && s[i] < 0x80)
        ++i;
    return i;
}

// Appends the full Unicode case folding of `piece` (UTF-8; bytes that are
// not, such as Windows-1252 text, stay as they are) to `out`.
void AppendIcuFold(std::string_view piece, std::string& out) {
    const std::size_t at = out.size();
    out.resize(at + piece.size() * kFoldGrowth);
    UErrorCode error = U_ZERO_ERROR;
    const int32_t n =
        icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, piece.data(), static_cast<int32_t>(piece.size()), out.data() + at,
                               static_cast<int32_t>(piece.size() * kFoldGrowth), nullptr, error);
    if (U_FAILURE(error)) {
        // Not met with the room given; the piece is kept as it is.
        out.resize(at);
        out.append(piece);
        return;
    }
    out.resize(at + static_cast<std::size_t>(n));
}

// The Turkish dotless small i and the dotted capital I (folded to "i" and
// a combining dot above) fold to "i": a Turkish text written in capitals,
// or typed on a keyboard without those letters, is found by either i.
void MergeTurkishI(std::string& out, std::size_t from) {
    char* d = out.data();
    std::size_t w = from;
    const std::size_t n = out.size();
    for (std::size_t r = from; r < n;) {
        const unsigned char c = static_cast<unsigned char>(d[r]);
        if (c == 0xC4 && r + 1 < n && static_cast<unsigned char>(d[r + 1]) == 0xB1) {
            d[w++] = 'i';
            r += 2;
        } else if (c == 'i' && r + 2 < n && static_cast<unsigned char>(d[r + 1]) == 0xCC &&
                   static_cast<unsigned char>(d[r + 2]) == 0x87) {
            d[w++] = 'i';
            r += 3;
        } else {
            d[w++] = d[r++];
        }
    }
    out.resize(w);
}

}  // namespace

std::string FoldSearchText(std::string_view text) {
    std::string out;
    FoldSearchTextInto(text, out);
    return out;
}

void FoldSearchTextInto(std::string_view text, std::string& out) {
    // ASCII text, the most common, is folded here; from the first byte
    // beyond ASCII on, ICU folds the rest.
    const std::size_t ascii = AsciiRun(text);
    out.resize(ascii);
    FoldAsciiBytes(reinterpret_cast<const unsigned char*>(text.data()), ascii, out.data());
    if (ascii == text.size())
        return;
    std::string_view rest = text.substr(ascii);
    while (!rest.empty()) {
        std::size_t n = std::min(rest.size(), kFoldPiece);
        // A piece ends before a byte that starts a letter, never inside one.
        while (n < rest.size() && n > 0 && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80)
            --n;
        if (n == 0)
            n = std::min(rest.size(), kFoldPiece);
        AppendIcuFold(rest.substr(0, n), out);
        rest.remove_prefix(n);
    }
    // The ASCII letter before the first byte beyond may carry a dot above.
    MergeTurkishI(out, ascii > 0 ? ascii - 1 : 0);
}

namespace {

bool WordLetter(UChar32 c) {
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace

bool BeyondAsciiFoldsInto(std::string_view needle) {
    if (needle.empty())
        return false;
    if (needle.find_first_of("fiklst") != std::string_view::npos)
        return true;
    return std::string_view("ahjtwy").find(needle.back()) != std::string_view::npos || needle.front() == 'n';
}

bool WordLetterAt(std::string_view text, std::size_t at) {
    if (at >= text.size())
        return false;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t i = 0;
    UChar32 c;
    const std::string_view rest = text.substr(at, 4);
    U8_NEXT(s + at, i, static_cast<int32_t>(rest.size()), c);
    return c >= 0 && WordLetter(c);
}

bool WordLetterBefore(std::string_view text, std::size_t at) {
    if (at == 0 || at > text.size())
        return false;
    // A letter is at most four bytes: the window before `at` holds it whole.
    const std::size_t from = at >= 4 ? at - 4 : 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data() + from);
    auto i = static_cast<int32_t>(at - from);
    UChar32 c;
    U8_PREV(s, 0, i, c);
    return c >= 0 && WordLetter(c);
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
