/*
 * Turns one line at a time of uuencoded, Base64, yEnc or quoted-printable data into bytes. The
 * appending decoders grow the caller's string first and write through a raw pointer behind what it
 * already held; the Base64 and yEnc ones then cut it back to what was written. DecodeBase64Text
 * instead carries its bits across a text of any length. Both Base64 decoders and IsBase64Char read
 * one table built at compile time.
 */
#include "core/text/LineDecoders.h"

#include "core/base/Ascii.h"

#include <array>
#include <cstdint>

namespace cvp {

namespace {

// Both markers have the two top bits set, while the values 0 to 63 have them clear, so a test with
// 0xC0 tells digits from everything else.
constexpr std::uint8_t kNotB64 = 0xFF;
constexpr std::uint8_t kPad = 0xFE;

constexpr std::array<std::uint8_t, 256> MakeB64Table() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t)
        v = kNotB64;
    for (int i = 0; i < 26; ++i) {
        t['A' + i] = static_cast<std::uint8_t>(i);
        t['a' + i] = static_cast<std::uint8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        t['0' + i] = static_cast<std::uint8_t>(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    t['='] = kPad;
    return t;
}

constexpr auto kB64 = MakeB64Table();

inline bool IsBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

// The first character gives the number of bytes, and each four after it give three. For "#0V%T",
// "#" is 35 - 32 = 3 bytes and the rest are 16, 54, 5 and 52, which join to 67, 97 and 116, "Cat".
void AppendUULine(std::string_view line, std::string& out) {
    if (line.size() < 2)
        return;
    // A blank and a backquote both stand for 0: (code - 32) mod 64.
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    std::size_t n = (p[0] - 32u) & 63u;
    if (n == 0)
        return;
    const unsigned char* d = p + 1;
    const std::size_t avail = line.size() - 1;
    const std::size_t base = out.size();
    // The declared count decides the size: a shorter line is filled up with zero bits, and
    // characters past the count are ignored.
    out.resize(base + n);
    char* o = out.data() + base;
    std::size_t produced = 0, i = 0;
    // Whole groups inside the line.
    while (produced + 3 <= n && i + 4 <= avail) {
        unsigned a = (d[i] - 32u) & 63u, b = (d[i + 1] - 32u) & 63u;
        unsigned c = (d[i + 2] - 32u) & 63u, e = (d[i + 3] - 32u) & 63u;
        o[produced] = static_cast<char>((a << 2) | (b >> 4));
        o[produced + 1] = static_cast<char>(((b & 15u) << 4) | (c >> 2));
        o[produced + 2] = static_cast<char>(((c & 3u) << 6) | e);
        produced += 3;
        i += 4;
    }
    // The last, partial group; characters the line lacks count as 0.
    while (produced < n) {
        unsigned v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = i + k < avail ? (d[i + k] - 32u) & 63u : 0u;
        unsigned char bytes[3] = {static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4)),
                                  static_cast<unsigned char>(((v[1] & 15u) << 4) | (v[2] >> 2)),
                                  static_cast<unsigned char>(((v[2] & 3u) << 6) | v[3])};
        for (int k = 0; k < 3 && produced < n; ++k)
            o[produced++] = static_cast<char>(bytes[k]);
        i += 4;
    }
}

void AppendBase64Line(std::string_view line, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t len = line.size();
    const std::size_t base = out.size();
    // Room for the worst case, three bytes for each group begun, as both paths write without a
    // bounds check.
    out.resize(base + (len / 4 + 1) * 3);
    auto* o = reinterpret_cast<unsigned char*>(out.data() + base);
    std::size_t w = 0, i = 0;
    // Fast path: clean groups of four alphabet characters.
    while (i + 4 <= len) {
        std::uint8_t a = kB64[p[i]], b = kB64[p[i + 1]], c = kB64[p[i + 2]], d = kB64[p[i + 3]];
        // One OR tests all four at once; the slow path then starts at this same group and takes
        // the rest of the line.
        if ((a | b | c | d) & 0xC0)
            break;
        std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
        o[w] = static_cast<unsigned char>(v >> 16);
        o[w + 1] = static_cast<unsigned char>(v >> 8);
        o[w + 2] = static_cast<unsigned char>(v);
        w += 3;
        i += 4;
    }
    // Slow path: padding, stray characters, a short last group.
    std::uint8_t g[4];
    int k = 0;
    // One byte needs two digits. Padding in the third place also drops the fourth. "TQ==" has 19
    // and 16, whose top eight bits are 77, "M".
    auto flush = [&](int count) {
        if (count < 2 || g[0] == kPad || g[1] == kPad)
            return;
        std::uint32_t v = (std::uint32_t(g[0]) << 18) | (std::uint32_t(g[1]) << 12);
        bool third = count > 2 && g[2] != kPad;
        bool fourth = third && count > 3 && g[3] != kPad;
        if (third)
            v |= std::uint32_t(g[2]) << 6;
        if (fourth)
            v |= g[3];
        o[w++] = static_cast<unsigned char>(v >> 16);
        if (third)
            o[w++] = static_cast<unsigned char>(v >> 8);
        if (fourth)
            o[w++] = static_cast<unsigned char>(v);
    };
    for (; i < len; ++i) {
        std::uint8_t v = kB64[p[i]];
        // Stray characters take no place in a group, but padding does, so decoding goes on with a
        // new group after "TQ==".
        if (v == kNotB64)
            continue;
        g[k++] = v;
        if (k == 4) {
            flush(4);
            k = 0;
        }
    }
    if (k > 0) {
        for (int j = k; j < 4; ++j)
            g[j] = kPad;
        flush(k);
    }
    out.resize(base + w);
}

std::string DecodeEncodedLine(std::string_view line, std::string_view kind) {
    std::string out;
    if (line.empty())
        return out;
    if (kind == "UUE")
        AppendUULine(line, out);
    else if (kind == "B64")
        AppendBase64Line(line, out);
    return out;
}

void AppendYEncLine(std::string_view line, std::string& out) {
    const std::size_t base = out.size();
    out.resize(base + line.size());
    char* o = out.data() + base;
    std::size_t w = 0;
    bool escaped = false;
    for (char ch : line) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            // The mark waits for the next data byte, so a CR or LF in between does not end it; at
            // the end of the line it is lost.
            escaped = true;
            continue;
        }
        // yEnc adds 42 to each byte, and 64 more after "="; the cast takes the result modulo 256.
        // "=}" is 125 - 64 - 42 = 19, and a 0 byte gives 214.
        o[w++] = static_cast<char>(escaped ? c - 64 - 42 : c - 42);
        escaped = false;
    }
    out.resize(base + w);
}

std::string DecodeYEncLine(std::string_view line) {
    std::string out;
    AppendYEncLine(line, out);
    return out;
}

std::size_t DecodeQPBytes(std::string_view in, char* out, bool& soft) {
    std::size_t w = 0;
    soft = false;
    for (std::size_t i = 0; i < in.size();) {
        const char c = in[i];
        if (c != '=') {
            out[w++] = c;
            ++i;
            continue;
        }
        if (i + 1 == in.size()) {
            soft = true;
            break;
        }
        const char next = in[i + 1];
        if (IsBreak(next)) {
            // A soft line break: the "=" and one line break (CR LF, CR or
            // LF) give nothing.
            i += next == '\r' && i + 2 < in.size() && in[i + 2] == '\n' ? 3 : 2;
            // Only a soft break that ends the input is reported; one in the middle just joins its
            // two sides.
            soft = i == in.size();
            continue;
        }
        const int high = HexDigitValue(next);
        const int low = i + 2 < in.size() ? HexDigitValue(in[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            out[w++] = static_cast<char>(high * 16 + low);
            i += 3;
        } else if (next == '=') {
            // "==": one "=", as Python's binascii reads it.
            out[w++] = '=';
            i += 2;
        } else {
            // Not an escape: the "=" is text (RFC 2045, 6.7).
            out[w++] = '=';
            // Just the "=" is used up and what follows is read afresh, so "=G=41" gives "=GA".
            ++i;
        }
    }
    return w;
}

std::string DecodeQPLine(std::string_view line) {
    // Trailing blanks and tabs go; line breaks among them stay at the end.
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t' || IsBreak(line[end - 1])))
        --end;
    // With the blanks gone, a final "=" stands directly before the line break and reads as a soft
    // one: "abc= " with CR LF gives "abc".
    std::string text(line.substr(0, end));
    for (std::size_t i = end; i < line.size(); ++i)
        if (IsBreak(line[i]))
            text.push_back(line[i]);
    // A line of nothing but "=" (blanks aside) stays "=".
    if (text.size() == end && TrimView(text) == "=")
        return "=";
    std::string out(text.size(), '\0');
    bool soft = false;
    out.resize(DecodeQPBytes(text, out.data(), soft));
    return out;
}

bool IsBase64Char(char c) { return (kB64[static_cast<unsigned char>(c)] & 0xC0) == 0; }

// Unlike in AppendBase64Line, padding does not close a group here: the digits on both sides of it
// join, so "TQ==TQ==" is read as "TQTQ" and gives three bytes, not two.
std::string DecodeBase64Text(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t acc = 0;
    int n = 0;
    for (char ch : text) {
        std::uint8_t v = kB64[static_cast<unsigned char>(ch)];
        if (v & 0xC0)
            continue;  // outside the alphabet, padding included
        acc = (acc << 6) | v;
        if (++n == 4) {
            out.push_back(static_cast<char>(acc >> 16));
            out.push_back(static_cast<char>(acc >> 8));
            out.push_back(static_cast<char>(acc));
            acc = 0;
            n = 0;
        }
    }
    // Two digits hold 12 bits, one byte and 4 spare; three hold 18, two bytes and 2 spare. The
    // shifts drop the spare bits, and a single digit gives nothing.
    if (n == 2) {
        out.push_back(static_cast<char>(acc >> 4));
    } else if (n == 3) {
        out.push_back(static_cast<char>(acc >> 10));
        out.push_back(static_cast<char>(acc >> 2));
    }
    return out;
}

}  // namespace cvp
