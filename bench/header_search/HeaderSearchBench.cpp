// Header Search on the embedded database and on MariaDB: a case-insensitive
// substring of the subject (goal 300 ms; 600 ms on MariaDB), a word typed
// with a letter beyond ASCII (no LIKE pre-filter: every subject is folded),
// a regular
// expression (goal 1.5 s) and an anchored one that reads the Subject index,
// over 1,000,000 headers in 10 workgroups (CVP_BENCH_DIVISOR shrinks it),
// each to the complete result. The "BeyondAsciiSubjects" cases search the
// same rows with a Russian word and an en dash before each subject, as in
// groups written in other scripts.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchDb.h"
#include "core/db/Query.h"
#include "messages/search/HeaderSearch.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

constexpr int kHeaders = 1'000'000;

// Written before each subject of the "beyond ASCII" rows: "Новости – ".
const char* const kBeyondPrefix = "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8 \xE2\x80\x93 ";
const char* const kBeyondPrefixHex = "D09DD0BED0B2D0BED181D182D0B820E2809320";

std::unique_ptr<SqliteConnection> FilledDatabase(const char* name, const std::string& prefix) {
    const auto file = bench::Folder("/tmp/cvp-bench") / name;
    const int rows = kHeaders / bench::Divisor();
    // A file left by an earlier run with the same rows is used again:
    // filling it takes far longer than the searches.
    if (std::filesystem::exists(file)) {
        auto old = std::make_unique<SqliteConnection>("bench", file);
        old->Connect();
        Query n(*old);
        n.SQL.Add("select count(*) from wgheaders");
        n.Open();
        const bool same = !n.Eof() && n.Fields(0).AsInteger() == rows;
        n.Close();
        if (same)
            return old;
    }
    auto c = bench::NewDatabase(file);
    static const char* const words[] = {"Linux", "kernel", "holiday", "photos",  "Backup", "release",
                                        "notes", "music",  "Debian",  "archive", "video",  "report"};
    c->StartTransaction();
    Query q(*c);
    q.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, IsRead, WorkgroupID, NewsgroupID,");
    q.SQL.Add("Sender, Subject, MsgDate, Reference, TotalBytes, FolderID, IsDeleted, Retrieved, ScoreValue, Keep,");
    q.SQL.Add("IsCorrupt, IsNew, AvailParts, TotalParts, Complete, HasAttachment, FileType) values (:Ref, '1',");
    q.SQL.Add(":Subj, 0, :WG, :NG, :Sender, :Subj, :Date, '', '1000', 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, '')");
    for (int i = 0; i < rows; ++i) {
        const std::string subject = prefix + words[i % 12] + " " + words[(i / 12) % 12] + " [" +
                                    std::to_string(i % 97) + "/97] \"file" + std::to_string(i) + ".rar\" yEnc";
        q.ParamByName("Ref").SetString("<" + std::to_string(i) + "@bench.example>");
        q.ParamByName("Subj").SetString(subject);
        q.ParamByName("WG").SetInt(1 + i % 10);
        q.ParamByName("NG").SetInt(100 + i % 30);
        q.ParamByName("Sender").SetString("poster" + std::to_string(i % 500) + "@example.org");
        q.ParamByName("Date").SetDateTime(45000 + (i % 3000) / 10.0);
        q.ExecSQL();
    }
    c->Commit();
    return c;
}

SqliteConnection& Database() {
    static std::unique_ptr<SqliteConnection> conn = FilledDatabase("header_search.db", "");
    return *conn;
}

SqliteConnection& BeyondDatabase() {
    static std::unique_ptr<SqliteConnection> conn = FilledDatabase("header_search_beyond.db", kBeyondPrefix);
    return *conn;
}

// The same rows on MariaDB, made by the server from its sequence table.
// The database goes when the program ends: a million rows of each run
// would crowd the shared server's buffer pool.
struct MariaDbRows {
    std::unique_ptr<test::TestDatabase> db;
    std::unique_ptr<Connection> conn;
};

Connection* FilledMariaDb(MariaDbRows& m, const char* name, const std::string& prefixHex) {
    auto& db = m.db;
    auto& conn = m.conn;
    if (conn || !std::getenv("CVP_TEST_MYSQL_HOST"))
        return conn.get();
    db = std::make_unique<test::TestDatabase>(Engine::MySQL, name);
    if (!db->Ok())
        return nullptr;
    conn = db->Open("bench");
    if (!test::BuildSchema(*conn))
        std::abort();
    const int rows = kHeaders / bench::Divisor();
    const std::string words = "'Linux','kernel','holiday','photos','Backup','release','notes','music','Debian',"
                              "'archive','video','report'";
    conn->ExecRaw(
        "insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, IsRead, WorkgroupID, NewsgroupID, Sender, "
        "Subject, MsgDate, Reference, TotalBytes, FolderID, IsDeleted, Retrieved, ScoreValue, Keep, IsCorrupt, IsNew, "
        "AvailParts, TotalParts, Complete, HasAttachment, FileType) "
        "select concat('<', seq, '@bench.example>'), '1', s, 0, 1 + seq % 10, 100 + seq % 30, "
        "concat('poster', seq % 500, '@example.org'), s, "
        "timestampadd(second, round((45000 + (seq % 3000) / 10) * 86400), '1899-12-30'), '', '1000', 0, 0, 0, 0, 0, "
        "0, 0, 1, 1, 1, 0, '' from (select seq, concat(" +
        (prefixHex.empty() ? "" : "X'" + prefixHex + "', ") + "elt(seq % 12 + 1, " + words +
        "), ' ', elt(floor(seq / 12) % 12 "
        "+ 1, " +
        words + "), ' [', seq % 97, '/97] \"file', seq, '.rar\" yEnc') as s from seq_0_to_" + std::to_string(rows - 1) +
        ") g");
    return conn.get();
}

Connection* MariaDb() {
    static MariaDbRows rows;
    return FilledMariaDb(rows, "hsbench", "");
}

Connection* BeyondMariaDb() {
    static MariaDbRows rows;
    return FilledMariaDb(rows, "hsbenchb", kBeyondPrefixHex);
}

// sessions: as RunHeaderSearch takes it (0: its own choice; 1: the one
// connection, for comparison).
void Search(benchmark::State& state, GlobalSearch s, Connection* conn = nullptr, std::size_t sessions = 0) {
    if (!conn) {
        state.SkipWithError("no MariaDB test server (CVP_TEST_MYSQL_HOST)");
        return;
    }
    Connection& c = *conn;
    std::size_t found = 0;
    // As the window does: the sessions of one search serve the next.
    SearchSessions kept;
    for (auto _ : state) {
        SearchOutcome o = RunHeaderSearch(c, s, nullptr, 0, 0, sessions, &kept);
        found = o.Refs.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
}

GlobalSearch Text(const char* text, bool regex = false) {
    GlobalSearch s;
    s.SearchText = text;
    s.RegularExp = regex;
    return s;
}

// A phrase, one word, an expression with nothing anchored, and one
// anchored at the start that the Subject index answers.
const char* const kPhrase = "\"debian archive\"";
const char* const kWord = "ARCHIVE";
// "ARCHİVE" with a Turkish dotted capital I: the same rows as kWord.
const char* const kWordBeyondAscii = "ARCH\xC4\xB0VE";
const char* const kRegex = "debian .*file\\d*8\\.rar";
const char* const kAnchored = "^debian .*file\\d*8\\.rar";

void BM_SubjectSubstring(benchmark::State& state) { Search(state, Text(kPhrase), &Database()); }
void BM_SubjectWord(benchmark::State& state) { Search(state, Text(kWord), &Database()); }
void BM_SubjectWordBeyondAscii(benchmark::State& state) { Search(state, Text(kWordBeyondAscii), &Database()); }
void BM_SubjectRegex(benchmark::State& state) { Search(state, Text(kRegex, true), &Database()); }
void BM_SubjectAnchoredRegex(benchmark::State& state) { Search(state, Text(kAnchored, true), &Database()); }
void BM_SubjectSubstringMariaDb(benchmark::State& state) { Search(state, Text(kPhrase), MariaDb()); }
void BM_SubjectWordMariaDb(benchmark::State& state) { Search(state, Text(kWord), MariaDb()); }
void BM_SubjectWordBeyondAsciiMariaDb(benchmark::State& state) { Search(state, Text(kWordBeyondAscii), MariaDb()); }
void BM_SubjectRegexMariaDb(benchmark::State& state) { Search(state, Text(kRegex, true), MariaDb()); }
void BM_SubjectAnchoredRegexMariaDb(benchmark::State& state) { Search(state, Text(kAnchored, true), MariaDb()); }
void BM_SubjectSubstringOneSession(benchmark::State& state) { Search(state, Text(kPhrase), &Database(), 1); }
void BM_SubjectWordOneSession(benchmark::State& state) { Search(state, Text(kWord), &Database(), 1); }
void BM_SubjectSubstringMariaDbOneSession(benchmark::State& state) { Search(state, Text(kPhrase), MariaDb(), 1); }
void BM_SubjectWordMariaDbOneSession(benchmark::State& state) { Search(state, Text(kWord), MariaDb(), 1); }
void BM_SubjectSubstringBeyondAsciiSubjects(benchmark::State& state) {
    Search(state, Text(kPhrase), &BeyondDatabase());
}
void BM_SubjectWordBeyondAsciiSubjectsOneSession(benchmark::State& state) {
    Search(state, Text(kWord), &BeyondDatabase(), 1);
}
void BM_SubjectSubstringBeyondAsciiSubjectsMariaDb(benchmark::State& state) {
    Search(state, Text(kPhrase), BeyondMariaDb());
}
void BM_SubjectWordBeyondAsciiSubjectsMariaDbOneSession(benchmark::State& state) {
    Search(state, Text(kWord), BeyondMariaDb(), 1);
}
BENCHMARK(BM_SubjectSubstring)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubjectSubstringOneSession)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubjectWordOneSession)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubjectSubstringMariaDbOneSession)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubjectWordMariaDbOneSession)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubjectWord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubjectWordBeyondAscii)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubjectRegex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubjectAnchoredRegex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubjectSubstringMariaDb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubjectWordMariaDb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubjectWordBeyondAsciiMariaDb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubjectRegexMariaDb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubjectAnchoredRegexMariaDb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubjectSubstringBeyondAsciiSubjects)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubjectWordBeyondAsciiSubjectsOneSession)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubjectSubstringBeyondAsciiSubjectsMariaDb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubjectWordBeyondAsciiSubjectsMariaDbOneSession)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace cvp
