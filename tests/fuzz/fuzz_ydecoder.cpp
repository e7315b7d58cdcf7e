// Runs the yEnc decoder on arbitrary input files, and every data kernel
// against the scalar one on the same bytes; the bytes from memory give what
// the same bytes from a file give.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attachments/YencKernel.h"
#include "attachments/yDecoder.h"

namespace {

namespace fs = std::filesystem;

const fs::path& WorkDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("cvp-fuzz-ydecoder-" + std::to_string(::getpid()));
        fs::create_directories(d / "out");
        std::atexit([] { std::error_code ec; fs::remove_all(WorkDir(), ec); });
        return d;
    }();
    return dir;
}

void CompareKernels(const std::uint8_t* data, std::size_t size, bool escapeIn) {
    std::vector<std::uint8_t> ref(size + cvp::kYencDecodeSlack), got(size + cvp::kYencDecodeSlack);
    bool refEsc = escapeIn;
    auto r = cvp::YencKernelFunction(cvp::YencKernel::Scalar)(data, size, ref.data(), refEsc);
    for (cvp::YencKernel k : cvp::AllYencKernels()) {
        auto fn = cvp::YencKernelFunction(k);
        if (!fn)
            continue;
        bool esc = escapeIn;
        auto g = fn(data, size, got.data(), esc);
        if (g.consumed != r.consumed || g.produced != r.produced || g.keyword != r.keyword || esc != refEsc ||
            !std::equal(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(r.produced), got.begin()))
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    CompareKernels(data + 1, size - 1, data[0] & 1);

    const fs::path& dir = WorkDir();
    fs::path input = dir / "in.ntx";
    if (std::FILE* f = std::fopen(input.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    static cvp::TyDecoder dec;  // its buffers serve every run, as in the program
    // Small blocks put keyword lines and escapes across block ends.
    dec.SetBlockSize(2 + data[0] % 64 * 7);
    dec.SetOutputPath((dir / "out").string());
    // The two input files are all the article bytes there are.
    dec.SetExpectedSize(static_cast<std::int64_t>(2 * size));
    dec.OnDoneDecode = [](cvp::TyDecoder&, const std::string&, std::int64_t, bool, bool) {};
    dec.OnDonePart = [](cvp::TyDecoder&, const std::string&, std::int64_t, bool) {};
    dec.OnProgress = [](cvp::TyDecoder&, std::uint16_t, bool&) {};
    dec.InputFileList() = {input.string(), input.string()};
    try {
        dec.SetActive(true);
    } catch (const std::exception&) {
        // A failed run is an answer too.
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "out", ec))
        fs::remove(e.path(), ec);

    // The same bytes from memory, as articles stored in the database come,
    // decoded where they lie (in an allocation that ends with them, so that
    // a read past them is caught), against the files read in one block.
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto outcome = [&](bool memory) {
        static cvp::TyDecoder whole;
        const fs::path out = dir / (memory ? "memory" : "files");
        fs::remove_all(out, ec);
        fs::create_directories(out);
        // One block holds the whole input.
        whole.SetBlockSize(std::max(cvp::TyDecoder::kDefaultBlockSize, size + 1));
        whole.SetOutputPath(out.string());
        whole.SetExpectedSize(static_cast<std::int64_t>(2 * size));
        std::string events;
        whole.OnDoneDecode = [&](cvp::TyDecoder& d, const std::string& name, std::int64_t bytesDeclared, bool corrupt,
                                 bool complete) {
            events += name + " " + std::to_string(bytesDeclared) + (corrupt ? " corrupt " : " sound ") +
                      (complete ? "complete " : "incomplete ") + d.CorruptReason() + "\n";
        };
        whole.OnDonePart = [&](cvp::TyDecoder&, const std::string& name, std::int64_t part, bool corrupt) {
            events += "part " + name + " " + std::to_string(part) + (corrupt ? " corrupt\n" : " sound\n");
        };
        whole.InputFileList().clear();
        whole.InputBufferList().clear();
        if (memory)
            whole.InputBufferList() = {view, view};
        else
            whole.InputFileList() = {input.string(), input.string()};
        try {
            whole.SetActive(true);
        } catch (const std::exception&) {
            events += "failed\n";
        }
        whole.InputBufferList().clear();
        for (std::size_t i : whole.InputsWithoutEnd())
            events += "no end " + std::to_string(i) + "\n";
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(out, ec)) {
            std::string text = e.path().filename().string() + " ";
            if (std::FILE* f = std::fopen(e.path().c_str(), "rb")) {
                char block[65536];
                for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
                    text.append(block, n);
                std::fclose(f);
            }
            files.push_back(std::move(text));
        }
        std::sort(files.begin(), files.end());
        fs::remove_all(out, ec);
        return std::make_pair(events, files);
    };
    if (outcome(false) != outcome(true))
        __builtin_trap();
    return 0;
}
