#pragma once
#include <cstddef>
#include <string_view>

namespace cvp {

// Line decoders of the save path that write straight into the output block:
// the same bytes as AppendUULine, AppendBase64Line and AppendYEncLine of
// core/text, which define them, at several times their speed (whole groups
// of 16 characters at once where the processor allows).
//
// `out` must have room for the most a line can give plus kLineKernelSlack:
// the vector forms store whole registers past the last byte they produce.
inline constexpr std::size_t kLineKernelSlack = 16;

// The most each decoder writes for a line of `length` characters.
inline constexpr std::size_t MaxUULineBytes() { return 63; }
inline constexpr std::size_t MaxBase64LineBytes(std::size_t length) { return (length / 4 + 1) * 3; }
inline constexpr std::size_t MaxYEncLineBytes(std::size_t length) { return length; }

std::size_t DecodeUULineTo(std::string_view line, char* out);
std::size_t DecodeBase64LineTo(std::string_view line, char* out);
std::size_t DecodeYEncLineTo(std::string_view line, char* out);

// Test hook: false runs the scalar forms only.
void SetLineKernelVectors(bool enabled);

}  // namespace cvp
