#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cvp {

// A search expression (the syntax of MatchSearchText) taken apart once:
// the terms split, their pieces lowered, pieces that cannot change the
// answer dropped. Matches gives the same answer as MatchSearchText for every
// text, without allocating per text (the text is folded into a per-thread
// buffer). Immutable after construction; safe to share between threads.
class SearchExpression {
public:
    SearchExpression() : SearchExpression(std::string_view()) {}
    explicit SearchExpression(std::string_view expression);

    bool Matches(std::string_view text) const;
    // The same for a text already folded to ASCII lower case and not blank.
    bool MatchesFolded(std::string_view foldedText) const;
    // True when the expression is blank (it then matches only blank texts).
    bool Blank() const { return blank_; }

    struct Piece {
        bool Negate = false;
        std::string Text;  // lower case, never empty
    };
    struct Term {
        std::vector<Piece> Pieces;  // all must hold
    };
    // The expression taken apart, for matchers that share pieces between
    // many expressions: a folded, non-blank text matches when Always() or
    // when every piece of some term holds (found, or absent when negated).
    bool Always() const { return always_; }
    const std::vector<Term>& Terms() const { return terms_; }

private:
    bool blank_ = true;
    bool always_ = false;  // a term that holds for every non-blank text
    std::vector<Term> terms_;
};

// Folds the ASCII letters of `text` to lower case into `out` (reused buffer).
void FoldAsciiInto(std::string_view text, std::string& out);

// The one folding of the searches that compare texts as the windows show
// them: Unicode's full case folding of UTF-8 (so "Straße" and "STRASSE",
// "ΣΟΦΟΣ" and "σοφος" fold alike), with the Turkish dotted capital I and
// dotless small i folded to "i" as well. Bytes that are not UTF-8 (text in
// a legacy charset) stay as they are and ASCII letters fold to lower case;
// the folded text may be longer or shorter than the text.
std::string FoldSearchText(std::string_view text);
// The same into `out`, whose memory is reused from text to text.
void FoldSearchTextInto(std::string_view text, std::string& out);

// Whether a folded text may hold `needle` (ASCII, folded) where the text
// held letters beyond ASCII before it was folded: "ß", "ẞ", "ſ", the Kelvin
// sign, "ı", "İ" and the ligatures fold to s, k, i, f, l and t alone,
// anywhere in a needle; "ǰ", "ẖ", "ẗ", "ẘ", "ẙ" and "ẚ" to one of j, h, t,
// w, y and a with a mark after it, which a needle may end in; "ŉ" to a mark
// and "n", which a needle may start with. When false, a text holds the
// needle folded only where its ASCII letters do.
bool BeyondAsciiFoldsInto(std::string_view needle);

// Whether the character of UTF-8 `text` that starts at `at` (WordLetterAt)
// or ends just before it (WordLetterBefore) is a letter or a digit of any
// script (Unicode's categories L and N), as the full-text indexes take a
// word's characters; false beyond either end and for a byte that is not
// UTF-8.
bool WordLetterAt(std::string_view text, std::size_t at);
bool WordLetterBefore(std::string_view text, std::size_t at);

}  // namespace cvp
