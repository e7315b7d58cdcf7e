// Header and group-list jobs end to end.
//  - AllXoverTestServer: an "ALL" header job on a real worker against the
//    NNTP test server (loopback): GROUP, overview format, XOVER batches,
//    spool records, published ".hdr" files. Counter: overview lines per
//    second of one connection.
//  - AllXoverInn / RawXoverInn: the same job against the private INN (when
//    CVP_TEST_INN_* is set), beside INN's raw XOVER rate read by the client
//    alone (no spool).
//  - GroupListStore/<engine>: 200,000 groups stored for a server, the first
//    list (all new) and the re-list (all known), in one transaction each.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/db/Query.h"
#include "engine/NewsgroupStore.h"
#include "nntp/JobRunner.h"
#include "support/InnServer.h"
#include "support/NntpTestServer.h"
#include "support/SchemaDb.h"

namespace {

using namespace cvp;

constexpr int kArticles = 200000;

test::NntpTestServer& TestServer() {
    static test::NntpTestServer* srv = [] {
        auto* s = new test::NntpTestServer();
        s->AddGroup("alt.binaries.bench", 1, kArticles);
        for (int n = 1; n <= kArticles; ++n) {
            test::NntpTestArticle a;
            a.Number = static_cast<std::uint64_t>(n);
            a.MessageID = "<part" + std::to_string(n) + "of50.bench@example.invalid>";
            a.Subject = "[" + std::to_string(n % 977) + "/977] - \"holiday.photos.vol" + std::to_string(n % 61) +
                        ".par2\" yEnc (" + std::to_string(n % 50 + 1) + "/50)";
            a.From = "Poster <poster@example.invalid>";
            a.Date = "Sun, 15 Mar 2009 12:00:00 +0000";
            a.Xref = "news.example alt.binaries.bench:" + std::to_string(n);
            // The reply line made once, so that the server's own cost stays
            // small beside the client's.
            a.Overview = std::to_string(n) + "\t" + a.Subject + "\t" + a.From + "\t" + a.Date + "\t" + a.MessageID +
                         "\t\t390000\t3000\tXref: " + a.Xref;
            s->AddArticle("alt.binaries.bench", std::move(a));
        }
        s->CacheOverviewReplies(true);
        return s;
    }();
    return *srv;
}

void RunAll(benchmark::State& state, std::uint16_t port, const std::string& host, const std::string& group) {
    test::JobRunner run(port, host);
    run.readRecords = false;
    run.Set([](TWorkerSettings& s) {
        s.HeaderRequestSize = 10000;
        s.HeaderBatchSize = 5000;
    });
    // One untimed run first: the server's replies are built, the files
    // and the connection's path are warm.
    if (test::JobResult r = run.Run(test::HeaderJob(group, THeaderMode::hmAll)); r.State != TWorkerState::wsDataReady) {
        state.SkipWithError(("job failed: " + r.ErrorText).c_str());
        return;
    }
    std::int64_t lines = 0;
    for (auto _ : state) {
        test::JobResult r = run.Run(test::HeaderJob(group, THeaderMode::hmAll));
        if (r.State != TWorkerState::wsDataReady) {
            state.SkipWithError(("job failed: " + r.ErrorText).c_str());
            return;
        }
        lines += r.SpoolTotal;
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}

void AllXoverTestServer(benchmark::State& state) {
    RunAll(state, TestServer().Port(), "127.0.0.1", "alt.binaries.bench");
}
BENCHMARK(AllXoverTestServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A group of INN's with 20,000 fed articles, made once.
std::string InnGroup(test::InnServer& inn) {
    static std::string group = [&] {
        std::string g = inn.NewGroup("bench");
        if (!g.empty() && !inn.Feed(g, 20000, 3)) g.clear();
        return g;
    }();
    return group;
}

bool HaveInn() { return std::getenv("CVP_TEST_INN_HOST") != nullptr; }

void AllXoverInn(benchmark::State& state) {
    if (!HaveInn()) {
        state.SkipWithError("no INN (CVP_TEST_INN_*)");
        return;
    }
    static test::InnServer inn;
    const std::string g = InnGroup(inn);
    if (g.empty()) {
        state.SkipWithError("cannot make the INN group");
        return;
    }
    RunAll(state, inn.Port(), inn.Host(), g);
}
BENCHMARK(AllXoverInn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void RawXoverInn(benchmark::State& state) {
    if (!HaveInn()) {
        state.SkipWithError("no INN (CVP_TEST_INN_*)");
        return;
    }
    static test::InnServer inn;
    const std::string g = InnGroup(inn);
    TIdNNTP nntp;
    nntp.Host = inn.Host();
    nntp.Port = inn.Port();
    nntp.SetReadTimeout(20000);
    nntp.Connect(5000);
    std::int64_t lines = 0;
    for (auto _ : state) {
        nntp.SelectGroup(g);
        nntp.RequestOverview(std::to_string(nntp.MsgLow) + "-" + std::to_string(nntp.MsgHigh),
                             [&](std::string_view) { ++lines; });
    }
    nntp.Disconnect();
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(RawXoverInn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The re-list (`change` 1) gives every group a new count, so that each
// known row is written.
std::vector<std::string> GroupLines(int n, int change = 0) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        lines.push_back("alt.bench.h" + std::to_string(i % 97) + ".group" + std::to_string(i) + " " +
                        std::to_string(i * 7 % 100000 + change));
    return lines;
}

void GroupListStore(benchmark::State& state, Engine engine) {
    test::TestDatabase db(engine, "hjbench");
    if (!db.Ok()) {
        state.SkipWithError("no database");
        return;
    }
    auto conn = db.Open("bench");
    test::BuildSchema(*conn);
    const auto lines = GroupLines(200000), relist = GroupLines(200000, 1);
    for (auto _ : state) {
        state.PauseTiming();
        conn->ExecRaw("delete from newsgroups");
        state.ResumeTiming();
        TNewsgroupStore first(*conn, 1);
        first.StoreAll(lines, true, 45000);
        TNewsgroupStore again(*conn, 1);
        again.StoreAll(relist, true, 45001);
        if (first.Counts.Inserted != lines.size() || again.Counts.Updated != lines.size())
            state.SkipWithError("the list was not stored");
    }
    state.counters["groups/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 2 * 200000, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(GroupListStore, SQLite, Engine::ADS)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(GroupListStore, MariaDB, Engine::MySQL)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
