#pragma once
// Helpers shared by the attachment tests: a plain yEnc encoder and random data.
#include <cstdint>
#include <random>
#include <string>

namespace cvp::test {

inline std::string RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng() & 0xFF);
    return s;
}

// Encodes `data` as yEnc lines of `lineLen` characters ending in CRLF. With
// `escapeAtLineEnd`, an escape pair that would end a line is split across
// the line break, which a decoder must accept.
inline std::string YencEncode(const std::string& data, std::size_t lineLen = 128, bool escapeAtLineEnd = false) {
    std::string out;
    std::size_t col = 0;
    for (unsigned char b : data) {
        unsigned char c = static_cast<unsigned char>(b + 42);
        bool critical = c == 0 || c == '\n' || c == '\r' || c == '=' || (col == 0 && (c == '.' || c == '\t' || c == ' '));
        if (critical) {
            out += '=';
            ++col;
            if (escapeAtLineEnd && col >= lineLen) {
                out += "\r\n";
                col = 0;
            }
            c = static_cast<unsigned char>(c + 64);
        }
        out += static_cast<char>(c);
        if (++col >= lineLen) {
            out += "\r\n";
            col = 0;
        }
    }
    if (col > 0)
        out += "\r\n";
    return out;
}

}  // namespace cvp::test
