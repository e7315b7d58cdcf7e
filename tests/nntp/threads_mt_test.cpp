// Behaviours that involve several threads (also run under ThreadSanitizer).
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "JobRunner.h"
#include "nntp/HeaderSpool.h"
#include "nntp/IdNNTP.h"
#include "nntp/TcpConnection.h"
#include "nntp/WorkerBase.h"
#include "support/NntpTestServer.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;
using test::NntpTestArticle;
using test::NntpTestServer;
using test::ReadFile;
using test::TempDir;

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TJobInfo Job() {
    TJobInfo j;
    j.QueueID = 1;
    j.Kind = TJobKind::jkHeaders;
    j.WorkgroupID = 3;
    j.NewsgroupID = 12;
    j.HeaderMode = THeaderMode::hmRange;
    return j;
}

TEST(NntpThreads, ShutdownFromAnotherThreadUnblocksARead) {
    NntpTestServer srv;
    srv.AddGroup("alt.test", 1, 2);
    srv.SetFault("XOVER", NntpTestServer::Fault::Stall);
    struct {
        TIdNNTP nntp;
    } cl;
    cl.nntp.Host = "127.0.0.1";
    cl.nntp.Port = srv.Port();
    cl.nntp.SetReadTimeout(20000);
    cl.nntp.Connect(2000);
    cl.nntp.SelectGroup("alt.test");
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cl.nntp.Shutdown();
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(cl.nntp.RequestOverview("1-2", [](std::string_view) {}), NetError);
    other.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    cl.nntp.Disconnect();
    EXPECT_FALSE(cl.nntp.Connected());
}

TEST(NntpThreads, TwoWorkersOnOneGroupNeverShareAFile) {
    TempDir dir;
    constexpr int kWorkers = 8, kHeaders = 50;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w)
        threads.emplace_back([&, w] {
            HeaderSpoolFile spool(dir.Path(), 1000, nullptr);
            spool.StartJob(Job(), 0);
            ASSERT_TRUE(spool.OpenSpoolFile());
            for (int i = 0; i < kHeaders; ++i)
                spool.WriteOverviewHeader(3, 12, static_cast<std::uint64_t>(w * 1000 + i), "s", "f", 39887.5, "<m>",
                                          "", 1, 1, "");
            spool.CloseSpoolFile();
        });
    for (auto& t : threads) t.join();
    // Every worker's records survive, each in a file of its own: the later
    // finished files take the next free number instead of replacing.
    auto names = Names(dir.Path());
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kWorkers));
    std::size_t records = 0;
    for (const auto& n : names) {
        EXPECT_EQ(n.substr(n.size() - 4), ".hdr");
        std::string t = ReadFile(dir / n);
        records += static_cast<std::size_t>(std::count(t.begin(), t.end(), '=')) ;
    }
    EXPECT_EQ(records, static_cast<std::size_t>(kWorkers * kHeaders));
}

TEST(NntpThreads, LogListsAreTakenWhileTheWorkerWrites) {
    TBWMeters meters;
    meters.LoggingEnabled = true;
    ThreadControl control;
    TWorkerBase w(nullptr, &meters, &control);
    constexpr int kLines = 2000;
    std::thread writer([&] {
        for (int i = 0; i < kLines; ++i) {
            w.AddCommLog("c" + std::to_string(i));
            w.AddJobLog("j" + std::to_string(i));
        }
    });
    std::size_t comm = 0, job = 0;
    while (comm < kLines || job < kLines) {
        comm += w.TakeCommLogLines().size();
        job += w.TakeJobLogLines().size();
    }
    writer.join();
    EXPECT_EQ(comm, static_cast<std::size_t>(kLines));
    EXPECT_EQ(job, static_cast<std::size_t>(kLines));
}

// Connections sharing the limiter's budget while another thread changes
// the limit and switches the limiter off and on, as the toolbar does: every
// part comes whole, and each wait ends with the change that ends it.
TEST(NntpThreads, ConnectionsShareTheLimiterWhileItIsChanged) {
    NntpTestServer srv;
    srv.AddGroup("alt.test", 1, 4);
    constexpr int kParts = 4;
    std::string body;
    for (int i = 0; i < 2000; ++i)
        body += std::string(98, static_cast<char>('a' + i % 26)) + "\r\n";
    for (int i = 1; i <= kParts; ++i) {
        NntpTestArticle a;
        a.Number = static_cast<std::uint64_t>(i);
        a.MessageID = "<part" + std::to_string(i) + "@x>";
        a.Body = body;
        srv.AddArticle("alt.test", std::move(a));
    }
    TBWMeters meters;
    meters.BandwidthLimit = 4000;  // 500 KB a second: the parts take 1.6 s
    meters.LimiterOn = true;
    std::vector<std::unique_ptr<test::JobRunner>> runners;
    for (int i = 0; i < kParts; ++i)
        runners.push_back(
            std::make_unique<test::JobRunner>(srv.Port(), "127.0.0.1", TWorkerTimings{}, nullptr, &meters));
    std::atomic<bool> done{false};
    std::thread toolbar([&] {
        const std::function<void()> changes[] = {
            [&] { meters.BandwidthLimit = 8000; }, [&] { meters.BandwidthLimit = 2000; },
            [&] { meters.LimiterOn = false; },     [&] { meters.LimiterOn = true; },
            [&] { meters.BandwidthLimit = 0; },    [&] { meters.BandwidthLimit = 4000; },
        };
        for (std::size_t step = 0; !done; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            changes[step % std::size(changes)]();
        }
    });
    std::vector<std::thread> threads;
    std::vector<std::size_t> sizes(kParts, 0);
    for (int i = 0; i < kParts; ++i)
        threads.emplace_back([&, i] {
            TJobInfo job;
            job.Kind = TJobKind::jkArticle;
            job.WorkgroupID = 1;
            job.GroupName = "alt.test";
            job.MessageID = "<part" + std::to_string(i + 1) + "@x>";
            job.Description = "Get a part";
            const test::JobResult r = runners[static_cast<std::size_t>(i)]->Run(job, 120000);
            EXPECT_EQ(r.State, TWorkerState::wsDataReady) << r.ErrorText;
            sizes[static_cast<std::size_t>(i)] = r.ArticleText.find(body) != std::string::npos ? body.size() : 0;
        });
    for (auto& t : threads)
        t.join();
    done = true;
    toolbar.join();
    for (std::size_t size : sizes)
        EXPECT_EQ(size, body.size());
}

// A name lookup that hangs must not hold the connect beyond its time-out.
TEST(NntpLimits, NameLookupIsBoundedByTheConnectTimeout) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    auto slow = [](const char*, const char*, const addrinfo*, addrinfo**) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return EAI_NONAME;
    };
    auto t0 = std::chrono::steady_clock::now();
    try {
        ResolveWithin("news.example.invalid", "119", hints, 200, slow);
        ADD_FAILURE();
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind(), NetError::Kind::Timeout);
        EXPECT_NE(std::string(e.what()).find("news.example.invalid"), std::string::npos);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));

    // A lookup in time gives its addresses; a failed one its reason.
    auto viaLoopback = [](const char*, const char* service, const addrinfo* h, addrinfo** res) {
        return getaddrinfo("127.0.0.1", service, h, res);
    };
    AddrInfoList list = ResolveWithin("news.example", "119", hints, 2000, viaLoopback);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->ai_family, AF_INET);
    auto none = [](const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; };
    try {
        ResolveWithin("news.example", "119", hints, 2000, none);
        ADD_FAILURE();
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind(), NetError::Kind::Connect);
    }
}

}  // namespace
}  // namespace cvp
