// Regroup Articles over a workgroup of 1,000,000 headers: 2,000 senders of
// 450 posts each in runs of 30 alike subjects, and 100,000 replies that are
// passed over. Each run starts from headers without keys, so every
// top-level header gets its key written, in one transaction. On the
// embedded database; the MariaDB test server (CVP_TEST_MYSQL_*) as a
// second case. Goal: at most 15 s on SQLite.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/db/Query.h"
#include "messages/commands/Regroup.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "support/SchemaDb.h"

namespace {

using namespace cvp;

constexpr int kHeaders = 1000000;
constexpr int kReplyEvery = 10;  // every 10th header is a reply
constexpr int kSenders = 2000;

struct Bench {
    std::unique_ptr<test::TestDatabase> db;
    std::unique_ptr<Connection> conn;
    Settings options = DefaultSettings();
    bool ok = false;

    explicit Bench(Engine engine) {
        db = std::make_unique<test::TestDatabase>(engine, "bench");
        if (!db->Ok())
            return;
        conn = db->Open("gui");
        if (!test::BuildSchema(*conn))
            return;
        if (const char* pragma = std::getenv("CVP_BENCH_PRAGMA"))
            conn->ExecRaw(pragma);
        conn->ExecRaw("insert into workgroups (WorkgroupID, Description) values (1, 'Binaries')");
        Transaction t(*conn);
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, IsRead, WorkgroupID,");
        q.SQL.Add("NewsgroupID, Sender, Subject, MsgDate, Reference, TotalBytes, FolderID, IsDeleted, Retrieved,");
        q.SQL.Add("ScoreValue, Keep, IsCorrupt, IsNew, AvailParts, TotalParts, Complete, HasAttachment, FileType)");
        q.SQL.Add("values (:Ref, '1', :Subj, 0, 1, 10, :Sender, :Subj, :Date, :Refs, '100', 0, 0, 0, 0, 0, 0, 0,");
        q.SQL.Add("1, 1, 1, 0, '')");
        for (int i = 0; i < kHeaders; ++i) {
            const int sender = i % kSenders;
            const int post = i / kSenders;
            const std::string ref = "<" + std::to_string(i) + ".Xk3vQ2pL8mZ@powerpost2000AA.local>";
            const std::string subject = "[Collection] - \"holidayset" + std::to_string(post / 30) + "." +
                                        std::to_string(post) + ".jpg\" yEnc (1/1)";
            q.ParamByName("Ref").SetString(ref);
            q.ParamByName("Date").SetDateTime(46000);
            q.ParamByName("Subj").SetString(subject);
            q.ParamByName("Sender").SetString("poster" + std::to_string(sender) + "@example.com");
            q.ParamByName("Refs").SetString(i % kReplyEvery == 9 ? "<" + std::to_string(i - 1) + "@x>" : "");
            q.ExecSQL();
        }
        t.Commit();
        ok = true;
    }
};

void Regroup(benchmark::State& state, Engine engine) {
    static std::unique_ptr<Bench> bench;
    if (!bench || bench->db->EngineKind() != engine)
        bench = std::make_unique<Bench>(engine);
    if (!bench->ok) {
        state.SkipWithError("no database");
        return;
    }
    RegroupCounts counts;
    for (auto _ : state) {
        state.PauseTiming();
        bench->conn->ExecRaw("update wgheaders set Reference='' where Reference like '<~%'");
        state.ResumeTiming();
        RegroupTuning tuning(*bench->conn);
        Transaction t(*bench->conn);
        counts = RegroupArticles(*bench->conn, 1, bench->options);
        t.Commit();
    }
    Query q(*bench->conn);
    q.SQL.Add("select count(distinct Reference) from wgheaders where Reference like '<~%'");
    q.Open();
    state.counters["groups"] = static_cast<double>(q.Fields(0).AsInteger());
    q.Close();
    state.counters["grouped"] = static_cast<double>(counts.Grouped);
    state.counters["headers/s"] = benchmark::Counter(kHeaders, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(Regroup, SQLite, Engine::ADS)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(Regroup, MariaDB, Engine::MySQL)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
