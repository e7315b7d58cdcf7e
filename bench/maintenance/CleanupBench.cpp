// The cleanup pass's two costly steps on the embedded database: pruning half
// of a million communication-log rows (goal: 3 s, no statement over 100 ms,
// reported as the counter max_statement_ms), and a scan of a spool folder
// holding 10,000 files (goal: 50 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>

#include "BenchDb.h"
#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "maintenance/Cleanup.h"

namespace cvp::bench {
namespace {

void FillCommlog(Connection& c, int rows, TDateTime now) {
    c.StartTransaction();
    for (int i = 0; i < rows; ++i) {
        Query q(c);
        q.SQL.Add("insert into commlog (ServerID, EventDate, EventText) values (1, :D, 'bench line')");
        // Every other row is a day old.
        q.ParamByName("D").SetDateTime(i % 2 ? now - 1 : now - 0.01);
        q.ExecSQL();
    }
    c.Commit();
}

void BM_PruneCommlog(benchmark::State& state) {
    const int rows = 1000000 / Divisor();
    const auto file = Folder("/tmp/cvp-bench") / "cleanup" / "Corvane.add";
    const TDateTime now = cvp::Now();
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto setup = NewDatabase(file);
            FillCommlog(*setup, rows, now);
        }
        ThreadControl control;
        SqliteConnection conn("T5", file);
        CleanupOptions o;
        o.Now = [now] { return now; };
        o.HeaderPath = [] { return std::string(); };
        o.OnPruneStatement = [&worst](double ms) { worst = std::max(worst, ms); };
        TCleanup cleanup(control, conn, o);
        cleanup.FirstPass = false;
        state.ResumeTiming();
        cleanup.PruneTables();
    }
    state.counters["max_statement_ms"] = worst;
}
BENCHMARK(BM_PruneCommlog)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SpoolScan(benchmark::State& state) {
    const auto folder = Folder("/tmp/cvp-bench") / "spool";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 10000; ++i)
        std::ofstream(folder / ("NG" + std::to_string(i) + (i % 2 ? ".tmp" : "-1-10000.hdr"))) << "x";
    ThreadControl control;
    SqliteConnection conn("T5", Folder("/tmp/cvp-bench") / "cleanup" / "unused.add");
    CleanupOptions o;
    o.HeaderPath = [&folder] { return folder.string(); };
    o.HeaderRequestSize = [] { return 10000; };
    TCleanup cleanup(control, conn, o);
    for (auto _ : state)
        cleanup.RecoverSpoolFiles();  // every file is young: a scan, no rename
}
BENCHMARK(BM_SpoolScan)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cvp::bench
