// Removal of purged messages' body folders side by side: 5,000 folders of
// three 512-byte files (written and synced before each run) removed with 1,
// 8, 16 and 32 threads. The removal waits on the disk far more than it
// computes (counter cpu_ms against the real time). CVP_BENCH_DIVISOR shrinks
// the count.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <ctime>
#include <fstream>

#include "BenchDb.h"
#include "core/base/BodyFiles.h"
#include "core/base/FileUtils.h"
#include "maintenance/FolderRemoval.h"

namespace cvp::bench {
namespace {

double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void BM_RemoveFolders(benchmark::State& state) {
    const std::size_t threads = static_cast<std::size_t>(state.range(0));
    const int count = 5000 / Divisor();
    const auto bodies = Folder("/tmp/cvp-bench") / "folders";
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(MD5Hex("<m" + std::to_string(i) + "@bench>"));
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        std::filesystem::remove_all(bodies, ec);
        for (const std::string& name : names)
            for (int f = 1; f <= 3; ++f) {
                const auto file = bodies / "1" / name / ("part" + std::to_string(f));
                std::filesystem::create_directories(file.parent_path());
                std::ofstream(file) << std::string(512, 'b');
            }
        ::sync();
        const double before = ProcessCpuMs();
        state.ResumeTiming();
        BodyFolderRemover remover(bodies);
        ForEachSideBySide(names.size(), threads, [&](std::size_t i) { remover.Remove(1, names[i]); });
        remover.Sync();
        state.PauseTiming();
        cpu += ProcessCpuMs() - before;
        state.ResumeTiming();
    }
    state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
    state.counters["folders"] = static_cast<double>(count);
}
BENCHMARK(BM_RemoveFolders)->Arg(1)->Arg(8)->Arg(16)->Arg(32)->ArgNames({"threads"})->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace cvp::bench
