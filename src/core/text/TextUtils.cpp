/*
 * Turns text into numbers and back, matches search expressions, compares and splits strings, cuts
 * UTF-8 text and formats sizes for display. The parsers write their output only on success, so a
 * caller's old value survives a failed read. The only shared state is the pair of separators that
 * SetUserNumberFormat stores and the size and thousands formatters read. Those formatters meet in
 * FixedText, which does the decimal rounding on a digit string. The search functions split an
 * expression into terms, lower the text once and test each term with FastPos, whose result counts
 * from 1 with 0 for no match.
 */
#include "core/text/TextUtils.h"
#include "core/base/Ascii.h"

#include <glob.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace cvp {

namespace {

// Inserts thousands separators into a run of decimal digits (optional "-").
std::string GroupThousands(std::string_view intPart, char sep) {
    // The sign is set aside so that it does not count as a digit; otherwise "-123" would become
    // "-,123".
    std::string sign;
    if (!intPart.empty() && intPart.front() == '-') {
        sign = "-";
        intPart.remove_prefix(1);
    }
    std::string out;
    out.reserve(intPart.size() + intPart.size() / 3);
    for (std::size_t i = 0; i < intPart.size(); ++i) {
        // A separator goes in wherever the digits left are a multiple of three: "1234567" gets one
        // with 6 and with 3 digits left, giving 1,234,567.
        if (i > 0 && (intPart.size() - i) % 3 == 0)
            out.push_back(sep);
        out.push_back(intPart[i]);
    }
    return sign + out;
}

// Atomic so that one thread may format while another changes the settings. They are stored one by
// one, not as a unit.
std::atomic<char> g_decimalSeparator{'.'};
std::atomic<char> g_thousandSeparator{','};

}  // namespace






// Collects the magnitude unsigned and applies the sign at the end. A sign may stand before a hex
// prefix, so "-$10" reads as -16; a blank after the digits makes it fail.
bool TryTextToInt64(std::string_view text, std::int64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix alone, such as "-" or "0x", is no number.
    if (i >= text.size())
        return false;
    // A negative number may reach 2^63, one more than a positive one, so the lowest 64-bit value
    // can be read too.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t v = 0;
    for (; i < text.size(); ++i) {
        int d = base == 16 ? HexDigitValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (d < 0)
            return false;
        // Tests before multiplying, because v * base + d could wrap. With v = 922337203685477580
        // and a positive limit, the digit 7 still fits and 8 is refused.
        if (v > (limit - static_cast<unsigned>(d)) / base)
            return false;
        v = v * base + static_cast<unsigned>(d);
    }
    // The negation is done unsigned, where 2^63 wraps to the lowest value; negating it as a signed
    // number would overflow.
    value = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
    return true;
}

int StrToIntStrict(std::string_view text) {
    std::int64_t v = 0;
    // The range is checked on the 64-bit result, so "$FFFFFFFF" (4294967295) is refused and does
    // not turn into -1.
    if (!TryTextToInt64(text, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return static_cast<int>(v);
}

// Rebuilds the number in the one form std::from_chars reads: "." as separator and no leading "+".
// The syntax is checked on the way, so "inf" and "nan" never get that far.
bool TryTextToDouble(std::string_view text, char decimalSeparator, double& value) {
    std::string t = Trim(text);
    std::string norm;
    norm.reserve(t.size());
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        if (t[i] == '-')
            norm.push_back('-');
        ++i;
    }
    bool digits = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        norm.push_back(t[i++]);
        digits = true;
    }
    if (i < t.size() && t[i] == decimalSeparator) {
        norm.push_back('.');
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            norm.push_back(t[i++]);
            digits = true;
        }
    }
    // Digits on one side of the separator are enough: "5." and ".5" pass, "." and "-" do not.
    if (!digits)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        norm.push_back('e');
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            norm.push_back(t[i++]);
        bool expDigits = false;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            norm.push_back(t[i++]);
            expDigits = true;
        }
        if (!expDigits)
            return false;
    }
    // Anything left over makes the whole text invalid, for instance the "," of "1,000" when the
    // separator is ".".
    if (i != t.size())
        return false;
    double v = 0;
    auto res = std::from_chars(norm.data(), norm.data() + norm.size(), v);
    // A value out of double's range, such as "1e999", is reported through ec and refused.
    if (res.ec != std::errc() || res.ptr != norm.data() + norm.size() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

// Rounds on decimal digits instead of the binary value. For 2.25 with one decimal the digits are
// 225..., exp is 0 and two digits are kept; the 5 after them rounds up and the result is "2.3".
std::string FixedText(double value, int precision, int digits, char decimal) {
    if (!std::isfinite(value))
        return "0";
    // The limits keep every digit position inside the 18 digits produced below.
    precision = std::clamp(precision, 1, 18);
    digits = std::clamp(digits, 0, 18);
    // The 18 significant digits of the value (as the platform's extended
    // conversion gives them), rounded once, half away from zero.
    // to_chars gives the same correctly rounded digits as "%.17e", many times faster.
    char buf[64];
    *std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::scientific, 17).ptr = '\0';
    std::string mant;
    for (const char* p = buf; *p && *p != 'e'; ++p)
        if (*p != '.')
            mant.push_back(*p);
    int exp = std::atoi(std::strchr(buf, 'e') + 1);  // decimal exponent of the first digit
    bool negative = std::signbit(value);
    if (value == 0) {
        mant.assign(18, '0');
        exp = 0;
    }

    // Keeps s[1] to s[keep]; the next digit decides the rounding. A carry runs left through nines
    // into s[0]: "0996" with keep 2 becomes "1000". Everything after the kept digits is set to
    // zero.
    auto roundAt = [](std::string& s, int keep) {  // s has a leading '0' for the carry
        if (keep + 1 < static_cast<int>(s.size()) && s[static_cast<std::size_t>(keep + 1)] >= '5') {
            for (int k = keep; k >= 0; --k) {
                if (s[static_cast<std::size_t>(k)] == '9') {
                    s[static_cast<std::size_t>(k)] = '0';
                } else {
                    ++s[static_cast<std::size_t>(k)];
                    break;
                }
            }
        }
        for (std::size_t k = static_cast<std::size_t>(keep + 1); k < s.size(); ++k)
            s[k] = '0';
    };

    // The integer part has exp + 1 digits. For 12345 with precision 3 that is 5, so the result is
    // "1.23E4".
    if (exp + 1 > precision) {
        // General (exponent) form.
        std::string s = "0" + mant;
        roundAt(s, precision);
        // A carry into s[0] makes the number one power of ten larger: 99960 with precision 3 gives
        // "1E5". Without a carry the spare zero is dropped.
        if (s[0] != '0')
            ++exp;
        else
            s.erase(0, 1);
        while (s.size() > 1 && s.back() == '0')
            s.pop_back();
        std::string out = negative ? "-" : "";
        out += s[0];
        if (s.size() > 1) {
            out += decimal;
            out += s.substr(1);
        }
        out += "E" + std::to_string(exp);
        return out;
    }

    // Whichever limit is reached first decides, so the digits are rounded once and never twice in
    // a row. The count can be zero or negative for small values.
    int n = std::min(precision, exp + 1 + digits);  // significant digits kept
    std::string s = "0" + mant;
    // Below zero the value is under a tenth of the last decimal and becomes zero. At exactly 0 it
    // may still round up: 0.06 with one decimal gives "0.1".
    if (n < 0)
        s.assign(s.size(), '0');
    else
        roundAt(s, n);
    // Example: 999.6 with precision 3 and no decimals rounds to 1000, which needs four digits, so
    // "1E3" is returned.
    if (s[0] != '0' && exp + 2 > precision)  // rounded up to 10^(exp+1), one digit too many
        return std::string(negative ? "-" : "") + "1E" + std::to_string(exp + 1);
    // One more than exp + 1 because s carries the spare digit in front.
    int p = exp + 2;  // digits of s before the decimal point
    std::string intPart, frac;
    if (p <= 0) {
        intPart = "0";
        // Puts back the zeros between the separator and the first digit: for 0.00123, p is -1 and
        // frac starts "00123".
        frac = std::string(static_cast<std::size_t>(-p), '0') + s;
    } else {
        intPart = s.substr(0, static_cast<std::size_t>(p));
        frac = s.substr(static_cast<std::size_t>(p));
    }
    // Drops the spare digit when no carry used it, but leaves at least one "0".
    std::size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
    frac.resize(static_cast<std::size_t>(digits), '0');
    // A negative value that rounds to nothing loses its sign: -0.04 with one decimal is "0.0".
    bool allZero = intPart == "0" && frac.find_first_not_of('0') == std::string::npos;
    std::string out = negative && !allZero ? "-" : "";
    out += intPart;
    if (digits > 0) {
        out += decimal;
        out += frac;
    }
    return out;
}

NumberFormat UserNumberFormat() {
    // Relaxed order is enough, since no other data is published through the separators.
    return {g_decimalSeparator.load(std::memory_order_relaxed), g_thousandSeparator.load(std::memory_order_relaxed)};
}

void SetUserNumberFormat(NumberFormat format) {
    g_decimalSeparator.store(format.decimalSeparator, std::memory_order_relaxed);
    g_thousandSeparator.store(format.thousandSeparator, std::memory_order_relaxed);
}

// --- search expressions ----------------------------------------------------

namespace {
// One term against a text already in lower case.
bool MatchTermLowered(std::string_view term, std::string_view lowText) {
    // The operator in force is the one before the current piece; the first piece has none and must
    // occur.
    enum class Op { MustOccur, And, Not } op = Op::MustOccur;
    std::string piece;
    bool quoted = false;
    // Judges the finished piece by its operator. An empty piece counts as not found, so it fails
    // unless the operator is Not.
    auto passes = [&] {
        bool found = !piece.empty() && FastPos(LowerCaseAscii(piece), lowText) > 0;
        return op == Op::Not ? !found : found;
    };
    for (char c : term) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && (c == '+' || c == '-')) {
            // An operator closes the piece before it. In "foo+bar-baz", foo is tested at "+", bar
            // at "-" and baz after the loop.
            if (!passes())
                return false;
            op = c == '+' ? Op::And : Op::Not;
            piece.clear();
            continue;
        }
        piece.push_back(c);
    }
    // An operator at the end leaves an empty piece, which is ignored: "foo+" matches like "foo".
    return piece.empty() || passes();
}
}  // namespace

bool MatchSearchTerm(std::string_view term, std::string_view text) {
    // Blank matches only blank. Unlike MatchSearchText, this function does not split at blanks, so
    // "foo bar" is looked for as it stands.
    bool termBlank = IsBlankText(term), textBlank = IsBlankText(text);
    if (termBlank || textBlank)
        return termBlank && textBlank;
    return MatchTermLowered(term, LowerCaseAscii(text));
}

bool MatchSearchText(std::string_view expression, std::string_view text) {
    bool exprBlank = IsBlankText(expression), textBlank = IsBlankText(text);
    if (exprBlank || textBlank)
        return exprBlank && textBlank;
    std::vector<std::string> terms;
    std::string cur;
    bool quoted = false;
    for (char c : expression) {
        if (c == '"') {
            quoted = !quoted;
            // The quotes stay in the term because MatchTermLowered needs them to tell a literal
            // "+" or "-" from an operator.
            cur.push_back(c);
        } else if (c == ' ' && !quoted) {
            terms.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty())
        terms.push_back(std::move(cur));
    // Lowered once here and shared by all terms.
    const std::string lowText = LowerCaseAscii(text);
    // Blanks in a row produce empty terms. They must be skipped, because MatchTermLowered accepts
    // an empty term for every text.
    for (const auto& t : terms)
        if (!IsBlankText(t) && MatchTermLowered(t, lowText))
            return true;
    return false;
}

std::size_t FastPos(std::string_view subStr, std::string_view s) {
    // Needed for an empty subStr, which std::string_view::find would report at the start, giving
    // 1.
    if (subStr.empty() || s.empty())
        return 0;
    std::size_t p = s.find(subStr);
    return p == std::string_view::npos ? 0 : p + 1;
}

// --- comparisons ----------------------------------------------------------

int CompareTextUpperAscii(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes above 127 sort after ASCII whether or not char is signed.
        auto ca = static_cast<unsigned char>(UpperAscii(a[i]));
        auto cb = static_cast<unsigned char>(UpperAscii(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int CompareIntegerStrings(const std::vector<std::string>& list, std::size_t index1, std::size_t index2) {
    // An index outside the list throws std::out_of_range, apart from the EConvertError for a bad
    // number.
    int a = StrToIntStrict(list.at(index1));
    int b = StrToIntStrict(list.at(index2));
    // Compared instead of subtracted, since a difference of two ints can overflow.
    return a < b ? -1 : (a > b ? 1 : 0);
}

// --- flags -------------------------------------------------------------------

std::string IsReadFlag(std::string_view flagChar) { return flagChar == "1" || flagChar == "3" ? "1" : "0"; }

// "3" satisfies both this test and IsReadFlag, so one character can hold both states.
bool IsKeepFlag(std::string_view flagChar) { return flagChar == "2" || flagChar == "3"; }

// Hold and progress are read at fixed places, so the hold value must be one character. In
// "H1:P50:TDone", "H" gives "1", "P" gives "50" from position 4 up to the next colon, and other
// keys give "Done".
std::string GetQueueTagValue(std::string_view tag, std::string_view key) {
    if (key == "H")
        return tag.size() >= 2 ? std::string(tag.substr(1, 1)) : std::string();
    if (key == "P") {
        if (tag.size() < 5)
            return {};
        std::size_t colon = tag.find(':', 4);
        return colon == std::string_view::npos ? std::string() : std::string(tag.substr(4, colon - 4));
    }
    // Without ":T" the whole tag after its first character is returned.
    std::size_t t = tag.find(":T");
    if (t != std::string_view::npos)
        return std::string(tag.substr(t + 2));
    return tag.empty() ? std::string() : std::string(tag.substr(1));
}

// --- splitters ------------------------------------------------------------------

namespace {
std::vector<std::size_t> Occurrences(std::string_view text, std::string_view delimiter) {
    std::vector<std::size_t> out;
    if (delimiter.empty())
        return out;
    // The search resumes one byte further on, so overlapping delimiters each count: ";;" in ";;;"
    // is found at 0 and 1.
    for (std::size_t p = text.find(delimiter); p != std::string_view::npos; p = text.find(delimiter, p + 1))
        out.push_back(p);
    return out;
}
}  // namespace

int CountDelimitedFields(std::string_view text, std::string_view delimiter) {
    std::string trimmed = Trim(text);
    if (trimmed.empty())
        return 0;
    // A single character is one field even when it is the delimiter itself.
    if (trimmed.size() == 1)
        return 1;
    // Trimming only settles the short cases; the count uses the text as given. Empty fields count:
    // "a,,b" has 3 and "a," has 2.
    return 1 + static_cast<int>(Occurrences(text, delimiter).size());
}

std::string GetDelimitedField(std::string_view text, int index, std::string_view delimiter) {
    // The index counts from 0. An index past the last field gives "", the same result as an empty
    // field.
    if (index < 0 || IsBlankText(text) || CountDelimitedFields(text, delimiter) < index + 1)
        return {};
    auto pos = Occurrences(text, delimiter);
    if (index == 0)
        return std::string(pos.empty() ? text : text.substr(0, pos[0]));
    if (static_cast<std::size_t>(index) > pos.size())
        return {};
    // A field starts after the delimiter before it. In "a,b,c", index 1 starts at 1 + 1 = 2 and
    // ends at the next delimiter, 3, giving "b".
    std::size_t start = pos[static_cast<std::size_t>(index) - 1] + delimiter.size();
    if (start >= text.size())
        return {};
    std::size_t end = text.find(delimiter, start);
    return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::string FetchTrimmed(std::string_view delimiter, std::string& text) {
    std::size_t p = FastPos(delimiter, text);
    std::string result;
    if (p > 0) {
        // The result must be taken before `text` is overwritten, because both are cut from the
        // same buffer.
        result = Trim(std::string_view(text).substr(0, p - 1));
        text = Trim(std::string_view(text).substr(p - 1 + delimiter.size()));
    } else {
        result = Trim(text);
        text.clear();
    }
    return result;
}

// An empty result does not mean the end: "a,,b" yields "a", "" and "b". Callers can tell the end
// only by `text` being empty.
std::string FetchToken(std::string& text, std::string_view delimiter) {
    std::size_t p = FastPos(delimiter, text);
    std::string result;
    if (p > 0) {
        result = text.substr(0, p - 1);
        text.erase(0, p - 1 + delimiter.size());
    } else {
        result = std::move(text);
        text.clear();
    }
    return result;
}


bool IsPrintableToken(std::string_view text) {
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 33 || u > 126)
            return false;
    }
    return true;
}

// The result is a view into `text` and lives no longer than its buffer.
std::string_view CutToBytes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t end = maxBytes;
    // Looks at the first byte left out; a continuation byte there means the cut splits a
    // character. For "aé" (61 C3 A9) and 2 bytes, A9 leads back to C3 and only "a" remains.
    if ((byte(end) & 0xC0) == 0x80) {
        // The cut falls inside a character: go back to its lead byte, but
        // only when there is one, so that single-byte (Windows) text is cut
        // at the width.
        std::size_t lead = end;
        // Three steps at most, as a UTF-8 character has no more than three continuation bytes.
        while (lead > 0 && end - lead < 3 && (byte(lead) & 0xC0) == 0x80)
            --lead;
        if (byte(lead) >= 0xC0)
            end = lead;
    }
    return text.substr(0, end);
}

// `at` must lie inside the text. A cut-off or broken sequence counts as one byte, so a loop that
// adds this length always moves forward.
std::size_t Utf8CharLength(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    const std::size_t len = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (at + len > text.size())
        return 1;
    for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80)
            return 1;
    return len;
}

bool IsCombiningMarkAt(std::string_view text, std::size_t at) {
    if (at >= text.size() || static_cast<unsigned char>(text[at]) < 0x80)
        return false;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    // Four bytes hold the longest UTF-8 character, so decoding need not see further.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), at + 4));
    auto i = static_cast<std::int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    // U8_NEXT sets c negative for malformed bytes, which are never taken for a mark.
    return c >= 0 && (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

std::string AbbreviateGroupName(std::string_view groupName) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 1; i < groupName.size(); ++i) {
        if (groupName[i] != '.')
            continue;
        // Guards against an empty part: "a..b" keeps both dots and adds no letter between them.
        if (start < i)
            out.push_back(groupName[start]);
        out.push_back('.');
        start = i + 1;
    }
    if (start < groupName.size())
        out.append(groupName.substr(start));
    return out;
}

// --- display numbers ------------------------------------------------------

std::string ZeroPadToWidth(long long number, long long reference) {
    std::string s = std::to_string(number);
    std::size_t width = std::to_string(reference).size();
    if (s.size() >= width)
        return s;
    // The width includes a minus sign: -5 with reference 100 becomes "-05", and 7 becomes "007".
    s.insert(number < 0 ? 1 : 0, width - s.size(), '0');
    return s;
}

std::string FormatSize(std::int64_t bytes) {
    if (bytes == 0)
        return "n/a";
    char dec = UserNumberFormat().decimalSeparator;
    // The limits themselves stay in the smaller unit: 1048576 shows as "1024.0K" and 1024 as
    // "1024". Negative values fall through to the plain number.
    if (bytes > 1048576)
        return FixedText(static_cast<double>(bytes) / 1048576.0, 18, 1, dec) + "M";
    if (bytes > 1024)
        return FixedText(static_cast<double>(bytes) / 1024.0, 18, 1, dec) + "K";
    return std::to_string(bytes);
}

std::string FileSizeText(const std::string& fileName) {
    std::uintmax_t size = 0;
    std::error_code ec;
    if (fileName.find_first_of("*?") != std::string::npos) {
        // Zeroed so that globfree can run whether or not glob succeeded. By default glob sorts its
        // matches, so the first is the lowest in that order.
        glob_t g{};
        if (glob(fileName.c_str(), 0, nullptr, &g) == 0 && g.gl_pathc > 0) {
            auto s = std::filesystem::file_size(g.gl_pathv[0], ec);
            // On an error file_size returns the largest possible value, so 0 takes its place.
            size = ec ? 0 : s;
        }
        globfree(&g);
    } else {
        auto s = std::filesystem::file_size(fileName, ec);
        size = ec ? 0 : s;
    }
    char dec = UserNumberFormat().decimalSeparator;
    std::string exact = ThousandsText(std::to_string(size));
    if (size > 1048576)
        return FixedText(static_cast<double>(size) / 1048576.0, 18, 1, dec) + "M (" + exact + " Bytes)";
    if (size > 1024)
        return FixedText(static_cast<double>(size) / 1024.0, 18, 1, dec) + "K (" + exact + " Bytes)";
    return std::to_string(size);
}

std::string ThousandsText(std::string_view text) {
    if (text.empty())
        return "0";
    NumberFormat nf = UserNumberFormat();
    std::size_t dot = text.find('.');
    // Counted from the text so that trailing zeros survive: "1234.50" keeps two decimals and
    // becomes "1,234.50" with the default separators.
    int decimals = dot == std::string_view::npos ? 0 : static_cast<int>(text.size() - dot - 1);
    std::int64_t whole = 0;
    // Whole numbers take the integer path, which stays exact above 2^53 where a double would lose
    // digits.
    if (dot == std::string_view::npos && TryTextToInt64(Trim(text), whole))
        return GroupThousands(std::to_string(whole), nf.thousandSeparator);
    double v = 0;
    if (!TryTextToDouble(text, '.', v))
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    // "." is used while the parts are split, whatever the user's format; the user's separator goes
    // in only when they are joined again.
    std::string fixed = FixedText(v, 18, decimals, '.');
    if (fixed.find('E') != std::string::npos)
        return fixed;  // beyond 18 digits: exponent form, nothing to group
    std::size_t p = fixed.find('.');
    std::string intPart = fixed.substr(0, p);
    std::string out = GroupThousands(intPart, nf.thousandSeparator);
    if (p != std::string::npos)
        out += nf.decimalSeparator + fixed.substr(p + 1);
    return out;
}

std::string TimeStampText() {
    DateParts p = DecodeDateTime(Now());
    char buf[32];
    // Zero-padded fields from year to minute make the texts sort in time order.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d", p.year, p.month, p.day, p.hour, p.minute);
    return buf;
}

}  // namespace cvp
