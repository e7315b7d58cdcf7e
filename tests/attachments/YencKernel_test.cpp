#include "attachments/YencKernel.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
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

// The kernel's form that also gives the CRC of what it wrote, on src[off,
// off + n) of a buffer whose start is aligned, into a buffer at dstOff;
// the CRC must be zlib's over the same bytes.
Outcome DecodeWithCrc(YencDecodeCrcFn fn, const std::string& in, bool escapeIn, std::size_t off = 0,
                      std::size_t dstOff = 0) {
    std::vector<std::uint8_t> src(in.size() + 64), dst(in.size() + kYencDecodeSlack + 64, 0xCC);
    std::copy(in.begin(), in.end(), src.begin() + static_cast<std::ptrdiff_t>(off));
    bool escape = escapeIn;
    const std::uint32_t start = static_cast<std::uint32_t>(in.size() * 2654435761u);
    std::uint32_t crc = start;
    auto r = fn(src.data() + off, in.size(), dst.data() + dstOff, escape, crc);
    Outcome o;
    o.bytes.assign(reinterpret_cast<const char*>(dst.data() + dstOff), r.produced);
    o.consumed = r.consumed;
    o.keyword = r.keyword;
    o.escape = escape;
    const auto want = static_cast<std::uint32_t>(
        crc32(start, reinterpret_cast<const Bytef*>(o.bytes.data()), static_cast<uInt>(o.bytes.size())));
    EXPECT_EQ(crc, want) << "CRC of " << r.produced << " bytes";
    return o;
}

// Each kernel with the CRC this machine gives it, and the AVX2 kernel with
// each of its folds (the one it uses where AVX-512 is missing).
struct Form {
    YencKernel kernel;
    std::optional<Crc32Method> fold;
};

std::vector<Form> AllForms() {
    std::vector<Form> forms;
    for (YencKernel k : AllYencKernels())
        forms.push_back({k, std::nullopt});
    forms.push_back({YencKernel::Avx2, Crc32Method::Pclmul});
    forms.push_back({YencKernel::Avx2, Crc32Method::Vpclmul256});
    return forms;
}

std::string FormName(const Form& f) {
    return std::string(YencKernelName(f.kernel)) + (f.fold ? "_" + std::string(Crc32MethodName(*f.fold)) : "");
}

class KernelTest : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override {
        const Form& f = GetParam();
        if (!YencKernelSupported(f.kernel) || (f.fold && !Crc32MethodSupported(*f.fold)))
            GTEST_SKIP() << "this CPU lacks " << FormName(f);
        fn_ = YencKernelFunction(f.kernel);
        crcFn_ = f.fold ? YencAvx2FoldFunction(*f.fold) : YencKernelCrcFunction(f.kernel);
        ASSERT_NE(crcFn_, nullptr);
        ref_ = YencKernelFunction(YencKernel::Scalar);
    }
    YencDecodeFn fn_ = nullptr;
    YencDecodeCrcFn crcFn_ = nullptr;
    YencDecodeFn ref_ = nullptr;
};

// Bytes a vector step handles apart from plain data, each placed at every
// position of a 32- and of a 64-byte block (and of the block after, so that
// it straddles their border), in data that holds no other special byte or
// in random data, with and without an escape coming in.
TEST_P(KernelTest, MatchesScalarWithEachLayoutAtEveryPosition) {
    const struct {
        const char* name;
        std::string bytes;
    } layouts[] = {
        {"escape", "=J"},
        {"escaped NUL", std::string("=\x40", 2)},
        {"escape before a line end", "=\r\nM"},
        {"escape before LF", "=\nM"},
        {"escape before CR", "=\rM"},
        {"escape across two line ends", "=\r\n\r\nM"},
        {"line end", "\r\n"},
        {"LF line end", "\n"},
        {"lone CR", "\r"},
        {"blank lines", "\r\n\r\n\n\n"},
        {"line end then escape", "\r\n=n"},
        {"dot-stuffed line", "\r\n..A"},
        {"dot-stuffed LF line", "\n..A"},
        {"escape run", "=}=}=}=}"},
        {"equals run", "===A"},
        {"equals before equals at line end", "==\r\n=A"},
        {"escaped y", "=y"},
        {"keyword line", "\r\n=yend size=100 part=1 pcrc32=12345678\r\n"},
        {"keyword line after LF", "\n=ypart begin=1 end=10\n"},
        {"keyword after an escape at a line end", "=\r\nybegin line=128"},
        {"escape and line end in one group", "ab=Jcd\r\nef=@g"},
        {"three escapes in one group", "=J=M=}"},
        {"tab, space and dot escaped", "=I=`=n"},
    };
    std::mt19937 rng(11);
    const auto plainByte = [&] {
        for (;;) {
            const auto c = static_cast<char>(rng() & 0xFF);
            if (c != '=' && c != '\r' && c != '\n' && c != 'y')
                return c;
        }
    };
    for (const auto& layout : layouts) {
        for (std::size_t width : {std::size_t{32}, std::size_t{64}}) {
            for (std::size_t at = 0; at < 2 * width; ++at) {
                for (int random = 0; random < 2; ++random) {
                    std::string in(3 * width + layout.bytes.size() + 5, '\0');
                    for (auto& c : in)
                        c = random ? static_cast<char>(rng() & 0xFF) : plainByte();
                    // A first block for the reference, then the layout.
                    in.replace(width + at, layout.bytes.size(), layout.bytes);
                    for (bool esc : {false, true}) {
                        const Outcome want = Decode(ref_, in, esc);
                        ASSERT_EQ(Decode(fn_, in, esc), want)
                            << layout.name << " at " << at << " of " << width << (random ? ", random data" : "");
                        ASSERT_EQ(DecodeWithCrc(crcFn_, in, esc), want) << layout.name << " at " << at;
                        // The same bytes at the start of the call.
                        const std::string head = in.substr(width);
                        ASSERT_EQ(Decode(fn_, head, esc), Decode(ref_, head, esc)) << layout.name << " at " << at;
                    }
                }
            }
        }
    }
}

// Every alignment of the input and of the output, and lengths around the
// block widths, with a whole article's mix of escapes and line ends.
TEST_P(KernelTest, MatchesScalarAtEveryAlignmentAndLength) {
    const std::string data = test::RandomBytes(3000, 21);
    const std::string enc = test::YencEncode(data, 61) + "=yend size=3000\r\n";
    for (std::size_t off = 0; off < 64; ++off) {
        const std::string in = enc.substr(off % 7);
        const Outcome want = Decode(ref_, in, false);
        ASSERT_EQ(DecodeWithCrc(crcFn_, in, false, off, (off * 5) % 64), want) << "offset " << off;
    }
    for (std::size_t len = 0; len <= 260; ++len) {
        const std::string in = enc.substr(100, len);
        for (bool esc : {false, true})
            ASSERT_EQ(DecodeWithCrc(crcFn_, in, esc, len % 32, 1), Decode(ref_, in, esc)) << "length " << len;
    }
    // Around where a fold of the output begins and ends its steps, and a
    // keyword line that stops the call at each of those places.
    for (std::size_t len = 500; len <= 1400; len += 3) {
        const std::string in = enc.substr(7, len);
        ASSERT_EQ(DecodeWithCrc(crcFn_, in, false, len % 64, 3), Decode(ref_, in, false)) << "length " << len;
        const std::string stopped = in + "=yend size=3000\r\n" + enc.substr(0, 200);
        ASSERT_EQ(DecodeWithCrc(crcFn_, stopped, false), Decode(ref_, stopped, false)) << "keyword after " << len;
    }
}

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

// A decoder's calls end wherever its blocks do: every split of a stretch
// with a dot-stuffed line start, an escape carried over a line end and a
// keyword line, into two calls, gives the bytes of one call, and the second
// call stops where the "=" of the keyword is.
TEST_P(KernelTest, SplitAtEveryOffsetMatchesOneCall) {
    const std::string data = test::RandomBytes(700, 31);
    const std::string in = test::YencEncode(data.substr(0, 300), 64) + "..x=\r\nM\r\n.\r\n=J" +
                           test::YencEncode(data.substr(300), 64) + "=\r\n=yend size=700\r\n";
    const Outcome whole = Decode(ref_, in, false);
    ASSERT_TRUE(whole.keyword);
    for (std::size_t cut = 0; cut <= in.size(); ++cut) {
        const Outcome first = Decode(fn_, in.substr(0, cut), false);
        ASSERT_FALSE(first.keyword && cut < whole.consumed) << "cut at " << cut;
        if (first.keyword) {
            EXPECT_EQ(first.bytes, whole.bytes);
            continue;
        }
        Outcome second = DecodeWithCrc(crcFn_, in.substr(cut), first.escape);
        ASSERT_EQ(first.bytes + second.bytes, whole.bytes) << "cut at " << cut;
        ASSERT_TRUE(second.keyword) << "cut at " << cut;
        // The "=" before the line end may lie in the first call.
        const std::size_t at = cut + second.consumed;
        EXPECT_TRUE(at == whole.consumed || (second.consumed == 0 && cut > whole.consumed)) << "cut at " << cut;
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

// python3-sabyenc's encoder and zlib's CRC, as independent makers of the
// bytes and of the check: every kernel gives back the data and its CRC,
// in one call and in the pieces a decoder reads.
TEST_P(KernelTest, DecodesSabyencOutputWithZlibsCrc) {
    test::TempDir dir;
    const std::string data = test::RandomBytes(700 * 1024 + 13, 17);
    test::WriteFile(dir / "in.bin", data);
    const std::string cmd = std::string(test::SystemPython()) +
                            " -c 'import sabyenc3,sys,zlib; d=open(sys.argv[1],\"rb\").read(); "
                            "e,c=sabyenc3.encode(d); open(sys.argv[2],\"wb\").write(e); "
                            "print(\"%08x %08x\" % (c, zlib.crc32(d)))' " +
                            (dir / "in.bin").string() + " " + (dir / "out.yenc").string();
    int status = -1;
    const std::string crcs = test::RunCommand(cmd, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(crcs.size(), 18u);
    ASSERT_EQ(crcs.substr(0, 8), crcs.substr(9, 8)) << "sabyenc and zlib disagree";
    const auto want = static_cast<std::uint32_t>(std::stoul(crcs.substr(0, 8), nullptr, 16));
    const std::string enc = test::ReadFile(dir / "out.yenc");
    std::vector<std::uint8_t> out(enc.size() + kYencDecodeSlack);
    bool escape = false;
    std::uint32_t crc = 0;
    auto r = crcFn_(reinterpret_cast<const std::uint8_t*>(enc.data()), enc.size(), out.data(), escape, crc);
    EXPECT_FALSE(r.keyword);
    ASSERT_EQ(r.produced, data.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), r.produced), data);
    EXPECT_EQ(crc, want);
    // In pieces of odd sizes, the escape mark and the CRC carried along.
    std::mt19937 rng(5);
    std::size_t pos = 0, produced = 0;
    escape = false;
    crc = 0;
    while (pos < enc.size()) {
        const std::size_t n = std::min<std::size_t>(enc.size() - pos, 1 + rng() % 70000);
        r = crcFn_(reinterpret_cast<const std::uint8_t*>(enc.data()) + pos, n, out.data() + produced, escape, crc);
        produced += r.produced;
        pos += n;
    }
    EXPECT_EQ(produced, data.size());
    EXPECT_EQ(crc, want);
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

INSTANTIATE_TEST_SUITE_P(All, KernelTest, ::testing::ValuesIn(AllForms()),
                         [](const auto& info) { return FormName(info.param); });

}  // namespace
}  // namespace cvp
