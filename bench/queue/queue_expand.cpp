// Request expansion speed: 1,000 download requests of 20 missing parts each
// become staged jobs (each request all or nothing, grouped into few
// commits as the queue thread does) and are released, on the
// embedded database and on the MariaDB test server (its address from the
// CVP_TEST_MYSQL_* variables). The counter is jobs per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/db/Query.h"
#include "queue/QueueThread.h"
#include "queue/RequestExpansion.h"
#include "support/SchemaDb.h"

namespace {

using namespace cvp;

constexpr int kRequests = 1000;
// 1,000 requests of 20 parts put 20,000 rows into the parts table.
constexpr int kParts = 20;

// The one key that ties a request to its seeded parts: the constructor stores it as the header's
// MessageRef and the parts' HeaderID, Requests as the MessageID asked for.
std::string Ref(int i) { return "<post" + std::to_string(i) + ".Xk3vQ2pL8mZ@powerpost.local>"; }

// A database with the headers and missing parts that the requests refer to. ok turns true only
// after the commit, so a constructor that returned early leaves it false and Expand skips. conn is
// declared after db and is therefore closed before db goes.
struct Seeded {
    std::unique_ptr<test::TestDatabase> db;
    std::unique_ptr<Connection> conn;
    bool ok = false;

    explicit Seeded(Engine engine) {
        db = std::make_unique<test::TestDatabase>(engine, "bench");
        if (!db->Ok())
            return;
        conn = db->Open("bench");
        if (!test::BuildSchema(*conn))
            return;
        // The part rows below go into wgparts01, so parts table 1 is created here in the dialect
        // of the engine.
        if (engine == Engine::ADS)
            for (const auto& sql : SqliteCreatePartsTable(1))
                conn->ExecRaw(sql);
        else
            conn->ExecRaw(MySqlCreatePartsTable(1, true));
        conn->ExecRaw("insert into servers (ServerID, ServerName, ServerAddr, Priority) values (1, 'a', 'h', 1)");
        conn->ExecRaw("insert into servers (ServerID, ServerName, ServerAddr, Priority) values (2, 'b', 'h', 1)");
        conn->ExecRaw("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (1, 1, 'alt.binaries.x')");
        conn->ExecRaw("insert into workgroups (WorkGroupID, Description) values (1, 'W')");
        conn->ExecRaw("insert into workgrpdtl (WorkgroupID, NewsGroupID, Expiry) values (1, 1, 30)");
        // One transaction for all 21,000 rows; a commit for each insert would make the seeding far
        // slower.
        Transaction t(*conn);
        Query h(*conn);
        h.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Subject, WorkgroupID, NewsgroupID, MsgDate, "
                  "TotalParts) values (:R, 's', 's', 1, 1, 45000, :T)");
        Query p(*conn);
        p.SQL.Add("insert into wgparts01 (HeaderID, MessageID, MessageRef, ByteCount, Part, GotPart, NewsgroupID) "
                  "values (:H, :A, :R, 768000, :P, 0, 1)");
        for (int i = 0; i < kRequests; ++i) {
            h.ParamByName("R").SetString(Ref(i));
            h.ParamByName("T").SetInt(kParts);
            h.ExecSQL();
            for (int n = 1; n <= kParts; ++n) {
                p.ParamByName("H").SetString(Ref(i));
                // Numbers do not overlap between headers: i = 0 takes 8000000001 to 8000000020, i
                // = 1 starts at 8000000021.
                p.ParamByName("A").SetString(std::to_string(8000000000LL + i * kParts + n));
                p.ParamByName("R").SetString("<part" + std::to_string(n) + "of" + std::to_string(kParts) + "." +
                                             Ref(i).substr(1));
                p.ParamByName("P").SetInt(n);
                p.ExecSQL();
            }
        }
        t.Commit();
        ok = true;
    }

    // Run before each pass, off the clock: clears the jobs of the pass before and enters the 1,000
    // requests again, one for each seeded header.
    void Requests() {
        conn->ExecRaw("delete from queue");
        Transaction t(*conn);
        Query q(*conn);
        q.SQL.Add("insert into queuedata (MessageID, Priority, Subject, OnHold, SaveDir, SourceOnly, AutoSave, "
                  "PPSetID) values (:M, 5, :S, 0, '', 0, 0, 0)");
        for (int i = 0; i < kRequests; ++i) {
            q.ParamByName("M").SetString(Ref(i));
            q.ParamByName("S").SetString("[Some.Collection] - \"archive.part" + std::to_string(i) + ".rar\" yEnc");
            q.ExecSQL();
        }
        t.Commit();
    }
};

void Expand(benchmark::State& state, Engine engine) {
    // One slot for each engine, kept until the process ends, so that the seeding is done once and
    // outside the timed loop.
    static std::unique_ptr<Seeded> seeded[2];
    auto& s = seeded[engine == Engine::ADS ? 0 : 1];
    if (!s)
        s = std::make_unique<Seeded>(engine);
    if (!s->ok) {
        state.SkipWithError("no database");
        return;
    }
    std::int64_t jobs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s->Requests();
        state.ResumeTiming();
        RequestExpansion x(*s->conn);
        // Grouped as the queue thread groups them.
        const QueueThreadOptions defaults;
        // The group limits are read from the queue thread's own defaults, so the benchmark follows
        // when those change.
        ExpansionOptions o;
        o.GroupRequests = defaults.GroupRequests;
        o.GroupMs = defaults.GroupMs;
        for (const auto& r : ReadQueueRequests(*s->conn, {}))
            jobs += x.Expand(r, o).JobsAdded;
        // The last group may not have reached a limit yet, so it is flushed before the update,
        // which releases the staged jobs by turning InProcess from 2 to 0.
        x.Flush();
        s->conn->ExecRaw("update queue set InProcess=0 where InProcess=2");
    }
    // A rate over wall time, as both registrations use UseRealTime. The jobs of all passes are
    // summed, while the deletes and inserts of Requests stay out of the time.
    state.counters["jobs/s"] = benchmark::Counter(static_cast<double>(jobs), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(Expand, SQLite, Engine::ADS)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(Expand, MariaDB, Engine::MySQL)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
