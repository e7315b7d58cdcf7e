#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/ConvertError.h"

namespace cvp {

// Article numbers: unsigned 64-bit values, stored as decimal text.
using UInt64 = std::uint64_t;

// Decimal, or hexadecimal after "$" / "0x"; leading blanks (character 32
// only) and one "+" are passed over. Throws EConvertError
// ("'<text>' is not a valid UInt64 value") on anything else or on overflow.
UInt64 StrToUInt64(std::string_view text);
std::string UInt64ToStr(UInt64 value);
int UInt64Compare(UInt64 a, UInt64 b);          // -1, 0, 1
UInt64 UInt64Div(UInt64 dividend, UInt64 divisor);  // 0 for a zero divisor
// Sorts items[0..lastIndex] ascending in place (shell sort). lastIndex is the
// index of the last element, not the count; it is clamped to the span.
void SortUInt64Array(std::span<UInt64> items, int lastIndex);

}  // namespace cvp
