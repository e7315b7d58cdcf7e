#include "attachments/YencKernel.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "attachments/Crc32.h"
#include "attachments/Crc32Fold.h"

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

// The drop masks of a 16-byte group that loses at most two bytes (a line
// end, or an escape: most groups lose no more), each under a hash of its
// own: a multiply and a shift give a slot, and no two masks' slots are
// neighbours, so the 16 shuffle indices of a mask (every byte it keeps, in
// order) start at byte 8 * slot without overlapping another mask's. The
// count of bytes each keeps is beside them; a slot no such mask has counts
// 17, so a group that loses more makes the counts of a step add up to more
// than it keeps, while the step's stores stay within the room a kernel may
// write.
constexpr std::uint32_t kDropHashMultiplier = 0xb7b8b873;
constexpr int kDropHashBits = 10;
constexpr std::uint32_t DropSlot(std::uint32_t mask) { return (mask * kDropHashMultiplier) >> (32 - kDropHashBits); }
constexpr std::size_t kDropSlots = std::size_t{1} << kDropHashBits;
constexpr std::uint8_t kNoDropMask = 17;

struct DropTables {
    std::array<std::uint8_t, 8 * kDropSlots + 8> shuffle{};
    std::array<std::uint8_t, kDropSlots> kept{};
    constexpr void Add(std::uint32_t m) {
        const std::uint32_t slot = DropSlot(m);
        if (kept[slot] != kNoDropMask || (slot > 0 && kept[slot - 1] != kNoDropMask) ||
            (slot + 1 < kDropSlots && kept[slot + 1] != kNoDropMask))
            throw "drop masks in neighbouring slots";  // not a constant: the build fails
        unsigned k = 0;
        for (unsigned b = 0; b < 16; ++b)
            if (!(m & (1u << b)))
                shuffle[8 * slot + k++] = static_cast<std::uint8_t>(b);
        kept[slot] = static_cast<std::uint8_t>(k);
        for (; k < 16; ++k)
            shuffle[8 * slot + k] = 0x80;
    }
    constexpr DropTables() {
        for (auto& k : kept)
            k = kNoDropMask;
        Add(0);
        for (unsigned p = 0; p < 16; ++p) {
            Add(1u << p);
            for (unsigned q = p + 1; q < 16; ++q)
                Add((1u << p) | (1u << q));
        }
    }
};
alignas(64) constexpr DropTables kDrop;

#define CVP_AVX2_TARGET "avx2,bmi,bmi2,popcnt"

// A constant the compiler keeps in its register rather than making it anew
// in every step.
__attribute__((target("avx2"), always_inline)) inline __m256i Held(__m256i v) {
    __asm__("" : "+x"(v));
    return v;
}

struct Avx2Constants {
    __m256i eq, y, c42, c106, lineEnds;
    __attribute__((target("avx2"), always_inline)) inline Avx2Constants()
        : eq(Held(_mm256_set1_epi8('='))),
          y(Held(_mm256_set1_epi8('y'))),
          c42(Held(_mm256_set1_epi8(42))),
          c106(Held(_mm256_set1_epi8(106))),
          // CR and LF by their low four bits: the table holds, for each,
          // the one of them with those bits (0x80 where neither has them,
          // and a byte with its top bit set looks up zero), so a byte equal
          // to its entry is CR or LF.
          lineEnds(Held(_mm256_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, '\n', -128, -128,
                                         '\r', -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
                                         '\n', -128, -128, '\r', -128, -128))) {}
};

// One block of 32 bytes at src (src[-1] readable): its decoded bytes, the
// bytes to drop ("=", CR, LF) and the escapes the vector step cannot take
// (an "=" before CR, LF, "=" or "y"). The "=" right before a byte escapes
// it, so nothing passes from one block to the next.
struct Avx2Block {
    __m256i decoded, dropped, refused;
    __attribute__((target("avx2"), always_inline)) inline Avx2Block(const std::uint8_t* src, const Avx2Constants& c) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
        const __m256i escaped = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src - 1)), c.eq);
        dropped = _mm256_or_si256(_mm256_cmpeq_epi8(v, c.eq), _mm256_cmpeq_epi8(v, _mm256_shuffle_epi8(c.lineEnds, v)));
        refused = _mm256_and_si256(escaped, _mm256_or_si256(dropped, _mm256_cmpeq_epi8(v, c.y)));
        decoded = _mm256_sub_epi8(v, _mm256_blendv_epi8(c.c42, c.c106, escaped));
    }
};

__attribute__((always_inline)) inline std::size_t PopCount(std::uint32_t x) {
    // Without the dependency-breaking clear the compiler adds for older
    // cores (the step's counts are on no loop-carried chain), and written
    // to a 32-bit register, which clears the upper half of the 64-bit one.
    std::uint64_t r;
    __asm__("popcntl %k1, %k0" : "=r"(r) : "r"(x));
    return static_cast<std::size_t>(r);
}

// The shuffle indices of the two halves of a block, by their slots.
__attribute__((target("avx2"), always_inline)) inline __m256i DropIndices(std::size_t lo, std::size_t hi) {
    const std::uint8_t* t = kDrop.shuffle.data();
    return _mm256_inserti128_si256(_mm256_castsi128_si256(
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 8 * lo))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 8 * hi)), 1);
}

// Any block: per 8 bytes, a look-up and a store.
__attribute__((target(CVP_AVX2_TARGET))) std::uint8_t* Avx2CompactAny(__m256i d, std::uint32_t drop,
                                                                      std::uint8_t* dst) {
    const __m128i hiHalf = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8);
    const std::uint32_t keep = ~drop;
    for (int half = 0; half < 2; ++half) {
        const __m128i h = half ? _mm256_extracti128_si256(d, 1) : _mm256_castsi256_si128(d);
        const unsigned k16 = (keep >> (16 * half)) & 0xFFFFu;
        const unsigned klo = k16 & 0xFFu, khi = k16 >> 8;
        const __m128i idx = _mm_set_epi64x(static_cast<long long>(kCompact.shuffle[khi]),
                                           static_cast<long long>(kCompact.shuffle[klo]));
        const __m128i s = _mm_shuffle_epi8(h, _mm_add_epi8(idx, hiHalf));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), s);
        dst += kCompact.count[klo];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_unpackhi_epi64(s, s));
        dst += kCompact.count[khi];
    }
    return dst;
}

// The CRC of the output, folded 64 bytes at a time while the decoding goes
// on, kCrcLag bytes behind the write position (the stores must have left
// the store buffer, and the bytes are still in the first-level cache): the
// multiplications then run beside the decoding's shuffles and compares, and
// a pair costs less than the two one after the other. Each 64 bytes are
// added 64 bytes on from the ones before, so every remainder moves 512 bits
// a step; the fold starts from the caller's value moved 512 bits back, so
// that the first step brings it to the first bytes, where the CRC adds it.
constexpr std::size_t kCrcLag = 512;
constexpr std::uint32_t kInverseX512 = crcfold::PowModP(crcfold::kInverseX, 512);

#define CVP_AVX2_CRC_TARGET "avx2,bmi,bmi2,popcnt,sse4.1,pclmul,vpclmulqdq"

struct NoFold {
    static constexpr bool kFolds = false;
    void Start(std::uint32_t) {}
    void Step(const std::uint8_t*) {}
    std::uint32_t Finish(const std::uint8_t*, std::size_t) { return 0; }
};

// Four 16-byte remainders (PCLMULQDQ).
struct PclmulFold {
    static constexpr bool kFolds = true;
    __m128i x[4];
    __attribute__((target("sse4.1,pclmul"))) void Start(std::uint32_t crc) {
        x[0] = _mm_cvtsi32_si128(static_cast<int>(crcfold::MulModP(~crc, kInverseX512)));
        x[1] = x[2] = x[3] = _mm_setzero_si128();
    }
    __attribute__((target("sse4.1,pclmul"), always_inline)) inline void Step(const std::uint8_t* p) {
        const __m128i k = crcfold::Constant128(crcfold::kFold512Lo, crcfold::kFold512Hi);
        for (int i = 0; i < 4; ++i)
            x[i] = crcfold::Fold128(x[i], k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)));
    }
    // The CRC once p[0, len) are added too.
    __attribute__((target("sse4.1,pclmul"))) std::uint32_t Finish(const std::uint8_t* p, std::size_t len) {
        const __m128i k = crcfold::Constant128(crcfold::kFold128Lo, crcfold::kFold128Hi);
        __m128i r = crcfold::Fold128(crcfold::Fold128(crcfold::Fold128(x[0], k, x[1]), k, x[2]), k, x[3]);
        for (; len >= 16; p += 16, len -= 16)
            r = crcfold::Fold128(r, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        return crcfold::FinishFold(r, p, len);
    }
};

// Two 32-byte registers of two remainders each (VPCLMULQDQ, AVX2 only).
struct VpclmulFold {
    static constexpr bool kFolds = true;
    __m256i a, b;
    __attribute__((target(CVP_AVX2_CRC_TARGET))) void Start(std::uint32_t crc) {
        a = _mm256_setr_epi32(static_cast<int>(crcfold::MulModP(~crc, kInverseX512)), 0, 0, 0, 0, 0, 0, 0);
        b = _mm256_setzero_si256();
    }
    __attribute__((target(CVP_AVX2_CRC_TARGET), always_inline)) inline void Step(const std::uint8_t* p) {
        const __m256i k = crcfold::Constant256(crcfold::kFold512Lo, crcfold::kFold512Hi);
        a = crcfold::Fold256(a, k, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        b = crcfold::Fold256(b, k, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
    }
    __attribute__((target(CVP_AVX2_CRC_TARGET))) std::uint32_t Finish(const std::uint8_t* p, std::size_t len) {
        const __m256i k256 = crcfold::Constant256(crcfold::kFold256Lo, crcfold::kFold256Hi);
        __m256i y = crcfold::Fold256(a, k256, b);
        for (; len >= 32; p += 32, len -= 32)
            y = crcfold::Fold256(y, k256, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        const __m128i k = crcfold::Constant128(crcfold::kFold128Lo, crcfold::kFold128Hi);
        __m128i r = crcfold::Fold128(_mm256_castsi256_si128(y), k, _mm256_extracti128_si256(y, 1));
        for (; len >= 16; p += 16, len -= 16)
            r = crcfold::Fold128(r, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        return crcfold::FinishFold(r, p, len);
    }
};

// Folds [dst, pos) while the output grows; a call that writes too little
// for a step leaves its CRC to Crc32Update.
template <class Fold>
struct FoldBehind {
    const std::uint8_t* dst;
    const std::uint8_t* pos;
    std::uint32_t in;
    Fold fold{};
    __attribute__((target(CVP_AVX2_CRC_TARGET))) FoldBehind(const std::uint8_t* d, std::uint32_t crc, std::size_t n)
        : dst(d), pos(d), in(crc) {
        if constexpr (Fold::kFolds)
            if (n >= kCrcLag + 64)
                fold.Start(crc);
    }
    __attribute__((target(CVP_AVX2_CRC_TARGET), always_inline)) inline void After(const std::uint8_t* out) {
        if constexpr (Fold::kFolds)
            while (static_cast<std::size_t>(out - pos) >= kCrcLag + 64) {
                fold.Step(pos);
                pos += 64;
            }
    }
    __attribute__((target(CVP_AVX2_CRC_TARGET))) void Finish(const std::uint8_t* end, std::uint32_t* crc) {
        if constexpr (Fold::kFolds)
            *crc = pos != dst ? fold.Finish(pos, static_cast<std::size_t>(end - pos))
                              : Crc32Update(in, dst, static_cast<std::size_t>(end - dst));
    }
};

// 64 bytes a step, as two blocks tested together; each 16-byte half is
// compacted with one look-up (a step with a half that loses more than two
// bytes, rare, with one per 8 bytes). The reference takes the first block
// of a call (a block reads the byte before it), a step that has a refused
// escape, and a block after one that ends inside an escape carried over
// CR or LF.
template <class Fold>
__attribute__((target(CVP_AVX2_CRC_TARGET), always_inline)) inline YencDecodeResult DecodeAvx2Loop(
    const std::uint8_t* src, std::size_t n, std::uint8_t* dst, bool& escape, std::uint32_t* crc) {
    const Avx2Constants c;
    FoldBehind<Fold> trail(dst, crc ? *crc : 0, n);
    std::size_t i = 0;
    std::uint8_t* out = dst;
    while (i + 32 <= n) {
        do {
            YencDecodeResult r = ScalarCore(src, i, i + 32, out, escape);
            out += r.produced;
            if (r.keyword) {
                trail.Finish(out, crc);
                return {r.consumed, static_cast<std::size_t>(out - dst), true};
            }
            i += 32;
            trail.After(out);
        } while (escape && src[i - 1] != '=' && i + 32 <= n);
        if (escape && src[i - 1] != '=')
            break;
        const std::uint8_t* p = src + i;
        for (const std::uint8_t* stop = p + (n - i) / 64 * 64; p != stop; p += 64) {
            const Avx2Block a(p, c), b(p + 32, c);
            if (!_mm256_testz_si256(_mm256_or_si256(a.refused, b.refused), _mm256_set1_epi8(-1))) [[unlikely]]
                break;
            const auto ma = static_cast<std::uint32_t>(_mm256_movemask_epi8(a.dropped));
            const auto mb = static_cast<std::uint32_t>(_mm256_movemask_epi8(b.dropped));
            // Each slot gives its indices and its count at once, so that
            // the slot is done with.
            std::size_t slot = DropSlot(ma & 0xFFFFu), slot2 = DropSlot(ma >> 16);
            const std::size_t ka0 = kDrop.kept[slot], ka1 = kDrop.kept[slot2];
            const __m256i ia = DropIndices(slot, slot2);
            slot = DropSlot(mb & 0xFFFFu);
            slot2 = DropSlot(mb >> 16);
            const std::size_t kb0 = kDrop.kept[slot], kb1 = kDrop.kept[slot2];
            const __m256i ib = DropIndices(slot, slot2);
            const __m256i sa = _mm256_shuffle_epi8(a.decoded, ia), sb = _mm256_shuffle_epi8(b.decoded, ib);
            std::uint8_t* const start = out;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(sa));
            out += ka0;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(sa, 1));
            out += ka1;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(sb));
            out += kb0;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(sb, 1));
            out += kb1;
            // The counts add up to the bytes kept unless a half lost more
            // than two: then the step is written again, per 8 bytes.
            if (out != start + 64 - PopCount(ma) - PopCount(mb)) [[unlikely]] {
                out = Avx2CompactAny(a.decoded, ma, start);
                out = Avx2CompactAny(b.decoded, mb, out);
            }
            trail.After(out);
        }
        i = static_cast<std::size_t>(p - src);
        if (i + 64 > n && i + 32 <= n) {
            const Avx2Block a(src + i, c);
            if (_mm256_testz_si256(a.refused, a.refused)) {
                out = Avx2CompactAny(a.decoded, static_cast<std::uint32_t>(_mm256_movemask_epi8(a.dropped)), out);
                i += 32;
            }
        }
        escape = src[i - 1] == '=';
    }
    YencDecodeResult r = ScalarCore(src, i, n, out, escape);
    r.produced += static_cast<std::size_t>(out - dst);
    trail.Finish(dst + r.produced, crc);
    return r;
}

__attribute__((target(CVP_AVX2_CRC_TARGET))) YencDecodeResult DecodeAvx2(const std::uint8_t* src, std::size_t n,
                                                                         std::uint8_t* dst, bool& escape) {
    return DecodeAvx2Loop<NoFold>(src, n, dst, escape, nullptr);
}

__attribute__((target(CVP_AVX2_CRC_TARGET))) YencDecodeResult DecodeCrcAvx2Pclmul(const std::uint8_t* src,
                                                                                  std::size_t n, std::uint8_t* dst,
                                                                                  bool& escape, std::uint32_t& crc) {
    return DecodeAvx2Loop<PclmulFold>(src, n, dst, escape, &crc);
}

__attribute__((target(CVP_AVX2_CRC_TARGET))) YencDecodeResult DecodeCrcAvx2Vpclmul(const std::uint8_t* src,
                                                                                   std::size_t n, std::uint8_t* dst,
                                                                                   bool& escape, std::uint32_t& crc) {
    return DecodeAvx2Loop<VpclmulFold>(src, n, dst, escape, &crc);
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

// The kernels without a fold of their own: decode, then the CRC of each
// piece of output while it is still in the second-level cache.
template <YencDecodeFn Decode>
YencDecodeResult DecodeThenCrc(const std::uint8_t* src, std::size_t n, std::uint8_t* dst, bool& escape,
                               std::uint32_t& crc) {
    constexpr std::size_t kPiece = 256 * 1024;
    std::size_t i = 0, out = 0;
    do {
        const std::size_t len = std::min(n - i, kPiece);
        YencDecodeResult r = Decode(src + i, len, dst + out, escape);
        crc = Crc32Update(crc, dst + out, r.produced);
        out += r.produced;
        if (r.keyword) {
            // The "=" of the keyword may lie before this piece, with only
            // CR and LF after it: the position is that of the "=".
            std::size_t at = i + r.consumed;
            if (src[at] != '=') {
                at = i;
                while (at > 0 && (src[at - 1] == '\r' || src[at - 1] == '\n'))
                    --at;
                at = at > 0 ? at - 1 : 0;
            }
            return {at, out, true};
        }
        i += len;
    } while (i < n);
    return {n, out, false};
}

}  // namespace

bool YencKernelSupported(YencKernel kernel) {
    switch (kernel) {
    case YencKernel::Scalar:
        return true;
    case YencKernel::Sse2:
        return __builtin_cpu_supports("sse2");
    case YencKernel::Avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
               __builtin_cpu_supports("popcnt");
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

YencDecodeCrcFn YencKernelCrcFunction(YencKernel kernel) {
    if (!YencKernelSupported(kernel))
        return nullptr;
    switch (kernel) {
        case YencKernel::Scalar: return DecodeThenCrc<DecodeScalar>;
        case YencKernel::Sse2: return DecodeThenCrc<DecodeSse2>;
        case YencKernel::Avx2:
            // Where AVX-512 folds 64 bytes an instruction, a fold after the
            // decoding is faster than the 32-byte fold beside it.
            if (Crc32MethodSupported(Crc32Method::Vpclmul))
                return DecodeThenCrc<DecodeAvx2>;
            if (Crc32MethodSupported(Crc32Method::Vpclmul256))
                return DecodeCrcAvx2Vpclmul;
            if (Crc32MethodSupported(Crc32Method::Pclmul))
                return DecodeCrcAvx2Pclmul;
            return DecodeThenCrc<DecodeAvx2>;
        case YencKernel::Avx512Vbmi2: return DecodeThenCrc<DecodeAvx512Vbmi2>;
    }
    return nullptr;
}

YencDecodeCrcFn YencAvx2FoldFunction(Crc32Method method) {
    if (!YencKernelSupported(YencKernel::Avx2) || !Crc32MethodSupported(method))
        return nullptr;
    if (method == Crc32Method::Vpclmul256)
        return DecodeCrcAvx2Vpclmul;
    if (method == Crc32Method::Pclmul)
        return DecodeCrcAvx2Pclmul;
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
