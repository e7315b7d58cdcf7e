#pragma once
// The steps of CRC-32 by carry-less multiplication (Crc32.cpp), shared with
// the yEnc kernel that folds its output while it writes it.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace cvp::crcfold {

// The data are taken 16 bytes at a time as polynomials in reflected bit
// order; a 128-bit remainder moved D bits further on is
// lo * (x^(D+32) mod P) + hi * (x^(D-32) mod P), both constants reflected
// and shifted left by one for the reflected product.
constexpr std::uint64_t kFold128Lo = 0x1751997d0, kFold128Hi = 0x0ccaa009e;    // D = 128
constexpr std::uint64_t kFold256Lo = 0x0f1da05aa, kFold256Hi = 0x15a546366;    // D = 256
constexpr std::uint64_t kFold512Lo = 0x154442bd4, kFold512Hi = 0x1c6e41596;    // D = 512
constexpr std::uint64_t kFold2048Lo = 0x11542778a, kFold2048Hi = 0x1322d1430;  // D = 2048

__attribute__((target("sse4.1,pclmul"))) inline __m128i Constant128(std::uint64_t lo, std::uint64_t hi) {
    return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}

// x moved on by the distance of k, added to the 16 bytes that lie there.
__attribute__((target("sse4.1,pclmul"))) inline __m128i Fold128(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("avx2,vpclmulqdq,sse4.1,pclmul"))) inline __m256i Constant256(std::uint64_t lo,
                                                                                    std::uint64_t hi) {
    return _mm256_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo), static_cast<long long>(hi),
                             static_cast<long long>(lo));
}

// Two remainders at once, one in each 128-bit lane: VPCLMULQDQ on 32-byte
// registers needs AVX2 only, no AVX-512.
__attribute__((target("avx2,vpclmulqdq,sse4.1,pclmul"))) inline __m256i Fold256(__m256i x, __m256i k, __m256i next) {
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00),
                                             _mm256_clmulepi64_epi128(x, k, 0x11)),
                            next);
}

// The CRC of everything folded into the 16 bytes of `folded` (the caller's
// starting value added into their first four) followed by tail[0, len).
std::uint32_t FinishFold(__m128i folded, const std::uint8_t* tail, std::size_t len);

// Products of polynomials modulo P in the CRC's reflected form (bit 31 is
// x^0): the value that D bits of folding bring to a CRC's starting value.
constexpr std::uint32_t kReflectedPoly = 0xEDB88320u;
constexpr std::uint32_t MulModP(std::uint32_t a, std::uint32_t b) {
    std::uint32_t p = 0;
    for (int i = 0; i < 32; ++i) {
        if (a & (0x80000000u >> i))
            p ^= b;
        b = (b >> 1) ^ (kReflectedPoly & (0u - (b & 1u)));
    }
    return p;
}
constexpr std::uint32_t kOne = 0x80000000u;
// x^-1: P is x^32 + ... + 1, so x * ((P - 1) / x) = P - 1 = 1 (mod P).
constexpr std::uint32_t kInverseX = (kReflectedPoly << 1) | 1u;
static_assert(MulModP(kInverseX, kOne >> 1) == kOne);
constexpr std::uint32_t PowModP(std::uint32_t base, unsigned n) {
    std::uint32_t r = kOne;
    for (; n; n >>= 1, base = MulModP(base, base))
        if (n & 1)
            r = MulModP(r, base);
    return r;
}

}  // namespace cvp::crcfold
