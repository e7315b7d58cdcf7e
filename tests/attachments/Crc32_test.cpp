#include "attachments/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "YencTestUtil.h"

namespace cvp {
namespace {

class Crc32Test : public ::testing::TestWithParam<Crc32Method> {};

// Every length and alignment around the fold widths, any value coming in.
TEST_P(Crc32Test, MatchesZlib) {
    if (!Crc32MethodSupported(GetParam()))
        GTEST_SKIP() << "this CPU lacks " << Crc32MethodName(GetParam());
    std::string buf = test::RandomBytes(5000, 1);
    std::mt19937 rng(2);
    for (std::size_t len = 0; len < 1100; ++len) {
        std::size_t off = rng() % 64;
        std::uint32_t in = (len % 3 == 0) ? 0 : static_cast<std::uint32_t>(rng());
        auto p = reinterpret_cast<const Bytef*>(buf.data() + off);
        auto want = static_cast<std::uint32_t>(crc32(in, p, static_cast<uInt>(len)));
        ASSERT_EQ(Crc32UpdateWith(GetParam(), in, p, len), want) << "length " << len;
    }
    auto p = reinterpret_cast<const Bytef*>(buf.data());
    EXPECT_EQ(Crc32UpdateWith(GetParam(), 0, p, buf.size()), crc32(0, p, static_cast<uInt>(buf.size())));
    EXPECT_EQ(Crc32UpdateWith(GetParam(), 1234, nullptr, 10), 1234u);
}

// Lengths up to several KiB, past the widest fold's rounds and the steps
// that reduce them, at every start within a 64-byte line.
TEST_P(Crc32Test, MatchesZlibOnLongUnalignedRuns) {
    if (!Crc32MethodSupported(GetParam()))
        GTEST_SKIP() << "this CPU lacks " << Crc32MethodName(GetParam());
    const std::string buf = test::RandomBytes(9000, 3);
    std::mt19937 rng(4);
    for (std::size_t len = 1100; len <= 8192; len += 1 + rng() % 37) {
        for (std::size_t off : {std::size_t{1}, 1 + rng() % 63}) {
            auto p = reinterpret_cast<const Bytef*>(buf.data() + off);
            const auto in = static_cast<std::uint32_t>(rng());
            ASSERT_EQ(Crc32UpdateWith(GetParam(), in, p, len), crc32(in, p, static_cast<uInt>(len)))
                << "length " << len;
        }
    }
    for (std::size_t off = 0; off < 64; ++off) {
        for (std::size_t len : {std::size_t{255}, std::size_t{256}, std::size_t{257}, std::size_t{511},
                                std::size_t{512}, std::size_t{4096}, std::size_t{4096 + 31}}) {
            auto p = reinterpret_cast<const Bytef*>(buf.data() + off);
            ASSERT_EQ(Crc32UpdateWith(GetParam(), 0, p, len), crc32(0, p, static_cast<uInt>(len)))
                << "offset " << off << " length " << len;
        }
    }
}

// What Crc32Update picks is the widest method the machine has.
TEST(Crc32, UpdatePicksTheWidestSupportedMethod) {
    Crc32Method want = Crc32Method::Zlib;
    for (Crc32Method m : {Crc32Method::Vpclmul, Crc32Method::Vpclmul256, Crc32Method::Pclmul})
        if (Crc32MethodSupported(m)) {
            want = m;
            break;
        }
    EXPECT_EQ(BestCrc32Method(), want) << Crc32MethodName(BestCrc32Method());
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq")) {
        EXPECT_NE(BestCrc32Method(), Crc32Method::Pclmul) << "the 32-byte fold is left unused";
    }
}

TEST(Crc32, CombineAndKnownValue) {
    const std::string s = "123456789";
    EXPECT_EQ(Crc32Update(0, s.data(), s.size()), 0xCBF43926u);
    std::uint32_t a = Crc32Update(0, s.data(), 4), b = Crc32Update(0, s.data() + 4, 5);
    EXPECT_EQ(Crc32Combine(a, b, 5), 0xCBF43926u);
}

INSTANTIATE_TEST_SUITE_P(All, Crc32Test,
                         ::testing::Values(Crc32Method::Zlib, Crc32Method::Pclmul, Crc32Method::Vpclmul,
                                           Crc32Method::Vpclmul256),
                         [](const auto& info) { return std::string(Crc32MethodName(info.param)); });

}  // namespace
}  // namespace cvp
