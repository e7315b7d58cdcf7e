// The save path's line decoders give exactly the bytes of the core/text
// decoders that define them, with and without the vector forms, on clean
// lines and on lines with padding, stray characters and wrong lengths.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "attachments/LineKernels.h"
#include "core/text/LineDecoders.h"

namespace cvp {
namespace {

// Builds a line of 0 to maxLen characters in which each one is a stray with a chance of
// strayPerMille in 1000. Both character sets must be non-empty, since their sizes are used as
// divisors. The callers seed the generator with constants, so a failing line comes back on the
// next run.
std::string Line(std::mt19937& rng, const std::string& alphabet, const std::string& strays, std::size_t maxLen,
                 int strayPerMille) {
    std::string s(rng() % (maxLen + 1), '\0');
    for (auto& c : s)
        c = static_cast<int>(rng() % 1000) < strayPerMille ? strays[rng() % strays.size()]
                                                         : alphabet[rng() % alphabet.size()];
    return s;
}

// The reference appends to a string; the kernel writes into a raw buffer and returns its byte
// count. Both must agree with the vector forms off and on.
template <typename Kernel, typename Reference>
void Compare(const std::string& line, std::size_t room, Kernel kernel, Reference reference) {
    std::string expected;
    reference(line, expected);
    for (bool vectors : {false, true}) {
        SetLineKernelVectors(vectors);
        // A kernel may write past its result, but within the slack. The filler makes a byte that
        // was counted but never written stand out.
        std::string out(room + kLineKernelSlack, '\x55');
        std::size_t n = kernel(line, out.data());
        ASSERT_LE(n, room) << line;
        EXPECT_EQ(out.substr(0, n), expected) << "vectors " << vectors << ": " << line;
    }
    SetLineKernelVectors(true);
}

TEST(LineKernels, UuencodeMatchesTheReference) {
    std::mt19937 rng(7);
    std::string uu;
    // The range holds both the space and the backquote (96), which both stand for zero in
    // uuencoded text.
    for (int c = 32; c <= 96; ++c)
        uu += static_cast<char>(c);
    const std::string strays = "\r\n\t~\x7f\x80\xff";
    for (int round = 0; round < 20000; ++round) {
        std::string line = Line(rng, uu, strays, 90, round % 4 == 0 ? 30 : 0);
        // Mostly lines whose length character fits what follows.
        if (round % 3 != 0 && !line.empty())
            line[0] = static_cast<char>(32 + ((line.size() - 1) / 4) * 3 % 64);
        Compare(line, MaxUULineBytes(), DecodeUULineTo, AppendUULine);
    }
    // M is 77, and 77 - 32 gives 45 bytes, which take exactly 60 characters. The next line
    // promises the same 45 but has characters for just 9.
    Compare("M" + std::string(60, 'A'), MaxUULineBytes(), DecodeUULineTo, AppendUULine);
    Compare("M" + std::string(12, 'A'), MaxUULineBytes(), DecodeUULineTo, AppendUULine);  // too short a line
}

TEST(LineKernels, Base64MatchesTheReference) {
    std::mt19937 rng(11);
    const std::string b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string strays = "=\r\n\t -_.:*\x7f\x80\xff";
    // Added separately because a string built from a literal ends at the first zero byte.
    strays += '\0';
    for (int round = 0; round < 20000; ++round) {
        std::string line = Line(rng, b64, strays, 120, round % 3 == 0 ? 20 : 0);
        // The padding ignores the line's length, so it is often wrong for it: round 5 adds one
        // sign, round 10 adds two.
        if (round % 5 == 0)
            line += round % 2 ? "=" : "==";
        Compare(line, MaxBase64LineBytes(line.size()), DecodeBase64LineTo, AppendBase64Line);
    }
    // Every byte value in every position of a vector-sized chunk.
    for (int pos = 0; pos < 16; ++pos)
        for (int c = 0; c < 256; ++c) {
            // 32 characters make two chunks of 16, with the changed byte in the first. A valid
            // chunk follows it, so decoding must also pick up correctly after a stray.
            std::string line(32, 'Q');
            line[static_cast<std::size_t>(pos)] = static_cast<char>(c);
            Compare(line, MaxBase64LineBytes(line.size()), DecodeBase64LineTo, AppendBase64Line);
        }
}

TEST(LineKernels, YEncMatchesTheReference) {
    std::mt19937 rng(13);
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    for (int round = 0; round < 5000; ++round) {
        // The alphabet already has all 256 byte values; the extra 4 percent of equals signs makes
        // escapes common, including one at the end of a line with nothing to escape.
        std::string line = Line(rng, all, "=", 140, 40);
        Compare(line, MaxYEncLineBytes(line.size()), DecodeYEncLineTo, AppendYEncLine);
    }
}

}  // namespace
}  // namespace cvp
