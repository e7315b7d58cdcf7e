#include "core/text/SearchExpression.h"

#include <cstring>

#include "core/base/Ascii.h"

namespace cvp {

void FoldAsciiInto(std::string_view text, std::string& out) {
    out.resize(text.size());
    char* d = out.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        d[i] = LowerAscii(text[i]);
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
