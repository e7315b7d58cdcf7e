// The Trash list on the embedded database with 200k deleted messages: the
// load into the row store (goal 1.0 s, 60 MB; counter rss_mb), the subject
// sort (300 ms) and Restore All (3 s).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "BenchDb.h"
#include "core/db/Query.h"
#include "maintenance/TrashCommands.h"
#include "maintenance/TrashQuery.h"

namespace cvp::bench {
namespace {

double RssMB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

std::filesystem::path Filled(int rows) {
    const auto file = Folder("/tmp/cvp-bench") / "trash" / "Corvane.add";
    auto c = NewDatabase(file);
    c->StartTransaction();
    for (int i = 0; i < rows; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "<t%07d@bench>", i);
        Query q(*c);
        q.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID,");
        q.SQL.Add("IsDeleted, HowDeleted, DeleteID, Complete, Retrieved, MsgDate)");
        q.SQL.Add("values (:K, 's', 'Poster <poster@example.com>', :S, 1, 1, 1, 'K', 7, :C, :R, :D)");
        q.ParamByName("K").SetString(key);
        q.ParamByName("S").SetString((i % 3 ? "Re: " : "") + std::string("[") + std::to_string(i % 977) +
                                     "/1000] some posted file name part " + std::to_string(i) + ".rar yEnc");
        q.ParamByName("C").SetInt(i % 2);
        q.ParamByName("R").SetInt(i % 3 == 0);
        q.ParamByName("D").SetDateTime(45000 + i / 1000.0);
        q.ExecSQL();
        Query e(*c);
        e.SQL.Add("insert into purgedata (JobType, JobParams, PurgeOK) values ('PURGEHEADER', :K, 0)");
        e.ParamByName("K").SetString(key);
        e.ExecSQL();
    }
    c->Commit();
    return file;
}

const int kRows = 200000;

void BM_LoadTrash(benchmark::State& state) {
    const auto file = Filled(kRows / Divisor());
    SqliteConnection gui("GUI", file);
    gui.Connect();
    double rss = 0;
    for (auto _ : state) {
        const double before = RssMB();
        std::vector<TrashRow> rows;
        LoadTrashRows(gui, {}, rows, [](std::int64_t, std::int64_t) { return true; });
        rss = RssMB() - before;
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rss_mb"] = rss;
}
BENCHMARK(BM_LoadTrash)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SortBySubject(benchmark::State& state) {
    const auto file = Filled(kRows / Divisor());
    SqliteConnection gui("GUI", file);
    gui.Connect();
    std::vector<TrashRow> loaded;
    LoadTrashRows(gui, {}, loaded);
    for (auto _ : state) {
        state.PauseTiming();
        auto rows = loaded;
        state.ResumeTiming();
        SortTrashRows(rows, 0, false, 46000);
    }
}
BENCHMARK(BM_SortBySubject)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RestoreAll(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto file = Filled(kRows / Divisor());
        SqliteConnection gui("GUI", file);
        gui.Connect();
        state.ResumeTiming();
        RestoreAll(gui);
    }
}
BENCHMARK(BM_RestoreAll)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace cvp::bench
