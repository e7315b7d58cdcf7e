// Connect and login of a worker (plain, TLS, SOCKS), its transfer monitor,
// logs and retry policies, against the scripted test server and dante.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "nntp/WorkerBase.h"
#include "nntp/WorkerThread.h"
#include "support/FarLine.h"
#include "support/NntpTestServer.h"
#include "support/TempDir.h"
#include "support/WireRelay.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;
using test::NntpTestArticle;
using test::NntpTestServer;
using test::RunCommand;
using test::TempDir;

struct RecordingHost : TWorkerHost {
    std::vector<std::string> statuses, errors, sounds;
    void UpdateConnStatus(std::uint64_t, int progress, const std::string& text) override {
        statuses.push_back(std::to_string(progress) + ":" + text);
    }
    void PlayEVSound(const std::string& f) override { sounds.push_back(f); }
    void LogError(const std::string& module, const std::string& source, const std::string& description,
                  const std::string& detail) override {
        errors.push_back(module + "|" + source + "|" + description + "|" + detail);
    }
};

struct Worker : TWorkerBase {
    RecordingHost host;
    TBWMeters meters;
    ThreadControl control;
    std::vector<int> sleeps;
    Worker() : TWorkerBase(&host, &meters, &control) {
        SleepMs = [this](int ms) { sleeps.push_back(ms); };
        meters.LoggingEnabled = true;
        Server.ServerName = "Test";
        Server.ServerAddr = "127.0.0.1";
    }
    void Use(NntpTestServer& srv, const std::string& host = "127.0.0.1") {
        Server.ServerAddr = host;
        Server.Port = srv.Port();
    }
    void Set(const std::function<void(TWorkerSettings&)>& change) {
        auto s = std::make_shared<TWorkerSettings>(*Settings);
        s->CTimeout = 3000;
        s->RTimeout = 3000;
        change(*s);
        Settings = s;
    }
    // Comm-log texts without their time stamps.
    std::vector<std::string> Comm() {
        std::vector<std::string> out;
        for (auto& l : TakeCommLogLines()) out.push_back(l.substr(l.find(':') + 1));
        return out;
    }
};

TEST(WorkerConnect, LoginLogsAndReuse) {
    NntpTestServer srv;
    srv.RequireAuth("user", "s3cret", NntpTestServer::AuthMode::Always);
    Worker w;
    w.Use(srv);
    w.Server.Authenticate = true;
    w.Server.UserID = "user";
    w.Server.Password = "s3cret";
    w.Set([](TWorkerSettings& s) { s.ConnectedSound = "connected.wav"; });
    ASSERT_TRUE(w.ConnectToServer());
    // MODE READER met 480 and went through the login round; a second login
    // would meet 502 (RFC 4643), so none is sent.
    EXPECT_EQ(w.Comm(), (std::vector<std::string>{
                            "CS-11 Corvane: Connecting to 127.0.0.1",
                            "CS-12 Server: 200-reader mode, posting allowed",
                        }));
    EXPECT_TRUE(w.NNTP.Authenticated());
    int logins = 0;
    for (const auto& c : srv.Commands()) logins += c.rfind("AUTHINFO USER", 0) == 0;
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(w.host.sounds, (std::vector<std::string>{"connected.wav"}));
    EXPECT_EQ(w.NNTP.ReadTimeout(), 3000);
    // The next job reuses the session: no command, no CS line.
    const auto before = srv.Commands().size();
    ASSERT_TRUE(w.ConnectToServer());
    EXPECT_TRUE(w.Comm().empty());
    EXPECT_EQ(srv.Commands().size(), before);
    for (const auto& l : w.TakeJobLogLines()) EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
    EXPECT_EQ(w.ThreadId > 0, true);
}

TEST(WorkerConnect, ModeReaderRefusedIsRetriedAfterNoop) {
    NntpTestServer srv;
    srv.SetModeReaderRefused(true);
    Worker w;
    w.Use(srv);
    ASSERT_TRUE(w.ConnectToServer());
    EXPECT_EQ(w.Comm(), (std::vector<std::string>{"CS-11 Corvane: Connecting to 127.0.0.1",
                                                  "CS-12 Server: 502-reader mode not available",
                                                  "CS-13 Corvane: Sending MODE READER command",
                                                  "CS-14 Server: 500-command not recognized",
                                                  "CS-15 Server: 502-reader mode not available"}));
}

TEST(WorkerConnect, BrokenReaderModeRetryReconnects) {
    NntpTestServer srv;
    srv.SetModeReaderRefused(true);
    srv.SetFault("NOOP", NntpTestServer::Fault::Drop, 0);
    Worker w;
    w.Use(srv);
    w.Set([](TWorkerSettings&) {});
    ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
    auto comm = w.Comm();
    ASSERT_EQ(comm.size(), 4u);
    EXPECT_EQ(comm[2], "CS-13 Corvane: Sending MODE READER command");
    EXPECT_EQ(comm[3].rfind("CS-16 Server: 0-", 0), 0u);
    EXPECT_EQ(srv.ConnectionCount(), 2);
    w.NNTP.Disconnect();
    for (int i = 0; i < 100 && srv.Commands().back() != "Quit"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(srv.Commands().back(), "Quit");
}

TEST(WorkerConnect, FailuresAreReportedNotConnected) {
    struct Case {
        const char* name;
        std::function<void(NntpTestServer&)> script;
        std::string password;
        int code;
        std::string lastLine;
    } cases[] = {
        {"wrong password", [](NntpTestServer& s) { s.RequireAuth("user", "pw", NntpTestServer::AuthMode::OnGroup); },
         "bad", 481, "CS-20 Server: 481-authentication failed"},
        {"login refused", [](NntpTestServer& s) { s.Override("AUTHINFO USER", "502 no permission\r\n"); }, "pw", 502,
         "CS-20 Server: 502-no permission"},
        {"greeting 400", [](NntpTestServer& s) { s.SetGreeting("400 too busy"); }, "pw", 400,
         "CS-21 Server: 400-too busy"},
        {"greeting 502", [](NntpTestServer& s) { s.SetGreeting("502 go away"); }, "pw", 502,
         "CS-21 Server: 502-go away"},
    };
    for (auto& c : cases) {
        NntpTestServer srv;
        c.script(srv);
        Worker w;
        w.Use(srv);
        w.Server.Authenticate = true;
        w.Server.UserID = "user";
        w.Server.Password = c.password;
        w.Set([](TWorkerSettings&) {});
        EXPECT_FALSE(w.ConnectToServer()) << c.name;
        EXPECT_EQ(w.Error.StoredCode(), c.code) << c.name;
        auto comm = w.Comm();
        ASSERT_FALSE(comm.empty());
        EXPECT_EQ(comm.back(), c.lastLine) << c.name;
        ASSERT_EQ(w.host.errors.size(), 1u) << c.name;
        EXPECT_EQ(w.host.errors[0].rfind("WorkerThread|WorkerThread.ConnectToServer: 127.0.0.1|Connection failure: ", 0), 0u);
        EXPECT_NE(w.host.errors[0].find("|Server return code: " + std::to_string(c.code)), std::string::npos);
        EXPECT_FALSE(w.NNTP.Connection().IsOpen()) << c.name;
    }
}

TEST(WorkerConnect, RefusedConnectionAndHostChange) {
    std::uint16_t deadPort;
    {
        NntpTestServer gone;
        deadPort = gone.Port();
    }
    Worker w;
    w.Server.Port = deadPort;
    w.Set([](TWorkerSettings&) {});
    EXPECT_FALSE(w.ConnectToServer());
    EXPECT_EQ(w.Error.StoredCode(), 0);
    EXPECT_NE(w.Error.Text.find("refused"), std::string::npos);

    NntpTestServer srv;
    w.Use(srv, "127.0.0.1");
    ASSERT_TRUE(w.ConnectToServer());
    w.Comm();
    w.CurrentGroup = "alt.test";
    w.Use(srv, "localhost");  // another host name: first set of numbers
    ASSERT_TRUE(w.ConnectToServer());
    auto comm = w.Comm();
    ASSERT_GE(comm.size(), 2u);
    EXPECT_EQ(comm[0], "CS-00 Corvane: Connecting to localhost");
    EXPECT_EQ(comm[1].rfind("CS-01 Server: 200-", 0), 0u);
    EXPECT_TRUE(w.CurrentGroup.empty());
    bool saw = false;
    for (const auto& l : w.TakeJobLogLines()) saw |= l.find("Disconnecting from 127.0.0.1...") != std::string::npos;
    EXPECT_TRUE(saw);
}

// What the kernel set for the test's one connection to `port` (found among
// the process's sockets by its peer): its receive buffer and the scale of
// the window it offers, which the handshake fixed.
struct SocketSizes {
    int ReceiveBuffer = -1;
    int WindowScale = -1;
};
SocketSizes SizesTowards(std::uint16_t port) {
    SocketSizes found;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(e.path().filename().c_str());
        sockaddr_in peer{}, self{};
        socklen_t n = sizeof peer, m = sizeof self;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) != 0 || peer.sin_family != AF_INET ||
            ntohs(peer.sin_port) != port || ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &m) != 0 ||
            ntohs(self.sin_port) == port)
            continue;
        EXPECT_EQ(found.ReceiveBuffer, -1) << "more than one connection to the server";
        socklen_t len = sizeof found.ReceiveBuffer;
        EXPECT_EQ(::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &found.ReceiveBuffer, &len), 0);
        tcp_info info{};
        len = sizeof info;
        EXPECT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len), 0);
        found.WindowScale = info.tcpi_rcv_wscale;
    }
    return found;
}

// While the limiter is on a new connection's buffers are bounded before its
// handshake: on loopback the window it offers from the first is the small
// one, its scale chosen for it. An open connection's buffers grow in place
// when its bound doubles, as a new one's would be, but never shrink (made
// smaller, the server's segments, cut to its first window, would no longer
// fit), so the next job goes on a new connection when the limiter comes on,
// when the bound falls below half of what the buffers hold, and once it is
// off (a socket whose sizes were set is tuned by the kernel no more): sized
// by the kernel then as one that was never bounded. Otherwise the
// connection is kept.
TEST(WorkerConnect, ALimitedConnectionIsMadeForItsBoundAndAnewWhenTheBoundFalls) {
    NntpTestServer srv;
    Worker w;
    w.Use(srv);
    w.Set([](TWorkerSettings&) {});
    ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
    const SocketSizes tuned = SizesTowards(srv.Port());
    ASSERT_GT(tuned.ReceiveBuffer, 0);
    ASSERT_TRUE(w.ConnectToServer());
    EXPECT_EQ(srv.ConnectionCount(), 1);

    // 800 kilobits a second on one connection: 200 ms of it are 20,000 bytes.
    w.meters.BandwidthLimit = 800;
    w.meters.LimiterOn = true;
    const struct {
        const char* name;
        int limit;        // 0: the limiter off
        int connections;  // the server's connections made so far
        int bufferAtLeast, bufferAtMost;
    } steps[] = {
        {"the limiter on", 800, 2, 4096, 20000},
        {"the same limit", 800, 2, 4096, 20000},
        {"a limit a little higher", 1200, 2, 4096, 20000},
        {"four times the limit", 3200, 2, 40001, 80000},
        {"twice the first limit", 1600, 2, 40001, 80000},
        {"the first limit again", 800, 3, 4096, 20000},
        {"the limiter off", 0, 4, 0, 0},
        {"off still", 0, 4, 0, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        w.meters.LimiterOn = step.limit > 0;
        if (step.limit > 0)
            w.meters.BandwidthLimit = step.limit;
        ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
        EXPECT_EQ(srv.ConnectionCount(), step.connections);
        const SocketSizes now = SizesTowards(srv.Port());
        if (step.limit == 0) {
            EXPECT_EQ(now.ReceiveBuffer, tuned.ReceiveBuffer);
            EXPECT_EQ(now.WindowScale, tuned.WindowScale);
        } else {
            EXPECT_LE(now.ReceiveBuffer, step.bufferAtMost);
            EXPECT_GE(now.ReceiveBuffer, step.bufferAtLeast);
            EXPECT_LT(now.WindowScale, tuned.WindowScale);
        }
    }
}

// On a network's path (a far line of the test's own, 40 ms round trip) a
// limited connection's buffers hold its bound and what its share has in
// flight over the round trip (TCP carries one window a round trip): as the
// limit moves, they follow it on the same connection, up and down, as far as
// the window's scale fixed by the handshake allows. One made before the limiter came on is sized at once; once the
// limiter is off the next job goes on a new connection, sized by the kernel.
TEST(WorkerConnect, OnAFarLineALimitedConnectionsBuffersFollowItsShareInPlace) {
    test::FarLine line(20);
    if (!line.Ok())
        GTEST_SKIP() << line.Why();
    NntpTestServer srv;
    std::uint16_t port = 0;
    test::WireRelay relay(line.ListenFar(port), "127.0.0.1", srv.Port());
    line.Inside([&] {
        Worker w;
        w.Server.ServerAddr = test::FarLine::kFarAddress;
        w.Server.Port = port;
        w.Set([](TWorkerSettings&) {});
        ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
        const SocketSizes tuned = SizesTowards(port);
        const auto roundTripUs = [&] {
            tcp_info info{};
            socklen_t len = sizeof info;
            for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
                const int fd = std::atoi(e.path().filename().c_str());
                sockaddr_in peer{};
                socklen_t n = sizeof peer;
                if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) == 0 && peer.sin_family == AF_INET &&
                    ntohs(peer.sin_port) == port && ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0)
                    return static_cast<double>(info.tcpi_rtt);
            }
            return 0.0;
        };
        // What the limit asks of one connection's buffers over the line.
        const auto wanted = [&](int limit) {
            // Twice the window: the kernel's bookkeeping of each packet
            // takes about half of the buffers.
            const double share = limit * 125.0;
            return std::max(share * 0.2 + 2 * share * roundTripUs() / 1e6 * TcpConnection::kWindowRoundTrips, 12288.0);
        };
        // What the system lets a socket hold (twice net.core.rmem_max).
        double most = 1e9;
        if (std::ifstream max("/proc/sys/net/core/rmem_max"); max >> most)
            most *= 2;
        w.meters.LimiterOn = true;
        for (const int limit : {800, 8000, 40000, 8000, 800}) {
            SCOPED_TRACE(limit);
            w.meters.BandwidthLimit = limit;
            ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
            EXPECT_EQ(srv.ConnectionCount(), 1);
            // Down by half at most a round trip: a few looks at the bound.
            const double expected = std::min(wanted(limit), most);
            const SocketSizes now = SizesTowards(port);
            EXPECT_LE(now.ReceiveBuffer, expected * 1.3);
            EXPECT_GE(now.ReceiveBuffer, expected * 0.8);
            EXPECT_GE(65535.0 * (1 << now.WindowScale), now.ReceiveBuffer / 2.0) << now.WindowScale;
        }
        w.meters.LimiterOn = false;
        ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
        EXPECT_EQ(srv.ConnectionCount(), 2) << "the limiter off: a new connection";
        EXPECT_EQ(SizesTowards(port).ReceiveBuffer, tuned.ReceiveBuffer);
        w.NNTP.Disconnect();

        // Made while the limiter is on: for a share of less than ten
        // segments a fifth of a second (800 kilobits among 8), as small as
        // on loopback from its handshake on, as ten segments at once would be
        // more than the share; for a larger one (8000 kilobits among 8), with
        // a window scale that carries a large window later.
        w.meters.LimiterOn = true;
        w.meters.Workers = 8;
        w.meters.BandwidthLimit = 800;
        ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
        EXPECT_EQ(srv.ConnectionCount(), 3);
        EXPECT_LE(SizesTowards(port).ReceiveBuffer, 12288);
        EXPECT_EQ(SizesTowards(port).WindowScale, 0);
        w.NNTP.Disconnect();
        w.meters.BandwidthLimit = 8000;
        ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
        EXPECT_EQ(srv.ConnectionCount(), 4);
        EXPECT_LE(SizesTowards(port).ReceiveBuffer, 131072);
        EXPECT_GE(65535.0 * (1 << SizesTowards(port).WindowScale), 400000.0) << "its window scale";
        w.NNTP.Disconnect();
    });
}

// On a far line a connection's window is bounded for its life by the scale
// its handshake fixed (made for a small share: 0, a window of 64 KB at most)
// and, once its buffers were sized, by the system's most for sized buffers:
// when its share needs more than that over the round trip (a limit raised
// far, the last connections of a download), the next job goes on a new
// connection, whose window carries it. A share the window still carries
// keeps the connection.
TEST(WorkerConnect, OnAFarLineAConnectionWhoseWindowCannotCarryItsShareIsMadeAnew) {
    test::FarLine line(20);
    if (!line.Ok())
        GTEST_SKIP() << line.Why();
    NntpTestServer srv;
    std::uint16_t port = 0;
    test::WireRelay relay(line.ListenFar(port), "127.0.0.1", srv.Port());
    line.Inside([&] {
        Worker w;
        w.Server.ServerAddr = test::FarLine::kFarAddress;
        w.Server.Port = port;
        w.Set([](TWorkerSettings&) {});
        w.meters.LimiterOn = true;
        w.meters.Workers = 8;
        w.meters.BandwidthLimit = 800;
        ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
        ASSERT_EQ(SizesTowards(port).WindowScale, 0) << "made for a small share";
        // 8000 kilobits among 8: 125,000 bytes a second, some 5 KB a round trip.
        w.meters.BandwidthLimit = 8000;
        ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
        EXPECT_EQ(srv.ConnectionCount(), 1) << "its window carries the share";
        // 40,000 kilobits alone: 5 MB a second, some 200 KB a round trip.
        w.meters.BandwidthLimit = 40000;
        w.meters.Workers = 1;
        ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
        EXPECT_EQ(srv.ConnectionCount(), 2) << "a window of 64 KB cannot carry the share";
        EXPECT_GE(65535.0 * (1 << SizesTowards(port).WindowScale), 200000.0) << "the new one's window scale";
        ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
        EXPECT_EQ(srv.ConnectionCount(), 2) << "kept while it carries the share";
        // Sized for 8000 kilobits alone; then 1,600,000 kilobits, some 8 MB
        // a round trip: more than the window of the largest buffers a sized
        // socket may have (net.core.rmem_max: 208 KB by default, seldom over
        // 4 MB), which the kernel's own tuning of a new one is not bound by.
        w.meters.BandwidthLimit = 8000;
        ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
        EXPECT_EQ(srv.ConnectionCount(), 2);
        w.meters.BandwidthLimit = 1600000;
        ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
        EXPECT_EQ(srv.ConnectionCount(), 3) << "sized buffers at the system's most cannot carry the share";
        w.NNTP.Disconnect();
    });
}

// On a far line a server that closes the connection mid-article while the
// limit moves (its buffers being resized in place) costs that article only:
// the next goes on a new connection, sized for the new share, and comes whole.
TEST(WorkerConnect, OnAFarLineASessionEndedWhileTheLimitMovesRecoversOnTheNextArticle) {
    test::FarLine line(20);
    if (!line.Ok())
        GTEST_SKIP() << line.Why();
    NntpTestServer srv;
    srv.AddGroup("alt.test", 0, 0);
    NntpTestArticle a;
    a.Number = 1;
    a.MessageID = "<far@x>";
    for (int i = 0; i < 3000; ++i)
        a.Body += std::string(98, static_cast<char>('a' + i % 26)) + "\r\n";
    srv.AddArticle("alt.test", a);
    std::uint16_t port = 0;
    test::WireRelay relay(line.ListenFar(port), "127.0.0.1", srv.Port());
    line.Inside([&] {
        Worker w;
        w.Server.ServerAddr = test::FarLine::kFarAddress;
        w.Server.Port = port;
        w.Set([](TWorkerSettings&) {});
        w.meters.LimiterOn = true;
        w.meters.BandwidthLimit = 1600;
        ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
        w.NNTP.SelectGroup("alt.test");
        srv.SetFault("ARTICLE", NntpTestServer::Fault::Drop, 150000);
        // The limit moves while the reply comes, each chunk resizing the buffers.
        int step = 0;
        w.NNTP.Connection().OnPace = [&] {
            w.meters.BandwidthLimit = ++step % 2 ? 8000 : 1600;
            w.PaceTransfer();
        };
        std::string text;
        EXPECT_THROW(w.NNTP.GetArticleByNumber(text, 1), NetError);
        EXPECT_GT(step, 2);
        w.NNTP.Connection().OnPace = [&] { w.PaceTransfer(); };
        srv.ClearFaults();
        w.meters.BandwidthLimit = 8000;
        ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
        EXPECT_EQ(srv.ConnectionCount(), 2);
        w.NNTP.SelectGroup("alt.test");
        text.clear();
        ASSERT_TRUE(w.NNTP.GetArticleByNumber(text, 1));
        EXPECT_NE(text.find(a.Body), std::string::npos) << "the article whole";
        const SocketSizes now = SizesTowards(port);
        EXPECT_GE(now.ReceiveBuffer, 8000 * 125 / 5) << "sized for the new share";
        w.NNTP.Disconnect();
    });
}

TEST(WorkerConnect, XFeatureTurnsOnCompressedOverview) {
    NntpTestServer srv;
    srv.AddGroup("alt.test", 0, 0);
    for (int i = 1; i <= 20; ++i) {
        NntpTestArticle a;
        a.Number = 4294967296ULL + i;
        a.MessageID = "<" + std::to_string(i) + "@x>";
        srv.AddArticle("alt.test", a);
    }
    Worker w;
    w.Use(srv);
    w.Server.HdrCompression = 1;
    ASSERT_TRUE(w.ConnectToServer());
    EXPECT_EQ(srv.Commands().back(), "XFEATURE COMPRESS GZIP");
    w.NNTP.SelectGroup("alt.test");
    std::vector<std::string> lines;
    w.NNTP.RequestOverview("4294967297-4294967316", lines);
    EXPECT_NE(w.NNTP.LastCmdResult.Text[0].find("[COMPRESS=GZIP]"), std::string::npos);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[19].rfind("4294967316\t", 0), 0u);
}

// Certificates made by the openssl command line for this run.
class Tls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir("cvptls");
        const std::string d = dir_->Path().string();
        test::WriteFile(dir_->Path() / "good.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        test::WriteFile(dir_->Path() / "wrong.ext", "subjectAltName=DNS:other.example\n");
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        std::string script =
            "cd " + d + " && "
            "openssl req -x509" + key + "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Corvane Test CA' "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
            "openssl req" + key + "-keyout good.key -out good.csr -subj /CN=localhost && "
            "openssl x509 -req -in good.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out good.pem -days 2 -extfile good.ext && "
            "openssl req" + key + "-keyout wrong.key -out wrong.csr -subj /CN=other.example && "
            "openssl x509 -req -in wrong.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out wrong.pem -days 2 -extfile wrong.ext && "
            "openssl req -x509" + key + "-keyout self.key -out self.pem -days 2 -subj /CN=localhost "
            "-addext subjectAltName=DNS:localhost 2>&1";
        int status = 0;
        std::string out = RunCommand(script + " >/dev/null 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static NntpTestServer::Options Opts(const std::string& name, bool socks = false) {
        NntpTestServer::Options o;
        o.Tls = true;
        o.CertFile = (dir_->Path() / (name + ".pem")).string();
        o.KeyFile = (dir_->Path() / (name + ".key")).string();
        o.Socks4aFront = socks;
        return o;
    }
    static std::string Ca() { return (dir_->Path() / "ca.pem").string(); }
    static TempDir* dir_;
};
TempDir* Tls::dir_ = nullptr;

TEST_F(Tls, CertificateFromTheTestCaConnects) {
    NntpTestServer srv(Opts("good"));
    srv.AddGroup("alt.test", 1, 9);
    Worker w;
    w.Use(srv, "localhost");
    w.Server.UseSSL = true;
    w.Server.CAFile = Ca();
    ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
    EXPECT_TRUE(w.TLSActive);
    EXPECT_TRUE(w.NNTP.Connection().Tls());
    w.NNTP.SelectGroup("alt.test");
    EXPECT_EQ(w.NNTP.MsgHigh, 9u);
    // An address literal is checked against the certificate's IP entries.
    w.Use(srv, "127.0.0.1");
    ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
    EXPECT_EQ(srv.ConnectionCount(), 2);
    // Dropping TLS for the server needs a new, plain connection.
    w.Server.UseSSL = false;
    w.Set([](TWorkerSettings& s) { s.CTimeout = 500; });
    EXPECT_FALSE(w.ConnectToServer());  // the server speaks TLS only: no greeting comes
    EXPECT_EQ(srv.ConnectionCount(), 3);
}

// Trust comes only from the server's own setting: no variable of the
// environment adds an authority.
TEST_F(Tls, TheEnvironmentAddsNoTrust) {
    NntpTestServer srv(Opts("good"));
    ::setenv("CVP_NNTP_CA_FILE", Ca().c_str(), 1);
    Worker w;
    w.Use(srv, "localhost");
    w.Server.UseSSL = true;
    const bool connected = w.ConnectToServer();
    ::unsetenv("CVP_NNTP_CA_FILE");
    EXPECT_FALSE(connected);
    EXPECT_NE(w.Error.Text.find("unable to get local issuer certificate"), std::string::npos) << w.Error.Text;
}

TEST_F(Tls, ServerDropIsAnErrorNotASignal) {
    NntpTestServer srv(Opts("good"));
    srv.SetFault("GROUP", NntpTestServer::Fault::Drop, 0);
    Worker w;
    w.Use(srv, "localhost");
    w.Server.UseSSL = true;
    w.Server.CAFile = Ca();
    ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
    EXPECT_THROW(w.NNTP.SelectGroup("alt.test"), NetError);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 3; ++i) EXPECT_THROW(w.NNTP.SendCmd("NOOP"), NetError);  // writes to a closed peer
    w.NNTP.Disconnect();
    EXPECT_FALSE(w.NNTP.Connected());
}

TEST_F(Tls, UntrustedOrWrongCertificatesAreRefused) {
    struct Case {
        const char* cert;
        bool withCa;
        const char* why;
    } cases[] = {
        {"good", false, "unable to get local issuer certificate"},
        {"self", true, "self-signed certificate"},
        {"wrong", true, "hostname mismatch"},
    };
    for (const auto& c : cases) {
        NntpTestServer srv(Opts(c.cert));
        Worker w;
        w.Use(srv, "localhost");
        w.Server.UseSSL = true;
        if (c.withCa) w.Server.CAFile = Ca();
        EXPECT_FALSE(w.ConnectToServer()) << c.cert;
        EXPECT_EQ(w.Error.StoredCode(), 0);
        EXPECT_NE(w.Error.Text.find("TLS certificate of localhost refused"), std::string::npos) << w.Error.Text;
        EXPECT_NE(w.Error.Text.find(c.why), std::string::npos) << w.Error.Text;
        EXPECT_TRUE(srv.Commands().empty());  // nothing was sent over an unchecked channel
        ASSERT_EQ(w.host.errors.size(), 1u);
    }
}

TEST_F(Tls, TlsThroughSocks4a) {
    NntpTestServer srv(Opts("good", true));
    Worker w;
    w.Use(srv, "localhost");
    w.Server.UseSSL = true;
    w.Server.CAFile = Ca();
    w.Set([&](TWorkerSettings& s) {
        s.UseProxy = true;
        s.ProxyVersion = "SOCKS4A";
        s.ProxyHost = "127.0.0.1";
        s.ProxyPort = srv.SocksPort();
    });
    ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
    EXPECT_EQ(srv.LastSocksHost(), "localhost");
}

// A connect time-out of 0 or below is the default, not "no time at all":
// a proxy that takes a moment to answer is still reached.
TEST(WorkerConnectTimeout, OutOfRangeGivesTheDefault) {
    // Connects with that time-out through a SOCKS4A proxy that answers late.
    auto connectVia = [](int timeoutMs, int proxyDelayMs, Worker& w) {
        NntpTestServer::Options o;
        o.Socks4aFront = true;
        o.SocksReplyDelayMs = proxyDelayMs;
        NntpTestServer srv(o);
        w.Use(srv, "127.0.0.1");
        w.Set([&](TWorkerSettings& s) {
            s.CTimeout = timeoutMs;
            s.UseProxy = true;
            s.ProxyVersion = "SOCKS4A";
            s.ProxyHost = "127.0.0.1";
            s.ProxyPort = srv.SocksPort();
        });
        return w.ConnectToServer();
    };
    for (int ms : {0, -1, 50}) {
        Worker w;
        EXPECT_TRUE(connectVia(ms, 200, w)) << ms << ": " << w.Error.Text;
    }
    // One in range is kept: the proxy's answer comes too late for it.
    Worker w;
    EXPECT_FALSE(connectVia(300, 1500, w));
    EXPECT_NE(w.Error.Text.find("SOCKS proxy: no answer"), std::string::npos) << w.Error.Text;
}

TEST(WorkerSocks, Socks4And4aThroughTheTestServer) {
    NntpTestServer::Options o;
    o.Socks4aFront = true;
    NntpTestServer srv(o);
    Worker w;
    w.Use(srv, "localhost");
    w.Set([&](TWorkerSettings& s) {
        s.UseProxy = true;
        s.ProxyVersion = "SOCKS4A";
        s.ProxyHost = "127.0.0.1";
        s.ProxyPort = srv.SocksPort();
        s.ProxyAuthenticate = true;
        s.ProxyLogin = "joe";
    });
    ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
    EXPECT_TRUE(w.ProxyActive);
    EXPECT_EQ(srv.LastSocksHost(), "localhost");  // resolved by the proxy
    EXPECT_EQ(srv.LastSocksUser(), "joe");
    EXPECT_EQ(srv.ConnectionCount(), 1);

    // A changed proxy setting needs a new connection.
    w.Set([&](TWorkerSettings& s) { s.ProxyVersion = "SOCKS4"; });
    w.Use(srv, "127.0.0.1");
    ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
    EXPECT_EQ(srv.LastSocksHost(), "127.0.0.1");
    EXPECT_EQ(srv.ConnectionCount(), 2);

    // A target the proxy refuses.
    w.Server.Port = srv.Port() == 1 ? 2 : 1;
    w.NNTP.Disconnect();
    EXPECT_FALSE(w.ConnectToServer());
    EXPECT_NE(w.Error.Text.find("SOCKS proxy: request rejected"), std::string::npos) << w.Error.Text;

    // Turning the proxy off goes direct.
    w.Server.Port = srv.Port();
    w.Set([](TWorkerSettings& s) { s.UseProxy = false; });
    ASSERT_TRUE(w.ConnectToServer());
    EXPECT_FALSE(w.ProxyActive);
    EXPECT_EQ(srv.ConnectionCount(), 4);
}

// dante (danted) as a SOCKS5 proxy with user name and password login; it
// checks the login against a system user, so the test needs root.
class Dante : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0 || access("/usr/sbin/danted", X_OK) != 0) GTEST_SKIP() << "needs root and danted";
        // The proxy checks the login against a system account: one made for
        // this test, with a password nobody knows, and removed afterwards.
        // Its name is this process's own: test runs side by side on one
        // machine would otherwise remove each other's account.
        password_ = RandomPassword();
        int status = 0;
        // Another run may hold the lock of the account files for a moment.
        for (int tries = 0; tries < 50; ++tries) {
            RunCommand("id " + account_ + " >/dev/null 2>&1 || useradd -M -s /usr/sbin/nologin " + account_ +
                           " && echo '" + account_ + ":" + password_ + "' | chpasswd",
                       &status);
            if (status == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        accountMade_ = true;
        ASSERT_EQ(status, 0);
        // A free port for the proxy.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::close(fd);
        test::WriteFile(dir_ / "danted.conf",
                        "logoutput: " + (dir_ / "danted.log").string() + "\n"
                        "internal: 127.0.0.1 port = " + std::to_string(port_) + "\n"
                        "external: 127.0.0.1\n"
                        "socksmethod: username\nclientmethod: none\n"
                        "user.privileged: root\nuser.unprivileged: nobody\n"
                        "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                        "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect }\n");
        pid_ = fork();
        if (pid_ == 0) {
            execl("/usr/sbin/danted", "danted", "-f", (dir_ / "danted.conf").c_str(), "-N", "1", nullptr);
            _exit(127);
        }
        // Wait until it listens.
        for (int i = 0; i < 100; ++i) {
            int s = ::socket(AF_INET, SOCK_STREAM, 0);
            bool up = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(s);
            if (up) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        FAIL() << "danted did not start: " << test::ReadFile(dir_ / "danted.log");
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (accountMade_) {
            int status = 0;
            for (int tries = 0; tries < 50; ++tries) {
                RunCommand("userdel " + account_, &status);
                if (status == 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            EXPECT_EQ(status, 0);
            RunCommand("id " + account_ + " >/dev/null 2>&1", &status);
            EXPECT_NE(status, 0) << "the test account is still there";
        }
    }
    static std::string RandomPassword() {
        static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
        std::random_device rd;
        std::string p;
        for (int i = 0; i < 24; ++i) p += kChars[rd() % (sizeof kChars - 1)];
        return p;
    }
    TempDir dir_{"cvpdante"};
    const std::string account_ = "cvpsocks" + std::to_string(getpid());
    std::string password_;
    bool accountMade_ = false;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

TEST_F(Dante, Socks5WithLogin) {
    NntpTestServer srv;
    srv.AddGroup("alt.test", 7, 8);
    Worker w;
    w.Use(srv, "127.0.0.1");
    w.Set([&](TWorkerSettings& s) {
        s.UseProxy = true;
        s.ProxyVersion = "SOCKS5";
        s.ProxyHost = "127.0.0.1";
        s.ProxyPort = port_;
        s.ProxyAuthenticate = true;
        s.ProxyLogin = account_;
        s.ProxyPassword = password_;
    });
    ASSERT_TRUE(w.ConnectToServer()) << w.Error.Text;
    w.NNTP.SelectGroup("alt.test");
    EXPECT_EQ(w.NNTP.MsgHigh, 8u);

    w.Set([&](TWorkerSettings& s) { s.ProxyPassword = "wrong"; });
    EXPECT_FALSE(w.ConnectToServer());
    EXPECT_NE(w.Error.Text.find("SOCKS proxy: authentication failed"), std::string::npos) << w.Error.Text;

    w.Set([&](TWorkerSettings& s) { s.ProxyAuthenticate = false; });
    EXPECT_FALSE(w.ConnectToServer());
    EXPECT_NE(w.Error.Text.find("no acceptable authentication method"), std::string::npos) << w.Error.Text;
}

// The limiter's budget, shared by readers that each read their next chunk
// as soon as what they owe is paid, on the test's clock: together they get
// the limit and each an even share, whatever the chunk sizes, also when one
// reads a full chunk and then a few bytes by turns (as a socket whose kernel
// holds a little more than a read takes does): a wait is weighed by the
// bytes, so a few bytes do not cost a whole turn of the others. A reader
// that fell behind makes up no more than the burst; a new limit holds from
// its first chunk.
TEST(WorkerMonitor, TheThrottlesBudgetKeepsAllReadersTogetherWithinTheLimit) {
    const struct {
        const char* name;
        int readers;
        int limit;  // kilobits per second
        std::int64_t maxChunk;
        bool fewBytesByTurns;     // the first reader's every other chunk is 176 bytes
        std::int64_t lateUs = 0;  // the first reader comes back this late after every fourth wait
    } cases[] = {
        {"one reader, small chunks", 1, 100, 4096, false},
        {"one reader, large chunks", 1, 8000, 262144, false},
        {"four readers", 4, 4000, 262144, false},
        {"eight readers, mixed chunks", 8, 8000, 65536, false},
        {"four readers, one with a few bytes by turns", 4, 8000, 32768, true},
        {"eight readers, one with a few bytes by turns", 8, 800, 4096, true},
        // A busy machine: its thread runs late, the others take the budget
        // meanwhile, and it makes that up afterwards.
        {"four readers, one late now and then", 4, 800, 5000, false, 150000},
        {"eight readers, one late now and then", 8, 800, 4096, false, 300000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBandwidthThrottle throttle;
        std::mt19937 rnd(7);
        std::uniform_int_distribution<std::int64_t> chunk(1, c.maxChunk);
        // Each reader's next look at the budget (us), bytes so far and chunks.
        std::vector<std::int64_t> next(c.readers, 0), bytes(c.readers, 0), chunks(c.readers, 0);
        const std::int64_t endUs = 20000000;
        for (;;) {
            const auto r = std::min_element(next.begin(), next.end()) - next.begin();
            const std::int64_t now = next[r];
            if (now >= endUs)
                break;
            const auto id = static_cast<std::uint64_t>(r + 1);
            // Others that came to owe since may have made the wait longer.
            if (const std::int64_t owed = throttle.Owed(id, c.limit, now); owed > 0) {
                next[r] = now + owed;
                continue;
            }
            const std::int64_t n = c.fewBytesByTurns && r == 0 && chunks[r] % 2 == 1 ? 176
                                   : c.fewBytesByTurns                               ? c.maxChunk
                                                                                     : chunk(rnd);
            ++chunks[r];
            bytes[r] += n;
            next[r] = now + std::max<std::int64_t>(throttle.Take(n, c.limit, now, id), 1);
            if (r == 0 && chunks[r] % 4 == 0)
                next[r] += c.lateUs;
        }
        std::int64_t total = 0;
        for (std::int64_t b : bytes)
            total += b;
        // Every byte read was paid for by the end of its reader's wait.
        const double seconds = static_cast<double>(*std::max_element(next.begin(), next.end())) / 1e6;
        // Bytes per second against the limit (a kilobit is 1000 bits).
        const double rate = static_cast<double>(total) / seconds, limit = c.limit * 1000.0 / 8.0;
        EXPECT_LE(rate, limit * 1.01) << rate;
        EXPECT_GE(rate, limit * 0.95) << rate;
        const auto [fewest, most] = std::minmax_element(bytes.begin(), bytes.end());
        EXPECT_LE(static_cast<double>(*most), static_cast<double>(*fewest) * 1.1)
            << *fewest << " to " << *most << " bytes";
    }

    TBandwidthThrottle throttle;
    // 8000 kilobits: a million bytes a second, a microsecond a byte.
    EXPECT_EQ(throttle.Take(100000, 8000, 0), 100000);
    EXPECT_EQ(throttle.Take(100000, 8000, 0), 200000) << "a second reader waits behind the first";
    // Ten seconds idle: only the burst is made up.
    EXPECT_EQ(throttle.Take(300000, 8000, 10000000), 300000 - TBandwidthThrottle::kBurstUs);
    // A new limit starts a new budget: what the old one owed is forgotten.
    EXPECT_EQ(throttle.Take(100000, 8000, 10000000), 300000);
    EXPECT_EQ(throttle.Take(100000, 16000, 10000000), 50000);

    // Far from its server a connection alone waits a round trip for each
    // reply: that time is kept for it too. Beside another that carries
    // data, only the burst is.
    TBandwidthThrottle far;
    far.Take(1000, 8000, 0, 1, 300000);
    EXPECT_EQ(far.Take(1000000, 8000, 2000000, 1, 300000), 1000000 - TBandwidthThrottle::kBurstUs - 300000);
    far.Take(1000, 8000, 3000000, 2, 300000);
    EXPECT_EQ(far.Take(1000000, 8000, 5500000, 1, 300000), 1000000 - TBandwidthThrottle::kBurstUs);
}

// The limit's bounds go to the connections that carried data in the last
// second: idle ones, a server not asked and paused ones share none. A
// connection in its own first second shares with all the workers'
// connections, which the start of a download opens together before they
// all take from the budget. A share's bytes are a fifth of a second of it.
TEST(WorkerMonitor, TheLimitsShareGoesToTheConnectionsThatCarriedDataInTheLastSecond) {
    TBandwidthThrottle throttle;
    // 8000 kilobits: a million bytes a second.
    const auto share = [&](std::uint64_t id, std::int64_t nowUs, std::size_t connections) {
        return throttle.TransferShare(8000, id, nowUs, connections).BytesPerSecond;
    };
    EXPECT_DOUBLE_EQ(share(1, 0, 1), 1e6) << "alone";
    EXPECT_DOUBLE_EQ(share(1, 0, 8), 125000) << "not begun, one of eight workers";
    for (std::uint64_t id = 1; id <= 8; ++id)
        throttle.Take(1000, 8000, 0, id);
    EXPECT_DOUBLE_EQ(share(1, 500000, 8), 125000) << "eight carry data";
    // Two of them go on; six are idle, and four workers of a backup server
    // never were asked.
    for (std::int64_t t = 100000; t <= 3000000; t += 100000) {
        throttle.Take(1000, 8000, t, 1);
        throttle.Take(1000, 8000, t, 2);
    }
    EXPECT_DOUBLE_EQ(share(1, 3000000, 12), 500000) << "the last two of a download";
    EXPECT_DOUBLE_EQ(share(9, 3000000, 12), 1e6 / 12) << "a connection in its first second";
    for (std::int64_t t = 3000000; t <= 4000000; t += 500000)
        for (std::uint64_t id : {1, 2, 9})
            throttle.Take(1000, 8000, t, id);
    EXPECT_DOUBLE_EQ(share(9, 4100000, 12), 1e6 / 3) << "after its first second";
    EXPECT_DOUBLE_EQ(share(1, 5200000, 12), 1e6) << "the others quiet for over a second";
    const TBandwidthThrottle::TShare s = throttle.TransferShare(8000, 1, 5200000, 12);
    EXPECT_EQ(s.Bytes, 200000u);
    EXPECT_EQ(throttle.TransferShare(64, 1, 5200000, 12).Bytes, TBandwidthThrottle::kMinTransferBytes);
}

// The worker's part: every chunk owes its wait, from the first one (no
// count of the active connections is needed), which the connection waits
// before it reads or sends more (PaceTransfer), in steps short enough that
// switching the limiter off, a new limit or a pause ends the wait at once.
// No limit, or the limiter off, costs no wait; the meter counts every chunk.
TEST(WorkerMonitor, ThrottleAndMeters) {
    Worker w;
    w.CreateMeter();
    w.meters.BandwidthLimit = 100;  // 12500 bytes a second
    w.meters.ActiveConnections = 0;
    w.meters.LimiterOn = true;
    w.Connected = true;
    // The throttle's clock is the test's: the waits do not depend on how
    // busy the machine is; a sleep moves it on.
    std::int64_t now = 1000;
    w.NowMs = [&] { return now; };
    std::function<void()> onSleep;
    w.SleepMs = [&](int ms) {
        w.sleeps.push_back(ms);
        now += ms;
        if (onSleep)
            onSleep();
    };
    auto slept = [&] {
        int sum = 0;
        for (int ms : w.sleeps) {
            EXPECT_LE(ms, TWorkerBase::kThrottleStepMs);
            sum += ms;
        }
        w.sleeps.clear();
        return sum;
    };
    w.StartTransfer();
    now += 10;
    w.WatchdogStart = 45000.0;
    w.NNTPWork(TWorkMode::wmRead, 50000, 50000);
    EXPECT_EQ(slept(), 0);  // owed, waited before the next read
    w.PaceTransfer();
    EXPECT_EQ(slept(), 4000);  // 50000 bytes at 12500 a second
    // The scheduler's watchdog, which cuts an article job still receiving
    // after a while, does not count the limiter's waits.
    EXPECT_NEAR(w.WatchdogStart.load(), 45000.0 + 4.0 / 86400, 1e-9);
    w.NNTPWork(TWorkMode::wmRead, 60000, 10000);
    w.PaceTransfer();
    EXPECT_EQ(slept(), 800);
    // Read late: the burst is made up, no more.
    now += 5000;
    w.NNTPWork(TWorkMode::wmRead, 72500, 12500);
    w.PaceTransfer();
    EXPECT_EQ(slept(), 900);

    const struct {
        const char* name;
        std::function<void()> change;
        int steps;  // the wait ends after this many
    } ends[] = {
        {"switched off", [&] { w.meters.LimiterOn = false; }, 3},
        {"a new limit", [&] { w.meters.BandwidthLimit = 200; }, 3},
        {"Inf", [&] { w.meters.BandwidthLimit = 0; }, 3},
        {"a pause", [&] { w.control.PauseAllThreads = true; }, 3},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.name);
        w.meters.LimiterOn = true;
        w.meters.BandwidthLimit = 100;
        w.control.PauseAllThreads = false;
        int steps = 0;
        onSleep = [&] {
            if (++steps == e.steps)
                e.change();
        };
        now += 10000;
        w.NNTPWork(TWorkMode::wmRead, 100000, 50000);
        w.PaceTransfer();
        EXPECT_EQ(w.sleeps.size(), static_cast<std::size_t>(e.steps));
        slept();
        onSleep = nullptr;
    }
    w.control.PauseAllThreads = false;
    w.meters.LimiterOn = true;
    w.meters.BandwidthLimit = 0;
    w.NNTPWork(TWorkMode::wmRead, 100, 100);
    w.PaceTransfer();
    w.meters.BandwidthLimit = 100;
    w.meters.LimiterOn = false;
    w.NNTPWork(TWorkMode::wmRead, 300, 200);
    w.PaceTransfer();
    EXPECT_TRUE(w.sleeps.empty());
    std::lock_guard lock(w.meters.Lock);
    ASSERT_EQ(w.meters.Items.size(), 1u);
    EXPECT_EQ(w.meters.Items[0].Bytes, 72500 + 4 * 50000 + 300);
    EXPECT_TRUE(w.meters.Items[0].Active);
    EXPECT_EQ(w.ConnState.load(), TConnState::csConnected);
}

// On a busy machine every sleep lasts longer than asked. The throttle waits
// until the budget's time on the clock, not for a sum of the sleeps asked
// (which would hold each chunk half as long again here, and the limit would
// not be reached), and what it adds to the watchdog's start (and the job's
// time budget) is the time that passed.
TEST(WorkerMonitor, TheThrottleWaitsByTheClockAndCountsTheTimeThatPassed) {
    Worker w;
    w.meters.BandwidthLimit = 100;  // 12500 bytes a second
    w.meters.LimiterOn = true;
    std::int64_t now = 1000;
    w.NowMs = [&] { return now; };
    w.SleepMs = [&](int ms) {
        w.sleeps.push_back(ms);
        now += ms * 3 / 2;
    };
    w.StartTransfer();
    w.WatchdogStart = 45000.0;
    const std::int64_t start = now;
    w.NNTPWork(TWorkMode::wmRead, 50000, 50000);  // owes 4000 ms
    w.PaceTransfer();
    const std::int64_t passed = now - start;
    EXPECT_GE(passed, 4000);
    EXPECT_LT(passed, 4000 + TWorkerBase::kThrottleStepMs * 3 / 2);
    EXPECT_NEAR(w.WatchdogStart.load(), 45000.0 + static_cast<double>(passed) / 86400000.0, 1e-9);
}

// A worker asked to end alone (its connection removed, its server disabled
// or edited) leaves the throttle's wait at once, however long the limit
// would hold it.
TEST(WorkerMonitor, TheWorkersOwnStopEndsTheThrottlesWait) {
    RecordingHost host;
    TBWMeters meters;
    ThreadControl control;
    TWorkerThread w(&host, &meters, &control);
    meters.BandwidthLimit = 100;
    meters.LimiterOn = true;
    std::int64_t now = 1000;
    int steps = 0;
    w.NowMs = [&] { return now; };
    w.SleepMs = [&](int ms) {
        now += ms;
        if (++steps == 3)
            w.RequestStop();
    };
    w.NNTPWork(TWorkMode::wmRead, 50000, 50000);  // owes 4000 ms
    w.PaceTransfer();
    EXPECT_EQ(steps, 3);
}

TEST(WorkerMonitor, ArticleProgressIsCappedAndShownInSteps) {
    Worker w;
    w.Job.Kind = TJobKind::jkArticle;
    w.Job.Bytes = 1000;
    w.ShownProgress = -1;
    w.NextProgressStep = 0;
    for (int pos = 100; pos <= 1500; pos += 100) w.NNTPWork(TWorkMode::wmRead, pos, 100);
    ASSERT_FALSE(w.host.statuses.empty());
    EXPECT_EQ(w.host.statuses.back(), "100:Downloading...");
    EXPECT_EQ(w.Progress, 100);
}

// What a chunk owes the limiter is waited for before the connection reads
// more, not at the chunk: the wait for an article's last chunk comes after
// the next command has gone, while the server sends its reply (a server with
// a speed of its own per connection would otherwise lose that time at every
// article, and the limit could not be reached). The server's side is a
// socket pair the test writes; on the test's clock.
TEST(WorkerMonitor, AnArticlesLastChunkDoesNotHoldUpTheNextCommand) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Worker w;
    w.NNTP.Connection().Adopt(fds[0]);
    w.meters.BandwidthLimit = 100;  // 12500 bytes a second
    w.meters.LimiterOn = true;
    std::int64_t now = 1000;
    w.NowMs = [&] { return now; };
    w.SleepMs = [&](int ms) { now += ms; };
    // An article that comes in one read (within the bound of a connection
    // at this limit).
    std::string reply = "220 1 <a@x>\r\n";
    for (int i = 0; i < 3; ++i)
        reply += std::string(998, 'y') + "\r\n";
    reply += ".\r\n";
    ASSERT_EQ(::write(fds[1], reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    std::string text;
    ASSERT_TRUE(w.NNTP.GetArticleByNumber(text, 1));
    const std::int64_t article = now - 1000;
    const std::string answer = "223 1 <a@x>\r\n";
    ASSERT_EQ(::write(fds[1], answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    EXPECT_TRUE(w.NNTP.HasArticle("<a@x>"));
    const std::int64_t next = now - 1000 - article;
    // The article's 3 KB owe 0.24 s, waited for once the next command went.
    EXPECT_LT(article, 100);
    EXPECT_GE(next, static_cast<std::int64_t>(reply.size()) * 1000 / 12500);
    char sent[64] = {};
    ASSERT_GT(::read(fds[1], sent, sizeof sent - 1), 0);
    EXPECT_EQ(std::string(sent), "ARTICLE 1\r\nSTAT <a@x>\r\n");
    ::close(fds[1]);
}

TEST(WorkerMonitor, PauseDropsTheTransfer) {
    NntpTestServer srv;
    srv.AddGroup("alt.test", 0, 0);
    NntpTestArticle a;
    a.Number = 1;
    a.MessageID = "<big@x>";
    a.Body = std::string(4 << 20, 'y') + "\r\n";
    srv.AddArticle("alt.test", a);
    Worker w;
    w.Use(srv);
    ASSERT_TRUE(w.ConnectToServer());
    w.NNTP.SelectGroup("alt.test");
    w.control.PauseAllThreads = true;
    std::string text;
    try {
        w.NNTP.GetArticleByNumber(text, 1);
        ADD_FAILURE();
    } catch (const NetError& e) {
        w.SetCommandError(e);
    }
    EXPECT_FALSE(w.NNTP.Connection().IsOpen());
    EXPECT_FALSE(w.ArticleRetry());
    EXPECT_EQ(w.Error.StoredCode(), 1);
    EXPECT_EQ(w.Error.Text, "Aborted");
}

TEST(WorkerMonitor, GroupCountShownAtGrowingSteps) {
    Worker w;
    std::vector<int> shown;
    for (int i = 0; i < 25; ++i) {
        bool cont = true;
        w.NewsgroupList("g", 10, i == 3 ? 5 : 20, "y", cont);
        EXPECT_TRUE(cont);
        if (!w.host.statuses.empty() && w.host.statuses.back() != (shown.empty() ? "" : "999:" + std::to_string(shown.back()) + " groups..."))
            shown.push_back(std::stoi(w.host.statuses.back().substr(4)));
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 21}));
    EXPECT_EQ(w.ResultLines[0], "g 10");
    EXPECT_EQ(w.ResultLines[3], "g 0");  // low above high
}

TEST(WorkerRetry, ArticleRetryTable) {
    using F = TWorkerFailure;
    struct Case {
        F kind;
        int reply;
        bool retried, reset;
    } cases[] = {{F::Connection, 0, true, true},  {F::WrongArticle, 0, true, true}, {F::ReadTimeout, 0, true, true},
                 {F::Refused, 504, true, true},   {F::Refused, 423, true, false},   {F::Refused, 430, true, false},
                 {F::Refused, 411, false, false}, {F::Refused, 412, false, false},  {F::Refused, 503, false, false},
                 {F::Aborted, 0, false, false}};
    for (const auto& c : cases) {
        Worker w;
        w.Server.RetryLimit = 3;
        w.Server.RetryTimer = 2;
        w.Job.ArticleIndex = 77;
        w.Error = {c.kind, "x", c.reply, "x"};
        const int code = w.Error.StoredCode();
        EXPECT_EQ(w.ArticleRetry(), c.retried) << code;
        bool reset = false;
        for (const auto& l : w.Comm()) reset |= l == "Closing server connection...";
        EXPECT_EQ(reset, c.reset) << code;
        if (c.reset) {
            EXPECT_EQ(w.sleeps.size(), 3u) << code;  // 2, 1, 0
        }
    }
}

TEST(WorkerRetry, ArticleByNumberThenByMessageID) {
    Worker w;
    w.Server.RetryLimit = 3;
    w.Job.ArticleIndex = 5;
    int byNumber = 1, byId = 0;  // the first attempt was by number
    for (;;) {
        w.Error = {TWorkerFailure::Refused, "no such article", 430, "no such article"};
        if (!w.ArticleRetry()) break;
        (w.Job.ArticleIndex ? byNumber : byId)++;
    }
    EXPECT_EQ(byNumber, 3);
    EXPECT_EQ(byId, 4);
    EXPECT_TRUE(w.sleeps.empty());  // no reset between 430s
}

TEST(WorkerRetry, HeaderBackoffResumesAndIsCapped) {
    Worker w;
    w.Server.RetryLimit = 2;
    w.Server.RetryTimer = 0;
    w.Job.HeaderMode = THeaderMode::hmLast;
    w.Job.LastArticle = 500;
    w.LastHeader = 1000;
    w.NNTP.MsgHigh = 1200;
    w.Error = {TWorkerFailure::Refused, "x", 224, "x"};  // e.g. an inflate failure after the reply
    EXPECT_TRUE(w.HeaderErrorBackoff());
    EXPECT_EQ(w.Job.LastArticle, 200u);
    EXPECT_TRUE(w.HeaderErrorBackoff());
    EXPECT_FALSE(w.HeaderErrorBackoff());  // RetryLimit reached
    w.Job.Retries = 0;
    w.Error = {TWorkerFailure::Refused, "no such group", 411, "no such group"};
    EXPECT_FALSE(w.HeaderErrorBackoff());
    w.Error = {TWorkerFailure::Connection, "connection reset", 0, ""};
    w.Job.HeaderMode = THeaderMode::hmAll;
    w.LastHeader = 5000000000ULL;
    EXPECT_TRUE(w.HeaderErrorBackoff());
    EXPECT_EQ(w.Job.HeaderMode, THeaderMode::hmNew);
    EXPECT_EQ(w.Job.FirstArticle, 5000000000ULL);
    w.control.TerminateThreads = true;
    EXPECT_FALSE(w.HeaderErrorBackoff());
    EXPECT_EQ(w.Error.Text, "Aborted");
}

TEST(WorkerRetry, SpanAndProbes) {
    EXPECT_EQ(TWorkerBase::ArticleSpan(5, 7), UINT64_MAX - 1);
    Worker w;
    w.AddProbe(5);
    w.AddProbe(5);
    EXPECT_TRUE(w.WasProbed(5));
    EXPECT_FALSE(w.WasProbed(6));
    w.ClearProbes();
    EXPECT_FALSE(w.WasProbed(5));
}

}  // namespace
}  // namespace cvp
