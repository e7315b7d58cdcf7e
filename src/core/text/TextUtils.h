#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Ascii.h"
#include "core/base/ConvertError.h"
#include "core/base/DateTime.h"

namespace cvp {

// Small text helpers. Texts are bytes; positions count from 1 where a
// function returns one. The trimming and case helpers live in Ascii.h, which
// this header includes.


// Strict integer reading: optional blanks before, a sign, decimal digits or
// hex after "$" / "0x". TryTextToInt64 gives false on anything else or on
// overflow; StrToIntStrict throws EConvertError ("'x' is not a valid integer
// value") and also refuses values outside the 32-bit range.
bool TryTextToInt64(std::string_view text, std::int64_t& value);
int StrToIntStrict(std::string_view text);

// Strict decimal reading with the given decimal separator: optional blanks
// around, a sign, digits with at most one separator, an optional exponent.
bool TryTextToDouble(std::string_view text, char decimalSeparator, double& value);

// Fixed-point formatting: the value rounded to `precision` significant
// digits and then to `digits` decimals (half away from zero), no thousands
// separators, `decimal` as separator. When the integer part needs more
// digits than `precision` the general exponent form is used instead.
std::string FixedText(double value, int precision, int digits, char decimal = '.');

// The user's number format for texts shown to the user (sizes, counts).
// The shell sets it from the user's locale; "." and "," until then.
struct NumberFormat {
    char decimalSeparator = '.';
    char thousandSeparator = ',';
};
NumberFormat UserNumberFormat();
void SetUserNumberFormat(NumberFormat format);

// --- search expressions -------------------------------------------------
// Blank-separated alternatives; inside a term "+" joins a piece that must
// also occur, "-" one that must not; double quotes make a phrase. Matching
// ignores ASCII case.
bool MatchSearchText(std::string_view expression, std::string_view text);
bool MatchSearchTerm(std::string_view term, std::string_view text);

// Position (from 1) of the first occurrence of subStr in s; 0 when there is
// none or either text is empty.
std::size_t FastPos(std::string_view subStr, std::string_view s);

// --- comparisons of the message list's articles --------------------------
// Article is any type with MsgDate (TDateTime), Subject, ThreadSubject
// (texts) and FirstChild (a pointer to the first reply, or null).

template <class Article>
int CompareArticlesByDate(const Article& a, const Article& b) {
    if (a.MsgDate < b.MsgDate)
        return -1;
    if (a.MsgDate > b.MsgDate)
        return 1;
    return 0;
}

// ASCII letters compared as upper case; a prefix sorts first.
int CompareTextUpperAscii(std::string_view a, std::string_view b);

// By the full subject when sortFullSubject (the setting SortFullSubject),
// else by the thread subject; equal subjects by date.
template <class Article>
int CompareArticlesBySubject(const Article& a, const Article& b, bool sortFullSubject) {
    int c = sortFullSubject ? CompareTextUpperAscii(a.Subject, b.Subject)
                            : CompareTextUpperAscii(a.ThreadSubject, b.ThreadSubject);
    return c != 0 ? c : CompareArticlesByDate(a, b);
}

// The latest date down the chain of first replies, stopping at the first
// reply that is not later than its parent.
template <class Article>
TDateTime ThreadNewestDate(const Article& article) {
    const Article* cur = &article;
    while (cur->FirstChild && cur->FirstChild->MsgDate > cur->MsgDate)
        cur = &*cur->FirstChild;
    return cur->MsgDate;
}

// Newest thread first.
template <class Article>
int CompareThreadsByNewest(const Article& a, const Article& b) {
    TDateTime da = ThreadNewestDate(a), db = ThreadNewestDate(b);
    if (da > db)
        return -1;
    if (da < db)
        return 1;
    return 0;
}

// Ascending comparison of two list items read as integers; throws
// EConvertError when one is not an integer.
int CompareIntegerStrings(const std::vector<std::string>& list, std::size_t index1, std::size_t index2);

// --- flags and queue status texts ----------------------------------------
std::string IsReadFlag(std::string_view flagChar);   // "1" for "1"/"3", else "0"
bool IsKeepFlag(std::string_view flagChar);          // "2" or "3"
// One field of a queue status text "H<hold>:P<progress>:T<status>": key "H",
// "P", or anything else for the status text.
std::string GetQueueTagValue(std::string_view tag, std::string_view key);

// --- splitters and tokens ------------------------------------------------
int CountDelimitedFields(std::string_view text, std::string_view delimiter);
std::string GetDelimitedField(std::string_view text, int index, std::string_view delimiter);
// The trimmed text before the first delimiter; `text` keeps the trimmed rest
// (all of it and "" when the delimiter does not occur).
std::string FetchTrimmed(std::string_view delimiter, std::string& text);
// The text before the first delimiter; `text` keeps the rest. No trimming.
std::string FetchToken(std::string& text, std::string_view delimiter);
// True when every byte is 33-126 (true for "").
bool IsPrintableToken(std::string_view text);
// The longest start of `text` of at most maxBytes bytes that does not end
// inside a UTF-8 character: what a column of that width can hold (MariaDB
// sessions are strict and refuse longer values rather than cut them).
std::string_view CutToBytes(std::string_view text, std::size_t maxBytes);
// The length in bytes of the UTF-8 character at text[at] (1 for a byte
// that starts no whole character).
std::size_t Utf8CharLength(std::string_view text, std::size_t at);
// Whether the UTF-8 character at text[at] is a combining mark (Unicode
// category M: accents, vowel signs, points), which belongs with the
// character before it.
bool IsCombiningMarkAt(std::string_view text, std::size_t at);
// "alt.binaries.pictures" -> "a.b.pictures".
std::string AbbreviateGroupName(std::string_view groupName);

// --- numbers and sizes for display ---------------------------------------
// number padded with zeros (after a minus sign) to the length of reference.
std::string ZeroPadToWidth(long long number, long long reference);
// "n/a", a byte count, "1.5K" or "1.5M".
std::string FormatSize(std::int64_t bytes);
// "2.0M (2,097,152 Bytes)", "1.5K (1,536 Bytes)" or the plain byte count of
// the first file that matches fileName (wildcards allowed); "0" when none.
std::string FileSizeText(const std::string& fileName);
// A number text with thousands separators, keeping its count of decimals;
// "0" for "". Throws EConvertError when the text is not a number.
std::string ThousandsText(std::string_view text);
// The current local time as yyyymmddhhnn.
std::string TimeStampText();

}  // namespace cvp
