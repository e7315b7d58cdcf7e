#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/DateTime.h"

namespace cvp {

// An RFC 822/5322 date-time with its zone as seconds since 1970 (UTC);
// nullopt when it cannot be read.
std::optional<std::int64_t> ParseRfc822Date(std::string_view text);
// The same as a local date-time; 0 when it cannot be read.
TDateTime Rfc822ToLocal(std::string_view text);

}  // namespace cvp
