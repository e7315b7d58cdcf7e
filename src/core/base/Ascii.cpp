/*
 * Implements byte-wise trimming, comparison and case conversion that do not depend on the locale.
 * Trimming and the blank test share one predicate, so a text is blank exactly when trimming leaves
 * nothing.
 */
#include "core/base/Ascii.h"

namespace cvp {

namespace {

// The cast matters where char is signed: bytes from 128 up, as in UTF-8 letters, would be negative
// and get trimmed.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string_view TrimView(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && IsTrimmed(text[b]))
        ++b;
    while (e > b && IsTrimmed(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

bool IsBlankText(std::string_view text) {
    for (char c : text)
        if (!IsTrimmed(c))
            return false;
    return true;
}

std::string LowerCaseAscii(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        c = LowerAscii(c);
    return s;
}

std::string UpperCaseAscii(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        c = UpperAscii(c);
    return s;
}

// Searches the text as a substring: "7" and "345" pass, "13" and "42" do not. The empty text needs
// its own test because find would report it at position 0.
bool IsDigitText(std::string_view text) {
    return !text.empty() && std::string_view("0123456789").find(text) != std::string_view::npos;
}

}  // namespace cvp
