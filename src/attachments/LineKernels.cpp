#include "attachments/LineKernels.h"

#include "core/text/LineDecoders.h"

#include <immintrin.h>

#include <atomic>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace cvp {

namespace {

std::atomic<bool> g_vectors{true};

bool HaveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

bool UseVectors() { return g_vectors.load(std::memory_order_relaxed) && HaveSsse3(); }

// Sixteen 6-bit values (one a byte, first character first) into twelve
// bytes; the four bytes after them are zeros.
__attribute__((target("ssse3"))) inline __m128i Pack6(__m128i v) {
    const __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140));
    const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    return _mm_shuffle_epi8(quads, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

// A uuencoded line in steps of sixteen characters, while at least four
// groups fit both the line and the count of its length character, then the
// rest of the count in one more step: characters the line lacks read as
// blanks, which stand for 0. False when the line is too short for its count
// (the groups then go on from `produced` and `i`).
alignas(16) constexpr std::uint8_t kTailShuffle[32] = {0,    1,    2,    3,    4,    5,    6,    7,
                                                       8,    9,    10,   11,   12,   13,   14,   15,
                                                       0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                                       0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

__attribute__((target("ssse3"))) bool UULineVector(const std::uint8_t* d, std::size_t avail, std::size_t n,
                                                   std::uint8_t* o, std::size_t& produced, std::size_t& i) {
    const __m128i k32 = _mm_set1_epi8(32);
    const __m128i k63 = _mm_set1_epi8(63);
    while (produced + 12 <= n && i + 16 <= avail) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        v = _mm_and_si128(_mm_sub_epi8(v, k32), k63);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + produced), Pack6(v));
        produced += 12;
        i += 16;
    }
    if (produced >= n || n - produced > 12)
        return produced >= n;
    const std::size_t rest = avail - i;  // under 16 when the loop ran out of line
    __m128i v;
    if (rest >= 16) {
        v = _mm_and_si128(_mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)), k32), k63);
    } else if (avail >= 16) {
        // The line's last sixteen characters, moved down so that its rest
        // comes first; the lanes beyond it become 0.
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + avail - 16));
        const __m128i shift = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTailShuffle + (16 - rest)));
        v = _mm_shuffle_epi8(_mm_and_si128(_mm_sub_epi8(last, k32), k63), shift);
    } else {
        std::uint8_t tail[16];
        std::memset(tail, ' ', sizeof tail);
        std::memcpy(tail, d + i, rest);
        v = _mm_and_si128(_mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tail)), k32), k63);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + produced), Pack6(v));
    produced = n;
    return true;
}

// Groups of base64 characters, sixteen at a time, while all sixteen belong
// to the alphabet (the translation and check after W. Muła and D. Lemire).
__attribute__((target("ssse3"))) void Base64Vector(const std::uint8_t* p, std::size_t len, std::uint8_t* o,
                                                   std::size_t& w, std::size_t& i) {
    const __m128i lutLo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                                        0x1B, 0x1B, 0x1A);
    const __m128i lutHi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                                        0x10, 0x10, 0x10);
    const __m128i lutRoll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i mask2F = _mm_set1_epi8(0x2F);
    while (i + 16 <= len) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i hiNibbles = _mm_and_si128(_mm_srli_epi32(in, 4), mask2F);
        const __m128i loNibbles = _mm_and_si128(in, mask2F);
        const __m128i lo = _mm_shuffle_epi8(lutLo, loNibbles);
        const __m128i hi = _mm_shuffle_epi8(lutHi, hiNibbles);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(lo, hi), _mm_setzero_si128())) != 0xFFFF)
            return;  // a character outside the alphabet: the groups take over
        const __m128i eq2F = _mm_cmpeq_epi8(in, mask2F);
        const __m128i roll = _mm_shuffle_epi8(lutRoll, _mm_add_epi8(eq2F, hiNibbles));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + w), Pack6(_mm_add_epi8(in, roll)));
        w += 12;
        i += 16;
    }
}

// The whole groups of a line's last (under sixteen) characters in one more
// vector step: the rest of the register reads as 'A', and only the real
// groups count. Anything outside the alphabet leaves them to the groups.
__attribute__((target("ssse3"))) void Base64VectorTail(const std::uint8_t* p, std::size_t len, std::uint8_t* o,
                                                       std::size_t& w, std::size_t& i) {
    const std::size_t groups = (len - i) / 4;
    if (groups == 0 || len - i >= 16)
        return;
    std::uint8_t tail[16];
    std::memset(tail, 'A', sizeof tail);
    std::memcpy(tail, p + i, groups * 4);
    std::size_t tw = w, ti = 0;
    Base64Vector(tail, 16, o, tw, ti);
    if (ti == 16) {
        w += groups * 3;
        i += groups * 4;
    }
}

// Runs a core/text line decoder into a buffer kept by the thread and copies
// its bytes to `out`.
std::size_t AppendToScratch(std::string_view text, void (*decode)(std::string_view, std::string&),
                            std::uint8_t* out) {
    thread_local std::string scratch;
    scratch.clear();
    decode(text, scratch);
    std::memcpy(out, scratch.data(), scratch.size());
    return scratch.size();
}

}  // namespace

void SetLineKernelVectors(bool enabled) { g_vectors.store(enabled); }

std::size_t DecodeUULineTo(std::string_view line, char* outChars) {
    if (line.size() < 2)
        return 0;
    // A blank and a backquote both stand for 0: (code - 32) mod 64.
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t n = (p[0] - 32u) & 63u;
    if (n == 0)
        return 0;
    const unsigned char* d = p + 1;
    const std::size_t avail = line.size() - 1;
    auto* o = reinterpret_cast<std::uint8_t*>(outChars);
    std::size_t produced = 0, i = 0;
    if (UseVectors() && UULineVector(d, avail, n, o, produced, i))
        return n;
    while (produced + 3 <= n && i + 4 <= avail) {
        unsigned a = (d[i] - 32u) & 63u, b = (d[i + 1] - 32u) & 63u;
        unsigned c = (d[i + 2] - 32u) & 63u, e = (d[i + 3] - 32u) & 63u;
        o[produced] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
        o[produced + 1] = static_cast<std::uint8_t>(((b & 15u) << 4) | (c >> 2));
        o[produced + 2] = static_cast<std::uint8_t>(((c & 3u) << 6) | e);
        produced += 3;
        i += 4;
    }
    // The last, partial group; characters the line lacks count as 0.
    while (produced < n) {
        unsigned v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = i + static_cast<std::size_t>(k) < avail ? (d[i + static_cast<std::size_t>(k)] - 32u) & 63u : 0u;
        const std::uint8_t bytes[3] = {static_cast<std::uint8_t>((v[0] << 2) | (v[1] >> 4)),
                                       static_cast<std::uint8_t>(((v[1] & 15u) << 4) | (v[2] >> 2)),
                                       static_cast<std::uint8_t>(((v[2] & 3u) << 6) | v[3])};
        for (int k = 0; k < 3 && produced < n; ++k)
            o[produced++] = bytes[k];
        i += 4;
    }
    return n;
}

std::size_t DecodeBase64LineTo(std::string_view line, char* outChars) {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t len = line.size();
    auto* o = reinterpret_cast<std::uint8_t*>(outChars);
    std::size_t w = 0, i = 0;
    if (UseVectors()) {
        Base64Vector(p, len, o, w, i);
        Base64VectorTail(p, len, o, w, i);
    }
    // What the vectors left (padding, stray characters, a short last group)
    // begins on a group boundary: the reference decoder takes it from there.
    if (i < len)
        w += AppendToScratch(line.substr(i), AppendBase64Line, o + w);
    return w;
}

std::size_t DecodeYEncLineTo(std::string_view line, char* out) {
    return AppendToScratch(line, AppendYEncLine, reinterpret_cast<std::uint8_t*>(out));
}

}  // namespace cvp
