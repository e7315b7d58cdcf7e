// The body search over 100,000 stored texts of about 4 KiB (about 400 MB;
// CVP_BENCH_DIVISOR shrinks it) on the embedded database and on MariaDB:
// a word through the full-text index (goal 100 ms to the complete result)
// and the scan that reads every text (goal 300 MB/s), for a word typed in
// ASCII and for one with a letter beyond it, and for ASCII words and
// phrases holding letters others fold to (i, ss, st, fi), in quotes too.
// Each text has a header block of the usual size; one in twenty holds a
// line of German and Greek, one in fifty a line of such ASCII words.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "BenchDb.h"
#include "core/db/Query.h"
#include "messages/search/BodyFind.h"
#include "schema/BodyFullText.h"
#include "schema/ModuleEngines.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

constexpr int kBodies = 100'000;
constexpr std::size_t kBodyBytes = 4096;

// Words of 3 to 9 letters; one text in a hundred holds "zeppelin".
std::vector<std::string> Vocabulary() {
    std::mt19937 rng(7);
    std::vector<std::string> words;
    for (int i = 0; i < 20000; ++i) {
        std::string w;
        for (int k = 3 + static_cast<int>(rng() % 7); k > 0; --k)
            w += static_cast<char>('a' + rng() % 26);
        words.push_back(w);
    }
    return words;
}

void Fill(Connection& c) {
    const int rows = kBodies / bench::Divisor();
    const auto words = Vocabulary();
    std::mt19937 rng(11);
    c.StartTransaction();
    Query q(c);
    q.SQL.Add("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:H,:Head,:T)");
    std::string text;
    for (int i = 0; i < rows; ++i) {
        text.clear();
        int n = 0;
        if (i % 20 == 3)
            text += "Grüße aus der Straße, ΚΑΛΗΜΕΡΑ\r\n";
        // The phrases split by line ends in every other one.
        if (i % 50 == 9)
            text += i % 100 == 9 ? "the file size of the Linux distribution on a mini wifi\r\n"
                                 : "windows installation\r\ndisc file\r\nsize, mississippi\r\n";
        while (text.size() < kBodyBytes) {
            text += (i % 100 == 7 && n == 40) ? std::string("Zeppelin") : words[rng() % words.size()];
            text += ++n % 12 == 0 ? "\r\n" : " ";
        }
        const std::string id = "<" + std::to_string(i) + "@body.bench>";
        q.ParamByName("H").SetString(id);
        q.ParamByName("Head").SetBlob(
            "Path: news.bench.example!not-for-mail\r\nFrom: Poster " + std::to_string(i % 500) +
            " <poster@example.org>\r\nNewsgroups: alt.bench.texts\r\nSubject: Bench text " + std::to_string(i) +
            "\r\nDate: Mon, 02 Jun 2025 10:00:00 +0000\r\nMessage-ID: " + id +
            "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: 8bit\r\nLines: 60\r\nUser-Agent: Bench/1.0\r\n"
            "Organization: Bench\r\nX-Complaints-To: abuse@bench.example\r\n");
        q.ParamByName("T").SetBlob(text);
        q.ExecSQL();
        if (i % 5000 == 4999) {
            c.Commit();
            c.StartTransaction();
        }
    }
    c.Commit();
    // The texts wait for the background indexer; the search is measured
    // once it has taken them all.
    while (IndexPendingBodies(c, 1000) > 0) {
    }
}

Connection* Sqlite() {
    static std::unique_ptr<SqliteConnection> conn = [] {
        auto c = bench::NewDatabase(bench::Folder("/tmp/cvp-bench") / "body_search.db");
        ConnectionSchemaDb db(*c);
        if (!EnsureBodyFullText(db))
            std::abort();
        Fill(*c);
        return c;
    }();
    return conn.get();
}

Connection* MariaDb() {
    // The database goes when the program ends: 400 MB of each run would
    // crowd the shared server.
    static std::unique_ptr<test::TestDatabase> db;
    static std::unique_ptr<Connection> conn;
    if (!conn && std::getenv("CVP_TEST_MYSQL_HOST")) {
        db = std::make_unique<test::TestDatabase>(Engine::MySQL, "bodybench");
        if (db->Ok()) {
            conn = db->Open("bench");
            if (!test::BuildSchema(*conn))
                std::abort();
            ConnectionSchemaDb s(*conn);
            if (!EnsureBodyFullText(s))
                std::abort();
            Fill(*conn);
        }
    }
    return conn.get();
}

// sessions: as FindBodies takes it (0: its own choice; 1: the one
// connection, for comparison).
void Find(benchmark::State& state, Connection* c, bool fullText, std::size_t sessions = 0,
          const char* word = "zeppelin") {
    if (!c) {
        state.SkipWithError("no database (MariaDB: CVP_TEST_MYSQL_HOST)");
        return;
    }
    std::size_t found = 0;
    std::uint64_t bytes = 0;
    bool indexed = false;
    for (auto _ : state) {
        BodyFindOutcome o = FindBodies(*c, word, 0, 0, fullText, {}, 0, sessions);
        indexed = o.FullTextUsed;
        found = o.HeaderIDs.size();
        bytes += o.BytesRead;
    }
    // A search the index was asked for but did not answer shows as index 0.
    state.counters["found"] = static_cast<double>(found);
    state.counters["index"] = indexed ? 1 : 0;
    if (!fullText)
        state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_BodyFullTextSqlite(benchmark::State& s) { Find(s, Sqlite(), true); }
void BM_BodyScanSqlite(benchmark::State& s) { Find(s, Sqlite(), false); }
// "ZEPPELİN" with a Turkish dotted capital I: the same texts as "zeppelin".
void BM_BodyScanSqliteBeyondAscii(benchmark::State& s) { Find(s, Sqlite(), false, 0, "ZEPPEL\xC4\xB0N"); }
void BM_BodyFullTextMariaDb(benchmark::State& s) { Find(s, MariaDb(), true); }
void BM_BodyScanMariaDb(benchmark::State& s) { Find(s, MariaDb(), false); }
void BM_BodyScanMariaDbOneSession(benchmark::State& s) { Find(s, MariaDb(), false, 1); }
void BM_BodyScanMariaDbBeyondAscii(benchmark::State& s) { Find(s, MariaDb(), false, 0, "ZEPPEL\xC4\xB0N"); }
// ASCII words and phrases through the index, which answers them alone.
void BM_BodyFullTextAscii(benchmark::State& s, Connection* (*db)(), const char* text) { Find(s, db(), true, 0, text); }
#define CVP_ASCII_BENCH(engine, name, text) \
    BENCHMARK_CAPTURE(BM_BodyFullTextAscii, engine##_##name, engine, text)->Unit(benchmark::kMillisecond)->UseRealTime()
CVP_ASCII_BENCH(Sqlite, file, "file");
CVP_ASCII_BENCH(Sqlite, wifi, "wifi");
CVP_ASCII_BENCH(Sqlite, mississippi, "mississippi");
CVP_ASCII_BENCH(Sqlite, file_size, "file size");
CVP_ASCII_BENCH(Sqlite, linux_distribution, "linux distribution");
CVP_ASCII_BENCH(Sqlite, windows_installation_disc, "windows installation disc");
CVP_ASCII_BENCH(Sqlite, quoted_file_size, "\"file size\"");
CVP_ASCII_BENCH(MariaDb, file, "file");
CVP_ASCII_BENCH(MariaDb, wifi, "wifi");
CVP_ASCII_BENCH(MariaDb, mississippi, "mississippi");
CVP_ASCII_BENCH(MariaDb, file_size, "file size");
CVP_ASCII_BENCH(MariaDb, linux_distribution, "linux distribution");
CVP_ASCII_BENCH(MariaDb, windows_installation_disc, "windows installation disc");
CVP_ASCII_BENCH(MariaDb, quoted_file_size, "\"file size\"");

BENCHMARK(BM_BodyFullTextSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BodyScanSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BodyScanSqliteBeyondAscii)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BodyFullTextMariaDb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BodyScanMariaDb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BodyScanMariaDbOneSession)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BodyScanMariaDbBeyondAscii)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace cvp
