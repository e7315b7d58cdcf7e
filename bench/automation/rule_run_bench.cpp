// Automation rules over the million-header workgroup (a copy of the message
// list benchmark's): a three-criterion rule scanning and evaluating every
// header, and the actions on a hundred thousand matches.
#include <benchmark/benchmark.h>

#include <filesystem>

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

cvp::RuleRunHooks Quiet() {
    cvp::RuleRunHooks h;
    h.Clock = [] { return 45000.0; };
    h.Step = [](const std::string&, const std::string&, int) { return true; };
    h.LogEvent = [](const std::string&, const std::string&) {};
    h.PurgeBody = [](const std::string&) {};
    h.WakeQueue = [] {};
    h.WakeDelete = [] {};
    return h;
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
    for (auto _ : state)
        matches = cvp::RuleRun(*c, r, Quiet()).Run({}).Matches;
    state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_ScanAndEvaluate)->Iterations(2)->Unit(benchmark::kMillisecond);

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
    for (auto _ : state) {
        state.PauseTiming();
        c->ExecRaw("delete from queuedata");
        c->ExecRaw("update wgheaders set IsRead=0, ScoreValue=0 where ScoreValue=7");
        state.ResumeTiming();
        matches = cvp::RuleRun(*c, r, Quiet()).Run({}).Matches;
    }
    state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_ActionsOnHundredThousand)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

