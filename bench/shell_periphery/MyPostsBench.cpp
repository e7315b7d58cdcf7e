// "My Posts" over a million headers of the embedded database with 10,000
// own posts: the scan of every header's References for own Message-IDs and
// the filling of the temporary table that the view selects from (what the
// command costs before the list loads). A third of the headers reply to
// something (1 to 5 references); one in ten of those replies to an own post.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "BenchDb.h"
#include "core/db/Query.h"
#include "core/db/SqliteConnection.h"
#include "messages/GroupLoader.h"
#include "schema/Schema108.h"
#include "messages/MyPosts.h"

namespace {

constexpr int kHeaders = 1000000;
constexpr int kOwnPosts = 10000;

std::filesystem::path DatabaseFile() { return cvp::bench::Folder("/tmp/cvp-bench-myposts") / "Corvane.add"; }

std::string Ref(int i) { return "<part" + std::to_string(i) + ".Xk3vQ2pL8mZ@powerpost2000AA.local>"; }

// Every 100th header is an own post. Built once; later runs reuse the file.
void EnsureDatabase() {
    const auto file = DatabaseFile();
    if (std::filesystem::exists(file))
        return;
    const auto conn = cvp::bench::NewDatabase(file);
    cvp::SqliteConnection& c = *conn;
    std::mt19937 rng(7);
    cvp::Query h(c);
    h.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Subject, Sender, WorkgroupID, NewsgroupID,");
    h.SQL.Add("Reference) values (:R, 's', 's', 'p', :W, 1, :F)");
    cvp::Query t(c);
    t.SQL.Add("insert into trackmsgs (MessageID, OfInterest) values (:M, 0)");
    c.StartTransaction();
    for (int i = 0; i < kHeaders; ++i) {
        std::string refs;
        if (i > 200 && rng() % 3 == 0) {
            const int n = 1 + static_cast<int>(rng() % 5);
            int target = i - 1 - static_cast<int>(rng() % 100);
            // One reply in ten goes to an own post.
            if (rng() % 10 == 0)
                target = target / 100 * 100;
            for (int k = 0; k < n && target >= 0; ++k) {
                refs = Ref(target) + (refs.empty() ? "" : " ") + refs;
                target -= 1 + static_cast<int>(rng() % 50);
            }
        }
        h.ParamByName("R").SetString(Ref(i));
        h.ParamByName("W").SetInt(1 + i % 5);
        h.ParamByName("F").SetString(refs);
        h.ExecSQL();
        if (i % 100 == 0) {
            t.ParamByName("M").SetString(Ref(i));
            t.ExecSQL();
        }
        if (i % 50000 == 49999) {
            c.Commit();
            c.StartTransaction();
        }
    }
    c.Commit();
}

void BM_MyPosts(benchmark::State& state) {
    EnsureDatabase();
    cvp::SqliteConnection c("gui", DatabaseFile(), cvp::SqliteOptions{});
    c.Connect();
    std::int64_t shown = 0;
    for (auto _ : state) {
        const cvp::ListScope scope = cvp::MyPostsScope(c);
        // The count prepares the GUI connection's table, as the list does.
        shown = cvp::CountHeaders(c, scope, {});
    }
    state.counters["own_posts"] = kOwnPosts;
    state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_MyPosts)->Unit(benchmark::kMillisecond)->Iterations(3);

// Its parts: the scan alone, and the table filled from its result.
void BM_MyPostsScan(benchmark::State& state) {
    EnsureDatabase();
    cvp::SqliteConnection c("gui", DatabaseFile(), cvp::SqliteOptions{});
    c.Connect();
    for (auto _ : state)
        benchmark::DoNotOptimize(cvp::FindMyPosts(c).Refs.size());
}
BENCHMARK(BM_MyPostsScan)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MyPostsFill(benchmark::State& state) {
    EnsureDatabase();
    cvp::SqliteConnection c("gui", DatabaseFile(), cvp::SqliteOptions{});
    c.Connect();
    const auto refs = cvp::FindMyPosts(c).Refs;
    for (auto _ : state)
        cvp::FillMyPostsTable(c, refs);
}
BENCHMARK(BM_MyPostsFill)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
