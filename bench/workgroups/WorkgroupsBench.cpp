// Subscriptions on the embedded database, one core:
//  - the workgroup editor's list of a server with 150,000 groups (goal 1 s)
//    and a re-filter of it (goal 200 ms);
//  - unsubscribing a group of a million headers, no body files (goal 60 s);
//  - moving a subscription of 100,000 headers and a million parts to
//    another workgroup (goal 30 s);
//  - the details of 500 subscriptions (goal 2 s).
// The databases are built into CVP_BENCH_DIR (default
// /tmp/cvp-bench-workgroups); CVP_BENCH_DIVISOR=n makes them 1/n the size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchDb.h"
#include "core/db/Query.h"
#include "core/db/SqliteConnection.h"
#include "schema/Schema108.h"
#include "servers/NewsgroupList.h"
#include "workgroups/WorkgroupEditor.h"
#include "workgroups/GroupProperties.h"
#include "workgroups/MoveSubscription.h"

namespace {

using cvp::bench::Divisor;

std::filesystem::path Folder() { return cvp::bench::Folder("/tmp/cvp-bench-workgroups"); }

std::unique_ptr<cvp::SqliteConnection> NewDatabase(const std::filesystem::path& file) {
    auto c = cvp::bench::NewDatabase(file);
    c->ExecRaw("insert into settings (SettingName, SettingValue) values ('DBVersion', '108.0')");
    c->ExecRaw("insert into servers (ServerID, ServerName, ServerAddr) values (1, 'Bench', 'news.example')");
    return c;
}

std::unique_ptr<cvp::SqliteConnection> Open(const std::filesystem::path& file) {
    auto c = std::make_unique<cvp::SqliteConnection>("gui", file);
    c->Connect();
    return c;
}

void AddHeaders(cvp::Connection& c, int wg, int ng, int rows, int partsEach, int firstPart = 0) {
    cvp::Query h(c);
    h.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, FolderID,");
    h.SQL.Add("IsNew, IsRead, IsDeleted, Retrieved, Complete, AvailParts, TotalParts)");
    h.SQL.Add("values (:R, 's', 'poster@example', 's', :W, :N, 0, 1, :Rd, 0, 0, :C, :A, 10)");
    cvp::Query p(c);
    p.SQL.Add("insert into " + cvp::PartsTableName(wg) +
              " (HeaderID, MessageID, MessageRef, ByteCount, LineCount, Part, GotPart, NewsgroupID)"
              " values (:H, '1', :M, 100, 2, :P, 1, :N)");
    for (int i = 0; i < rows; ++i) {
        const std::string ref = "<" + std::to_string(ng) + "." + std::to_string(i) + "@poster.example>";
        h.ParamByName("R").SetString(ref);
        h.ParamByName("W").SetInt(wg);
        h.ParamByName("N").SetInt(ng);
        h.ParamByName("Rd").SetInt(i % 2);
        h.ParamByName("C").SetInt(i % 3 == 0);
        h.ParamByName("A").SetInt(i % 11);
        h.ExecSQL();
        for (int k = 0; k < partsEach; ++k) {
            p.ParamByName("H").SetString(ref);
            p.ParamByName("M").SetString("<" + std::to_string(ng) + "." + std::to_string(i) + "." +
                                         std::to_string(firstPart + k) + "@part.example>");
            p.ParamByName("P").SetInt(k + 1);
            p.ParamByName("N").SetInt(ng);
            p.ExecSQL();
        }
        if ((i + 1) % 50000 == 0) {
            c.Commit();
            c.StartTransaction();
        }
    }
}

void BM_EditorList(benchmark::State& state) {
    const auto file = Folder() / ("groups-" + std::to_string(Divisor())) / "Corvane.add";
    const auto done = file.parent_path() / "ready";
    if (!std::filesystem::exists(done)) {
        auto c = NewDatabase(file);
        c->StartTransaction();
        cvp::Query g(*c);
        g.SQL.Add("insert into newsgroups (ServerID, GroupName, IsNew, MsgCount, Available, Hidden)");
        g.SQL.Add("values (1, :N, :New, :M, 1, 0)");
        for (int i = 0; i < 150000 / Divisor(); ++i) {
            g.ParamByName("N").SetString("alt.binaries.bench." + std::to_string(i % 97) + ".group" + std::to_string(i));
            g.ParamByName("New").SetInt(i % 50 == 0);
            g.ParamByName("M").SetInt(i * 7 % 100000);
            g.ExecSQL();
        }
        c->Commit();
        c->ExecRaw("analyze");
        c.reset();
        std::ofstream(done.string()) << "ok\n";
    }
    auto gui = Open(file);
    const bool filtered = state.range(0) != 0;
    for (auto _ : state) {
        const cvp::TNewsgroupListing l = cvp::LoadNewsgroupList(*gui, "Bench", filtered ? "bench.7" : "", false, false);
        benchmark::DoNotOptimize(l.Items.size());
        state.counters["rows"] = static_cast<double>(l.Items.size());
    }
}
BENCHMARK(BM_EditorList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Unsubscribe(benchmark::State& state) {
    const auto file = Folder() / "unsubscribe" / "Corvane.add";
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto c = NewDatabase(file);
            c->ExecRaw("insert into workgroups (WorkGroupID, Description, IsFolder) values (1, 'Big', 0)");
            c->ExecRaw("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (10, 1, 'alt.big')");
            c->ExecRaw("insert into workgrpdtl (WorkgroupID, NewsgroupID) values (1, 10)");
            for (const auto& sql : cvp::SqliteCreatePartsTable(1))
                c->ExecRaw(sql);
            c->StartTransaction();
            AddHeaders(*c, 1, 10, 1000000 / Divisor(), 0);
            c->Commit();
        }
        auto gui = Open(file);
        state.ResumeTiming();
        cvp::RemoveSubscription(*gui, 1, 10, false, {});
    }
}
BENCHMARK(BM_Unsubscribe)->Unit(benchmark::kSecond)->Iterations(1);

void BM_DragMove(benchmark::State& state) {
    const auto file = Folder() / "move" / "Corvane.add";
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto c = NewDatabase(file);
            c->ExecRaw("insert into workgroups (WorkGroupID, Description, IsFolder) values (1, 'From', 0)");
            c->ExecRaw("insert into workgroups (WorkGroupID, Description, IsFolder) values (2, 'To', 0)");
            c->ExecRaw("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (10, 1, 'alt.big')");
            c->ExecRaw("insert into workgrpdtl (WorkgroupID, NewsgroupID) values (1, 10)");
            for (int w : {1, 2})
                for (const auto& sql : cvp::SqliteCreatePartsTable(w))
                    c->ExecRaw(sql);
            c->StartTransaction();
            AddHeaders(*c, 1, 10, 100000 / Divisor(), 10);
            c->Commit();
        }
        auto gui = Open(file);
        state.ResumeTiming();
        const cvp::TMoveSubscriptionResult r = cvp::MoveSubscription(*gui, 10, 1, 2, false, {});
        state.counters["parts"] = r.Parts;
    }
}
BENCHMARK(BM_DragMove)->Unit(benchmark::kSecond)->Iterations(1);

void BM_Details(benchmark::State& state) {
    const auto file = Folder() / ("details-" + std::to_string(Divisor())) / "Corvane.add";
    const auto done = file.parent_path() / "ready";
    if (!std::filesystem::exists(done)) {
        auto c = NewDatabase(file);
        c->ExecRaw("insert into workgroups (WorkGroupID, Description, IsFolder) values (1, 'Many', 0)");
        for (const auto& sql : cvp::SqliteCreatePartsTable(1))
            c->ExecRaw(sql);
        c->StartTransaction();
        cvp::Query g(*c);
        g.SQL.Add("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (:I, 1, :N)");
        cvp::Query d(*c);
        d.SQL.Add("insert into workgrpdtl (WorkgroupID, NewsgroupID, MessageLow, MessageHigh, MessageCount, Expiry)");
        d.SQL.Add("values (1, :I, '1', '1000', 1000, 14)");
        for (int i = 0; i < 500; ++i) {
            g.ParamByName("I").SetInt(1000 + i);
            g.ParamByName("N").SetString("alt.bench.group" + std::to_string(i));
            g.ExecSQL();
            d.ParamByName("I").SetInt(1000 + i);
            d.ExecSQL();
            AddHeaders(*c, 1, 1000 + i, 1000 / Divisor(), 0);
        }
        c->Commit();
        c->ExecRaw("analyze");
        c.reset();
        std::ofstream(done.string()) << "ok\n";
    }
    auto gui = Open(file);
    for (auto _ : state) {
        const auto rows = cvp::ReadSubscriptionDetails(*gui, 1);
        benchmark::DoNotOptimize(rows.size());
        state.counters["subscriptions"] = static_cast<double>(rows.size());
    }
}
BENCHMARK(BM_Details)->Unit(benchmark::kMillisecond);

}  // namespace
