/*
 * Picks the X-Face and Face values out of header lines and turns an X-Face into a bitmap by way of
 * the compface library. DecodeXFace screens the text, takes DecoderLock and copies it to a shared
 * buffer, which XFaceHexToBits expands in place and parses into bytes. XFaceBitsToHex writes such
 * bytes back as hex text in the layout the parser reads.
 */
#include "messages/XFace.h"

#include <cstring>
#include <mutex>

#include "core/base/Ascii.h"

extern "C" {
#include <compface.h>
}

namespace cvp {

namespace {

// Only `line` is folded, so `lowerName` has to be passed in lower case.
bool StartsWithNoCase(std::string_view line, std::string_view lowerName) {
    if (line.size() < lowerName.size())
        return false;
    for (std::size_t k = 0; k < lowerName.size(); ++k)
        if (LowerAscii(line[k]) != lowerName[k])
            return false;
    return true;
}

// compface's buffer and globals; one decoder at a time.
std::mutex& DecoderLock() {
    static std::mutex m;
    return m;
}

}  // namespace

FaceValues FaceValuesOf(const std::vector<std::string>& lines) {
    FaceValues v;
    std::string* current = nullptr;
    for (const std::string& line : lines) {
        const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        if (continuation) {
            if (current)
                *current += Trim(std::string_view(line).substr(1));
            continue;
        }
        // Cleared for each new header, so continuation lines of other headers are skipped rather
        // than joined to a face.
        current = nullptr;
        if (StartsWithNoCase(line, "x-face:")) {
            v.XFace = Trim(std::string_view(line).substr(7));
            current = &v.XFace;
        } else if (StartsWithNoCase(line, "face:")) {
            v.Face = Trim(std::string_view(line).substr(5));
            current = &v.Face;
        }
    }
    return v;
}

// `buffer` holds the compressed text on entry and is overwritten with hex text, so it needs room
// for the larger output, and the caller has to hold DecoderLock. Each row writes 6 bytes and then
// skips `padding`; "0x12AB" becomes 0x12, 0xAB.
int XFaceHexToBits(char* buffer, std::uint8_t* pixels, int padding) {
    compface_xbitmap = 0;
    const int result = uncompface(buffer);
    if (result < 0)
        return result;
    const char* p = buffer;
    for (int row = 0; row < kXFaceSize; ++row) {
        for (int word = 0; word < 3; ++word) {
            while (*p && !(p[0] == '0' && (p[1] == 'x' || p[1] == 'X')))
                ++p;
            if (!*p)
                return ERR_INTERNAL;
            p += 2;
            int value = 0;
            for (int d = 0; d < 4; ++d) {
                const int h = HexDigitValue(*p);
                if (h < 0)
                    return ERR_INTERNAL;
                value = value * 16 + h;
                ++p;
            }
            *pixels++ = static_cast<std::uint8_t>(value >> 8);
            *pixels++ = static_cast<std::uint8_t>(value & 0xFF);
        }
        pixels += padding;
    }
    return result;
}

int DecodeXFace(std::string_view value, XFaceBits& bits) {
    bits.fill(0);
    if (value.size() > kXFaceMaxChars)
        value = value.substr(0, kXFaceMaxChars);
    for (char c : value) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) {
            if (c != '\t')
                return kXFaceRefused;
        }
    }
    // Held until return, since the parser still reads the shared buffer after compface is done.
    std::lock_guard lock(DecoderLock());
    // compface writes its 1056 characters of output into the same buffer.
    static char buffer[2048];
    std::memcpy(buffer, value.data(), value.size());
    // A string_view carries no terminator, which the decoder needs to find the end.
    buffer[value.size()] = '\0';
    return XFaceHexToBits(buffer, bits.data(), 0);
}

std::string XFaceBitsToHex(const XFaceBits& bits) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // A row is three words of 7 characters, such as "0x12AB,", and a line break: 22 characters, 48
    // times.
    out.reserve(48 * 22);
    for (int row = 0; row < kXFaceSize; ++row) {
        for (int word = 0; word < 3; ++word) {
            const int hi = bits[static_cast<std::size_t>(row * 6 + word * 2)];
            const int lo = bits[static_cast<std::size_t>(row * 6 + word * 2 + 1)];
            out += "0x";
            out.push_back(kHex[hi >> 4]);
            out.push_back(kHex[hi & 15]);
            out.push_back(kHex[lo >> 4]);
            out.push_back(kHex[lo & 15]);
            out.push_back(',');
        }
        out.push_back('\n');
    }
    return out;
}

}  // namespace cvp
