// The header parser from spool files present to parser idle, combining
// included: 1M overview records in 200 spool files of 5000, 70% of them
// parts of 20-100-part posts, random Message-IDs, on the 108.0 schema.
//
//   BM_HeaderImport/0   embedded database (SQLite file), with every index a
//                       start of the program adds
//   BM_HeaderImport/1   MariaDB (the test server of /tmp/devdb/env.sh)
//   BM_HeaderImport/2   /0 without the automation rules' candidates index
//                       (what that index costs the import)
//
//   BM_PlainInsert/0,1   the yardstick: the same rows by a plain prepared insert
//
// Counters: lines/s over the whole run, the share of time spent combining,
// the rows stored.
// CVP_BENCH_LINES shortens the run; CVP_BENCH_PHASES=1 prints the time of
// each step of the parser's status texts. CVP_BENCH_SUBJECTS=encoded sends
// the posts' subjects as long Cyrillic names in encoded words (over a
// kilobyte as sent, about 400 bytes decoded, the part counter after them),
// as posters in non-Latin groups write them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "OverviewMix.h"
#include "core/db/DMADS.h"
#include "core/db/SqliteConnection.h"
#include "core/text/HeaderWords.h"
#include "nntp/HeaderParser.h"
#include "nntp/HeaderSpool.h"
#include "schema/Schema108.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

namespace {

using namespace cvp;
namespace fs = std::filesystem;

int TotalLines() {
    const char* v = std::getenv("CVP_BENCH_LINES");
    return v && *v ? std::atoi(v) : 1000000;
}

using BenchRecord = bench::OverviewRecord;

template <typename Fn>
void ForEachRecord(Fn&& fn) {
    bench::ForEachOverviewRecord(TotalLines(), std::forward<Fn>(fn));
}

// The spool files, made once per process.
const fs::path& SpoolMaster() {
    static test::TempDir dir("cvpbenchspool");
    static bool made = false;
    if (made)
        return dir.Path();
    made = true;
    TJobInfo job;
    job.WorkgroupID = 1;
    job.NewsgroupID = 12;
    job.HeaderMode = THeaderMode::hmAll;
    HeaderSpoolFile spool(dir.Path(), 5000, nullptr);
    spool.StartJob(job, 0);
    spool.OpenSpoolFile();
    const char* subjects = std::getenv("CVP_BENCH_SUBJECTS");
    const bool encoded = subjects && std::string(subjects) == "encoded";
    std::string stem;
    for (int k = 0; k < 200; ++k)
        stem += k % 3 ? "\u0430" : "\u042F";
    ForEachRecord([&](const BenchRecord& r) {
        std::string subject = r.subject;
        if (encoded && r.parts > 1) {
            // Unfolded, as the overview gives it.
            subject = EncodeHeaderWords(stem + " " + r.headerID.substr(1, 8) + ".rar yEnc", "utf-8");
            for (std::size_t at; (at = subject.find("\r\n\t")) != std::string::npos;)
                subject.replace(at, 3, " ");
            subject += " (" + std::to_string(r.part) + "/" + std::to_string(r.parts) + ")";
        }
        spool.WriteOverviewHeader(1, 12, r.number, subject, r.sender, r.date, r.messageID, "", r.bytes, r.lines,
                                  "Xref: news.example.com alt.binaries.test:" + std::to_string(r.number));
    });
    spool.CloseSpoolFile();
    return dir.Path();
}

// MariaDB: a parts row of the 108.0 table takes about 1.8 KB with its two
// CHAR(255) keys, so the 1M-line run's tables need a buffer pool of about
// 2 GB and a redo log of 1 GB; with the server's defaults it waits on page
// reads and on flushing to free the log, not on the import.
Engine BenchEngine(const benchmark::State& state) { return state.range(0) == 1 ? Engine::MySQL : Engine::ADS; }

// The 108.0 tables with the workgroup of the spool files; null (the run
// skipped) without a MariaDB server.
std::unique_ptr<test::TestDatabase> FreshDatabase(benchmark::State& state) {
    const Engine engine = BenchEngine(state);
    auto db = std::make_unique<test::TestDatabase>(engine, "himport");
    if (!db->Ok()) {
        state.SkipWithError("no MariaDB server (source /tmp/devdb/env.sh)");
        return nullptr;
    }
    auto c = db->Open("schema");
    test::BuildSchema(*c);
    if (engine == Engine::ADS)
        for (const auto& sql : SqliteCreatePartsTable(1))
            c->ExecRaw(sql);
    else
        c->ExecRaw(MySqlCreatePartsTable(1, true));
    if (state.range(0) == 2)
        c->ExecRaw("drop index " + SqliteIndexName("wgheaders", "WGH_WG_Candidates"));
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
    const fs::path& master = SpoolMaster();
    double seconds = 0, combineSeconds = 0;
    // CVP_BENCH_PHASES: print the time of each step of the status texts.
    const bool phases = std::getenv("CVP_BENCH_PHASES") != nullptr;
    std::map<std::string, double> phaseSeconds;
    std::int64_t lines = 0, headers = 0, parts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = FreshDatabase(state);
        if (!db)
            return;
        test::TempDir spool("cvpbenchrun"), data("cvpbenchdata");
        for (const auto& e : fs::directory_iterator(master))
            fs::copy_file(e.path(), spool.Path() / e.path().filename());
        // The program's parser connection: its role's options (checkpoints on
        // the file's checkpoint thread, the log written in blocks).
        std::unique_ptr<Connection> conn;
        if (BenchEngine(state) == Engine::ADS) {
            conn = std::make_unique<SqliteConnection>("parser", db->File(), AdsRoleOptions(Role::Parser));
            conn->Connect();
        } else {
            conn = db->Open("parser");
        }
        ThreadControl control;
        HeaderParserConfig config;
        config.HeaderPath = spool.Path();
        config.DataFolder = data.Path();
        HeaderParserHooks hooks;
        std::string lastText;
        auto combineStart = std::chrono::steady_clock::now();
        std::string phase;
        auto phaseStart = std::chrono::steady_clock::now();
        hooks.UpdateStatusPanel = [&](int kind, const std::string& text) {
            const auto now = std::chrono::steady_clock::now();
            if (phases) {
                // The step without the file counter, the group and numbers.
                std::string step = text.substr(text.find(") ") == std::string::npos ? 0 : text.find(") ") + 2);
                if (step.find(": ") != std::string::npos)
                    step = step.substr(step.find(": ") + 2);
                step.erase(std::remove_if(step.begin(), step.end(), [](char c) { return c >= '0' && c <= '9'; }),
                           step.end());
                if (step != phase) {
                    phaseSeconds[phase] += std::chrono::duration<double>(now - phaseStart).count();
                    phase = step;
                    phaseStart = now;
                }
            }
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
        // With the steps: the pages of each table and index (which of them
        // the import has to keep in its cache).
        if (phases && BenchEngine(state) == Engine::ADS) {
            try {
                q.SQL.Clear();
                q.SQL.Add("select name, count(*) from dbstat group by name order by 2 desc");
                for (q.Open(); !q.Eof(); q.Next())
                    std::fprintf(stderr, "%8lld pages  %s\n", static_cast<long long>(q.Fields(1).AsInteger()),
                                 q.Fields(0).AsString().c_str());
                q.Close();
            } catch (const std::exception&) {
                q.Close();  // a library without the dbstat table
            }
        }
        conn.reset();
        db.reset();
        state.ResumeTiming();
    }
    for (const auto& [step, t] : phaseSeconds)
        if (t >= 0.05)
            std::fprintf(stderr, "%8.2f s  %s\n", t, step.c_str());
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines) / seconds);
    state.counters["combine%"] = benchmark::Counter(100.0 * combineSeconds / seconds);
    state.counters["headers"] = benchmark::Counter(static_cast<double>(headers) / state.iterations());
    state.counters["parts"] = benchmark::Counter(static_cast<double>(parts) / state.iterations());
}
// The yardstick: the same rows (a header row for each single post and first
// part, a parts row for every record) written with a plain prepared insert,
// one row a statement, in one transaction, nothing read back, no combining.
// The import is measured against it on the same machine at the same time.
void BM_PlainInsert(benchmark::State& state) {
    const Engine engine = BenchEngine(state);
    std::vector<BenchRecord> records;
    ForEachRecord([&](const BenchRecord& r) { records.push_back(r); });
    double seconds = 0;
    std::int64_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = FreshDatabase(state);
        if (!db)
            return;
        auto conn = db->Open("plain");
        if (engine == Engine::ADS)
            conn->ExecRaw("PRAGMA cache_size=-262144");
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool embedded = engine == Engine::ADS;
        const std::string ignore = embedded ? "insert into " : "insert ignore into ";
        const std::string conflict = embedded ? " on conflict do nothing" : "";
        auto header = conn->Acquire(ignore +
                                    "wgheaders (MessageRef,ArticleIndex,ThreadSubject,IsRead,WorkgroupID,NewsgroupID,"
                                    "Sender,Subject,MsgDate,Reference,TotalLines,TotalBytes,TotalParts,AvailParts,"
                                    "Complete) values (?,?,?,0,1,12,?,?,?,'',?,?,?,1,?)" +
                                    conflict);
        auto part = conn->Acquire(ignore +
                                  "wgparts01 (HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part) "
                                  "values (?,?,?,12,?,?,?)" +
                                  conflict);
        auto text = [](const std::string& v) {
            ParamValue p;
            p.type = ParamType::Text;
            p.byRef = true;
            p.ref = v;
            return p;
        };
        auto number = [](std::int64_t v) {
            ParamValue p;
            p.type = ParamType::Int64;
            p.i = v;
            return p;
        };
        conn->StartTransaction();
        for (const BenchRecord& r : records) {
            const std::string index = std::to_string(r.number);
            if (r.part == 1) {
                ParamValue date;
                date.type = ParamType::DateTime;
                date.d = r.date;
                const std::string bytes = std::to_string(r.bytes);
                const ParamValue v[] = {text(r.messageID), text(index),      text(r.subject),
                                        text(r.sender),    text(r.subject),  date,
                                        number(r.lines),   text(bytes),      number(r.parts),
                                        number(r.parts == 1 ? 1 : 0)};
                const ParamValue* p[std::size(v)];
                for (std::size_t k = 0; k < std::size(v); ++k)
                    p[k] = &v[k];
                header->Execute(p, std::size(v));
                header->Finish();
            }
            const ParamValue v[] = {text(r.headerID), text(index),     text(r.messageID),
                                    number(r.bytes),  number(r.lines), number(r.part)};
            const ParamValue* p[std::size(v)];
            for (std::size_t k = 0; k < std::size(v); ++k)
                p[k] = &v[k];
            part->Execute(p, std::size(v));
            part->Finish();
        }
        conn->Commit();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        lines += static_cast<std::int64_t>(records.size());
        state.PauseTiming();
        header.reset();
        part.reset();
        conn.reset();
        db.reset();
        state.ResumeTiming();
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines) / seconds);
}
// MariaDB's single-row round trips make /1 slow: shorten it with
// CVP_BENCH_LINES.
BENCHMARK(BM_PlainInsert)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK(BM_HeaderImport)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
