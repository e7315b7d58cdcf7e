// Article download end to end on the embedded database, with the real
// scheduler, workers, body files and combining:
//  - TestServer: waiting GETBODY jobs of 700 KiB yEnc-like articles (400 MB
//    by default, CVP_BENCH_DOWNLOAD_MB) fetched over 8 connections from the
//    NNTP test server until every part is stored and marked and each
//    100-part message combined. Counter: bytes per second.
//  - Inn: the same against the private INN (CVP_TEST_INN_*; 64 MB by
//    default, CVP_BENCH_INN_MB, posted once by the set-up), beside INN's
//    raw rate: 8 connections that only read the same articles.
//  - Combine100Parts: combining a stored 100-part post again (the message
//    read from its body files, names scanned). Counter: bytes per second.
//  - ClientRead, StoreBodyFiles: the worker's read and the body file write
//    alone.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "ArticleRawRate.h"
#include "core/db/Query.h"
#include "engine/ArticleStore.h"
#include "engine/MessageCombine.h"
#include "engine/ThreadManager.h"
#include "nntp/ArticleJob.h"
#include "schema/Schema108.h"
#include "settings/SettingsCatalogue.h"
#include "support/InnServer.h"
#include "support/NntpTestServer.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

namespace {

using namespace cvp;

constexpr int kPartsPerPost = 100;
constexpr std::size_t kLineBytes = 128;

// A body of yEnc-like lines (no line opens with a dot, so nothing is
// stuffed), about `bytes` long, opening with its =ybegin line.
std::string YencBody(std::size_t bytes, int part, std::mt19937& rnd) {
    std::string body = "=ybegin part=" + std::to_string(part) + " total=100 line=128 size=70000000 name=big.rar\r\n";
    // Lines are cut from a pool of random characters at random places: the
    // set-up stays quick beside what is measured.
    static const std::string pool = [] {
        std::mt19937 r(1);
        std::uniform_int_distribution<int> ch(42, 126);
        std::string p(1 << 20, 'x');
        for (char& c : p)
            c = static_cast<char>(ch(r));
        return p;
    }();
    std::uniform_int_distribution<std::size_t> at(0, pool.size() - kLineBytes);
    body.reserve(bytes + 2 * kLineBytes);
    while (body.size() < bytes) {
        body.append(pool, at(rnd), kLineBytes);
        body += "\r\n";
    }
    body += "=yend size=700000 part=" + std::to_string(part) + "\r\n";
    return body;
}

std::size_t EnvSize(const char* name, std::size_t fallback) {
    const char* v = std::getenv(name);
    return v ? std::strtoull(v, nullptr, 10) : fallback;
}

// A schema database with the parts table of workgroup 1, a bodies folder
// and the scheduler's settings.
struct Store {
    test::TempDir dir{"cvpdlbench"};
    std::unique_ptr<test::TestDatabase> db = std::make_unique<test::TestDatabase>(Engine::ADS, "dlbench");
    std::unique_ptr<Connection> conn = db->Open("gui");
    std::shared_ptr<Settings> cfg = std::make_shared<Settings>(DefaultSettings());

    Store() {
        test::BuildSchema(*conn);
        for (const auto& s : SqliteCreatePartsTable(1))
            conn->ExecRaw(s);
        cfg->BodiesAsFiles = true;
        cfg->BodiesPath = (dir.Path() / "bodies").string();
        cfg->AutoSave = false;
        cfg->CommLogEnabled = false;
    }
    void Reset(int port, const std::string& group, int connections = 8) {
        for (const char* t : {"queue", "servers", "newsgroups", "wgheaders", "wgparts01", "wgattach", "wgmessage"})
            conn->ExecRaw(std::string("delete from ") + t);
        std::filesystem::remove_all(cfg->BodiesPath);
        conn->ExecRaw(
            "insert into servers (ServerID, ServerName, ServerAddr, Port, Priority, MaxConnections, RetryLimit,"
            " RetryTimer) values (1, 'bench', '127.0.0.1', '" +
            std::to_string(port) + "', 0, " + std::to_string(connections) + ", 1, 0)");
        Query g(*conn);
        g.SQL.Add("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (11, 1, :G)");
        g.ParamByName("G").SetString(group);
        g.ExecSQL();
    }
    // The header, parts and jobs of articles numbered from 1, 100 to a post.
    void AddJobs(const std::vector<std::pair<std::string, std::int64_t>>& articles) {
        Transaction t(*conn);
        for (std::size_t i = 0; i < articles.size(); ++i) {
            const std::string header = "<post" + std::to_string(i / kPartsPerPost) + "@bench>";
            const int part = static_cast<int>(i % kPartsPerPost) + 1;
            if (part == 1) {
                const std::size_t total = std::min<std::size_t>(kPartsPerPost, articles.size() - i);
                Query h(*conn);
                h.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, WorkgroupID, NewsgroupID, Subject,");
                h.SQL.Add("TotalParts, AvailParts, Complete) values (:R, 's', 1, 11, 's', :T, :T, 1)");
                h.ParamByName("R").SetString(header);
                h.ParamByName("T").SetInt(static_cast<std::int64_t>(total));
                h.ExecSQL();
            }
            Query p(*conn);
            p.SQL.Add("insert into wgparts01 (HeaderID, MessageID, MessageRef, Part, GotPart, NewsgroupID)");
            p.SQL.Add("values (:H, :N, :M, :P, 0, 11)");
            p.ParamByName("H").SetString(header);
            p.ParamByName("N").SetString(std::to_string(i + 1));
            p.ParamByName("M").SetString(articles[i].first);
            p.ParamByName("P").SetInt(part);
            p.ExecSQL();
            Query q(*conn);
            q.SQL.Add("insert into queue (JobType, Description, ServerID, WorkgroupID, NewsgroupID, ArticleIndex,");
            q.SQL.Add("MsgDate, Bytes, JobParams, Priority, Expires, HeaderID, InProcess, OnHold, Error, ServerPriority,");
            q.SQL.Add("Retries, NextServerID, RetryServerID) values ('GETBODY', 'part', 1, 1, 11, :A, 45000, :B, :M, 5,");
            q.SQL.Add("45100, :H, 0, 0, 0, 0, 0, 0, 0)");
            q.ParamByName("A").SetString(std::to_string(i + 1));
            q.ParamByName("B").SetInt(articles[i].second);
            q.ParamByName("M").SetString(articles[i].first);
            q.ParamByName("H").SetString(header);
            q.ExecSQL();
        }
        t.Commit();
    }
    std::int64_t Count(const std::string& sql) { return std::stoll(test::FirstColumn(*conn, sql).at(0)); }

    // Runs the scheduler until no job is left; false on a stall. With a
    // limit (kilobits a second) the bandwidth limiter is on.
    bool RunAll(std::size_t parts, int limit = 0) {
        ThreadControl ctl;
        TBWMeters meters;
        meters.BandwidthLimit = limit;
        meters.LimiterOn = limit > 0;
        EngineCounters counters;
        auto t1 = db->Open("t1");
        TThreadManagerOptions o;
        o.Conn = t1.get();
        o.Control = &ctl;
        o.Meters = &meters;
        o.Counters = &counters;
        o.Timings.PassWaitMs = 20;
        o.Timings.Worker.ErrorHandOverMs = 10;
        o.SettingsSource = [this] { return std::shared_ptr<const Settings>(cfg); };
        o.HasFreeSpace = [](const std::string&) { return true; };
        TThreadManager tm(std::move(o));
        ctl.CacheDirty = true;
        tm.Start();
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        bool done = false;
        while (std::chrono::steady_clock::now() < end) {
            if (Count("select count(*) from queue") == 0) {
                done = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ctl.TerminateThreads = true;
        ctl.ThreadManagerEvent.Set();
        tm.Terminate();
        tm.Join();
        return done && Count("select count(*) from wgparts01 where GotPart=1") == static_cast<std::int64_t>(parts);
    }
};

using bench::ArticleRawRate;

// `count` articles of about `partBytes` on the group alt.binaries.bench of
// `srv`, numbered from 1, Message-IDs "<TAG0@bench>" and on; each one's
// Message-ID and expected size in `articles`. Returns their body bytes.
std::int64_t AddBenchArticles(test::NntpTestServer& srv, std::size_t count, std::size_t partBytes,
                              const std::string& tag, std::vector<std::pair<std::string, std::int64_t>>& articles) {
    srv.AddGroup("alt.binaries.bench", 1, count);
    std::mt19937 rnd(7);
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        test::NntpTestArticle a;
        a.Number = i + 1;
        a.MessageID = "<" + tag + std::to_string(i) + "@bench>";
        a.Body = YencBody(partBytes, static_cast<int>(i % kPartsPerPost) + 1, rnd);
        articles.emplace_back(a.MessageID, static_cast<std::int64_t>(a.Body.size() + 300));
        bytes += static_cast<std::int64_t>(a.Body.size());
        srv.AddArticle("alt.binaries.bench", std::move(a));
    }
    return bytes;
}

void TestServer(benchmark::State& state) {
    const std::size_t total = EnvSize("CVP_BENCH_DOWNLOAD_MB", 400) << 20;
    const std::size_t count = total / (700 << 10);
    test::NntpTestServer srv;
    std::vector<std::pair<std::string, std::int64_t>> articles;
    const std::int64_t bytes = AddBenchArticles(srv, count, 700 << 10, "a", articles);
    Store store;
    for (auto _ : state) {
        state.PauseTiming();
        store.Reset(srv.Port(), "alt.binaries.bench");
        store.AddJobs(articles);
        state.ResumeTiming();
        if (!store.RunAll(count))
            state.SkipWithError("not every part was stored");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["raw_MB/s"] = ArticleRawRate("127.0.0.1", srv.Port(), articles);
}
BENCHMARK(TestServer)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The limiter's own cost where the limit can be reached: parts of the given
// size (KB) over the given connections from the NNTP test server, the
// limiter on at the given limit (kilobits a second; 0: off), for about ten
// seconds of the limit. With a pace, the server sends each reply that many
// KB at a time, that many milliseconds apart, as a server with a speed per
// connection does (and a paced server's time lost while a connection does
// not read is lost for good); with a pace of no KB, each reply comes that
// many milliseconds late, as from a server far away or slow to answer.
// Counter of_limit: the rate reached over the limit (with the limiter off,
// over the limit given last).
void Limited(benchmark::State& state) {
    const int limit = static_cast<int>(state.range(0));
    const std::size_t partBytes = static_cast<std::size_t>(state.range(1)) << 10;
    const int connections = static_cast<int>(state.range(2));
    const int rateOf = limit > 0 ? limit : static_cast<int>(state.range(3));
    const std::size_t paceBytes = static_cast<std::size_t>(state.range(4)) << 10;
    const int paceMs = static_cast<int>(state.range(5));
    const std::size_t count = static_cast<std::size_t>(rateOf) * 125 * 10 / partBytes;
    test::NntpTestServer srv;
    if (paceBytes > 0)
        srv.SetFault("ARTICLE", test::NntpTestServer::Fault::Trickle, paceBytes, paceMs);
    else if (paceMs > 0)
        srv.SetFault("ARTICLE", test::NntpTestServer::Fault::Delay, 0, paceMs);
    std::vector<std::pair<std::string, std::int64_t>> articles;
    const std::int64_t bytes = AddBenchArticles(srv, count, partBytes, "l", articles);
    Store store;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store.Reset(srv.Port(), "alt.binaries.bench", connections);
        store.AddJobs(articles);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!store.RunAll(count, limit))
            state.SkipWithError("not every part was stored");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["of_limit"] =
        static_cast<double>(bytes) * static_cast<double>(state.iterations()) / seconds / (rateOf * 125.0);
}
// limit, part KB, connections, limit of the row without one, pace KB, pace
// ms. The paced server gives each connection some 700 KB a second, all eight
// together a little more than 40000 kilobits; so does the late one, each
// part some 60 ms late.
BENCHMARK(Limited)
    ->Args({40000, 50, 8, 0, 0, 0})
    ->Args({40000, 50, 8, 0, 10, 12})
    ->Args({0, 50, 8, 40000, 10, 12})
    ->Args({40000, 50, 8, 0, 0, 60})
    ->Args({0, 50, 8, 40000, 0, 60})
    ->Args({4000, 700, 4, 0, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void Inn(benchmark::State& state) {
    test::InnServer inn;
    if (!inn.Ok()) {
        state.SkipWithError("no INN test server (CVP_TEST_INN_*)");
        return;
    }
    const std::size_t count = (EnvSize("CVP_BENCH_INN_MB", 64) << 20) / (700 << 10);
    const std::string group = inn.NewGroup("bench");
    test::TempDir folder("cvpinnbench");
    std::mt19937 rnd(9);
    std::vector<std::filesystem::path> files;
    std::vector<std::pair<std::string, std::int64_t>> articles;
    std::int64_t bytes = 0;
    const std::string tag = test::InnServer::UniqueTag();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id = "<" + tag + ".a" + std::to_string(i) + "@bench>";
        const std::string art = "From: b@bench.invalid\r\nNewsgroups: " + group + "\r\nSubject: bench " +
                                std::to_string(i) + "\r\nMessage-ID: " + id + "\r\n\r\n" +
                                YencBody(700 << 10, static_cast<int>(i % kPartsPerPost) + 1, rnd);
        files.push_back(folder.Path() / (std::to_string(i) + ".art"));
        test::WriteFile(files.back(), art);
        articles.emplace_back(id, static_cast<std::int64_t>(art.size() + 400));
        bytes += static_cast<std::int64_t>(art.size());
    }
    if (!inn.Post(files)) {
        state.SkipWithError("posting to INN failed");
        return;
    }
    // INN numbers the articles of a new group from 1 in posting order.
    Store store;
    for (auto _ : state) {
        state.PauseTiming();
        store.Reset(inn.Port(), group);
        store.AddJobs(articles);
        state.ResumeTiming();
        if (!store.RunAll(count))
            state.SkipWithError("not every part was stored");
    }
    state.SetBytesProcessed(state.iterations() * bytes);

    state.counters["raw_MB/s"] = ArticleRawRate(inn.Host(), inn.Port(), articles);
}
BENCHMARK(Inn)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The client's read of one article over one connection, alone: ARTICLE by
// number into one buffer, the dots unstuffed. Arg 1 passes the overview's
// byte count as the size hint, arg 0 reads without one. Counter: bytes per
// second of article text.
void ClientRead(benchmark::State& state) {
    constexpr std::size_t kArticles = 64;
    test::NntpTestServer srv;
    srv.AddGroup("alt.binaries.read", 1, kArticles);
    std::mt19937 rnd(5);
    std::vector<std::int64_t> sizes;
    for (std::size_t i = 0; i < kArticles; ++i) {
        test::NntpTestArticle a;
        a.Number = i + 1;
        a.MessageID = "<r" + std::to_string(i) + "@bench>";
        a.Body = YencBody(700 << 10, static_cast<int>(i) + 1, rnd);
        sizes.push_back(static_cast<std::int64_t>(a.Body.size() + 300));
        srv.AddArticle("alt.binaries.read", std::move(a));
    }
    TIdNNTP nntp;
    nntp.Host = "127.0.0.1";
    nntp.Port = srv.Port();
    nntp.Connect(10000);
    nntp.SendCmd("MODE READER", {200, 201});
    nntp.SendCmd("GROUP alt.binaries.read", {211});
    const bool hint = state.range(0) != 0;
    std::string text;
    std::int64_t bytes = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        if (!nntp.GetArticleByNumber(text, i + 1, hint ? sizes[i] : 0))
            state.SkipWithError("article missing");
        bytes += static_cast<std::int64_t>(text.size());
        benchmark::DoNotOptimize(text.data());
        std::string moved = std::move(text);  // the scheduler takes the buffer
        i = (i + 1) % kArticles;
    }
    nntp.Disconnect();
    state.SetBytesProcessed(bytes);
}
BENCHMARK(ClientRead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Storing parts, one 700 KiB part after another under a new name. Arg 0:
// as a worker and the scheduler do it now, the worker's staged file (which
// is what the worker pays) moved to its name (which is what the scheduler
// pays, counter sched_us); arg 1: the whole write in one thread, as the
// scheduler does when there is no staged file. Counter: bytes per second.
void StoreBodyFiles(benchmark::State& state) {
    test::TempDir dir("cvpstorebench");
    const std::filesystem::path bodies = dir.Path() / "bodies";
    std::mt19937 rnd(11);
    const std::string article = "Subject: part\r\n\r\n" + YencBody(700 << 10, 1, rnd);
    const bool staged = state.range(0) == 0;
    std::int64_t bytes = 0;
    double placing = 0;
    int n = 0;
    for (auto _ : state) {
        const auto path = GetBodyPath(bodies, 1, "<post@bench>", "<p" + std::to_string(n++) + "@bench>");
        std::filesystem::create_directories(path.parent_path());
        std::string error;
        if (staged) {
            const auto file = StageBodyFile(bodies, article, error);
            const auto start = std::chrono::steady_clock::now();
            if (file.empty() || !PlaceStagedBody(file, path, error))
                state.SkipWithError(error.c_str());
            placing += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } else if (!WriteBodyFile(path, article, error)) {
            state.SkipWithError(error.c_str());
        }
        bytes += static_cast<std::int64_t>(article.size());
        // Every name is new, as in a download; the disk use stays small.
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
    if (staged)
        state.counters["sched_us"] = benchmark::Counter(placing * 1e6 / static_cast<double>(state.iterations()));
}
BENCHMARK(StoreBodyFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void Combine100Parts(benchmark::State& state) {
    Store store;
    store.Reset(119, "alt.binaries.bench");
    std::mt19937 rnd(3);
    std::vector<std::pair<std::string, std::int64_t>> parts;
    for (int i = 0; i < kPartsPerPost; ++i)
        parts.emplace_back("<c" + std::to_string(i) + "@bench>", 0);
    store.AddJobs(parts);
    store.conn->ExecRaw("delete from queue");
    store.conn->ExecRaw("update wgparts01 set GotPart=1");
    std::int64_t bytes = 0;
    for (int i = 0; i < kPartsPerPost; ++i) {
        const std::string article = "From: b@x\r\nSubject: big (" + std::to_string(i + 1) + "/100)\r\nMessage-ID: " +
                                    parts[static_cast<std::size_t>(i)].first + "\r\n\r\n" +
                                    YencBody(700 << 10, i + 1, rnd);
        const auto path = GetBodyPath(store.cfg->BodiesPath, 1, "<post0@bench>", parts[static_cast<std::size_t>(i)].first);
        std::filesystem::create_directories(path.parent_path());
        std::string error;
        WriteBodyFile(path, article, error);
        bytes += static_cast<std::int64_t>(article.size());
    }
    ThreadControl ctl;
    TBWMeters meters;
    EngineCounters counters;
    auto t1 = store.db->Open("t1");
    TThreadManagerOptions o;
    o.Conn = t1.get();
    o.Control = &ctl;
    o.Meters = &meters;
    o.Counters = &counters;
    o.StartWorkers = false;
    o.SettingsSource = [&] { return std::shared_ptr<const Settings>(store.cfg); };
    o.HasFreeSpace = [](const std::string&) { return true; };
    TThreadManager tm(std::move(o));
    TNNTPServer s;
    s.ServerID = 1;
    TWorkerThread& w = *tm.AddWorker(s).Worker;
    w.Job.Kind = TJobKind::jkArticle;
    w.Job.WorkgroupID = 1;
    w.Job.NewsgroupID = 11;
    w.Job.HeaderID = "<post0@bench>";
    w.Job.MessageID = parts.back().first;
    for (auto _ : state) {
        ArticleJobFinished(tm, w);
        if (store.Count("select count(*) from wgattach") != 1)
            state.SkipWithError("the post was not combined");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(Combine100Parts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
