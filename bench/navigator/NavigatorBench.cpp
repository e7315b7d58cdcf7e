// The workgroup navigator on the embedded database, one core:
//  - a rebuild with the unread marks of every subscription, 50 workgroups,
//    500 subscriptions, 5 million headers (goal: 100 ms);
//  - the refresh of one subscription after a header job (goal: p95 5 ms);
//  - Delete All of a million headers (goal: 30 s).
// The databases are built once into CVP_BENCH_DIR (default
// /tmp/cvp-bench-navigator) and reused by later runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchDb.h"
#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "core/db/SqliteConnection.h"
#include "schema/Schema108.h"
#include "workgroups/Navigator.h"
#include "workgroups/Purge.h"

namespace {

constexpr int kWorkgroups = 50;
constexpr int kPerWorkgroup = 10;   // subscriptions
constexpr int kPerGroup = 10000;    // headers: 5 million in all
constexpr int kDeleteRows = 1000000;

// CVP_BENCH_DIVISOR=n builds databases of 1/n of the headers, for a disk
// without the room (about 2 GB for the navigator's database).
using cvp::bench::Divisor;
int PerGroup() { return kPerGroup / Divisor(); }
int DeleteRows() { return kDeleteRows / Divisor(); }

std::filesystem::path Folder() { return cvp::bench::Folder("/tmp/cvp-bench-navigator"); }

std::unique_ptr<cvp::SqliteConnection> NewDatabase(const std::filesystem::path& file) {
    auto c = cvp::bench::NewDatabase(file);
    c->ExecRaw("insert into settings (SettingName, SettingValue) values ('DBVersion', '108.0')");
    return c;
}

// Headers of one group: the newest 20 unread in nine groups of ten, every
// header read in the tenth (the unread tests must not walk its rows).
void AddHeaders(cvp::Connection& c, cvp::Query& q, int wg, int ng, int rows, bool someUnread) {
    for (int i = 0; i < rows; ++i) {
        q.ParamByName("R").SetString("<" + std::to_string(ng) + "." + std::to_string(i) + ".a1b2c3@poster.example>");
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("N").SetInt(ng);
        q.ParamByName("Rd").SetInt(someUnread && i >= rows - 20 ? 0 : 1);
        q.ParamByName("A").SetString(std::to_string(100000 + i));
        q.ExecSQL();
    }
}

void PrepareInsert(cvp::Query& q) {
    q.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, Sender, Subject, WorkgroupID,");
    q.SQL.Add("NewsgroupID, FolderID, IsNew, IsRead, IsDeleted, Retrieved, Keep)");
    q.SQL.Add("values (:R, :A, 'subject', 'poster@example', 'subject', :W, :N, 0, 0, :Rd, 0, 0, 0)");
}

std::filesystem::path NavigatorDatabase() {
    const std::string name = "navigator-" + std::to_string(Divisor());
    const auto file = Folder() / name / "Corvane.add";
    const auto done = Folder() / name / "ready";
    if (std::filesystem::exists(done))
        return file;
    auto c = NewDatabase(file);
    c->StartTransaction();
    cvp::Query s(*c);
    s.SQL.Add("insert into servers (ServerID, ServerName, ServerAddr) values (:I, :N, 'news.example')");
    for (int i = 1; i <= 3; ++i) {
        s.ParamByName("I").SetInt(i);
        s.ParamByName("N").SetString("Server " + std::to_string(i));
        s.ExecSQL();
    }
    cvp::Query g(*c);
    g.SQL.Add("insert into newsgroups (NewsgroupID, ServerID, GroupName, Available) values (:I, :S, :N, 1)");
    cvp::Query w(*c);
    w.SQL.Add("insert into workgroups (WorkGroupID, Description, IsFolder) values (:I, :D, 0)");
    cvp::Query d(*c);
    d.SQL.Add("insert into workgrpdtl (WorkgroupID, NewsgroupID, MessageLow, MessageHigh, LastHeader, MessageCount,");
    d.SQL.Add("Expiry) values (:W, :N, '100000', '110000', '110000', 10000, 14)");
    cvp::Query h(*c);
    PrepareInsert(h);
    for (int wg = 1; wg <= kWorkgroups; ++wg) {
        w.ParamByName("I").SetInt(wg);
        w.ParamByName("D").SetString("Workgroup " + std::to_string(1000 + wg));
        w.ExecSQL();
        for (int k = 0; k < kPerWorkgroup; ++k) {
            const int ng = wg * 100 + k;
            g.ParamByName("I").SetInt(ng);
            g.ParamByName("S").SetInt(1 + k % 3);
            // Pairs of one name on two servers: aggregated groups too.
            g.ParamByName("N").SetString("alt.binaries.bench." + std::to_string(wg) + "." + std::to_string(k / 2));
            g.ExecSQL();
            d.ParamByName("W").SetInt(wg);
            d.ParamByName("N").SetInt(ng);
            d.ExecSQL();
            AddHeaders(*c, h, wg, ng, PerGroup(), k != 9);
        }
        // A commit per workgroup keeps the write-ahead log small (it would
        // otherwise grow to the size of the whole database).
        c->Commit();
        c->StartTransaction();
    }
    c->Commit();
    c->ExecRaw("analyze");
    c.reset();
    std::ofstream(done.string()) << "ok\n";
    return file;
}

void BM_LoadWorkgroups(benchmark::State& state) {
    cvp::SqliteConnection gui("gui", NavigatorDatabase());
    gui.Connect();
    cvp::TNavigatorCore core([&]() -> cvp::Connection& { return gui; });
    for (auto _ : state) {
        core.LoadWorkgroups();
        benchmark::DoNotOptimize(core.Tree.Count());
    }
    state.counters["nodes"] = core.Tree.Count();
}
BENCHMARK(BM_LoadWorkgroups)->Unit(benchmark::kMillisecond);

void BM_UpdateGroups(benchmark::State& state) {
    cvp::SqliteConnection gui("gui", NavigatorDatabase());
    gui.Connect();
    cvp::TNavigatorCore core([&]() -> cvp::Connection& { return gui; });
    core.LoadWorkgroups();
    std::vector<double> ms;
    int k = 0;
    for (auto _ : state) {
        const int wg = 1 + k % kWorkgroups;
        const int ng = wg * 100 + (k / kWorkgroups) % kPerWorkgroup;
        ++k;
        const auto t0 = std::chrono::steady_clock::now();
        core.UpdateGroups(wg, ng);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty())
        state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}
BENCHMARK(BM_UpdateGroups)->Unit(benchmark::kMillisecond)->Iterations(500);

void BM_DeleteAll(benchmark::State& state) {
    const auto file = Folder() / "deleteall" / "Corvane.add";
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto c = NewDatabase(file);
            c->ExecRaw("insert into workgroups (WorkGroupID, Description, IsFolder) values (1, 'Big', 0)");
            c->StartTransaction();
            cvp::Query h(*c);
            PrepareInsert(h);
            for (int part = 0; part < 10; ++part) {
                AddHeaders(*c, h, 1, 10 + part, DeleteRows() / 10, true);
                c->Commit();
                c->StartTransaction();
            }
            c->Commit();
        }
        cvp::SqliteConnection gui("gui", file);
        gui.Connect();
        cvp::TWorkgroupNodeRef node;
        node.NodeTag = 1;
        state.ResumeTiming();
        const cvp::TDeleteAllResult r = cvp::DeleteAllMessages(gui, *cvp::DeleteAllScope(node));
        state.counters["trashed"] = static_cast<double>(r.Trashed);
    }
}
BENCHMARK(BM_DeleteAll)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
