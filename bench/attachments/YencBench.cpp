// Decode + CRC-32 of 700 KiB yEnc articles (128-character lines, random
// data) from memory, in bytes of encoded input per second; one benchmark per
// data kernel, and through the whole decoder reading a file (one part, and
// the same bytes in four parts that the file's CRC checks together).
// Compare with python3-sabyenc: /usr/bin/python3 bench/attachments/sabyenc_speed.py
#include <benchmark/benchmark.h>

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

void BM_DecodeCrc(benchmark::State& state, cvp::YencKernel kernel) {
    auto fn = cvp::YencKernelCrcFunction(kernel);
    if (!fn) {
        state.SkipWithError("kernel not supported by this CPU");
        return;
    }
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
void RunDecoder(benchmark::State& state, const std::filesystem::path& dir, const std::vector<std::string>& inputs,
                std::size_t bytes) {
    namespace fs = std::filesystem;
    static cvp::TyDecoder decoder;  // one decoder, its buffers reused, as in the save thread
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
void BM_DecoderRun(benchmark::State& state) {
    namespace fs = std::filesystem;
    fs::path dir = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    dir /= "cvp-yenc-bench-" + std::to_string(::getpid());
    fs::create_directories(dir);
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
    RunDecoder(state, dir, {input.string()}, article.size());
}

// The same bytes as a post of four parts in four article files, each part
// with its pcrc32= and the last with the file's crc32= as most posters write
// them: the parts are also checked together by the file's CRC.
void BM_DecoderRunParts(benchmark::State& state) {
    namespace fs = std::filesystem;
    fs::path dir = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    dir /= "cvp-yenc-parts-bench-" + std::to_string(::getpid());
    fs::create_directories(dir);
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
    RunDecoder(state, dir, inputs, bytes);
}

}  // namespace

BENCHMARK_CAPTURE(BM_DecodeCrc, scalar, cvp::YencKernel::Scalar);
BENCHMARK_CAPTURE(BM_DecodeCrc, sse2, cvp::YencKernel::Sse2);
BENCHMARK_CAPTURE(BM_DecodeCrc, avx2, cvp::YencKernel::Avx2);
BENCHMARK_CAPTURE(BM_DecodeCrc, avx512vbmi2, cvp::YencKernel::Avx512Vbmi2);
BENCHMARK_CAPTURE(BM_DecodeOnly, scalar, cvp::YencKernel::Scalar);
BENCHMARK_CAPTURE(BM_DecodeOnly, sse2, cvp::YencKernel::Sse2);
BENCHMARK_CAPTURE(BM_DecodeOnly, avx2, cvp::YencKernel::Avx2);
BENCHMARK_CAPTURE(BM_DecodeOnly, avx512vbmi2, cvp::YencKernel::Avx512Vbmi2);
BENCHMARK_CAPTURE(BM_Crc32, zlib, cvp::Crc32Method::Zlib);
BENCHMARK_CAPTURE(BM_Crc32, pclmul, cvp::Crc32Method::Pclmul);
BENCHMARK_CAPTURE(BM_Crc32, vpclmul, cvp::Crc32Method::Vpclmul);
BENCHMARK_CAPTURE(BM_Crc32, vpclmul256, cvp::Crc32Method::Vpclmul256);
BENCHMARK(BM_DecoderRun);
BENCHMARK(BM_DecoderRunParts);
