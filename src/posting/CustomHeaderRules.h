#pragma once
#include <optional>
#include <string>
#include <string_view>

// The extra header lines of a profile: each non-blank line must be
// "Name: value", and no line may set a header the post builder writes or a
// server sets (a server refuses such an article).

namespace cvp {

struct CustomHeaderRefusal {
    std::string Instruction, Content;
};

// The first refused line of `text`, or nothing when every line is allowed.
std::optional<CustomHeaderRefusal> CheckCustomHeaders(std::string_view text);
// True when `name` is one the builder writes or a server sets (ASCII case ignored).
bool ReservedHeaderName(std::string_view name);

}  // namespace cvp
