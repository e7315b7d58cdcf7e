// The scheduler's hand-out on the embedded database: 100,000 waiting
// article jobs of 5 servers with 10 connections each (worker records, not
// connected).
//  - DirtyToFiftyWorkers: from a stale cache (CacheDirty) to every one of
//    the 50 workers holding a job: the reload and one walk of the pool.
//  - AssignTakeRemove: workers that finish at once; each walk takes their
//    results (the job removed from table and cache) and hands out the next
//    jobs. The counter is jobs per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/db/Query.h"
#include "engine/ThreadManager.h"
#include "settings/SettingsCatalogue.h"
#include "support/SchemaDb.h"

namespace {

using namespace cvp;

constexpr int kServers = 5;
constexpr int kConnections = 10;
constexpr int kJobs = 100000;

// Finished articles complete their message at once.
struct InstantOps : TResultOps {
    TStoreResult SaveArticle(TThreadManager&, TWorkerThread&) override { return TStoreResult::Stored; }
    TArticleFinish ArticleJobFinished(TThreadManager&, TWorkerThread&) override { return TArticleFinish::Done; }
};

struct World {
    std::unique_ptr<test::TestDatabase> db;
    std::unique_ptr<Connection> conn, t1;
    ThreadControl ctl;
    TBWMeters meters;
    EngineCounters counters;
    std::shared_ptr<const Settings> settings = std::make_shared<Settings>(DefaultSettings());
    std::unique_ptr<TThreadManager> tm;
    int seeded = 0;

    World() {
        db = std::make_unique<test::TestDatabase>(Engine::ADS, "bench");
        conn = db->Open("gui");
        test::BuildSchema(*conn);
        for (int s = 1; s <= kServers; ++s) {
            conn->ExecRaw("insert into servers (ServerID, ServerName, ServerAddr, Priority, MaxConnections) values (" +
                          std::to_string(s) + ", 'news" + std::to_string(s) + "', 'h', 0, " +
                          std::to_string(kConnections) + ")");
            conn->ExecRaw("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (" + std::to_string(s) +
                          ", " + std::to_string(s) + ", 'alt.binaries.x')");
        }
        Seed();
        t1 = db->Open("t1");
        TThreadManagerOptions o;
        o.Conn = t1.get();
        o.Control = &ctl;
        o.Ops = std::make_shared<InstantOps>();
        o.Meters = &meters;
        o.Counters = &counters;
        o.StartWorkers = false;
        o.SettingsSource = [this] { return settings; };
        o.HasFreeSpace = [](const std::string&) { return true; };
        tm = std::make_unique<TThreadManager>(std::move(o));
        tm->CreateThreads();
    }

    // Tops the queue up to kJobs waiting jobs.
    void Seed() {
        const int have = static_cast<int>(std::stoll(test::FirstColumn(*conn, "select count(*) from queue").at(0)));
        Transaction t(*conn);
        Query q(*conn);
        q.SQL.Add("insert into queue (JobType, Description, ServerID, WorkgroupID, NewsgroupID, ArticleIndex, MsgDate,");
        q.SQL.Add("Bytes, JobParams, Priority, Expires, HeaderID, InProcess, OnHold, Error, ServerPriority, Retries,");
        q.SQL.Add("NextServerID, RetryServerID) values ('GETBODY', 'Get part', :S, 1, :S, :A, 45000, 768000, :M, 5,");
        q.SQL.Add(":E, :H, 0, 0, 0, 0, 0, 0, 0)");
        for (int i = have; i < kJobs; ++i, ++seeded) {
            const int n = seeded;
            q.ParamByName("S").SetInt(n % kServers + 1);
            q.ParamByName("A").SetString(std::to_string(8000000000LL + n));
            q.ParamByName("M").SetString("<part" + std::to_string(n) + "@powerpost.local>");
            q.ParamByName("E").SetDateTime(45000 + n / 1e6);
            q.ParamByName("H").SetString("<post" + std::to_string(n / 50) + "@powerpost.local>");
            q.ExecSQL();
        }
        t.Commit();
    }

    // Every job waits again and every worker is idle.
    void ReleaseAll() {
        conn->ExecRaw("update queue set InProcess=0 where InProcess=1");
        for (auto& p : tm->Workers())
            p->Worker->Job.QueueID = 0;
    }

    int Holding() {
        int n = 0;
        for (auto& w : tm->Workers())
            n += w->Worker->Job.QueueID > 0;
        return n;
    }
};

World& TheWorld() {
    static World w;
    return w;
}

void DirtyToFiftyWorkers(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        w.ReleaseAll();
        state.ResumeTiming();
        w.ctl.CacheDirty = true;
        w.tm->RefreshCacheIfDue();
        w.tm->CheckThreads();
        if (w.Holding() != kServers * kConnections)
            state.SkipWithError("not every worker holds a job");
    }
}
BENCHMARK(DirtyToFiftyWorkers)->Unit(benchmark::kMillisecond);

void AssignTakeRemove(benchmark::State& state) {
    World& w = TheWorld();
    w.ReleaseAll();
    w.ctl.CacheDirty = true;
    w.tm->RefreshCacheIfDue();
    w.tm->CheckThreads();
    std::int64_t jobs = 0;
    for (auto _ : state) {
        for (auto& p : w.tm->Workers()) {
            TWorkerThread& t = *p->Worker;
            if (t.Job.QueueID == 0)
                continue;
            t.ResultTaken = false;
            t.State = TWorkerState::wsDataReady;
            ++jobs;
        }
        w.tm->RefreshCacheIfDue();
        w.tm->CheckThreads();
        if (w.tm->Cache().Count() < 2000) {
            state.PauseTiming();
            w.Seed();
            state.ResumeTiming();
        }
    }
    state.counters["jobs/s"] = benchmark::Counter(static_cast<double>(jobs), benchmark::Counter::kIsRate);
}
BENCHMARK(AssignTakeRemove)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The two halves of DirtyToFiftyWorkers: the reload of the cache, and the
// walk that hands out the 50 jobs.
void ReloadOnly(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state)
        w.tm->ResetQueueMemoryTable();
}
BENCHMARK(ReloadOnly)->Unit(benchmark::kMillisecond);

void WalkOnly(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        w.ReleaseAll();
        w.ctl.CacheDirty = true;
        w.tm->RefreshCacheIfDue();
        state.ResumeTiming();
        w.tm->CheckThreads();
    }
}
BENCHMARK(WalkOnly)->Unit(benchmark::kMillisecond);

}  // namespace
