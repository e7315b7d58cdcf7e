// Reading cvp.ini key by key, as the start-up and the windows do: each user
// opens its own object and reads a few keys. The file size is the argument
// (KiB); the start-up reads some hundreds of keys.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/IniFile.h"

using namespace cvp;
namespace fs = std::filesystem;

namespace {

// A cvp.ini of about `kib` KiB in sections of 20 keys; its section count.
int WriteIni(const fs::path& file, long kib) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::size_t bytes = 0;
    int sections = 0;
    while (bytes < static_cast<std::size_t>(kib) * 1024) {
        std::string s = "[Section" + std::to_string(sections++) + "]\r\n";
        for (int k = 0; k < 20; ++k)
            s += "Key" + std::to_string(k) + "=a value of a window's state " + std::to_string(k) + "\r\n";
        out << s;
        bytes += s.size();
    }
    return sections;
}

void BM_IniReadKeys(benchmark::State& state) {
    char folder[] = "/tmp/cvpinibenchXXXXXX";
    if (!::mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path file = fs::path(folder) / "cvp.ini";
    const int sections = WriteIni(file, static_cast<long>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        for (int k = 0; k < 100; ++k, ++i) {
            IniFile ini(file);
            benchmark::DoNotOptimize(ini.ReadString("Section" + std::to_string((i * 7919) % sections), "Key5", ""));
        }
    }
    state.SetItemsProcessed(state.iterations() * 100);
    fs::remove_all(folder);
}
BENCHMARK(BM_IniReadKeys)->Arg(16)->Arg(1024)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace
