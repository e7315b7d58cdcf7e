// The NNTP client against a real news server: the private INN on loopback
// (scripts/inn-test-server.sh). What the client reads is compared with what
// an independent Python reader (tests/support/inn_client.py) reads from the
// same server, and with the articles as they were posted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "JobRunner.h"
#include "core/base/Timeouts.h"
#include "nntp/IdNNTP.h"
#include "support/FarLine.h"
#include "support/InnServer.h"
#include "support/TempDir.h"
#include "support/WireRelay.h"

namespace cvp {
namespace {

using test::InnPost;
using test::InnServer;

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (;;) {
        auto tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

struct Client {
    TIdNNTP nntp;
    explicit Client(const InnServer& inn) {
        nntp.Host = inn.Host();
        nntp.Port = inn.Port();
        nntp.SetReadTimeout(10000);
        nntp.Connect(5000);
    }
    ~Client() {
        try {
            nntp.Disconnect();
        } catch (...) {
        }
    }
    // LIST ACTIVE as "name high low type" by name.
    std::map<std::string, std::string> Active() {
        std::map<std::string, std::string> out;
        nntp.OnNewsgroupList = [&](std::string_view g, std::uint64_t low, std::uint64_t high, std::string_view type,
                                   bool&) {
            out[std::string(g)] = std::to_string(high) + " " + std::to_string(low) + " " + std::string(type);
        };
        nntp.RequestGroupList();
        return out;
    }
};

// Three groups of this test with the seeded mix posted to them.
struct Seeded {
    InnServer& inn;
    test::TempDir dir{"cvp-inn"};
    std::string text, binaries, cross;
    std::vector<InnPost> posts;

    explicit Seeded(InnServer& server, test::InnSeedOptions o = {}) : inn(server) {
        text = inn.NewGroup("text");
        binaries = inn.NewGroup("binaries");
        cross = inn.NewGroup("cross");
        o.TextGroup = text;
        o.BinaryGroup = binaries;
        o.CrossGroup = cross;
        if (!text.empty() && !binaries.empty() && !cross.empty()) inn.Seed(o, dir.Path(), posts);
    }
    std::vector<const InnPost*> In(const std::string& group) const {
        std::vector<const InnPost*> out;
        for (const auto& p : posts)
            if (std::find(p.Newsgroups.begin(), p.Newsgroups.end(), group) != p.Newsgroups.end()) out.push_back(&p);
        return out;
    }
    // The yEnc parts posted to the binaries group alone.
    std::vector<const InnPost*> Parts() const {
        std::vector<const InnPost*> out;
        for (const InnPost* p : In(binaries))
            if (p->Yenc && p->Newsgroups.size() == 1)
                out.push_back(p);
        return out;
    }
};

// Message-ID to article number, from overview lines.
std::map<std::string, std::uint64_t> Numbers(const std::vector<std::string>& overview) {
    std::map<std::string, std::uint64_t> out;
    for (const auto& l : overview) {
        auto f = Fields(l);
        if (f.size() > 4) out[f[4]] = std::stoull(f[0]);
    }
    return out;
}

TEST(Inn, ListActiveShowsTheTestGroupsAndFollowsNewAndRemovedGroups) {
    InnServer inn;
    ASSERT_TRUE(inn.Ok());
    ASSERT_FALSE(inn.StartGroups().empty());
    std::string mine = inn.NewGroup("listed");
    std::string moderated = inn.NewGroup("moderated", 'm');
    ASSERT_FALSE(mine.empty());
    ASSERT_FALSE(moderated.empty());

    Client cl(inn);
    auto active = cl.Active();
    std::vector<std::string> independent;
    ASSERT_TRUE(inn.ListActive("", independent));
    std::map<std::string, std::string> byName;
    for (const auto& l : independent) {
        auto sp = l.find(' ');
        byName[l.substr(0, sp)] = l.substr(sp + 1);
    }
    std::vector<std::string> wanted = inn.StartGroups();
    wanted.push_back(mine);
    wanted.push_back(moderated);
    for (const auto& g : wanted) {
        ASSERT_TRUE(active.count(g)) << g;
        ASSERT_TRUE(byName.count(g)) << g;
        // INN writes the marks with leading zeros; the client reads numbers.
        std::string high, low, type;
        std::istringstream(byName[g]) >> high >> low >> type;
        EXPECT_EQ(active[g], std::to_string(std::stoull(high)) + " " + std::to_string(std::stoull(low)) + " " + type)
            << g;
    }
    EXPECT_EQ(active[mine].back(), 'y');
    EXPECT_EQ(active[moderated].back(), 'm');

    ASSERT_TRUE(inn.RemoveGroup(mine));
    active = cl.Active();
    EXPECT_FALSE(active.count(mine));
    EXPECT_TRUE(active.count(moderated));
}

TEST(Inn, GroupAndOverviewEqualTheIndependentReader) {
    InnServer inn;
    ASSERT_TRUE(inn.Ok());
    Seeded s(inn);
    ASSERT_FALSE(s.posts.empty());

    Client cl(inn);
    for (const std::string& g : {s.text, s.binaries, s.cross}) {
        SCOPED_TRACE(g);
        std::string groupReply;
        std::vector<std::string> independent;
        ASSERT_TRUE(inn.ReadOverview(g, "", groupReply, independent));
        const auto expected = s.In(g);

        cl.nntp.SelectGroup(g);
        EXPECT_EQ(groupReply, "211 " + std::to_string(cl.nntp.MsgCount) + " " + std::to_string(cl.nntp.MsgLow) +
                                  " " + std::to_string(cl.nntp.MsgHigh) + " " + g);
        EXPECT_EQ(cl.nntp.MsgCount, expected.size());
        EXPECT_EQ(cl.nntp.MsgHigh - cl.nntp.MsgLow + 1, expected.size());

        std::vector<std::string> lines;
        cl.nntp.RequestOverview(std::to_string(cl.nntp.MsgLow) + "-" + std::to_string(cl.nntp.MsgHigh), lines);
        EXPECT_EQ(lines, independent);

        // The streaming form gives the same lines.
        std::vector<std::string> streamed;
        cl.nntp.RequestOverview(std::to_string(cl.nntp.MsgLow) + "-",
                                [&](std::string_view l) { streamed.emplace_back(l); });
        EXPECT_EQ(streamed, lines);

        // In posting order, with the posted subjects and every group in Xref.
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto f = Fields(lines[i]);
            ASSERT_GE(f.size(), 9u) << lines[i];
            EXPECT_EQ(std::stoull(f[0]), cl.nntp.MsgLow + i);
            EXPECT_EQ(f[1], expected[i]->Subject);
            EXPECT_EQ(f[4], expected[i]->MessageID);
            for (const auto& ng : expected[i]->Newsgroups)
                EXPECT_NE(f[8].find(" " + ng + ":"), std::string::npos) << f[8];
        }
    }
}

TEST(Inn, ArticlesComeBackAsPostedYencPartsByteExact) {
    InnServer inn;
    ASSERT_TRUE(inn.Ok());
    // One part of a few hundred KB besides the small ones.
    Seeded s(inn, {.Texts = 4, .Files = 1, .Parts = 2, .PartBytes = 300000});
    ASSERT_FALSE(s.posts.empty());

    Client cl(inn);
    std::vector<std::string> overview;
    std::string reply;
    int yenc = 0;
    for (const std::string& g : {s.text, s.binaries}) {
        ASSERT_TRUE(inn.ReadOverview(g, "", reply, overview));
        auto numbers = Numbers(overview);
        cl.nntp.SelectGroup(g);
        for (const InnPost* p : s.In(g)) {
            SCOPED_TRACE(p->MessageID);
            ASSERT_TRUE(numbers.count(p->MessageID));
            std::string article;
            ASSERT_TRUE(cl.nntp.GetArticleByNumber(article, numbers[p->MessageID]));
            auto at = article.find("\r\n\r\n");
            ASSERT_NE(at, std::string::npos);
            const std::string body = p->Body();
            EXPECT_TRUE(article.compare(at + 4, std::string::npos, body) == 0)
                << "body of " << article.size() - at - 4 << " bytes, posted " << body.size();
            EXPECT_NE(article.find("Message-ID: " + p->MessageID + "\r\n"), std::string::npos);

            std::string byId;
            ASSERT_TRUE(cl.nntp.GetArticleByMessageID(p->MessageID, byId));
            EXPECT_TRUE(byId == article);
            if (p->Yenc) {
                ++yenc;
                EXPECT_EQ(body.rfind("=ybegin part=", 0), 0u);
            }
        }
    }
    EXPECT_EQ(yenc, 3);  // both parts, and the cross-posted repost
}

TEST(Inn, CancelledArticleLeavesAGap) {
    InnServer inn;
    ASSERT_TRUE(inn.Ok());
    Seeded s(inn, {.Texts = 6, .Files = 1, .Parts = 2, .PartBytes = 5000});
    ASSERT_FALSE(s.posts.empty());
    std::string reply;
    std::vector<std::string> before;
    ASSERT_TRUE(inn.ReadOverview(s.text, "", reply, before));
    ASSERT_GE(before.size(), 5u);
    auto numbers = Numbers(before);
    const auto posted = s.In(s.text);
    const InnPost* gone = posted[2];
    const std::uint64_t goneNumber = numbers[gone->MessageID];
    ASSERT_TRUE(inn.Cancel(gone->MessageID));

    Client cl(inn);
    cl.nntp.SelectGroup(s.text);
    std::vector<std::string> lines, independent;
    cl.nntp.RequestOverview(std::to_string(cl.nntp.MsgLow) + "-" + std::to_string(cl.nntp.MsgHigh), lines);
    ASSERT_TRUE(inn.ReadOverview(s.text, std::to_string(cl.nntp.MsgLow) + "-" + std::to_string(cl.nntp.MsgHigh),
                                 reply, independent));
    EXPECT_EQ(lines, independent);
    ASSERT_EQ(lines.size(), before.size() - 1);
    std::set<std::uint64_t> left;
    for (const auto& l : lines) left.insert(std::stoull(Fields(l)[0]));
    EXPECT_FALSE(left.count(goneNumber));
    EXPECT_TRUE(left.count(goneNumber - 1));
    EXPECT_TRUE(left.count(goneNumber + 1));

    std::string article;
    EXPECT_FALSE(cl.nntp.GetArticleByNumber(article, goneNumber));
    EXPECT_EQ(cl.nntp.LastCmdResult.NumericCode, 423);
    EXPECT_FALSE(cl.nntp.GetArticleByMessageID(gone->MessageID, article));
    EXPECT_EQ(cl.nntp.LastCmdResult.NumericCode, 430);
    EXPECT_TRUE(cl.nntp.GetArticleByNumber(article, goneNumber + 1));
}

TEST(Inn, ThousandsOfFedArticlesReadInFull) {
    InnServer inn;
    ASSERT_TRUE(inn.Ok());
    const std::string g = inn.NewGroup("fed");
    ASSERT_FALSE(g.empty());
    std::vector<std::string> ids;
    ASSERT_TRUE(inn.Feed(g, 2000, 3, &ids));
    ASSERT_EQ(ids.size(), 2000u);

    Client cl(inn);
    cl.nntp.SelectGroup(g);
    EXPECT_EQ(cl.nntp.MsgCount, 2000u);
    std::vector<std::string> lines;
    cl.nntp.RequestOverview(std::to_string(cl.nntp.MsgLow) + "-", [&](std::string_view l) { lines.emplace_back(l); });
    std::string reply;
    std::vector<std::string> independent;
    ASSERT_TRUE(inn.ReadOverview(g, "", reply, independent));
    EXPECT_EQ(lines, independent);
    ASSERT_EQ(lines.size(), ids.size());
    for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(Fields(lines[i]).at(4), ids[i]) << i;
}

// The bandwidth limiter on the worker threads as the scheduler runs them: a
// post of four parts of 400 KB fetched at 4000 kilobits a second (500 KB a
// second, some 3.2 s) by one connection, part after part, and by four at
// once, comes within the limit from the first byte to the last; fetched by
// one connection at 2000 kilobits, switched off once a quarter of it came,
// the rest comes at once. The three run side by side, each with its own
// limiter. Times run from the first job's transfer (INN may take a while to
// greet a connection); the bounds leave room for a busy machine.
TEST(Inn, TheBandwidthLimiterHoldsForOneAndFourConnectionsAndOffLiftsIt) {
    InnServer inn;
    ASSERT_TRUE(inn.Ok());
    Seeded s(inn, {.Texts = 0, .Files = 1, .Parts = 4, .PartBytes = 400000, .LastPartBytes = 400000});
    const std::vector<const InnPost*> parts = s.Parts();
    ASSERT_EQ(parts.size(), 4u);
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    };

    struct Run {
        Run(const char* n, int c, int l, bool off) : name(n), connections(c), limit(l), switchOff(off) {}
        const char* name;
        int connections;
        int limit;       // kilobits a second
        bool switchOff;  // once a quarter came
        TBWMeters meters;
        std::int64_t firstMs = INT64_MAX, lastMs = 0, offMs = 0;  // steady clock
        std::int64_t bytes = 0, bytesAtOff = 0;
        std::vector<std::string> failures;
        double LimitBytes() const { return limit * 1000.0 / 8.0; }
    };
    Run runs[] = {{"one connection", 1, 4000, false},
                  {"four connections", 4, 4000, false},
                  {"switched off", 1, 2000, true}};
    const auto fetch = [&](Run& r) {
        r.meters.BandwidthLimit = r.limit;
        r.meters.LimiterOn = true;
        std::vector<std::unique_ptr<test::JobRunner>> runners;
        for (int i = 0; i < r.connections; ++i)
            runners.push_back(
                std::make_unique<test::JobRunner>(inn.Port(), inn.Host(), TWorkerTimings{}, nullptr, &r.meters));
        std::mutex m;
        std::vector<std::thread> threads;
        for (int i = 0; i < r.connections; ++i)
            threads.emplace_back([&, i] {
                test::JobRunner& runner = *runners[static_cast<std::size_t>(i)];
                for (std::size_t k = static_cast<std::size_t>(i); k < parts.size();
                     k += static_cast<std::size_t>(r.connections)) {
                    TJobInfo job;
                    job.Kind = TJobKind::jkArticle;
                    job.WorkgroupID = 1;
                    job.GroupName = s.binaries;
                    job.MessageID = parts[k]->MessageID;
                    job.Description = "Get part " + std::to_string(k + 1);
                    const test::JobResult res = runner.Run(job, 30000);
                    const std::int64_t end = ms(Clock::now());
                    std::lock_guard lock(m);
                    // The worker, idle now, still holds when this job's transfer began.
                    r.firstMs = std::min<std::int64_t>(r.firstMs, runner.w->TransferStartTick);
                    r.lastMs = std::max(r.lastMs, end);
                    r.bytes += static_cast<std::int64_t>(res.ArticleText.size());
                    if (res.State != TWorkerState::wsDataReady)
                        r.failures.push_back(job.Description + ": " + res.ErrorText);
                }
            });
        if (r.switchOff) {
            const auto metered = [&] {
                std::lock_guard lock(r.meters.Lock);
                std::int64_t n = 0;
                for (const auto& meter : r.meters.Items)
                    n += meter.Bytes;
                return n;
            };
            const auto deadline = Clock::now() + std::chrono::seconds(30);
            while (metered() < 400000 && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            r.meters.LimiterOn = false;
            r.offMs = ms(Clock::now());
            r.bytesAtOff = metered();
        }
        for (auto& t : threads)
            t.join();
    };
    std::vector<std::thread> all;
    for (Run& r : runs)
        all.emplace_back([&, p = &r] { fetch(*p); });
    for (auto& t : all)
        t.join();

    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(r.failures.empty()) << ::testing::PrintToString(r.failures);
        EXPECT_GT(r.bytes, 4 * 400000);
        if (r.switchOff) {
            // What was left would have taken (bytes left) / limit seconds.
            const double left = static_cast<double>(r.bytes - r.bytesAtOff) / r.LimitBytes();
            EXPECT_GT(left, 4.0);
            EXPECT_LT(static_cast<double>(r.lastMs - r.offMs) / 1000.0, left * 0.5) << left << " s limited";
            continue;
        }
        const double seconds = static_cast<double>(r.lastMs - r.firstMs) / 1000.0;
        const double rate = static_cast<double>(r.bytes) / seconds;
        EXPECT_LE(rate, r.LimitBytes() * 1.15) << rate << " bytes a second in " << seconds << " s";
        // Below it only by what the machine lost between the jobs and in overlong sleeps.
        EXPECT_GE(rate, r.LimitBytes() * 0.8) << rate << " bytes a second in " << seconds << " s";
    }
}

// The limit holds on the wire, not only for what the workers read, from the
// first byte, shared evenly: connections fetch one part each through a relay
// that times what the kernel hands to their sockets (side by side, each row
// with its own limiter), over plain TCP and over TLS, whose handshakes and
// records count on the wire too. Each connection has its session first (a
// short article), so that all ask for their parts at once however long a
// busy machine makes a TLS handshake: the limiter shares among connections
// that transfer, and one that has not begun takes no share.
// - At 16000 kilobits a second (2 MB a second) with four connections and
//   parts of 2 MB, in no stretch of time do they get more than half a second
//   of the limit above it: what the connections hold ahead, their buffers
//   (made for a fifth of a second of their shares before the handshake, so
//   that the first window offered is already the small one), a read each
//   and the budget's catch-up (a tenth of a second). Without the bound the
//   kernel's buffers, tuned up to megabytes, let the server push whole parts
//   ahead at once, however slowly the workers read.
// - At 800 kilobits a second with four and eight connections, the first
//   5-second window from the first byte (the handshakes' included) holds no
//   more than 15% above the limit, and every 5-second window from the
//   parts' first byte to their last within 15% of it: no connection pulls a
//   window of its own before the limit holds. While all of them transfer
//   their shares are within 10% of each other, whatever each one's reads.
// - At 64 kilobits a second one connection's reads are small enough that
//   every 5-second window after the first holds within 25% of the limit.
TEST(Inn, TheLimitHoldsOnTheWire) {
    InnServer inn;
    ASSERT_TRUE(inn.Ok());
    struct Row {
        const char* name;
        int limit;  // kilobits a second
        int connections;
        int partBytes;
        bool tls;
        enum { Burst, Windows, LaterWindows } check;
        Seeded* seeded = nullptr;
        std::vector<const InnPost*> parts{};
        TBWMeters meters{};
        std::unique_ptr<test::WireRelay> relay{};
        std::vector<test::JobRunner*> runners{};
        std::vector<std::string> failures{};
        std::int64_t bytes = 0, posted = 0;
        test::WireRelay::Sample sessions{};  // the wire once every session began
        double PerSecond() const { return limit * 1000.0 / 8.0; }
    };
    Row rows[] = {
        {"plain, 16000 kilobits, 4 connections", 16000, 4, 2000000, false, Row::Burst},
        {"TLS, 16000 kilobits, 4 connections", 16000, 4, 2000000, true, Row::Burst},
        {"plain, 800 kilobits, 4 connections", 800, 4, 250000, false, Row::Windows},
        {"TLS, 800 kilobits, 8 connections", 800, 8, 125000, true, Row::Windows},
        {"plain, 64 kilobits, 1 connection", 64, 1, 100000, false, Row::LaterWindows},
    };
    std::mutex m;
    std::vector<std::unique_ptr<test::JobRunner>> runners;
    // The posts, one set for the rows of the same parts.
    std::map<std::pair<int, int>, std::unique_ptr<Seeded>> posts;
    for (Row& r : rows) {
        auto& set = posts[{r.connections, r.partBytes}];
        if (!set)
            set = std::make_unique<Seeded>(inn, test::InnSeedOptions{.Texts = 1,
                                                                     .Files = 1,
                                                                     .Parts = r.connections,
                                                                     .PartBytes = r.partBytes,
                                                                     .LastPartBytes = r.partBytes});
        r.seeded = set.get();
        r.parts = r.seeded->Parts();
        ASSERT_EQ(r.parts.size(), static_cast<std::size_t>(r.connections)) << r.name;
        ASSERT_FALSE(r.seeded->In(r.seeded->text).empty()) << r.name;
        r.meters.BandwidthLimit = r.limit;
        r.meters.LimiterOn = true;
        r.relay = std::make_unique<test::WireRelay>(inn.Host(), r.tls ? inn.TlsPort() : inn.Port());
        for (int i = 0; i < r.connections; ++i) {
            r.posted += r.partBytes;
            runners.push_back(
                std::make_unique<test::JobRunner>(r.relay->Port(), inn.Host(), TWorkerTimings{}, nullptr, &r.meters));
            test::JobRunner& runner = *runners.back();
            runner.w->Server.UseSSL = r.tls;
            runner.w->Server.CAFile = r.tls ? inn.CaFile() : "";
            // The program's own time-outs: on a busy machine INN's TLS
            // handshake alone can take seconds.
            runner.Set([](TWorkerSettings& settings) {
                settings.CTimeout = kDefaultConnectTimeoutMs;
                settings.RTimeout = kDefaultReadTimeoutMs;
            });
            r.runners.push_back(&runner);
        }
    }
    // Each connection's article on its own thread: first the sessions'
    // short one on every connection, then, once all have it, the parts.
    const auto fetchAll = [&](bool parts) {
        std::vector<std::thread> threads;
        for (Row& r : rows)
            for (int i = 0; i < r.connections; ++i)
                threads.emplace_back([&, i, row = &r] {
                    const InnPost* post =
                        parts ? row->parts[static_cast<std::size_t>(i)] : row->seeded->In(row->seeded->text).front();
                    TJobInfo job;
                    job.Kind = TJobKind::jkArticle;
                    job.WorkgroupID = 1;
                    job.GroupName = parts ? row->seeded->binaries : row->seeded->text;
                    job.MessageID = post->MessageID;
                    job.Description = parts ? "Get a part" : "Begin the session";
                    const test::JobResult res = row->runners[static_cast<std::size_t>(i)]->Run(job, 120000);
                    std::lock_guard lock(m);
                    if (parts)
                        row->bytes += static_cast<std::int64_t>(res.ArticleText.size());
                    if (res.State != TWorkerState::wsDataReady)
                        row->failures.push_back(job.Description + ": " + res.ErrorText);
                });
        for (auto& t : threads)
            t.join();
    };
    fetchAll(false);
    for (Row& r : rows)
        r.sessions = r.relay->Samples().back();
    fetchAll(true);
    for (Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(r.failures.empty()) << ::testing::PrintToString(r.failures);
        EXPECT_GT(r.bytes, r.posted);
        const double perSecond = r.PerSecond();
        const test::WireRelay::Run run{r.relay->Samples()};
        // One connection each, kept from the session's article to the part.
        EXPECT_EQ(run.Links(), static_cast<std::size_t>(r.connections));
        if (r.check == Row::Burst) {
            const std::int64_t burst = r.relay->BurstAbove(perSecond);
            EXPECT_LT(burst, perSecond * 0.5) << burst / perSecond << " s of the limit at once";
            continue;
        }
        // From the very first byte (the handshakes, the logins and the
        // sessions' article count), the first 5-second window holds no more
        // than the limit allows: how long the sessions took, and the pause
        // before the parts, can only leave it emptier.
        const double wireStart = run.FirstAbove(0);
        EXPECT_LE(static_cast<double>(run.At(wireStart + 5) - run.At(wireStart)) / 5 / perSecond, 1.15)
            << "from the first byte";
        const double first = run.FirstAbove(r.sessions.Bytes - run.Samples.front().Bytes), end = run.End();
        if (r.check == Row::LaterWindows) {
            for (const double w : run.Windows(first + 5, end, perSecond)) {
                EXPECT_GE(w, 0.75) << ::testing::PrintToString(run.Windows(first, end, perSecond));
                EXPECT_LE(w, 1.25) << ::testing::PrintToString(run.Windows(first, end, perSecond));
            }
            continue;
        }
        const std::vector<double> windows = run.Windows(first, end, perSecond);
        EXPECT_FALSE(windows.empty()) << first << " s to " << end << " s";
        for (const double w : windows) {
            EXPECT_GE(w, 0.85) << ::testing::PrintToString(windows);
            EXPECT_LE(w, 1.15) << ::testing::PrintToString(windows);
        }
        // Every connection's part began (it had more than its session and
        // the part's first window), and none has ended yet.
        double begun = first, firstDone = end;
        for (int link = 0; link < r.connections; ++link) {
            const auto l = static_cast<std::size_t>(link);
            const std::int64_t session = l < r.sessions.Links.size() ? r.sessions.Links[l] : 0;
            begun = std::max(begun, run.FirstAbove(session + 8192, link));
            firstDone = std::min(firstDone, run.End(link));
        }
        EXPECT_GE(firstDone - begun, 4.0) << begun << " s to " << firstDone << " s";
        std::vector<std::int64_t> shares;
        for (int link = 0; link < r.connections; ++link)
            shares.push_back(run.At(firstDone, link) - run.At(begun, link));
        const auto [fewest, most] = std::minmax_element(shares.begin(), shares.end());
        EXPECT_LE(static_cast<double>(*most), static_cast<double>(*fewest) * 1.1) << ::testing::PrintToString(shares);
    }
}

// The limit holds on lines with a real round trip too (tests/support/
// FarLine.h: a delay the kernel's TCP sees, each row on a line of its own,
// side by side, with its own limiter), the wire timed at the line's far end:
// - 800 kilobits with 8 connections 50 ms each way, and 8000 kilobits with
//   8 connections over TLS 75 ms each way: from the first byte the first
//   5-second window holds no more than 15% above the limit, and every
//   5-second window from the parts' first byte to their last within 15% of
//   it. A connection carries at most one window a round trip: buffers made
//   for a fifth of a second of its share carry a fraction of it there.
// - The last two of 8 connections (beside 4 workers of a server never
//   asked), 8000 kilobits 75 ms each way: once the other six are done they
//   carry the whole limit between them, as the connections that carry data
//   share it, however many workers there are.
// - A limit raised from 1000 to 8000 kilobits and one lowered from 8000 to
//   1000, 4 connections 50 ms each way, while they transfer: from 2 seconds
//   after the change the new limit holds within 15%, on the same
//   connections.
// Each connection has its session first (a short article), so that all ask
// for their parts at once.
TEST(Inn, TheLimitHoldsOnAFarLine) {
    InnServer inn;
    ASSERT_TRUE(inn.Ok());
    if (test::FarLine probe(1); !probe.Ok())
        GTEST_SKIP() << probe.Why();
    struct Row {
        const char* name;
        int delayMs;
        int limit;  // kilobits a second
        int connections;
        int partBytes;
        bool tls;
        enum { Windows, Tail, Changed } check;
        int newLimit = 0;                    // Changed: the limit once the wire carried changeAt bytes
        std::int64_t changeAt = 0;           // of the parts' bytes
        int bigParts = 0, bigPartBytes = 0;  // Tail: the last connections' parts
        int idleWorkers = 0;                 // Tail: workers that are never asked
        std::vector<const InnPost*> parts{};
        const InnPost* session = nullptr;
        std::string textGroup{}, binaryGroup{};
        std::unique_ptr<test::FarLine> line{};
        std::unique_ptr<test::WireRelay> relay{};
        TBWMeters meters{};
        std::vector<std::unique_ptr<test::JobRunner>> runners{};
        std::vector<std::string> failures{};
        std::int64_t bytes = 0, posted = 0;
        test::WireRelay::Sample sessions{};
        double changedAt = -1;  // relay seconds
    };
    Row rows[] = {
        {"800 kilobits, 8 connections, 50 ms", 50, 800, 8, 75000, false, Row::Windows},
        {"TLS, 8000 kilobits, 8 connections, 75 ms", 75, 8000, 8, 750000, true, Row::Windows},
        {"the last 2 of 8 connections, 8000 kilobits, 75 ms", 75, 8000, 6, 200000, false, Row::Tail, 0, 0, 2, 2000000,
         4},
        {"raised from 1000 to 8000 kilobits, 4 connections, 50 ms", 50, 1000, 4, 1300000, false, Row::Changed, 8000,
         312000},
        {"lowered from 8000 to 1000 kilobits, 4 connections, 50 ms", 50, 8000, 4, 620000, false, Row::Changed, 1000,
         1500000},
    };
    std::vector<std::unique_ptr<Seeded>> posts;
    const auto post = [&](int parts, int partBytes) -> Seeded& {
        posts.push_back(std::make_unique<Seeded>(inn, test::InnSeedOptions{.Texts = 1,
                                                                           .Files = 1,
                                                                           .Parts = parts,
                                                                           .PartBytes = partBytes,
                                                                           .LastPartBytes = partBytes}));
        return *posts.back();
    };
    for (Row& r : rows) {
        Seeded& set = post(r.connections, r.partBytes);
        r.parts = set.Parts();
        r.textGroup = set.text;
        r.binaryGroup = set.binaries;
        ASSERT_EQ(r.parts.size(), static_cast<std::size_t>(r.connections)) << r.name;
        ASSERT_FALSE(set.In(set.text).empty()) << r.name;
        r.session = set.In(set.text).front();
        if (r.bigParts > 0) {
            // The big parts in a group of their own: the connection asks for it.
            Seeded& big = post(r.bigParts, r.bigPartBytes);
            ASSERT_EQ(big.Parts().size(), static_cast<std::size_t>(r.bigParts)) << r.name;
            for (const InnPost* p : big.Parts())
                r.parts.push_back(p);
        }
        for (const InnPost* p : r.parts)
            r.posted += static_cast<std::int64_t>(std::filesystem::file_size(p->ArticleFile));
        r.line = std::make_unique<test::FarLine>(r.delayMs);
        ASSERT_TRUE(r.line->Ok()) << r.line->Why();
        std::uint16_t port = 0;
        r.relay =
            std::make_unique<test::WireRelay>(r.line->ListenFar(port), inn.Host(), r.tls ? inn.TlsPort() : inn.Port());
        r.meters.BandwidthLimit = r.limit;
        r.meters.LimiterOn = true;
        // The workers' threads at the line's near end.
        r.line->Inside([&] {
            const std::size_t all = r.parts.size() + static_cast<std::size_t>(r.idleWorkers);
            for (std::size_t i = 0; i < all; ++i) {
                r.runners.push_back(std::make_unique<test::JobRunner>(port, test::FarLine::kFarAddress,
                                                                      TWorkerTimings{}, nullptr, &r.meters));
                test::JobRunner& runner = *r.runners.back();
                runner.w->Server.UseSSL = r.tls;
                runner.w->Server.CAFile = r.tls ? inn.CaFile() : "";
                runner.Set([](TWorkerSettings& settings) {
                    settings.CTimeout = kDefaultConnectTimeoutMs;
                    settings.RTimeout = kDefaultReadTimeoutMs;
                });
            }
        });
    }
    std::mutex m;
    const auto fetchAll = [&](bool parts) {
        std::vector<std::thread> threads;
        for (Row& r : rows)
            for (std::size_t i = 0; i < r.parts.size(); ++i)
                threads.emplace_back([&, i, row = &r] {
                    const InnPost* article = parts ? row->parts[i] : row->session;
                    TJobInfo job;
                    job.Kind = TJobKind::jkArticle;
                    job.WorkgroupID = 1;
                    job.GroupName = parts ? article->Newsgroups.front() : row->textGroup;
                    job.MessageID = article->MessageID;
                    job.Description = parts ? "Get a part" : "Begin the session";
                    const test::JobResult res = row->runners[i]->Run(job, 120000);
                    std::lock_guard lock(m);
                    if (parts)
                        row->bytes += static_cast<std::int64_t>(res.ArticleText.size());
                    if (res.State != TWorkerState::wsDataReady)
                        row->failures.push_back(job.Description + ": " + res.ErrorText);
                });
        // The limits that change, once the parts' wire carried so much.
        for (Row& r : rows)
            if (parts && r.check == Row::Changed)
                threads.emplace_back([&, row = &r] {
                    const std::int64_t from = row->sessions.Bytes;
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    while (std::chrono::steady_clock::now() < deadline) {
                        const test::WireRelay::Sample now = row->relay->Samples().back();
                        if (now.Bytes - from >= row->changeAt) {
                            row->meters.BandwidthLimit = row->newLimit;
                            row->changedAt = now.Seconds;
                            return;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                });
        for (auto& t : threads)
            t.join();
    };
    fetchAll(false);
    for (Row& r : rows)
        r.sessions = r.relay->Samples().back();
    fetchAll(true);
    for (Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(r.failures.empty()) << ::testing::PrintToString(r.failures);
        EXPECT_GT(r.bytes, r.posted);
        const test::WireRelay::Run run{r.relay->Samples()};
        EXPECT_EQ(run.Links(), r.parts.size()) << "one connection each, kept from the session to the part";
        const double first = run.FirstAbove(r.sessions.Bytes - run.Samples.front().Bytes), end = run.End();
        if (r.check == Row::Windows) {
            const double perSecond = r.limit * 125.0;
            const double wireStart = run.FirstAbove(0);
            EXPECT_LE(static_cast<double>(run.At(wireStart + 5) - run.At(wireStart)) / 5 / perSecond, 1.15)
                << "from the first byte";
            const std::vector<double> windows = run.Windows(first, end, perSecond);
            EXPECT_FALSE(windows.empty()) << first << " s to " << end << " s";
            for (const double w : windows) {
                EXPECT_GE(w, 0.85) << ::testing::PrintToString(windows);
                EXPECT_LE(w, 1.15) << ::testing::PrintToString(windows);
            }
        } else if (r.check == Row::Tail) {
            // From the last of the small parts to the first of the big ones
            // (the links that carried most).
            std::vector<std::pair<std::int64_t, int>> carried;
            for (std::size_t link = 0; link < run.Links(); ++link)
                carried.emplace_back(run.At(end + 1, static_cast<int>(link)), static_cast<int>(link));
            std::sort(carried.begin(), carried.end());
            double from = first, to = end;
            for (std::size_t i = 0; i < carried.size(); ++i) {
                const double done = run.End(carried[i].second);
                if (i + static_cast<std::size_t>(r.bigParts) < carried.size())
                    from = std::max(from, done);
                else
                    to = std::min(to, done);
            }
            ASSERT_GE(to - from, 2.0) << from << " s to " << to << " s";
            const double rate = static_cast<double>(run.At(to) - run.At(from)) / (to - from) / (r.limit * 125.0);
            EXPECT_GE(rate, 0.85) << from << " s to " << to << " s";
            EXPECT_LE(rate, 1.15) << from << " s to " << to << " s";
        } else {
            ASSERT_GT(r.changedAt, 0) << "the limit was not changed";
            const double perSecond = r.newLimit * 125.0, from = r.changedAt + 2;
            ASSERT_GE(end - from, 2.0) << from << " s to " << end << " s";
            const double rate = static_cast<double>(run.At(end) - run.At(from)) / (end - from) / perSecond;
            EXPECT_GE(rate, 0.85) << from << " s to " << end << " s";
            EXPECT_LE(rate, 1.15) << from << " s to " << end << " s";
            for (const double w : run.Windows(from, end, perSecond))
                EXPECT_LE(w, 1.15) << ::testing::PrintToString(run.Windows(from, end, perSecond));
        }
    }
}

}  // namespace
}  // namespace cvp
