// The Storage window's work on a large embedded database (2,000,000
// headers, 10,000,000 parts in ten workgroups; CVP_BENCH_DIVISOR shrinks
// it): every count line (goal: 3 s in all, the longest line reported as
// max_line_ms), the explorer's "Clear All Messages" (goal: 10 s), the
// maintenance window's table loop without compaction (goal: 90 s) and in
// its start-up mode (goal: 10 s), with the process's CPU time (cpu_ms).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>

#include "StorageBenchDb.h"
#include "core/base/IniFile.h"
#include "core/db/Query.h"
#include "maintenance/Explore.h"
#include "maintenance/StorageMaint.h"
#include "maintenance/StorageStatus.h"

namespace cvp::bench {
namespace {

void BM_StorageCounts(benchmark::State& state) {
    const auto file = BuiltDatabase();
    const auto ini = file.parent_path().parent_path() / "Database.ini";
    IniFile(ini).WriteString("Connect", "Engine", "ADS");
    SqliteConnection conn("optimize", file);
    conn.Connect();
    double worst = 0;
    for (auto _ : state) {
        IniFile db(ini);
        auto last = std::chrono::steady_clock::now();
        StorageStatusLines({&db, Engine::ADS, &conn}, [&](const std::string&) {
            const auto now = std::chrono::steady_clock::now();
            worst = std::max(worst, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
    }
    state.counters["max_line_ms"] = worst;
}
BENCHMARK(BM_StorageCounts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExploreClearAllMessages(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto file = Copy("explore");
        SqliteConnection conn("optimize", file);
        conn.Connect();
        state.ResumeTiming();
        RunExploreRoutine(conn, ExploreRoutine::PurgeHeaders, {}, {});
    }
}
BENCHMARK(BM_ExploreClearAllMessages)->Unit(benchmark::kMillisecond)->Iterations(1);

void TableLoop(benchmark::State& state, bool startup) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto file = Copy(startup ? "startup" : "loop");
        SqliteConnection conn("optimize", file);
        conn.Connect();
        EmbeddedMaintOptions o;
        o.StartupRepair = startup;
        o.Compact = false;
        state.ResumeTiming();
        const double cpu = ProcessCpuMs();
        const MaintRunResult r = RunEmbeddedMaint(conn, o, {});
        state.counters["cpu_ms"] = ProcessCpuMs() - cpu;
        if (r.failed)
            state.SkipWithError("the table loop failed");
    }
}

void BM_EmbeddedTableLoop(benchmark::State& state) { TableLoop(state, false); }
void BM_EmbeddedStartupRepair(benchmark::State& state) { TableLoop(state, true); }
BENCHMARK(BM_EmbeddedTableLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EmbeddedStartupRepair)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace cvp::bench

