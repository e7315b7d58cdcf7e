#include "attachments/YencKernel.h"

#include <immintrin.h>

#include <array>
#include <cstring>

namespace cvp {

namespace {

// The reference, one byte at a time, over src[begin, end) of a call whose
// buffer starts at src. On a keyword stop `consumed` is the position of the
// "=" that set the escape mark (0 when that "=" lies before the call).
YencDecodeResult ScalarCore(const std::uint8_t* src, std::size_t begin, std::size_t end, std::uint8_t* dst,
                            bool& escape) {
    std::size_t out = 0;
    std::size_t lastEq = 0;
    if (escape) {
        // Only CR and LF can stand between the "=" and this point.
        std::size_t j = begin;
        while (j > 0 && (src[j - 1] == '\r' || src[j - 1] == '\n'))
            --j;
        lastEq = j > 0 ? j - 1 : 0;
    }
    for (std::size_t i = begin; i < end; ++i) {
        std::uint8_t c = src[i];
        if (c == '\n' || c == '\r')
            continue;
        if (c == '=') {
            escape = true;
            lastEq = i;
            continue;
        }
        if (escape) {
            escape = false;
            if (c == 'y')
                return {lastEq, out, true};
            dst[out++] = static_cast<std::uint8_t>(c - 106);
        } else {
            dst[out++] = static_cast<std::uint8_t>(c - 42);
        }
    }
    return {end, out, false};
}

YencDecodeResult DecodeScalar(const std::uint8_t* src, std::size_t n, std::uint8_t* dst, bool& escape) {
    return ScalarCore(src, 0, n, dst, escape);
}

// A chunk that the vector path will not take (an "=" before CR, LF, "=" or
// "y"): decode it with the reference and say whether the call must end.
inline bool ScalarChunk(const std::uint8_t* src, std::size_t base, std::size_t len, std::uint8_t* dst,
                        std::size_t& out, bool& escape, YencDecodeResult& stop) {
    YencDecodeResult r = ScalarCore(src, base, base + len, dst + out, escape);
    out += r.produced;
    if (r.keyword) {
        stop = {r.consumed, out, true};
        return true;
    }
    return false;
}

// The bytes after the last whole vector.
inline YencDecodeResult ScalarTail(const std::uint8_t* src, std::size_t i, std::size_t n, std::uint8_t* dst,
                                   std::size_t out, bool& escape) {
    YencDecodeResult r = ScalarCore(src, i, n, dst + out, escape);
    r.produced += out;
    return r;
}

// Shuffle indices that gather the kept bytes of an 8-byte group to its front
// (bit i of the index = byte i is kept), and how many are kept.
struct CompactTables {
    std::array<std::uint64_t, 256> shuffle{};
    std::array<std::uint8_t, 256> count{};
    constexpr CompactTables() {
        for (unsigned m = 0; m < 256; ++m) {
            std::uint64_t idx = 0;
            unsigned k = 0;
            for (unsigned b = 0; b < 8; ++b)
                if (m & (1u << b))
                    idx |= static_cast<std::uint64_t>(b) << (8 * k++);
            for (unsigned j = k; j < 8; ++j)
                idx |= std::uint64_t{0x80} << (8 * j);  // zero the unused tail
            shuffle[m] = idx;
            count[m] = static_cast<std::uint8_t>(k);
        }
    }
};
constexpr CompactTables kCompact;

__attribute__((target("sse2"))) YencDecodeResult DecodeSse2(const std::uint8_t* src, std::size_t n, std::uint8_t* dst,
                                                           bool& escape) {
    const __m128i cEq = _mm_set1_epi8('='), cCr = _mm_set1_epi8('\r'), cLf = _mm_set1_epi8('\n');
    const __m128i cY = _mm_set1_epi8('y'), c42 = _mm_set1_epi8(42), c64 = _mm_set1_epi8(64);
    const __m128i first = _mm_cvtsi32_si128(0xFF);
    std::size_t i = 0, out = 0;
    YencDecodeResult stop;
    while (i + 16 <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i eq = _mm_cmpeq_epi8(v, cEq);
        __m128i crlf = _mm_or_si128(_mm_cmpeq_epi8(v, cCr), _mm_cmpeq_epi8(v, cLf));
        unsigned mEq = static_cast<unsigned>(_mm_movemask_epi8(eq));
        unsigned mSpec = mEq | static_cast<unsigned>(_mm_movemask_epi8(crlf));
        if (mSpec == 0 && !escape) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + out), _mm_sub_epi8(v, c42));
            i += 16;
            out += 16;
            continue;
        }
        unsigned mEsc = ((mEq << 1) | (escape ? 1u : 0u)) & 0xFFFFu;
        unsigned mY = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cY)));
        if ((mEsc & (mSpec | mY)) != 0) {
            if (ScalarChunk(src, i, 16, dst, out, escape, stop))
                return stop;
            i += 16;
            continue;
        }
        __m128i esc = _mm_slli_si128(eq, 1);
        if (escape)
            esc = _mm_or_si128(esc, first);
        __m128i d = _mm_sub_epi8(_mm_sub_epi8(v, c42), _mm_and_si128(esc, c64));
        alignas(16) std::uint8_t tmp[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(tmp), d);
        unsigned keep = ~mSpec;
        for (unsigned k = 0; k < 16; ++k) {
            dst[out] = tmp[k];
            out += (keep >> k) & 1u;
        }
        escape = (mEq >> 15) & 1u;
        i += 16;
    }
    return ScalarTail(src, i, n, dst, out, escape);
}

__attribute__((target("avx2,bmi2,popcnt"))) YencDecodeResult DecodeAvx2(const std::uint8_t* src, std::size_t n,
                                                                       std::uint8_t* dst, bool& escape) {
    const __m256i cEq = _mm256_set1_epi8('='), cCr = _mm256_set1_epi8('\r'), cLf = _mm256_set1_epi8('\n');
    const __m256i cY = _mm256_set1_epi8('y'), c42 = _mm256_set1_epi8(42), c64 = _mm256_set1_epi8(64);
    const __m256i first = _mm256_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0, 0, 0, 0, 0);
    const __m128i hiHalf = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8);
    std::size_t i = 0, out = 0;
    YencDecodeResult stop;
    while (i + 32 <= n) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i eq = _mm256_cmpeq_epi8(v, cEq);
        __m256i crlf = _mm256_or_si256(_mm256_cmpeq_epi8(v, cCr), _mm256_cmpeq_epi8(v, cLf));
        std::uint32_t mEq = static_cast<std::uint32_t>(_mm256_movemask_epi8(eq));
        std::uint32_t mSpec = mEq | static_cast<std::uint32_t>(_mm256_movemask_epi8(crlf));
        if (mSpec == 0 && !escape) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + out), _mm256_sub_epi8(v, c42));
            i += 32;
            out += 32;
            continue;
        }
        std::uint32_t mEsc = (mEq << 1) | (escape ? 1u : 0u);
        std::uint32_t mY = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, cY)));
        if ((mEsc & (mSpec | mY)) != 0) {
            if (ScalarChunk(src, i, 32, dst, out, escape, stop))
                return stop;
            i += 32;
            continue;
        }
        // The escape marks moved one byte up, across the lane boundary.
        __m256i esc = _mm256_alignr_epi8(eq, _mm256_permute2x128_si256(eq, eq, 0x08), 15);
        if (escape)
            esc = _mm256_or_si256(esc, first);
        __m256i d = _mm256_sub_epi8(_mm256_sub_epi8(v, c42), _mm256_and_si256(esc, c64));
        std::uint32_t keep = ~mSpec;
        if (keep == 0xFFFFFFFFu) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + out), d);
            out += 32;
        } else {
            for (int half = 0; half < 2; ++half) {
                __m128i h = half ? _mm256_extracti128_si256(d, 1) : _mm256_castsi256_si128(d);
                unsigned k16 = (keep >> (16 * half)) & 0xFFFFu;
                unsigned lo = k16 & 0xFFu, hi = k16 >> 8;
                __m128i idx = _mm_set_epi64x(static_cast<long long>(kCompact.shuffle[hi]),
                                             static_cast<long long>(kCompact.shuffle[lo]));
                __m128i s = _mm_shuffle_epi8(h, _mm_add_epi8(idx, hiHalf));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + out), s);
                out += kCompact.count[lo];
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + out), _mm_unpackhi_epi64(s, s));
                out += kCompact.count[hi];
            }
        }
        escape = (mEq >> 31) & 1u;
        i += 32;
    }
    return ScalarTail(src, i, n, dst, out, escape);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) YencDecodeResult DecodeAvx512Vbmi2(
    const std::uint8_t* src, std::size_t n, std::uint8_t* dst, bool& escape) {
    const __m512i cEq = _mm512_set1_epi8('='), cCr = _mm512_set1_epi8('\r'), cLf = _mm512_set1_epi8('\n');
    const __m512i cY = _mm512_set1_epi8('y'), c42 = _mm512_set1_epi8(42), c64 = _mm512_set1_epi8(64);
    std::size_t i = 0, out = 0;
    YencDecodeResult stop;
    while (i + 64 <= n) {
        __m512i v = _mm512_loadu_si512(src + i);
        __mmask64 mEq = _mm512_cmpeq_epi8_mask(v, cEq);
        __mmask64 mSpec = mEq | _mm512_cmpeq_epi8_mask(v, cCr) | _mm512_cmpeq_epi8_mask(v, cLf);
        __m512i d = _mm512_sub_epi8(v, c42);
        if (mSpec == 0 && !escape) {
            _mm512_storeu_si512(dst + out, d);
            i += 64;
            out += 64;
            continue;
        }
        __mmask64 mEsc = (mEq << 1) | (escape ? 1u : 0u);
        if ((mEsc & (mSpec | _mm512_cmpeq_epi8_mask(v, cY))) != 0) {
            if (ScalarChunk(src, i, 64, dst, out, escape, stop))
                return stop;
            i += 64;
            continue;
        }
        d = _mm512_mask_sub_epi8(d, mEsc, d, c64);
        __mmask64 keep = ~mSpec;
        // Register form of the compress: the memory form is slow on some cores.
        _mm512_storeu_si512(dst + out, _mm512_maskz_compress_epi8(keep, d));
        out += static_cast<std::size_t>(_mm_popcnt_u64(keep));
        escape = (mEq >> 63) & 1u;
        i += 64;
    }
    return ScalarTail(src, i, n, dst, out, escape);
}

}  // namespace

bool YencKernelSupported(YencKernel kernel) {
    switch (kernel) {
    case YencKernel::Scalar:
        return true;
    case YencKernel::Sse2:
        return __builtin_cpu_supports("sse2");
    case YencKernel::Avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    case YencKernel::Avx512Vbmi2:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
    }
    return false;
}

YencDecodeFn YencKernelFunction(YencKernel kernel) {
    if (!YencKernelSupported(kernel))
        return nullptr;
    switch (kernel) {
    case YencKernel::Scalar:
        return DecodeScalar;
    case YencKernel::Sse2:
        return DecodeSse2;
    case YencKernel::Avx2:
        return DecodeAvx2;
    case YencKernel::Avx512Vbmi2:
        return DecodeAvx512Vbmi2;
    }
    return nullptr;
}

std::vector<YencKernel> AllYencKernels() {
    return {YencKernel::Scalar, YencKernel::Sse2, YencKernel::Avx2, YencKernel::Avx512Vbmi2};
}

YencKernel BestYencKernel() {
    static const YencKernel best = [] {
        for (YencKernel k : {YencKernel::Avx512Vbmi2, YencKernel::Avx2, YencKernel::Sse2})
            if (YencKernelSupported(k))
                return k;
        return YencKernel::Scalar;
    }();
    return best;
}

std::string_view YencKernelName(YencKernel kernel) {
    switch (kernel) {
    case YencKernel::Scalar:
        return "scalar";
    case YencKernel::Sse2:
        return "sse2";
    case YencKernel::Avx2:
        return "avx2";
    case YencKernel::Avx512Vbmi2:
        return "avx512vbmi2";
    }
    return "?";
}

YencDecodeResult YencDecode(const std::uint8_t* src, std::size_t n, std::uint8_t* dst, bool& escape) {
    static const YencDecodeFn fn = YencKernelFunction(BestYencKernel());
    return fn(src, n, dst, escape);
}

}  // namespace cvp
