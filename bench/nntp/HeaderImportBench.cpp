// The header parser from spool files present to parser idle, combining
// included: 1M overview records in 200 spool files of 5000, 70% of them
// parts of 20-100-part posts, random Message-IDs, on the 108.0 schema.
//
//   BM_HeaderImport/0   embedded database (SQLite file)
//   BM_HeaderImport/1   MariaDB (the test server of /tmp/devdb/env.sh)
//
// Counters: lines/s over the whole run, the share of time spent combining,
// the rows stored.
// CVP_BENCH_LINES shortens the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "nntp/HeaderParser.h"
#include "nntp/HeaderSpool.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

namespace {

using namespace cvp;
namespace fs = std::filesystem;

int TotalLines() {
    const char* v = std::getenv("CVP_BENCH_LINES");
    return v && *v ? std::atoi(v) : 1000000;
}

// The spool files, made once per process.
const fs::path& SpoolMaster() {
    static test::TempDir dir("cvpbenchspool");
    static bool made = false;
    if (made)
        return dir.Path();
    made = true;
    std::mt19937_64 rng(20261214);
    auto randomId = [&] {
        static const char k[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string id = "<";
        for (int i = 0; i < 20; ++i)
            id += k[rng() % 62];
        return id + "@news.example.com>";
    };
    TJobInfo job;
    job.WorkgroupID = 1;
    job.NewsgroupID = 12;
    job.HeaderMode = THeaderMode::hmAll;
    HeaderSpoolFile spool(dir.Path(), 5000, nullptr);
    spool.StartJob(job, 0);
    spool.OpenSpoolFile();
    const int total = TotalLines();
    int written = 0, partLines = 0, post = 0;
    std::uint64_t number = 1000000;
    TDateTime date = 45000;
    auto write = [&](const std::string& subject, const std::string& sender, int bytes, int lines) {
        const std::uint64_t n = ++number;
        spool.WriteOverviewHeader(1, 12, n, subject, sender, date += 0.0001, randomId(), "", bytes, lines,
                                  "Xref: news.example.com alt.binaries.test:" + std::to_string(n));
        ++written;
    };
    while (written < total) {
        const std::string sender = "Poster " + std::to_string(rng() % 50) + " <poster@example.com>";
        ++post;
        if (partLines < total * 7 / 10 && partLines <= written * 7 / 10) {
            const int k = 20 + static_cast<int>(rng() % 81);
            for (int p = 1; p <= k && written < total; ++p, ++partLines)
                write("[" + std::to_string(post) + "] Holiday set - \"set" + std::to_string(post) +
                          ".rar\" yEnc (" + std::to_string(p) + "/" + std::to_string(k) + ")",
                      sender, 390000, 3000);
        } else {
            write("Single post number " + std::to_string(post), sender, 2000, 40);
        }
    }
    spool.CloseSpoolFile();
    return dir.Path();
}

std::unique_ptr<test::TestDatabase> FreshDatabase(Engine engine) {
    auto db = std::make_unique<test::TestDatabase>(engine, "himport");
    if (!db->Ok())
        return db;
    auto c = db->Open("schema");
    test::BuildSchema(*c);
    if (engine == Engine::ADS)
        for (const auto& sql : SqliteCreatePartsTable(1))
            c->ExecRaw(sql);
    else
        c->ExecRaw(MySqlCreatePartsTable(1, true));
    // CVP_BENCH_DROP_INDEXES=name,name: measure without those indexes.
    if (const char* drop = std::getenv("CVP_BENCH_DROP_INDEXES")) {
        std::string list = drop;
        for (std::size_t start = 0; start < list.size();) {
            std::size_t comma = list.find(',', start);
            if (comma == std::string::npos)
                comma = list.size();
            const std::string name = list.substr(start, comma - start);
            c->ExecRaw(engine == Engine::ADS ? "drop index " + name : "drop index " + name.substr(name.find('.') + 1) +
                                                                          " on " + name.substr(0, name.find('.')));
            start = comma + 1;
        }
    }
    c->ExecRaw("insert into workgroups (WorkgroupID, Description, SkipGrouping) values (1, 'Binaries', 1)");
    c->ExecRaw("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (12, 1, 'alt.binaries.test')");
    c->ExecRaw("insert into workgrpdtl (WorkgroupID, NewsgroupID, Expiry, LastHeader) values (1, 12, 0, '0')");
    return db;
}

void BM_HeaderImport(benchmark::State& state) {
    const Engine engine = state.range(0) == 0 ? Engine::ADS : Engine::MySQL;
    const fs::path& master = SpoolMaster();
    double seconds = 0, combineSeconds = 0;
    std::int64_t lines = 0, headers = 0, parts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = FreshDatabase(engine);
        if (!db->Ok()) {
            state.SkipWithError("no MariaDB server (source /tmp/devdb/env.sh)");
            return;
        }
        test::TempDir spool("cvpbenchrun"), data("cvpbenchdata");
        for (const auto& e : fs::directory_iterator(master))
            fs::copy_file(e.path(), spool.Path() / e.path().filename());
        auto conn = db->Open("parser");
        ThreadControl control;
        HeaderParserConfig config;
        config.HeaderPath = spool.Path();
        config.DataFolder = data.Path();
        HeaderParserHooks hooks;
        std::string lastText;
        auto combineStart = std::chrono::steady_clock::now();
        hooks.UpdateStatusPanel = [&](int kind, const std::string&) {
            const auto now = std::chrono::steady_clock::now();
            static int lastKind = 0;
            if (kind == ppkCombining && lastKind != ppkCombining)
                combineStart = now;
            if (kind != ppkCombining && lastKind == ppkCombining)
                combineSeconds += std::chrono::duration<double>(now - combineStart).count();
            lastKind = kind;
        };
        std::string error;
        hooks.LogError = [&](const std::string&, const std::string& s, const std::string& d, const std::string& t) {
            error = s + " / " + d + " / " + t;
        };
        THeaderParser parser(*conn, control, config, hooks);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            bool any = false;
            for (const auto& e : fs::directory_iterator(spool.Path()))
                any = any || e.path().extension() == ".hdr";
            parser.RunCycle(false);
            if (!any || control.PauseAllThreads)
                break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        lines += TotalLines();
        Query q(*conn);
        q.SQL.Add("select count(*) from wgheaders");
        q.Open();
        headers += q.Fields(0).AsInteger();
        q.Close();
        q.SQL.Clear();
        q.SQL.Add("select count(*) from wgparts01");
        q.Open();
        parts += q.Fields(0).AsInteger();
        q.Close();
        conn.reset();
        db.reset();
        state.ResumeTiming();
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines) / seconds);
    state.counters["combine%"] = benchmark::Counter(100.0 * combineSeconds / seconds);
    state.counters["headers"] = benchmark::Counter(static_cast<double>(headers) / state.iterations());
    state.counters["parts"] = benchmark::Counter(static_cast<double>(parts) / state.iterations());
}
BENCHMARK(BM_HeaderImport)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
