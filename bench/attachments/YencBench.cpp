// Decode + CRC-32 of 700 KiB yEnc articles (128-character lines, random
// data) from memory, in bytes of encoded input per second; one benchmark per
// data kernel, and through the whole decoder reading a file (one part, and
// the same bytes in four parts that the file's CRC checks together) or the
// article in memory.
//
// The peer: python3-sabyenc on the same articles, as they arrive from a
// server (network-sized chunks ending with ".\r\n"):
//   /usr/bin/python3 bench/attachments/sabyenc_speed.py
// Both pick the widest kernel the processor has. On a machine with AVX-512
// the figures of one without it (AVX2 with VPCLMULQDQ, as Zen 3 and Alder
// Lake; or without, as Zen 2 and Skylake) come from hiding AVX-512 from
// both (bench/attachments/hide_avx512.c says how). BM_DecodeCrc/avx2+...
// give the AVX2 kernel with each CRC fold such machines use, here as well.
//
// BM_DecoderRun, BM_DecoderRunMemory and BM_DecoderRunParts measure the
// thread that runs the decoder by its processor time (as the save thread
// spends it); their /real_time forms the time until the file is written. The
// decoding thread's time that is not decoding or the CRC (which the kernel
// folds while it decodes) stays for these reasons, measured on an EPYC VM
// (each a share of BM_DecoderRun's time there):
// - reading the article file into the block: the kernel's copy out of the
//   page cache, about as long as decoding the bytes (a third); articles in
//   memory are decoded where they are (BM_DecoderRunMemory). Mapping the
//   file instead would turn its truncation by anyone into a crash, and a
//   thread that read the next file ahead made the whole slower there (the
//   bytes it read lay in another core's cache).
// - per output file, once per file and not per part: finding the file's
//   name under the folder without following links planted there (a dozen
//   stat and readlink calls of the shared path helper), creating it, and
//   the size and free-space checks before a part is placed (a fifth with
//   one part; spread over the parts of a post).
// - handing blocks to the thread that writes them and waiting for the last
//   before the file is reported done (a tenth).
// The writes themselves run beside the decoding on that thread (Linux
// copies into page-cache pages it allocates, at 2-4 GB/s there), so the
// real time is mostly theirs.
#include <benchmark/benchmark.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "attachments/Crc32.h"
#include "attachments/YencKernel.h"
#include "attachments/yDecoder.h"

namespace {

constexpr std::size_t kArticleBytes = 700 * 1024;

std::string Encode(const std::string& data) {
    std::string out;
    std::size_t col = 0;
    for (unsigned char b : data) {
        unsigned char c = static_cast<unsigned char>(b + 42);
        if (c == 0 || c == '\n' || c == '\r' || c == '=' || (col == 0 && (c == '.' || c == '\t' || c == ' '))) {
            out += '=';
            ++col;
            c = static_cast<unsigned char>(c + 64);
        }
        out += static_cast<char>(c);
        if (++col >= 128) {
            out += "\r\n";
            col = 0;
        }
    }
    return out + "\r\n";
}

const std::string& Data() {
    static const std::string data = [] {
        std::mt19937 rng(1);
        std::string s(kArticleBytes, '\0');
        for (auto& c : s)
            c = static_cast<char>(rng() & 0xFF);
        return s;
    }();
    return data;
}

const std::string& Body() {
    static const std::string body = Encode(Data());
    return body;
}

// A folder for the decoder's files: in /dev/shm where it has room (some
// machines mount a small one, or none), else in the temporary folder.
std::filesystem::path ScratchDir(const std::string& tag) {
    namespace fs = std::filesystem;
    struct statvfs vfs {};
    constexpr unsigned long long kRoom = 64ull << 20;
    const bool shm = ::access("/dev/shm", W_OK) == 0 && ::statvfs("/dev/shm", &vfs) == 0 &&
                     static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize >= kRoom;
    fs::path dir = (shm ? fs::path("/dev/shm") : fs::temp_directory_path()) / (tag + "-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// Decode + CRC of the article by `fn`, a kernel that gives the CRC too.
template <typename Fn>
void DecodeCrcLoop(benchmark::State& state, Fn fn) {
    const std::string& body = Body();
    std::vector<std::uint8_t> out(body.size() + cvp::kYencDecodeSlack);
    for (auto _ : state) {
        bool escape = false;
        std::uint32_t crc = 0;
        auto r = fn(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), out.data(), escape, crc);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
}

void BM_DecodeCrc(benchmark::State& state, cvp::YencKernel kernel) {
    auto fn = cvp::YencKernelCrcFunction(kernel);
    if (!fn) {
        state.SkipWithError("kernel not supported by this CPU");
        return;
    }
    DecodeCrcLoop(state, fn);
}

// The AVX2 kernel with the CRC fold a machine without AVX-512 gives it
// (VPCLMULQDQ on 32-byte registers, or PCLMULQDQ), whatever this one picks.
void BM_DecodeCrcFold(benchmark::State& state, cvp::Crc32Method method) {
    auto fn = cvp::YencAvx2FoldFunction(method);
    if (!fn) {
        state.SkipWithError("kernel or CRC not supported by this CPU");
        return;
    }
    DecodeCrcLoop(state, fn);
}

void BM_DecodeOnly(benchmark::State& state, cvp::YencKernel kernel) {
    auto fn = cvp::YencKernelFunction(kernel);
    if (!fn) {
        state.SkipWithError("kernel not supported by this CPU");
        return;
    }
    const std::string& body = Body();
    std::vector<std::uint8_t> out(body.size() + cvp::kYencDecodeSlack);
    for (auto _ : state) {
        bool escape = false;
        auto r = fn(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), out.data(), escape);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
}

void BM_Crc32(benchmark::State& state, cvp::Crc32Method method) {
    if (!cvp::Crc32MethodSupported(method)) {
        state.SkipWithError("not supported by this CPU");
        return;
    }
    const std::string& data = Data();
    for (auto _ : state)
        benchmark::DoNotOptimize(cvp::Crc32UpdateWith(method, 0, data.data(), data.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}

// Decodes `inputs` into dir/out once per iteration, bytes of input per
// second; the folder is removed after.
void RunDecoder(benchmark::State& state, cvp::YencKernel kernel, const std::filesystem::path& dir,
                const std::vector<std::string>& inputs, std::size_t bytes) {
    namespace fs = std::filesystem;
    static cvp::TyDecoder decoder;  // one decoder, its buffers reused, as in the save thread
    if (!cvp::YencKernelSupported(kernel)) {
        state.SkipWithError("kernel not supported by this CPU");
        fs::remove_all(dir);
        return;
    }
    decoder.SetKernel(kernel);
    decoder.SetOutputPath((dir / "out").string());
    bool corrupt = true;
    decoder.OnDoneDecode = [&](cvp::TyDecoder&, const std::string&, std::int64_t, bool c, bool) { corrupt = c; };
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        decoder.InputFileList() = inputs;
        state.ResumeTiming();
        decoder.SetActive(true);
    }
    if (corrupt)
        state.SkipWithError("decoded file reported corrupt");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    fs::remove_all(dir);
}

// The whole decoder on an article file in /dev/shm (or the temporary folder).
void DecoderRun(benchmark::State& state, cvp::YencKernel kernel) {
    namespace fs = std::filesystem;
    const fs::path dir = ScratchDir("cvp-yenc-bench");
    const std::string& data = Data();
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", cvp::Crc32Update(0, data.data(), data.size()));
    std::string article = "=ybegin part=1 total=1 line=128 size=" + std::to_string(data.size()) +
                          " name=bench.bin\r\n=ypart begin=1 end=" + std::to_string(data.size()) + "\r\n" + Body() +
                          "=yend size=" + std::to_string(data.size()) + " part=1 pcrc32=" + crc + "\r\n";
    fs::path input = dir / "article.ntx";
    {
        std::FILE* f = std::fopen(input.c_str(), "wb");
        std::fwrite(article.data(), 1, article.size(), f);
        std::fclose(f);
    }
    RunDecoder(state, kernel, dir, {input.string()}, article.size());
}

// The same bytes as a post of four parts in four article files, each part
// with its pcrc32= and the last with the file's crc32= as most posters write
// them: the parts are also checked together by the file's CRC.
void DecoderRunParts(benchmark::State& state, cvp::YencKernel kernel) {
    namespace fs = std::filesystem;
    const fs::path dir = ScratchDir("cvp-yenc-parts-bench");
    const std::string& data = Data();
    const auto hex = [](std::uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "%08x", v);
        return std::string(b);
    };
    constexpr std::size_t kParts = 4;
    const std::size_t slice = (data.size() + kParts - 1) / kParts;
    std::vector<std::string> inputs;
    std::size_t bytes = 0;
    for (std::size_t n = 1, at = 0; at < data.size(); ++n, at += slice) {
        const std::string piece = data.substr(at, std::min(slice, data.size() - at));
        const std::string article =
            "=ybegin part=" + std::to_string(n) + " total=" + std::to_string(kParts) +
            " line=128 size=" + std::to_string(data.size()) +
            " name=bench.bin\r\n=ypart begin=" + std::to_string(at + 1) + " end=" + std::to_string(at + piece.size()) +
            "\r\n" + Encode(piece) + "=yend size=" + std::to_string(piece.size()) + " part=" + std::to_string(n) +
            " pcrc32=" + hex(cvp::Crc32Update(0, piece.data(), piece.size())) +
            (at + slice >= data.size() ? " crc32=" + hex(cvp::Crc32Update(0, data.data(), data.size())) : "") + "\r\n";
        const fs::path input = dir / ("part" + std::to_string(n) + ".ntx");
        std::FILE* f = std::fopen(input.c_str(), "wb");
        std::fwrite(article.data(), 1, article.size(), f);
        std::fclose(f);
        inputs.push_back(input.string());
        bytes += article.size();
    }
    RunDecoder(state, kernel, dir, inputs, bytes);
}

// The same article from memory, as the save thread hands over articles
// stored in the database: no file is read.
void BM_DecoderRunMemory(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path dir = ScratchDir("cvp-yenc-memory-bench");
    const std::string& data = Data();
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", cvp::Crc32Update(0, data.data(), data.size()));
    const std::string article = "=ybegin part=1 total=1 line=128 size=" + std::to_string(data.size()) +
                                " name=bench.bin\r\n=ypart begin=1 end=" + std::to_string(data.size()) + "\r\n" +
                                Body() + "=yend size=" + std::to_string(data.size()) + " part=1 pcrc32=" + crc + "\r\n";
    static cvp::TyDecoder decoder;
    decoder.SetOutputPath((dir / "out").string());
    bool corrupt = true;
    decoder.OnDoneDecode = [&](cvp::TyDecoder&, const std::string&, std::int64_t, bool c, bool) { corrupt = c; };
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        decoder.InputFileList().clear();
        decoder.InputBufferList() = {article};
        state.ResumeTiming();
        decoder.SetActive(true);
    }
    decoder.InputBufferList().clear();
    if (corrupt)
        state.SkipWithError("decoded file reported corrupt");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(article.size()));
    fs::remove_all(dir);
}

// With the kernel this machine picks, and with a given one.
void BM_DecoderRun(benchmark::State& state) { DecoderRun(state, cvp::BestYencKernel()); }
void BM_DecoderRunParts(benchmark::State& state) { DecoderRunParts(state, cvp::BestYencKernel()); }

}  // namespace

BENCHMARK_CAPTURE(BM_DecodeCrc, scalar, cvp::YencKernel::Scalar);
BENCHMARK_CAPTURE(BM_DecodeCrc, sse2, cvp::YencKernel::Sse2);
BENCHMARK_CAPTURE(BM_DecodeCrc, avx2, cvp::YencKernel::Avx2);
BENCHMARK_CAPTURE(BM_DecodeCrc, avx512vbmi2, cvp::YencKernel::Avx512Vbmi2);
BENCHMARK_CAPTURE(BM_DecodeCrcFold, avx2_vpclmul256, cvp::Crc32Method::Vpclmul256)
    ->Name("BM_DecodeCrc/avx2+vpclmul256");
BENCHMARK_CAPTURE(BM_DecodeCrcFold, avx2_pclmul, cvp::Crc32Method::Pclmul)->Name("BM_DecodeCrc/avx2+pclmul");
BENCHMARK_CAPTURE(BM_DecodeOnly, scalar, cvp::YencKernel::Scalar);
BENCHMARK_CAPTURE(BM_DecodeOnly, sse2, cvp::YencKernel::Sse2);
BENCHMARK_CAPTURE(BM_DecodeOnly, avx2, cvp::YencKernel::Avx2);
BENCHMARK_CAPTURE(BM_DecodeOnly, avx512vbmi2, cvp::YencKernel::Avx512Vbmi2);
BENCHMARK_CAPTURE(BM_Crc32, zlib, cvp::Crc32Method::Zlib);
BENCHMARK_CAPTURE(BM_Crc32, pclmul, cvp::Crc32Method::Pclmul);
BENCHMARK_CAPTURE(BM_Crc32, vpclmul, cvp::Crc32Method::Vpclmul);
BENCHMARK_CAPTURE(BM_Crc32, vpclmul256, cvp::Crc32Method::Vpclmul256);
BENCHMARK(BM_DecoderRun);
BENCHMARK(BM_DecoderRun)->UseRealTime();
BENCHMARK_CAPTURE(DecoderRun, avx2, cvp::YencKernel::Avx2)->Name("BM_DecoderRun/avx2");
BENCHMARK(BM_DecoderRunMemory);
BENCHMARK(BM_DecoderRunParts);
BENCHMARK(BM_DecoderRunParts)->UseRealTime();
BENCHMARK_CAPTURE(DecoderRunParts, avx2, cvp::YencKernel::Avx2)->Name("BM_DecoderRunParts/avx2");
