#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace cvp {

// Base64 with padding and no line breaks.
std::string Base64Encode(const std::string& bytes);
// Strict: the padded alphabet only, no line breaks; nullopt on anything else.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace cvp
