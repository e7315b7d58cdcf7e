// The delete thread: 1M headers in 4 workgroups with 5 parts each, 100k of
// them approved, half of those with message text, an attachment and five
// 1 KB bodies (table rows or body folders). Goals on the embedded database:
// 2,000 messages/s in both modes, no purge transaction open over 100 ms
// (counter max_transaction_ms), and the Trash count over 1M entries in
// 50 ms; on MariaDB with InnoDB tables (the CVP_TEST_MYSQL_* server) 1,000
// messages/s with table bodies. CVP_BENCH_DIVISOR shrinks the database.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "BenchDb.h"
#include "BenchRowWriter.h"
#include "support/SchemaDb.h"
#include "core/base/BodyFiles.h"
#include "core/base/ThreadControl.h"
#include "core/db/DMADS.h"
#include "core/db/Query.h"
#include "maintenance/Delete.h"

namespace cvp::bench {
namespace {

// Padding to seven digits gives keys of equal width: 42 becomes "<h0000042@bench>". The key ties a
// message's rows together, as MessageRef in wgheaders, HeaderID in the parts, text, attachment and
// body tables, and JobParams in purgedata.
std::string Key(int i) {
    char k[32];
    std::snprintf(k, sizeof k, "<h%07d@bench>", i);
    return k;
}

// Headers, parts, and for every tenth header an approved entry.
void Fill(Connection& c, const std::filesystem::path& bodies, bool files, int headers, int entries) {
    // The other tables must exist already; only the four parts tables are created here, in the
    // dialect of the connection's engine.
    for (int wg = 1; wg <= 4; ++wg) {
        if (c.EngineKind() == Engine::ADS)
            for (const auto& sql : SqliteCreatePartsTable(wg))
                c.ExecRaw(sql);
        else
            c.ExecRaw(MySqlCreatePartsTable(wg, true));
        c.ExecRaw("insert into workgroups (WorkgroupID, Description, IsFolder) values (" + std::to_string(wg) +
                  ", 'wg" + std::to_string(wg) + "', 0)");
    }
    std::error_code gone;
    std::filesystem::remove_all(bodies, gone);
    const std::string body(1024, 'b');
    // Spacing of the trashed headers: 1,000,000 headers and 100,000 entries give 10. The inner max
    // avoids a division by zero when a large divisor leaves no entries; the outer one keeps the
    // modulo below from being taken by zero.
    const int every = std::max(1, headers / std::max(entries, 1));
    // The row writers live in a block of their own, so they are gone before Commit and whatever
    // they still write on destruction belongs to this transaction.
    c.StartTransaction();
    {
        RowWriter h(c, "wgheaders",
                    {"MessageRef", "ThreadSubject", "Sender", "Subject", "WorkgroupID", "NewsgroupID", "FolderID",
                     "IsDeleted", "Retrieved"});
        std::vector<std::unique_ptr<RowWriter>> parts;
        for (int wg = 1; wg <= 4; ++wg)
            parts.push_back(std::make_unique<RowWriter>(c, PartsTableName(wg),
                                                        std::vector<std::string>{"HeaderID", "MessageRef", "Part"}));
        RowWriter e(c, "purgedata", {"JobType", "JobParams", "PurgeOK"});
        RowWriter t(c, "wgmessage", {"HeaderID", "HeaderText"});
        RowWriter a(c, "wgattach", {"HeaderID", "FileName"});
        RowWriter b(c, "wgbodies", {"PartID", "Article", "HeaderID"});
        for (int i = 0; i < headers; ++i) {
            const std::string key = Key(i);
            const int wg = 1 + i % 4;
            const bool trashed = i % every == 0;
            // With a spacing of 10, header 20 is trashed and, as 20 / 10 is even, becomes a
            // PURGEARTICLE entry with text, attachment and bodies. Header 30 is trashed too, but
            // 30 / 10 is odd, so it gets a PURGEHEADER entry and no more rows than its parts.
            const bool article = trashed && (i / every) % 2 == 0;
            h.Add({key, "s", "a@b", "subject", std::to_string(wg), "1", "0", trashed ? "1" : "0", article ? "1" : "0"});
            for (int p = 1; p <= 5; ++p)
                parts[wg - 1]->Add({key, key + std::to_string(p), std::to_string(p)});
            if (!trashed)
                continue;
            e.Add({article ? "PURGEARTICLE" : "PURGEHEADER", key, "1"});
            if (!article)
                continue;
            t.Add({key, "text"});
            a.Add({key, "a.bin"});
            for (int p = 1; p <= 5; ++p) {
                if (files) {
                    const auto path = BodyFilePath(bodies, wg, key, "<p" + std::to_string(p) + ">");
                    std::filesystem::create_directories(path.parent_path());
                    std::ofstream(path) << body;
                } else {
                    b.Add({key + "/" + std::to_string(p), body, key});
                }
            }
        }
    }
    c.Commit();
}

// The fields are plain, not atomic: Report reads them only after RunDeleteThread has joined the
// thread.
struct PurgeFigures {
    double worst = 0;
    std::int64_t purged = 0, groups = 0, over = 0;
};

// Runs the delete thread over the filled database until it goes idle.
void RunDeleteThread(benchmark::State& state, Connection& conn, const std::filesystem::path& dir,
                     const std::filesystem::path& bodies, bool files, PurgeFigures& f) {
    ThreadControl control;
    // Declared before the thread object and so destroyed after it, because the options hand the
    // thread a pointer to this list.
    PurgePendingList list(dir / "PurgePending.lst");
    DeleteOptions o;
    o.BodiesAsFiles = [files] { return files; };
    o.BodiesPath = [bodies] { return bodies.string(); };
    o.Pending = &list;
    o.BatchGapMs = 0;
    o.IdleWaitMs = 600000;
    o.ShowStatus = [](int, const std::string&) {};
    o.RefreshTrashNode = [] {};
    o.OnGroupCommitted = [&f](int, double ms) {
        f.worst = std::max(f.worst, ms);
        ++f.groups;
        f.over += ms > 100 ? 1 : 0;
    };
    TDelete thread(control, conn, o);
    // Callers arrive with the timer paused, which keeps filling and connecting out of the measured
    // time.
    state.ResumeTiming();
    thread.Start();
    // The first idle count marks the end of the purge; polling each millisecond adds little to a
    // run of many seconds.
    while (thread.Idles.load() < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.PauseTiming();
    f.purged = thread.Purged.load();
    // Both stop signals go out before Join, which blocks until the thread has ended.
    control.TerminateThreads = true;
    thread.Terminate();
    thread.Join();
    // The timer must be running again on return, since the benchmark library stops it itself when
    // the loop ends.
    state.ResumeTiming();
}

void Report(benchmark::State& state, const PurgeFigures& f) {
    state.counters["messages_per_s"] = benchmark::Counter(static_cast<double>(f.purged), benchmark::Counter::kIsRate);
    state.counters["max_transaction_ms"] = f.worst;
    state.counters["transactions"] = static_cast<double>(f.groups);
    state.counters["over_100ms"] = static_cast<double>(f.over);
}

void BM_Purge(benchmark::State& state) {
    const bool files = state.range(0) == 1;
    const auto dir = Folder("/tmp/cvp-bench") / "purge";
    const auto file = dir / "Corvane.add";
    const auto bodies = dir / "bodies";
    PurgeFigures f;
    for (auto _ : state) {
        state.PauseTiming();
        // The filling connection is a temporary that is destroyed at the end of this statement,
        // before the delete thread's connection is made.
        Fill(*NewDatabase(file), bodies, files, 1000000 / Divisor(), 100000 / Divisor());
        // The program's own delete-thread connection.
        SqliteConnection conn("T3", file, AdsRoleOptions(Role::T3));
        RunDeleteThread(state, conn, dir, bodies, files, f);
    }
    Report(state, f);
}
// Real time is needed for the rate: the purge runs on another thread while the benchmark's own
// thread mostly sleeps, so that thread's CPU time would be far too small a divisor. One iteration,
// because a purge uses up the filled database.
BENCHMARK(BM_Purge)->Arg(0)->Arg(1)->ArgNames({"files"})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same purge on MariaDB with InnoDB tables, bodies in the table.
void BM_PurgeInnoDB(benchmark::State& state) {
    const auto dir = Folder("/tmp/cvp-bench") / "purge-innodb";
    PurgeFigures f;
    for (auto _ : state) {
        state.PauseTiming();
        test::TestDatabase db(Engine::MySQL, "purgebench");
        std::unique_ptr<Connection> setup;
        if (db.Ok())
            setup = db.Open("setup");
        // A null setup covers both a missing server and a failed open, and the short circuit keeps
        // BuildSchema from dereferencing it.
        if (!setup || !test::BuildSchema(*setup, true)) {
            state.SkipWithError("no MariaDB server (CVP_TEST_MYSQL_*)");
            break;
        }
        Fill(*setup, dir / "bodies", false, 1000000 / Divisor(), 100000 / Divisor());
        // Closes the filling connection before the delete thread's is opened.
        setup.reset();
        auto conn = db.Open("T3");
        RunDeleteThread(state, *conn, dir, dir / "bodies", false, f);
    }
    Report(state, f);
}
BENCHMARK(BM_PurgeInnoDB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
            // Odd entries are approved and even ones are not, so the table holds both kinds in
            // equal shares.
            e.ParamByName("OK").SetInt(i % 2);
            e.ExecSQL();
        }
        c->Commit();
    }
    SqliteConnection conn("T3", file);
    conn.Connect();
    // Counting changes nothing, so the library may repeat it as often as it needs; connecting and
    // filling stay outside the loop and are not timed.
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
