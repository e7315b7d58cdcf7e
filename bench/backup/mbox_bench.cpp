// mbox files on the embedded database: the import of a generated mailbox
// (gen_mbox.py; 1 GB, goal 80 MB/s and 20,000 messages/s, peak RSS 100 MB)
// on the GUI connection's options, with the body search's full-text index
// (as the program keeps it: the texts wait for the background indexer, whose
// later work is shown as index_s) and without, and the export of stored messages composed and appended (goal 150 MB/s
// and 40,000 messages/s). CVP_BENCH_DIVISOR shrinks the data, CVP_BENCH_DIR
// moves it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "BenchDb.h"
#include "backup/Mbox.h"
#include "backup/MboxImport.h"
#include "core/db/DMADS.h"
#include "schema/BodyFullText.h"
#include "schema/BodyIndexer.h"
#include "schema/ModuleEngines.h"
#include "core/db/Query.h"
#include "support/SchemaDb.h"

using namespace cvp;

namespace {

namespace fs = std::filesystem;

#ifndef CVP_GEN_MBOX
#define CVP_GEN_MBOX "tests/backup/gen_mbox.py"
#endif

fs::path Dir() { return bench::Folder("/tmp/cvp-bench") / ("mbox-" + std::to_string(::getpid())); }

const fs::path& Mailbox() {
    static const fs::path file = [] {
        fs::create_directories(Dir());
        const fs::path f = Dir() / "gen.mbox";
        const long long size = 1000000000LL / bench::Divisor();
        const std::string cmd = "python3 " CVP_GEN_MBOX " '" + f.string() + "' " + std::to_string(size) + " 3 >/dev/null";
        if (std::system(cmd.c_str()) != 0)
            std::abort();
        return f;
    }();
    return file;
}

void MboxImport(benchmark::State& state, bool bodyIndex) {
    const fs::path file = Mailbox();
    std::uint64_t messages = 0;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The import runs on the GUI connection: its cache, its buffered
        // log and its checkpoints on the checkpointer thread.
        const fs::path dbFile = Dir() / ("import" + std::to_string(run++) + ".add");
        bench::NewDatabase(dbFile).reset();
        auto db = std::make_unique<SqliteConnection>("gui", dbFile, AdsRoleOptions(Role::GUI));
        db->Connect();
        if (bodyIndex) {
            ConnectionSchemaDb schema(*db);
            if (!EnsureBodyFullText(schema))
                std::abort();
        }
        state.ResumeTiming();
        messages = ImportMbox(*db, file, {}).stored;
        state.PauseTiming();
        if (bodyIndex) {
            // The background indexer's share, after the import and untimed:
            // what the index costs now that the writer no longer pays it.
            // On a connection of its own, as the indexer has.
            const auto start = std::chrono::steady_clock::now();
            SqliteConnection indexer("BodyIndexer", dbFile, BodyIndexerOptions());
            indexer.Connect();
            while (IndexPendingBodies(indexer, 1000) > 0) {
            }
            state.counters["index_s"] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        db.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * messages));
}
// The store as the program has it since its start: the body search's
// full-text index follows every stored text.
void BM_MboxImport(benchmark::State& state) { MboxImport(state, true); }
void BM_MboxImportNoBodyIndex(benchmark::State& state) { MboxImport(state, false); }
BENCHMARK(BM_MboxImportNoBodyIndex)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MboxImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same import into MariaDB (CVP_TEST_MYSQL_*), its body index's
// triggers in place (and without them): goal 5,000 messages/s.
void MboxImportMariaDb(benchmark::State& state, bool bodyIndex) {
    if (!std::getenv("CVP_TEST_MYSQL_HOST")) {
        state.SkipWithError("no MariaDB (CVP_TEST_MYSQL_HOST)");
        return;
    }
    const fs::path file = Mailbox();
    std::uint64_t messages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<test::TestDatabase>(Engine::MySQL, "mboxbench");
        auto conn = db->Open("bench");
        if (!test::BuildSchema(*conn))
            std::abort();
        if (bodyIndex) {
            ConnectionSchemaDb schema(*conn);
            if (!EnsureBodyFullText(schema))
                std::abort();
        } else {
            for (const std::string& t : BodyFullTextTriggers(Engine::MySQL))
                conn->ExecRaw("DROP TRIGGER IF EXISTS " + t);
        }
        state.ResumeTiming();
        messages = ImportMbox(*conn, file, {}).stored;
        state.PauseTiming();
        if (bodyIndex) {
            const auto start = std::chrono::steady_clock::now();
            auto indexer = db->Open("indexer");
            while (IndexPendingBodies(*indexer, 250) > 0) {
            }
            state.counters["index_s"] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        conn.reset();
        db.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * messages));
}
void BM_MboxImportMariaDb(benchmark::State& state) { MboxImportMariaDb(state, true); }
void BM_MboxImportMariaDbNoBodyIndex(benchmark::State& state) { MboxImportMariaDb(state, false); }
BENCHMARK(BM_MboxImportMariaDbNoBodyIndex)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MboxImportMariaDb)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_MboxExport(benchmark::State& state) {
    const int count = 100000 / bench::Divisor();
    std::string body;
    for (int i = 0; body.size() < 3000; ++i)
        body += "From a line of the body " + std::to_string(i) + "\r\n";
    const std::string header = "From: Ann <a@x>\r\nSubject: a message\r\nMessage-ID: <m@x>\r\n";
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        const fs::path out = Dir() / "out.mbox";
        std::error_code ec;
        fs::remove(out, ec);
        MboxAppender a;
        a.Open(out);
        for (int i = 0; i < count; ++i)
            a.Append(ComposeMboxMessage("Ann <a@x>", 45000.5, header, body));
        bytes = a.Size();
        a.Close();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_MboxExport)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
