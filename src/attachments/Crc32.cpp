#include "attachments/Crc32.h"

#include <immintrin.h>
#include <zlib.h>

#include <algorithm>

#include "attachments/Crc32Fold.h"

namespace cvp {

namespace {

std::uint32_t ZlibCrc(std::uint32_t crc, const std::uint8_t* p, std::size_t len) {
    uLong c = crc;
    while (len > 0) {  // zlib takes 32-bit lengths
        auto n = static_cast<uInt>(std::min<std::size_t>(len, 1u << 30));
        c = crc32(c, p, n);
        p += n;
        len -= n;
    }
    return static_cast<std::uint32_t>(c);
}

using namespace crcfold;

// Once everything is folded into 16 bytes, their CRC (from a zero register)
// is the register for the whole input, which the table finishes.
std::uint32_t Finish(const std::uint8_t folded[16], const std::uint8_t* tail, std::size_t tailLen) {
    std::uint32_t c = ZlibCrc(0xFFFFFFFFu, folded, 16);
    return tailLen ? ZlibCrc(c, tail, tailLen) : c;
}

__attribute__((target("sse4.1,pclmul"))) std::uint32_t CrcPclmul(std::uint32_t crc, const std::uint8_t* p,
                                                               std::size_t len) {
    if (len < 64)
        return ZlibCrc(crc, p, len);
    auto load = [](const std::uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    len -= 64;
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512Hi), static_cast<long long>(kFold512Lo));
    while (len >= 64) {
        x0 = Fold128(x0, k512, load(p));
        x1 = Fold128(x1, k512, load(p + 16));
        x2 = Fold128(x2, k512, load(p + 32));
        x3 = Fold128(x3, k512, load(p + 48));
        p += 64;
        len -= 64;
    }
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
    __m128i x = Fold128(x0, k128, x1);
    x = Fold128(x, k128, x2);
    x = Fold128(x, k128, x3);
    while (len >= 16) {
        x = Fold128(x, k128, load(p));
        p += 16;
        len -= 16;
    }
    alignas(16) std::uint8_t folded[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(folded), x);
    return Finish(folded, p, len);
}

__attribute__((target("avx2"))) inline __m256i Load256(const std::uint8_t* q) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

// Eight registers of two remainders each, 256 bytes a round: the
// multiplier's throughput, not its latency, sets the pace.
__attribute__((target("avx2,vpclmulqdq,sse4.1,pclmul"))) std::uint32_t CrcVpclmul256(std::uint32_t crc,
                                                                                     const std::uint8_t* p,
                                                                                     std::size_t len) {
    if (len < 256)
        return CrcPclmul(crc, p, len);
    __m256i y[8];
    y[0] = _mm256_xor_si256(Load256(p), _mm256_setr_epi32(static_cast<int>(~crc), 0, 0, 0, 0, 0, 0, 0));
    for (int k = 1; k < 8; ++k)
        y[k] = Load256(p + 32 * k);
    p += 256;
    len -= 256;
    const auto lo2048 = static_cast<long long>(kFold2048Lo), hi2048 = static_cast<long long>(kFold2048Hi);
    const __m256i k2048 = _mm256_set_epi64x(hi2048, lo2048, hi2048, lo2048);
    while (len >= 256) {
        for (int k = 0; k < 8; ++k)
            y[k] = Fold256(y[k], k2048, Load256(p + 32 * k));
        p += 256;
        len -= 256;
    }
    const auto lo256 = static_cast<long long>(kFold256Lo), hi256 = static_cast<long long>(kFold256Hi);
    const __m256i k256 = _mm256_set_epi64x(hi256, lo256, hi256, lo256);
    __m256i z = y[0];
    for (int k = 1; k < 8; ++k)
        z = Fold256(z, k256, y[k]);
    while (len >= 32) {
        z = Fold256(z, k256, Load256(p));
        p += 32;
        len -= 32;
    }
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
    __m128i x = Fold128(_mm256_castsi256_si128(z), k128, _mm256_extracti128_si256(z, 1));
    if (len >= 16) {
        x = Fold128(x, k128, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        len -= 16;
    }
    alignas(16) std::uint8_t folded[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(folded), x);
    return Finish(folded, p, len);
}

__attribute__((target("avx512f,avx512bw,vpclmulqdq,sse4.1,pclmul"))) inline __m512i Fold512(__m512i x, __m512i k,
                                                                                          __m512i next) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), next,
                                     0x96);
}

__attribute__((target("avx512f,avx512bw,vpclmulqdq,sse4.1,pclmul"))) std::uint32_t CrcVpclmul(std::uint32_t crc,
                                                                                              const std::uint8_t* p,
                                                                                              std::size_t len) {
    if (len < 256)
        return CrcPclmul(crc, p, len);
    __m512i z0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, static_cast<long long>(~crc)));
    __m512i z1 = _mm512_loadu_si512(p + 64), z2 = _mm512_loadu_si512(p + 128), z3 = _mm512_loadu_si512(p + 192);
    p += 256;
    len -= 256;
    const auto lo2048 = static_cast<long long>(kFold2048Lo), hi2048 = static_cast<long long>(kFold2048Hi);
    const __m512i k2048 = _mm512_set_epi64(hi2048, lo2048, hi2048, lo2048, hi2048, lo2048, hi2048, lo2048);
    while (len >= 256) {
        z0 = Fold512(z0, k2048, _mm512_loadu_si512(p));
        z1 = Fold512(z1, k2048, _mm512_loadu_si512(p + 64));
        z2 = Fold512(z2, k2048, _mm512_loadu_si512(p + 128));
        z3 = Fold512(z3, k2048, _mm512_loadu_si512(p + 192));
        p += 256;
        len -= 256;
    }
    const auto lo512 = static_cast<long long>(kFold512Lo), hi512 = static_cast<long long>(kFold512Hi);
    const __m512i k512 = _mm512_set_epi64(hi512, lo512, hi512, lo512, hi512, lo512, hi512, lo512);
    __m512i z = Fold512(z0, k512, z1);
    z = Fold512(z, k512, z2);
    z = Fold512(z, k512, z3);
    while (len >= 64) {
        z = Fold512(z, k512, _mm512_loadu_si512(p));
        p += 64;
        len -= 64;
    }
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
    alignas(64) std::uint8_t lanes[64];
    _mm512_store_si512(lanes, z);
    auto lane = [&](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + 16 * i)); };
    __m128i x = Fold128(lane(0), k128, lane(1));
    x = Fold128(x, k128, lane(2));
    x = Fold128(x, k128, lane(3));
    while (len >= 16) {
        x = Fold128(x, k128, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        len -= 16;
    }
    alignas(16) std::uint8_t folded[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(folded), x);
    return Finish(folded, p, len);
}

}  // namespace

namespace crcfold {

std::uint32_t FinishFold(__m128i folded, const std::uint8_t* tail, std::size_t len) {
    alignas(16) std::uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), folded);
    return Finish(bytes, tail, len);
}

}  // namespace crcfold

bool Crc32MethodSupported(Crc32Method method) {
    switch (method) {
    case Crc32Method::Zlib:
        return true;
    case Crc32Method::Pclmul:
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    case Crc32Method::Vpclmul:
        return __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("pclmul") &&
               __builtin_cpu_supports("sse4.1");
    case Crc32Method::Vpclmul256:
        return __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2") &&
               __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }
    return false;
}

std::string_view Crc32MethodName(Crc32Method method) {
    switch (method) {
    case Crc32Method::Zlib:
        return "zlib";
    case Crc32Method::Pclmul:
        return "pclmul";
    case Crc32Method::Vpclmul:
        return "vpclmul";
    case Crc32Method::Vpclmul256: return "vpclmul256";
    }
    return "?";
}

std::uint32_t Crc32UpdateWith(Crc32Method method, std::uint32_t crc, const void* data, std::size_t len) {
    if (data == nullptr)
        return crc;
    auto p = static_cast<const std::uint8_t*>(data);
    if (!Crc32MethodSupported(method))
        method = Crc32Method::Zlib;
    switch (method) {
    case Crc32Method::Pclmul:
        return CrcPclmul(crc, p, len);
    case Crc32Method::Vpclmul:
        return CrcVpclmul(crc, p, len);
    case Crc32Method::Vpclmul256: return CrcVpclmul256(crc, p, len);
    case Crc32Method::Zlib:
        break;
    }
    return ZlibCrc(crc, p, len);
}

Crc32Method BestCrc32Method() {
    static const Crc32Method best = [] {
        for (Crc32Method m : {Crc32Method::Vpclmul, Crc32Method::Vpclmul256, Crc32Method::Pclmul})
            if (Crc32MethodSupported(m))
                return m;
        return Crc32Method::Zlib;
    }();
    return best;
}

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t len) {
    return Crc32UpdateWith(BestCrc32Method(), crc, data, len);
}

std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lenB) {
    return static_cast<std::uint32_t>(crc32_combine64(crcA, crcB, static_cast<z_off64_t>(lenB)));
}

}  // namespace cvp
