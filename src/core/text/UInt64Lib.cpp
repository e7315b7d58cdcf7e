/*
 * Converts unsigned 64-bit numbers to and from text, and compares, divides and sorts them. No
 * state is kept between calls. Every parsing failure ends in Invalid, which throws with the whole
 * input quoted.
 */
#include "core/text/UInt64Lib.h"

#include <algorithm>
#include <charconv>

namespace cvp {

namespace {
// Being noreturn, it lets StrToUInt64 call it in a branch that leaves `d` unset.
[[noreturn]] void Invalid(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid UInt64 value");
}
}  // namespace

UInt64 StrToUInt64(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    // Any minus sign is refused, even in "-0".
    if (i < text.size() && text[i] == '-')
        Invalid(text);
    if (i < text.size() && text[i] == '+')
        ++i;
    UInt64 v = 0;
    if (i < text.size() && (text[i] == '$' || (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')))) {
        i += text[i] == '$' ? 1 : 2;
        if (i >= text.size())
            Invalid(text);
        for (; i < text.size(); ++i) {
            char c = text[i];
            unsigned d;
            if (c >= '0' && c <= '9')
                d = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = static_cast<unsigned>(c - 'A' + 10);
            else
                Invalid(text);
            // If any of the top four bits is set, multiplying by 16 would push it out.
            if (v >> 60)
                Invalid(text);
            v = v * 16 + d;
        }
        return v;
    }
    if (i >= text.size())
        Invalid(text);
    constexpr UInt64 kMax = ~UInt64{0};
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            Invalid(text);
        auto d = static_cast<unsigned>(c - '0');
        // Checked before multiplying: after 1844674407370955161 a 5 still fits, a 6 does not.
        if (v > (kMax - d) / 10)
            Invalid(text);
        v = v * 10 + d;
    }
    return v;
}

std::string UInt64ToStr(UInt64 value) {
    // The largest value has 20 digits, so the buffer is always big enough.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

int UInt64Compare(UInt64 a, UInt64 b) { return a < b ? -1 : (a > b ? 1 : 0); }

UInt64 UInt64Div(UInt64 dividend, UInt64 divisor) { return divisor == 0 ? 0 : dividend / divisor; }

void SortUInt64Array(std::span<UInt64> items, int lastIndex) {
    if (lastIndex < 1 || items.empty())
        return;
    std::size_t n = std::min(static_cast<std::size_t>(lastIndex) + 1, items.size());
    // The last pass has gap 1, a plain insertion sort, which guarantees the order.
    for (std::size_t gap = n / 2; gap > 0; gap /= 2) {
        for (std::size_t i = gap; i < n; ++i) {
            UInt64 v = items[i];
            std::size_t j = i;
            // `j >= gap` also keeps the unsigned index from wrapping below zero.
            for (; j >= gap && items[j - gap] > v; j -= gap)
                items[j] = items[j - gap];
            items[j] = v;
        }
    }
}

}  // namespace cvp
