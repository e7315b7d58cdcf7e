// Automation rules over the million-header workgroup (a copy of the message
// list benchmark's): a three-criterion rule scanning and evaluating every
// header, and the actions on a hundred thousand matches. The yardstick
// (raw_scan_ms, measured in the same run): the candidates' columns the rule
// reads, stepped through on the same connection with nothing else done.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "BenchDb.h"
#include "MillionHeaders.h"
#include "automation/RuleRun.h"
#include "core/db/DMADS.h"
#include "core/db/SqliteConnection.h"

namespace {

std::filesystem::path RuleDatabase() { return cvp::bench::Folder("/tmp/cvp-bench-automation") / "Corvane.add"; }

std::unique_ptr<cvp::SqliteConnection> Open() {
    cvp::bench::EnsureDatabase();
    const auto file = RuleDatabase();
    if (!std::filesystem::exists(file)) {
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::copy_file(cvp::bench::DatabaseFile(), file);
    }
    // The program's GUI connection (the one rules run on): its page cache,
    // its log written in blocks and its checkpoints on the file's thread.
    auto c = std::make_unique<cvp::SqliteConnection>("gui", file, cvp::AdsRoleOptions(cvp::Role::GUI));
    c->Connect();
    // The indexes every start of the program adds to a current database.
    for (const std::string& sql : cvp::PostSchemaIndexStatements(cvp::Engine::ADS))
        c->ExecRaw(sql);
    return c;
}

// Arg 0: one scan on the GUI connection; 1: the scan parted among several
// connections as the program runs it.
cvp::RuleRunHooks Quiet(const benchmark::State& state) {
    cvp::RuleRunHooks h;
    if (state.range(0) == 0)
        h.ParallelScanFrom = std::numeric_limits<std::int64_t>::max();
    h.Clock = [] { return 45000.0; };
    h.Step = [](const std::string&, const std::string&, int) { return true; };
    h.LogEvent = [](const std::string&, const std::string&) {};
    h.PurgeBody = [](const std::string&) {};
    h.WakeQueue = [] {};
    h.WakeDelete = [] {};
    return h;
}

// The same connection reading the candidates' columns and nothing else: ms.
double RawScanMs(cvp::SqliteConnection& c) {
    const auto start = std::chrono::steady_clock::now();
    cvp::Query q(c);
    q.SQL.Add("select MessageRef,Subject,Sender,TotalBytes,Keep,Complete,Retrieved,IsSaved,rowid from wgheaders "
              "not indexed where WorkgroupID=1 and FolderID=0 and IsDeleted=0 and IsQueued=0");
    std::size_t bytes = 0;
    for (q.Open(); !q.Eof(); q.Next())
        bytes += q.Fields(0).AsView().size() + q.Fields(1).AsView().size() + q.Fields(2).AsView().size();
    benchmark::DoNotOptimize(bytes);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string Load() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return "load " + a + " " + b + " " + c;
}

void BM_ScanAndEvaluate(benchmark::State& state) {
    auto c = Open();
    cvp::Rule r;
    r.WorkgroupID = 1;
    r.Subject = true;
    r.Subj1 = {"=", "part7.rar part13.rar"};
    r.Author = true;
    r.Auth1 = {"RX", "^Poster 1"};
    r.Size = true;
    r.SizeValue = "1000000";
    r.MarkKeep = true;  // a few thousand matches, written the same each time
    std::int64_t matches = 0;
    double raw = 0;
    for (auto _ : state) {
        matches = cvp::RuleRun(*c, r, Quiet(state)).Run({}).Matches;
        state.PauseTiming();
        raw += RawScanMs(*c);
        state.ResumeTiming();
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.counters["raw_scan_ms"] = raw / static_cast<double>(state.iterations());
    state.SetLabel(Load());
}
BENCHMARK(BM_ScanAndEvaluate)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_ActionsOnHundredThousand(benchmark::State& state) {
    auto c = Open();
    cvp::Rule r;
    r.WorkgroupID = 1;
    r.Subject = true;
    r.Subj1 = {"=", "part1.rar part2.rar part3.rar part4.rar"};
    r.MarkRead = true;
    r.SetScore = true;
    r.ScoreValue = 7;
    r.AutoQueue = true;
    std::int64_t matches = 0;
    double raw = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c->ExecRaw("delete from queuedata");
        c->ExecRaw("update wgheaders set IsRead=0, ScoreValue=0 where ScoreValue=7");
        state.ResumeTiming();
        matches = cvp::RuleRun(*c, r, Quiet(state)).Run({}).Matches;
        state.PauseTiming();
        raw += RawScanMs(*c);
        state.ResumeTiming();
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.counters["raw_scan_ms"] = raw / static_cast<double>(state.iterations());
    state.SetLabel(Load());
}
BENCHMARK(BM_ActionsOnHundredThousand)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

