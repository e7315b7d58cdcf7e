// The delete thread on the embedded database: 1M headers in 4 workgroups
// with 5 parts each, 100k of them approved, half of those with message
// text, an attachment and five 1 KB bodies (table rows or body folders).
// Goals: 2,000 messages/s in both modes, no purge transaction open over
// 100 ms (counter max_transaction_ms), and the Trash count over 1M entries
// in 50 ms. CVP_BENCH_DIVISOR shrinks the database.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "BenchDb.h"
#include "core/base/BodyFiles.h"
#include "core/base/ThreadControl.h"
#include "core/db/DMADS.h"
#include "core/db/Query.h"
#include "maintenance/Delete.h"

namespace cvp::bench {
namespace {

std::string Key(int i) {
    char k[32];
    std::snprintf(k, sizeof k, "<h%07d@bench>", i);
    return k;
}

// Headers, parts, and for every tenth header an approved entry.
void Fill(const std::filesystem::path& file, const std::filesystem::path& bodies, bool files, int headers,
          int entries) {
    auto c = NewDatabase(file);
    for (int wg = 1; wg <= 4; ++wg) {
        for (const auto& sql : SqliteCreatePartsTable(wg))
            c->ExecRaw(sql);
        c->ExecRaw("insert into workgroups (WorkgroupID, Description, IsFolder) values (" + std::to_string(wg) +
                   ", 'wg" + std::to_string(wg) + "', 0)");
    }
    std::filesystem::remove_all(bodies);
    const std::string body(1024, 'b');
    const int every = std::max(1, headers / std::max(entries, 1));
    c->StartTransaction();
    for (int i = 0; i < headers; ++i) {
        const std::string key = Key(i);
        const int wg = 1 + i % 4;
        const bool trashed = i % every == 0;
        const bool article = trashed && (i / every) % 2 == 0;
        Query h(*c);
        h.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID,");
        h.SQL.Add("FolderID, IsDeleted, Retrieved) values (:K, 's', 'a@b', 'subject', :W, 1, 0, :D, :R)");
        h.ParamByName("K").SetString(key);
        h.ParamByName("W").SetInt(wg);
        h.ParamByName("D").SetInt(trashed ? 1 : 0);
        h.ParamByName("R").SetInt(article ? 1 : 0);
        h.ExecSQL();
        for (int p = 1; p <= 5; ++p) {
            Query q(*c);
            q.SQL.Add("insert into " + PartsTableName(wg) + " (HeaderID, MessageRef, Part) values (:K, :P, :N)");
            q.ParamByName("K").SetString(key);
            q.ParamByName("P").SetString(key + std::to_string(p));
            q.ParamByName("N").SetInt(p);
            q.ExecSQL();
        }
        if (!trashed)
            continue;
        Query e(*c);
        e.SQL.Add("insert into purgedata (JobType, JobParams, PurgeOK) values (:T, :K, 1)");
        e.ParamByName("T").SetString(article ? "PURGEARTICLE" : "PURGEHEADER");
        e.ParamByName("K").SetString(key);
        e.ExecSQL();
        if (!article)
            continue;
        Query t(*c);
        t.SQL.Add("insert into wgmessage (HeaderID, HeaderText) values (:K, 'text')");
        t.ParamByName("K").SetString(key);
        t.ExecSQL();
        Query a(*c);
        a.SQL.Add("insert into wgattach (HeaderID, FileName) values (:K, 'a.bin')");
        a.ParamByName("K").SetString(key);
        a.ExecSQL();
        for (int p = 1; p <= 5; ++p) {
            if (files) {
                const auto path = BodyFilePath(bodies, wg, key, "<p" + std::to_string(p) + ">");
                std::filesystem::create_directories(path.parent_path());
                std::ofstream(path) << body;
            } else {
                Query b(*c);
                b.SQL.Add("insert into wgbodies (PartID, Article, HeaderID) values (:P, :B, :K)");
                b.ParamByName("P").SetString(key + "/" + std::to_string(p));
                b.ParamByName("B").SetString(body);
                b.ParamByName("K").SetString(key);
                b.ExecSQL();
            }
        }
    }
    c->Commit();
}

void BM_Purge(benchmark::State& state) {
    const bool files = state.range(0) == 1;
    const int headers = 1000000 / Divisor();
    const int entries = 100000 / Divisor();
    const auto dir = Folder("/tmp/cvp-bench") / "purge";
    const auto file = dir / "Corvane.add";
    const auto bodies = dir / "bodies";
    double worst = 0;
    std::int64_t purged = 0, groups = 0, over = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Fill(file, bodies, files, headers, entries);
        ThreadControl control;
        // The program's own delete-thread connection.
        SqliteConnection conn("T3", file, AdsRoleOptions(Role::T3));
        PurgePendingList list(dir / "PurgePending.lst");
        DeleteOptions o;
        o.BodiesAsFiles = [files] { return files; };
        o.BodiesPath = [bodies] { return bodies.string(); };
        o.Pending = &list;
        o.BatchGapMs = 0;
        o.IdleWaitMs = 600000;
        o.ShowStatus = [](int, const std::string&) {};
        o.RefreshTrashNode = [] {};
        o.OnGroupCommitted = [&worst, &groups, &over](int, double ms) {
            worst = std::max(worst, ms);
            ++groups;
            over += ms > 100 ? 1 : 0;
        };
        TDelete thread(control, conn, o);
        state.ResumeTiming();
        thread.Start();
        while (thread.Idles.load() < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.PauseTiming();
        purged = thread.Purged.load();
        control.TerminateThreads = true;
        thread.Terminate();
        thread.Join();
        state.ResumeTiming();
    }
    state.counters["messages_per_s"] = benchmark::Counter(static_cast<double>(purged), benchmark::Counter::kIsRate);
    state.counters["max_transaction_ms"] = worst;
    state.counters["transactions"] = static_cast<double>(groups);
    state.counters["over_100ms"] = static_cast<double>(over);
}
BENCHMARK(BM_Purge)->Arg(0)->Arg(1)->ArgNames({"files"})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrashCount(benchmark::State& state) {
    const int entries = 1000000 / Divisor();
    const auto file = Folder("/tmp/cvp-bench") / "purge" / "TrashCount.add";
    {
        auto c = NewDatabase(file);
        c->StartTransaction();
        for (int i = 0; i < entries; ++i) {
            Query e(*c);
            e.SQL.Add("insert into purgedata (JobType, JobParams, PurgeOK) values ('PURGEHEADER', :K, :OK)");
            e.ParamByName("K").SetString(Key(i));
            e.ParamByName("OK").SetInt(i % 2);
            e.ExecSQL();
        }
        c->Commit();
    }
    SqliteConnection conn("T3", file);
    conn.Connect();
    for (auto _ : state) {
        Query q(conn);
        q.SQL.Add(DeleteMarkSql::Count(Engine::ADS));
        q.Open();
        benchmark::DoNotOptimize(q.Fields(0).AsInteger());
        q.Close();
    }
}
BENCHMARK(BM_TrashCount)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cvp::bench
