#include "attachments/YencKernel.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "YencTestUtil.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

struct Outcome {
    std::string bytes;
    std::size_t consumed = 0;
    bool keyword = false;
    bool escape = false;
    bool operator==(const Outcome&) const = default;
};

Outcome Decode(YencDecodeFn fn, const std::string& in, bool escapeIn) {
    std::vector<std::uint8_t> dst(in.size() + kYencDecodeSlack, 0xCC);
    bool escape = escapeIn;
    auto r = fn(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), dst.data(), escape);
    Outcome o;
    o.bytes.assign(reinterpret_cast<const char*>(dst.data()), r.produced);
    o.consumed = r.consumed;
    o.keyword = r.keyword;
    o.escape = escape;
    return o;
}

// Decodes `in` in calls of random lengths, the escape mark carried between
// them, as the decoder does at block ends; stops at the first keyword.
std::string RunSplit(YencDecodeFn fn, const std::string& in, std::mt19937& rng) {
    std::string out;
    bool escape = false;
    std::size_t pos = 0;
    std::vector<std::uint8_t> dst(in.size() + kYencDecodeSlack);
    while (pos < in.size()) {
        std::size_t n = std::min<std::size_t>(in.size() - pos, 1 + rng() % 300);
        auto r = fn(reinterpret_cast<const std::uint8_t*>(in.data()) + pos, n, dst.data(), escape);
        out.append(reinterpret_cast<const char*>(dst.data()), r.produced);
        if (r.keyword)
            break;
        pos += n;
    }
    return out;
}

class KernelTest : public ::testing::TestWithParam<YencKernel> {
protected:
    void SetUp() override {
        if (!YencKernelSupported(GetParam()))
            GTEST_SKIP() << "this CPU lacks " << YencKernelName(GetParam());
        fn_ = YencKernelFunction(GetParam());
        ref_ = YencKernelFunction(YencKernel::Scalar);
    }
    YencDecodeFn fn_ = nullptr;
    YencDecodeFn ref_ = nullptr;
};

TEST_P(KernelTest, MatchesScalarOnAdversarialInput) {
    // Inputs drawn from the bytes that matter, at every length and offset
    // around the vector widths, with and without an escape mark coming in.
    const std::string alphabets[] = {
        std::string("=\r\n\0.\ty\tAB", 11),
        std::string("==\r\n", 4),
        std::string("=y\r\n.\t ", 7),
        std::string("abc=", 4),
        std::string("\0\x01\xff=", 4),
    };
    std::mt19937 rng(42);
    for (const auto& alpha : alphabets) {
        for (int iter = 0; iter < 3000; ++iter) {
            std::size_t n = rng() % 200;
            std::string in(n, '\0');
            for (auto& c : in)
                c = (rng() % 4 == 0) ? static_cast<char>(rng() & 0xFF) : alpha[rng() % alpha.size()];
            bool esc = rng() % 2;
            ASSERT_EQ(Decode(fn_, in, esc), Decode(ref_, in, esc)) << "iteration " << iter;
        }
    }
}

TEST_P(KernelTest, MatchesScalarOnRandomAndRuns) {
    std::mt19937 rng(7);
    for (int iter = 0; iter < 200; ++iter) {
        std::string in = test::RandomBytes(1 + rng() % 5000, rng());
        // Runs of one special byte at random places.
        for (int k = 0; k < 5; ++k) {
            const char specials[] = {'=', '\r', '\n', '\0', '.', '\t', 'y'};
            char c = specials[rng() % sizeof specials];
            std::size_t at = rng() % in.size();
            std::size_t len = std::min<std::size_t>(in.size() - at, rng() % 130);
            in.replace(at, len, std::string(len, c));
        }
        bool esc = rng() % 2;
        ASSERT_EQ(Decode(fn_, in, esc), Decode(ref_, in, esc)) << "iteration " << iter;
    }
}

TEST_P(KernelTest, DecodesEncodedDataAcrossSplitCalls) {
    std::mt19937 rng(3);
    for (int iter = 0; iter < 40; ++iter) {
        std::string data = test::RandomBytes(1 + rng() % 20000, rng());
        std::string enc = test::YencEncode(data, 1 + rng() % 200, iter % 2 == 1);
        EXPECT_EQ(Decode(fn_, enc, false).bytes, data);
        EXPECT_EQ(RunSplit(fn_, enc, rng), data);
    }
}

TEST_P(KernelTest, StopsAtKeywordWhereTheEqualsSignIs) {
    std::string data = test::RandomBytes(3000, 9);
    std::string enc = test::YencEncode(data);
    std::string in = enc + "=yend size=3000\r\n" + "garbage";
    Outcome o = Decode(fn_, in, false);
    EXPECT_TRUE(o.keyword);
    EXPECT_EQ(o.consumed, enc.size());
    EXPECT_EQ(o.bytes, data);
    EXPECT_FALSE(o.escape);
    // An escape mark carried in over CRLF before the "y".
    Outcome carried = Decode(fn_, std::string(70, 'a') + "=\r\nybegin", false);
    EXPECT_TRUE(carried.keyword);
    EXPECT_EQ(carried.consumed, 70u);
}

TEST_P(KernelTest, DecodesIndependentEncoderOutput) {
    test::TempDir dir;
    std::string data = test::RandomBytes(200000, 11);
    test::WriteFile(dir / "in.bin", data);
    std::string cmd = std::string(test::SystemPython()) +
                      " -c 'import _yenc,sys; d=open(sys.argv[1],\"rb\").read(); "
                      "e=_yenc.encode_string(d,0,0)[0]; open(sys.argv[2],\"wb\").write(e)' " +
                      (dir / "in.bin").string() + " " + (dir / "out.yenc").string();
    int status = -1;
    test::RunCommand(cmd, &status);
    ASSERT_EQ(status, 0);
    std::string enc = test::ReadFile(dir / "out.yenc");
    ASSERT_GT(enc.size(), data.size());
    EXPECT_EQ(Decode(fn_, enc, false).bytes, data);
}

INSTANTIATE_TEST_SUITE_P(All, KernelTest, ::testing::ValuesIn(AllYencKernels()),
                         [](const auto& info) { return std::string(YencKernelName(info.param)); });

}  // namespace
}  // namespace cvp
