#pragma once
// Helpers shared by the attachment tests: plain yEnc and uuencode encoders and
// random data.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

// `data` uuencoded under `name`: the begin line, lines of 45 bytes each,
// the empty line and "end" (no line breaks).
inline std::vector<std::string> UuencodeLines(const std::string& name, const std::string& data) {
    const auto put = [](unsigned v) { return static_cast<char>(v == 0 ? '`' : v + 32); };
    std::vector<std::string> out = {"begin 644 " + name};
    for (std::size_t i = 0; i < data.size(); i += 45) {
        const std::string chunk = data.substr(i, 45);
        std::string line(1, put(static_cast<unsigned>(chunk.size())));
        for (std::size_t g = 0; g < chunk.size(); g += 3) {
            unsigned b[3] = {};
            for (std::size_t k = 0; k < 3 && g + k < chunk.size(); ++k)
                b[k] = static_cast<unsigned char>(chunk[g + k]);
            line += put(b[0] >> 2);
            line += put(((b[0] & 3) << 4) | (b[1] >> 4));
            line += put(((b[1] & 15) << 2) | (b[2] >> 6));
            line += put(b[2] & 63);
        }
        out.push_back(line);
    }
    out.insert(out.end(), {"`", "end"});
    return out;
}

}  // namespace cvp::test
