// The NZB export on the embedded database: one post of 100,000 parts (goal
// 200 ms) and 20,000 messages of 50 parts each (goal 2 s), written under a
// temporary name and renamed. CVP_BENCH_DIVISOR shrinks the data,
// CVP_BENCH_DIR moves it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "BenchDb.h"
#include "backup/NzbExport.h"
#include "core/db/Query.h"

using namespace cvp;

namespace {

namespace fs = std::filesystem;

// Times the NZB export for two shapes of data: a single message with very many parts, and many
// messages with few parts. Each run fills its own store with headers and parts, exports the
// collected message references to out.nzb repeatedly, and deletes the folder when the store goes
// out of scope. The rate is reported in parts per second.
fs::path Dir() { return bench::Folder("/tmp/cvp-bench") / ("nzb-" + std::to_string(::getpid())); }

struct Store {
    Store(int messages, int parts) {
        fs::create_directories(Dir());
        db = bench::NewDatabase(Dir() / ("nzb" + std::to_string(messages) + ".add"));
        db->ExecRaw("insert into newsgroups (ServerID,NewsgroupID,GroupName) values (1,10,'alt.binaries.test')");
        db->ExecRaw("insert into workgroups (WorkGroupID,Description,IsFolder) values (1,'Work',0)");
        for (const auto& sql : SqliteCreatePartsTable(1))
            db->ExecRaw(sql);
        Transaction tx(*db);
        Query h(*db), p(*db);
        h.SQL.Add("insert into wgheaders (MessageRef,ArticleIndex,ThreadSubject,WorkgroupID,NewsgroupID,Sender,Subject,"
                  "MsgDate,TotalParts) values (:R,1,'s',1,10,'Poster <p@example.net>',:S,45000.5,:T)");
        p.SQL.Add("insert into wgparts01 (HeaderID,MessageID,MessageRef,ByteCount,Part) values (:H,1,:R,:B,:P)");
        for (int m = 0; m < messages; ++m) {
            const std::string ref = "<post" + std::to_string(m) + "@example.net>";
            // Kept in insertion order; this list is what tells the export which messages to write.
            ids.push_back(ref);
            h.ParamByName("R").SetString(ref);
            h.ParamByName("S").SetString("\"file" + std::to_string(m) + ".rar\" yEnc");
            h.ParamByName("T").SetInt(parts);
            h.ExecSQL();
            // Parts go in from the highest number down, so the order of insertion is the reverse
            // of the part order.
            for (int k = parts; k >= 1; --k) {
                p.ParamByName("H").SetString(ref);
                p.ParamByName("R").SetString("<part" + std::to_string(m) + "." + std::to_string(k) + "@example.net>");
                p.ParamByName("B").SetInt(750000);
                p.ParamByName("P").SetInt(k);
                p.ExecSQL();
            }
        }
        tx.Commit();
    }
    ~Store() {
        // The database is closed first, as its file lies in the folder removed below.
        db.reset();
        std::error_code ec;
        fs::remove_all(Dir(), ec);
    }
    std::unique_ptr<SqliteConnection> db;
    std::vector<std::string> ids;
};

void Run(benchmark::State& state, int messages, int parts) {
    // Built before the loop and therefore untimed, but rebuilt each time the library calls the
    // benchmark again to settle its iteration count.
    Store s(messages, parts);
    for (auto _ : state)
        benchmark::DoNotOptimize(ExportNzbFile(*s.db, s.ids, Dir() / "out.nzb", {}).written);
    // The cast comes first so the whole product is computed in 64 bits; 20,000 messages of 50
    // parts count as 1,000,000 items per iteration.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * messages * parts);
}

void BM_NzbOnePost(benchmark::State& state) { Run(state, 1, 100000 / bench::Divisor()); }
BENCHMARK(BM_NzbOnePost)->Unit(benchmark::kMillisecond);

// The divisor reduces the messages here and the parts in the single post above.
void BM_NzbManyMessages(benchmark::State& state) { Run(state, 20000 / bench::Divisor(), 50); }
BENCHMARK(BM_NzbManyMessages)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
