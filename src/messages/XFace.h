#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvp {

// The author's face pictures of an article's headers: "X-Face" (a 48 by 48
// black-and-white picture in compface's compressed text) and "Face" (a PNG
// picture in Base64). Only a line that starts with the header name counts,
// together with the continuation lines (beginning with a blank or a tab)
// that directly follow it; a later header of the same name wins.
struct FaceValues {
    std::string XFace;
    std::string Face;
};
FaceValues FaceValuesOf(const std::vector<std::string>& headerLines);

// A decoded X-Face: 48 rows of 6 bytes, the most significant bit the
// leftmost pixel, 1 for black.
inline constexpr int kXFaceSize = 48;
using XFaceBits = std::array<std::uint8_t, kXFaceSize * 6>;

// The longest X-Face value that is decoded; longer ones are cut first.
inline constexpr std::size_t kXFaceMaxChars = 2047;
// Returned for a value with bytes outside printable ASCII (never decoded).
inline constexpr int kXFaceRefused = -3;

// `XFaceHexToBits`: decodes the zero-terminated text in `buffer` in place
// with compface and stores its 48 rows into `pixels`, each row followed by
// `padding` untouched bytes. Returns compface's result; a negative one is
// returned before any pixel is stored. The buffer must hold 2048 bytes.
int XFaceHexToBits(char* buffer, std::uint8_t* pixels, int padding);

// `XFaceToBitmap` without the platform bitmap: the value cut to 2047
// characters, checked to be printable ASCII, decoded. 0 (or compface's 1,
// "some input ignored") when decoded. Serialised: compface keeps its state
// in globals.
int DecodeXFace(std::string_view value, XFaceBits& bits);

// The bitmap in compface's own text form ("0xFFFF," three a row), to compare
// with its command-line tools.
std::string XFaceBitsToHex(const XFaceBits& bits);

}  // namespace cvp
