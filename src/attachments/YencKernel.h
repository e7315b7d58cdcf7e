#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "attachments/Crc32.h"

namespace cvp {

// The inner loop of the yEnc decoder: turns the encoded data between keyword
// lines into bytes. CR and LF are skipped; "=" marks the next byte that is
// not CR, LF or "=" as escaped (the mark survives line and buffer ends
// through `escape`); an escaped "y" is the start of a keyword line and ends
// the call.
//
// The scalar form defines the behaviour; the vector forms must give exactly
// the same bytes, counts and escape state for every input.
enum class YencKernel { Scalar, Sse2, Avx2, Avx512Vbmi2 };

struct YencDecodeResult {
    std::size_t consumed = 0;   // input bytes used; on a keyword stop, where the "=y" starts
    std::size_t produced = 0;   // bytes written to dst
    bool keyword = false;       // stopped at an escaped "y"
};

// dst must hold n + kYencDecodeSlack bytes: the vector forms store whole
// registers past the last byte they produce.
inline constexpr std::size_t kYencDecodeSlack = 64;

using YencDecodeFn = YencDecodeResult (*)(const std::uint8_t* src, std::size_t n, std::uint8_t* dst, bool& escape);
// The same, and `crc` := Crc32Update(crc, dst, produced): folded over the
// output while it is written (AVX2), or over each piece of output while it
// is still in the cache (the others).
using YencDecodeCrcFn = YencDecodeResult (*)(const std::uint8_t* src, std::size_t n, std::uint8_t* dst, bool& escape,
                                             std::uint32_t& crc);

bool YencKernelSupported(YencKernel kernel);
YencDecodeFn YencKernelFunction(YencKernel kernel);   // nullptr when not supported here
YencDecodeCrcFn YencKernelCrcFunction(YencKernel kernel);  // nullptr when not supported here
// The AVX2 kernel with its CRC folded by `method` (Pclmul or Vpclmul256),
// whatever this machine would pick: for tests and benchmarks; nullptr when
// this machine cannot run it.
YencDecodeCrcFn YencAvx2FoldFunction(Crc32Method method);
YencKernel BestYencKernel();
std::string_view YencKernelName(YencKernel kernel);
std::vector<YencKernel> AllYencKernels();

// The decoder chosen for this machine (the best supported kernel).
YencDecodeResult YencDecode(const std::uint8_t* src, std::size_t n, std::uint8_t* dst, bool& escape);

}  // namespace cvp
