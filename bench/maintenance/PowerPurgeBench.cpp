// The bulk purge and the sweep: 2M headers in 4 workgroups with 5 parts
// each, 1M of them deleted, 100k of those with message text, an attachment
// and a body folder of 3 files. Goals: the purge without its optimize step
// in 120 s on the embedded database and 180 s on MariaDB with MyISAM tables;
// the sweep over the same catalog with 5 % orphans of each kind and 5,000
// orphan folders in 45 s and 120 s. Argument 0: embedded database, 1:
// MariaDB (the CVP_TEST_MYSQL_* server). CVP_BENCH_DIVISOR shrinks the
// catalog.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "BenchDb.h"
#include "BenchRowWriter.h"
#include "support/SchemaDb.h"
#include "core/base/BodyFiles.h"
#include "core/db/Query.h"
#include "maintenance/PowerPurge.h"
#include "maintenance/Sweep.h"

namespace cvp::bench {
namespace {

std::string Key(int i) {
    char k[32];
    std::snprintf(k, sizeof k, "<h%08d@bench>", i);
    return k;
}

void Folder3(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (int f = 1; f <= 3; ++f)
        std::ofstream(folder / ("part" + std::to_string(f))) << std::string(512, 'b');
}

// Half of each workgroup's headers deleted; every tenth deleted one with
// text, attachment and folder. With orphans, nothing deleted: every
// twentieth message with text, attachment and folder, 5 % more rows of each
// kind without a header, and 5,000 orphan folders (4,500 of messages whose
// rows are gone, 500 loose entries).
std::unique_ptr<Connection> Fill(test::TestDatabase& db, const std::filesystem::path& bodies, bool orphans) {
    const int headers = 2000000 / Divisor();
    auto c = db.Open("setup");
    if (!test::BuildSchema(*c, false))
        return nullptr;
    for (int wg = 1; wg <= 4; ++wg) {
        if (db.EngineKind() == Engine::ADS)
            for (const auto& sql : SqliteCreatePartsTable(wg))
                c->ExecRaw(sql);
        else
            c->ExecRaw(MySqlCreatePartsTable(wg, false));
        c->ExecRaw("insert into workgroups (WorkgroupID, Description, IsFolder) values (" + std::to_string(wg) +
                   ", 'wg" + std::to_string(wg) + "', 0)");
        c->ExecRaw("insert into workgrpdtl (WorkgroupID, NewsgroupID) values (" + std::to_string(wg) + ", 1)");
    }
    c->ExecRaw("insert into servers (ServerID, ServerName, ServerAddr) values (1, 's', 'news.invalid')");
    c->ExecRaw("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (1, 1, 'g')");
    std::error_code gone;
    std::filesystem::remove_all(bodies, gone);
    c->StartTransaction();
    const int total = orphans ? headers + headers / 20 : headers;
    const int orphanFolders = 4500 / Divisor();
    {
        RowWriter h(*c, "wgheaders",
                    {"MessageRef", "ThreadSubject", "Sender", "Subject", "WorkgroupID", "NewsgroupID", "FolderID",
                     "IsDeleted", "Retrieved"});
        std::vector<std::unique_ptr<RowWriter>> parts;
        for (int wg = 1; wg <= 4; ++wg)
            parts.push_back(std::make_unique<RowWriter>(*c, PartsTableName(wg),
                                                        std::vector<std::string>{"HeaderID", "MessageRef", "Part"}));
        RowWriter e(*c, "purgedata", {"JobType", "JobParams", "PurgeOK"});
        RowWriter t(*c, "wgmessage", {"HeaderID", "HeaderText"});
        RowWriter a(*c, "wgattach", {"HeaderID", "FileName"});
        RowWriter b(*c, "wgbodies", {"PartID", "Article", "HeaderID"});
        for (int i = 0; i < total; ++i) {
            const std::string key = Key(i);
            const int wg = 1 + i % 4;
            const bool orphan = i >= headers;
            // Headers go in runs of four (one per workgroup): every other run
            // deleted, every tenth deleted run with text, attachment and folder.
            const bool deleted = !orphans && (i / 4) % 2 == 0;
            const bool full = orphan || (deleted && (i / 4) % 20 == 0) || (orphans && i % 20 == 0);
            if (!orphan) {
                h.Add({key, "s", "a@b", "subject", std::to_string(wg), "1", "0", deleted ? "1" : "0", "1"});
                if (deleted)
                    e.Add({"PURGEARTICLE", key, "0"});
            }
            for (int p = 1; p <= 5; ++p)
                parts[wg - 1]->Add({key, key + std::to_string(p), "1"});
            if (full) {
                t.Add({key, "text"});
                a.Add({key, "a.bin"});
                // The sweep's catalog: the live messages keep their folders,
                // and the first orphans left theirs behind.
                if (!orphan || i - headers < orphanFolders)
                    Folder3(BodyFolder(bodies, wg, key));
            }
            if (orphans && i % 20 == 0)
                b.Add({key + "-gone", "b", key});
        }
    }
    c->Commit();
    // The rest of the orphan folders are loose entries of other names.
    for (int i = orphanFolders; orphans && i < 5000 / Divisor(); ++i)
        Folder3(bodies / std::to_string(1 + i % 4) / ("stray" + std::to_string(i)));
    return c;
}

Engine EngineOf(const benchmark::State& state) { return state.range(0) == 0 ? Engine::ADS : Engine::MySQL; }

void BM_PowerPurge(benchmark::State& state) {
    const auto dir = Folder("/tmp/cvp-bench") / "powerpurge";
    for (auto _ : state) {
        state.PauseTiming();
        test::TestDatabase db(EngineOf(state), "ppbench");
        if (!db.Ok() || !Fill(db, dir / "bodies", false)) {
            state.SkipWithError("no database");
            break;
        }
        auto conn = db.Open("purge");
        PowerPurgeOptions o;
        o.Optimize = false;
        o.BodiesAsFiles = true;
        o.BodiesPath = (dir / "bodies").string();
        o.DataFolder = dir;
        TPowerPurge purge(*conn, o);
        state.ResumeTiming();
        purge.Run();
    }
}
BENCHMARK(BM_PowerPurge)->Arg(0)->Arg(1)->ArgNames({"mariadb"})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Sweep(benchmark::State& state) {
    const auto dir = Folder("/tmp/cvp-bench") / "sweep";
    for (auto _ : state) {
        state.PauseTiming();
        test::TestDatabase db(EngineOf(state), "sweepbench");
        if (!db.Ok() || !Fill(db, dir / "bodies", true)) {
            state.SkipWithError("no database");
            break;
        }
        auto conn = db.Open("sweep");
        SweepOptions o;
        o.BodiesAsFiles = true;
        o.BodiesPath = (dir / "bodies").string();
        // Seconds of each step, for finding where the time goes.
        auto last = std::chrono::steady_clock::now();
        o.Checkpoint = [&](const std::string& step) {
            const auto now = std::chrono::steady_clock::now();
            state.counters[step + "_s"] = std::chrono::duration<double>(now - last).count();
            last = now;
        };
        TSweep sweep(*conn, o);
        state.ResumeTiming();
        last = std::chrono::steady_clock::now();
        sweep.Run();
    }
}
BENCHMARK(BM_Sweep)->Arg(0)->Arg(1)->ArgNames({"mariadb"})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace cvp::bench
