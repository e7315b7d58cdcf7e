// The Storage window's work on a large embedded database (2,000,000
// headers, 10,000,000 parts in ten workgroups; CVP_BENCH_DIVISOR shrinks
// it): every count line (goal: 3 s in all, the longest line reported as
// max_line_ms), the explorer's "Clear All Messages" (goal: 10 s), the
// maintenance window's table loop without compaction (goal: 90 s) and in
// its start-up mode (goal: 10 s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "BenchDb.h"
#include "core/base/IniFile.h"
#include "core/db/Query.h"
#include "maintenance/Explore.h"
#include "maintenance/StorageMaint.h"
#include "maintenance/StorageStatus.h"

namespace cvp::bench {
namespace {

constexpr int kWorkgroups = 10;

std::filesystem::path Source() { return Folder("/tmp/cvp-bench") / "storage" / "source" / "Data" / "Corvane.add"; }

// The large database, built once and reused by every benchmark.
const std::filesystem::path& BuiltDatabase() {
    static const std::filesystem::path file = [] {
        const auto f = Source();
        if (std::filesystem::exists(f))
            return f;
        auto c = NewDatabase(f);
        const long headers = 2000000L / Divisor(), parts = 10000000L / Divisor();
        c->StartTransaction();
        for (int w = 1; w <= kWorkgroups; ++w) {
            c->ExecRaw("insert into workgroups (WorkgroupID, Description, IsFolder) values (" + std::to_string(w) +
                       ", 'wg" + std::to_string(w) + "', 0)");
            for (const auto& sql : SqliteCreateTable(PartsTable(w)))
                c->ExecRaw(sql);
            const long n = headers / kWorkgroups, p = parts / kWorkgroups;
            c->ExecRaw("with recursive s(x) as (select 1 union all select x+1 from s where x<" + std::to_string(n) +
                       ") insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, WorkgroupID, NewsgroupID, "
                       "Sender, Subject, MsgDate, Reference, TotalParts, AvailParts, Complete, Retrieved, IsDeleted) "
                       "select '<' || x || '." + std::to_string(w) + "@bench>', x, 'subject ' || (x % 5000), " +
                       std::to_string(w) + ", " + std::to_string(w) +
                       ", 'poster', 'subject ' || (x % 5000), 46000 + x / 1440.0, '', 5, 5, 1, x % 7 = 0, "
                       "x % 11 = 0 from s");
            c->ExecRaw("with recursive s(x) as (select 1 union all select x+1 from s where x<" + std::to_string(p) +
                       ") insert into " + PartsTableName(w) +
                       " (HeaderID, MessageID, MessageRef, Part, GotPart, NewsgroupID) "
                       "select '<' || (x / 5 + 1) || '." + std::to_string(w) + "@bench>', '<p' || x || '." +
                       std::to_string(w) + "@bench>', '<p' || x || '." + std::to_string(w) +
                       "@bench>', x % 5 + 1, 1, " + std::to_string(w) + " from s");
        }
        c->Commit();
        c->ExecRaw("PRAGMA wal_checkpoint(TRUNCATE)");
        return f;
    }();
    return file;
}

// A copy of the large database for a benchmark that changes it.
std::filesystem::path Copy(const char* name) {
    const auto target = Folder("/tmp/cvp-bench") / "storage" / name / "Data" / "Corvane.add";
    std::filesystem::create_directories(target.parent_path());
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(target.string() + suffix);
    std::filesystem::copy_file(BuiltDatabase(), target);
    return target;
}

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
        const MaintRunResult r = RunEmbeddedMaint(conn, o, {});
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

