// Every yEnc data kernel, alone and with the CRC of what it writes, against
// the scalar one and zlib's CRC: arbitrary bytes at any alignment, in calls
// of any size with the escape mark carried between them, into buffers no
// larger than the kernels are allowed (so that a read or a write past them
// is caught).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "attachments/Crc32.h"
#include "attachments/YencKernel.h"

namespace {

struct Call {
    cvp::YencDecodeResult r;
    bool escape = false;
    std::uint32_t crc = 0;
};

// Decodes src[0, n) in calls of `piece` bytes (0: one call) until a keyword
// stops it; the results of every call and all the bytes written.
template <class Fn>
std::vector<Call> Run(Fn fn, const std::uint8_t* src, std::size_t n, std::size_t piece, bool escapeIn,
                      std::size_t dstOff, std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> fresh(dstOff + n + cvp::kYencDecodeSlack);  // exactly this long
    out.swap(fresh);
    std::vector<Call> calls;
    bool escape = escapeIn;
    std::uint32_t crc = 0;
    std::size_t pos = 0, produced = 0;
    do {
        const std::size_t len = piece ? std::min(piece, n - pos) : n - pos;
        Call c;
        c.r = fn(src + pos, len, out.data() + dstOff + produced, escape, crc);
        c.escape = escape;
        c.crc = crc;
        calls.push_back(c);
        produced += c.r.produced;
        if (c.r.keyword)
            break;
        pos += len;
    } while (pos < n);
    out.resize(dstOff + produced);
    return calls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const bool escapeIn = data[0] & 1;
    const std::size_t off = (data[0] >> 1) & 63;
    const std::size_t dstOff = data[1] & 31;
    static constexpr std::size_t kPieces[] = {0, 1, 7, 31, 32, 33, 64, 300};
    data += 2;
    size -= 2;
    // At most a few thousand calls, so that long inputs stay quick.
    const std::size_t piece = kPieces[data[-1] >> 5] ? std::max(kPieces[data[-1] >> 5], size / 4096) : 0;
    // The input at the chosen alignment, in an allocation that ends with it.
    std::vector<std::uint8_t> buf(off + size);
    if (size)
        std::memcpy(buf.data() + off, data, size);
    const std::uint8_t* src = buf.data() + off;

    const cvp::YencDecodeFn scalar = cvp::YencKernelFunction(cvp::YencKernel::Scalar);
    std::vector<std::uint8_t> want;
    const std::vector<Call> ref = Run(
        [&](const std::uint8_t* s, std::size_t n, std::uint8_t* d, bool& e, std::uint32_t& c) {
            auto r = scalar(s, n, d, e);
            c = cvp::Crc32UpdateWith(cvp::Crc32Method::Zlib, c, d, r.produced);
            return r;
        },
        src, size, piece, escapeIn, dstOff, want);

    for (cvp::YencKernel k : cvp::AllYencKernels()) {
        const cvp::YencDecodeFn plain = cvp::YencKernelFunction(k);
        const cvp::YencDecodeCrcFn withCrc = cvp::YencKernelCrcFunction(k);
        if (!plain || !withCrc)
            continue;
        std::vector<std::uint8_t> got;
        const std::vector<Call> a = Run([&](const std::uint8_t* s, std::size_t n, std::uint8_t* d, bool& e,
                                            std::uint32_t&) { return plain(s, n, d, e); },
                                        src, size, piece, escapeIn, dstOff, got);
        bool same = a.size() == ref.size() && got == want;
        for (std::size_t i = 0; same && i < a.size(); ++i)
            same = a[i].r.consumed == ref[i].r.consumed && a[i].r.produced == ref[i].r.produced &&
                   a[i].r.keyword == ref[i].r.keyword && a[i].escape == ref[i].escape;
        if (!same)
            __builtin_trap();
        const std::vector<Call> b = Run(withCrc, src, size, piece, escapeIn, dstOff, got);
        same = b.size() == ref.size() && got == want;
        for (std::size_t i = 0; same && i < b.size(); ++i)
            same = b[i].r.consumed == ref[i].r.consumed && b[i].r.produced == ref[i].r.produced &&
                   b[i].r.keyword == ref[i].r.keyword && b[i].escape == ref[i].escape && b[i].crc == ref[i].crc;
        if (!same)
            __builtin_trap();
    }
    // The AVX2 kernel's folds, whichever this machine would pick.
    for (cvp::Crc32Method m : {cvp::Crc32Method::Pclmul, cvp::Crc32Method::Vpclmul256}) {
        const cvp::YencDecodeCrcFn fold = cvp::YencAvx2FoldFunction(m);
        if (!fold)
            continue;
        std::vector<std::uint8_t> got;
        const std::vector<Call> b = Run(fold, src, size, piece, escapeIn, dstOff, got);
        bool same = b.size() == ref.size() && got == want;
        for (std::size_t i = 0; same && i < b.size(); ++i)
            same = b[i].r.consumed == ref[i].r.consumed && b[i].r.produced == ref[i].r.produced &&
                   b[i].r.keyword == ref[i].r.keyword && b[i].escape == ref[i].escape && b[i].crc == ref[i].crc;
        if (!same)
            __builtin_trap();
    }
    return 0;
}
