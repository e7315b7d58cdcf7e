// Groups.cvp of two servers with 150,000 newsgroups each and 500
// subscriptions on the embedded database: writing the file (goal 2 s) and
// reading it back into a database, checked and stored in one transaction
// (goal 5 s; 15 s into the MariaDB test server when CVP_TEST_MYSQL_HOST
// names one). CVP_BENCH_DIVISOR shrinks the data, CVP_BENCH_DIR moves it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "BenchDb.h"
#include "backup/ConfigTransfer.h"
#include "core/db/Query.h"
#include "support/SchemaDb.h"

using namespace cvp;

namespace {

namespace fs = std::filesystem;

// Times writing a Groups.cvp file from a filled source database and importing it into an embedded
// or a MariaDB target. One static object, built on first use, holds the source for all three
// benchmarks and writes the Groups.cvp that both imports read. The files live in a folder named
// after the process id, so concurrent runs keep apart, and it is removed when that object is
// destroyed at exit.
fs::path Dir() { return bench::Folder("/tmp/cvp-bench") / ("backup-" + std::to_string(::getpid())); }

void Fill(Connection& c, int groupsPerServer, int subscriptions) {
    c.ExecRaw("insert into servers (ServerID,ServerName,ServerAddr,Port) values (1,'Main','a','119'),(2,'Fill','b','119')");
    c.ExecRaw("insert into workgroups (WorkGroupID,Description,IsFolder) values (1,'Work',0)");
    // One transaction spans the inserts below, as a commit for each of up to 300,000 group rows
    // would dominate the set-up.
    Transaction tx(c);
    Query q(c);
    q.SQL.Add("insert into newsgroups (ServerID,GroupName,IsNew,MsgCount,ProfileID,Hidden,Available) "
              "values (:S,:G,0,100,0,0,1)");
    for (int s = 1; s <= 2; ++s)
        for (int g = 0; g < groupsPerServer; ++g) {
            q.ParamByName("S").SetInt(s);
            q.ParamByName("G").SetString("alt.binaries.group" + std::to_string(g));
            q.ExecSQL();
        }
    Query d(c);
    d.SQL.Add("insert into workgrpdtl (WorkgroupID,NewsGroupID,MessageLow,MessageHigh,Expiry,LastUpdate) "
              "values (1,:N,'1','1000',30,40000)");
    // The step of 7 spreads 500 subscriptions over the group ids 7, 14 and so on up to 3500.
    for (int i = 1; i <= subscriptions; ++i) {
        d.ParamByName("N").SetInt(i * 7);
        d.ExecSQL();
    }
    tx.Commit();
}

struct Setup {
    Setup() {
        const int div = bench::Divisor();
        auto c = bench::NewDatabase(Dir() / "source.add");
        Fill(*c, 150000 / div, 500);
        source = std::move(c);
        env.conn = source.get();
        env.dataFolder = Dir();
        // Written here rather than by the export benchmark, so the imports have their input even
        // when a filter runs them alone.
        ExportCvpFile(env, Dir() / "Groups.cvp", CvpFileKind::Groups);
    }
    ~Setup() {
        // The database must close before its folder is deleted; the error_code overload reports a
        // failed removal without throwing.
        source.reset();
        std::error_code ec;
        fs::remove_all(Dir(), ec);
    }
    std::unique_ptr<SqliteConnection> source;
    TransferEnv env;
};

Setup& Data() {
    static Setup s;
    return s;
}

void BM_ExportGroupsFile(benchmark::State& state) {
    Setup& s = Data();
    // Out.cvp is a name of its own, so the imports' Groups.cvp stays untouched.
    for (auto _ : state)
        ExportCvpFile(s.env, Dir() / "Out.cvp", CvpFileKind::Groups);
    state.counters["bytes"] = static_cast<double>(fs::file_size(Dir() / "Out.cvp"));
}
BENCHMARK(BM_ExportGroupsFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportGroupsFile(benchmark::State& state) {
    Data();  // writes Groups.cvp once
    for (auto _ : state) {
        state.PauseTiming();
        auto target = bench::NewDatabase(Dir() / "target.add");
        TransferEnv env;
        env.conn = target.get();
        env.dataFolder = Dir();
        state.ResumeTiming();
        ImportRun run;
        ImportCvpFile(env, run, Dir() / "Groups.cvp", CvpFileKind::Groups);
    }
}
BENCHMARK(BM_ImportGroupsFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_ImportGroupsFileMariaDB(benchmark::State& state) {
    // Checked before Data(), so a run without a server does not build the source first.
    if (!std::getenv("CVP_TEST_MYSQL_HOST")) {
        state.SkipWithError("no MariaDB test server (CVP_TEST_MYSQL_HOST)");
        return;
    }
    Data();  // writes Groups.cvp once
    test::TestDatabase db(Engine::MySQL, "bench");
    if (!db.Ok()) {
        state.SkipWithError("the MariaDB test server does not answer");
        return;
    }
    auto conn = db.Open("gui");
    test::BuildSchema(*conn);
    for (auto _ : state) {
        TransferEnv env;
        env.conn = conn.get();
        env.dataFolder = Dir();
        ImportRun run;
        ImportCvpFile(env, run, Dir() / "Groups.cvp", CvpFileKind::Groups);
    }
}
// One iteration only: the schema is built once before the loop, and a second pass would import
// into filled tables. Real time is needed because the server's work is not in this process's CPU
// time.
BENCHMARK(BM_ImportGroupsFileMariaDB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
