#pragma once
#include <string>
#include <string_view>

namespace cvp {

// The smallest text helpers, below every other library. Texts are bytes.
// Trimming removes codes 0-32 at both ends; case changes touch the ASCII
// letters only. Include core/text/TextUtils.h for the rest.

inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
inline bool IsDigitAscii(char c) { return c >= '0' && c <= '9'; }
// The value of a hexadecimal digit (either case); -1 for any other character.
inline int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string Trim(std::string_view text);
// The same, without a copy: a view into `text`.
std::string_view TrimView(std::string_view text);
// Equal but for the case of ASCII letters.
bool SameTextAscii(std::string_view a, std::string_view b);
bool IsBlankText(std::string_view text);
std::string LowerCaseAscii(std::string_view text);
std::string UpperCaseAscii(std::string_view text);
// True when text is a non-empty run of "0123456789" (one character: a digit).
bool IsDigitText(std::string_view text);

}  // namespace cvp
