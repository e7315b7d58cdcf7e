// Loopback throughput of the NNTP client: overview lines parsed into spool
// files, article capture, and compressed overview inflate.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "nntp/HeaderSpool.h"
#include "nntp/IdNNTP.h"
#include "nntp/NntpParsers.h"

namespace {

using namespace cvp;

// Answers every command line with a canned reply chosen by its first word.
class CannedServer {
public:
    // Run reads fd_ and replies_ on its own thread, so the thread is started last, once both are
    // set.
    explicit CannedServer(std::map<std::string, std::string> replies) : replies_(std::move(replies)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        // The socket was bound with port 0, which lets the kernel pick a free port. getsockname
        // reads the choice back for Port().
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    // shutdown wakes a Run that still waits in accept. Once a client was accepted, join returns
    // only after that connection has ended, so the client has to go first: the benchmarks declare
    // it after the server, which destroys it before the server.
    ~CannedServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int Port() const { return port_; }

private:
    // send may take only part of a large reply, so the rest is offered again until all of it is
    // out. MSG_NOSIGNAL makes a closed peer an error return; without it SIGPIPE would end the
    // process.
    void Send(int c, const std::string& s) {
        std::size_t at = 0;
        while (at < s.size()) {
            ssize_t n = ::send(c, s.data() + at, s.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }
    // Serves one connection and returns when it ends, so each benchmark needs a server of its own.
    void Run() {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        Send(c, "200 bench server\r\n");
        std::string in;
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            in.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            // One recv can bring several commands or just a piece of one. Full lines are answered
            // in order; an unfinished tail stays in the buffer for the next recv.
            while ((nl = in.find('\n')) != std::string::npos) {
                std::string line = in.substr(0, in[nl - 1] == '\r' ? nl - 1 : nl);
                in.erase(0, nl + 1);
                // "XOVER 1-200000" is looked up as "XOVER". Without a space find gives npos and
                // substr takes the whole line. The arguments have no influence on the reply.
                auto it = replies_.find(line.substr(0, line.find(' ')));
                // A named string and not a literal: both arms of the conditional are then strings
                // and Send gets a reference. With a literal the chosen reply, up to 64 MiB of it,
                // would be copied at each command.
                static const std::string kOk = "200 ok\r\n";
                Send(c, it == replies_.end() ? kOk : it->second);
            }
        }
        ::close(c);
    }
    std::map<std::string, std::string> replies_;
    int fd_, port_;
    std::thread thread_;
};

std::string OverviewText(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        // The article numbers start above the 32-bit range, so a parser has to keep them in 64
        // bits.
        std::string n = std::to_string(5000000000ULL + i);
        // The part counter runs from 1 to 50 and starts over: i = 49 gives [50/50], i = 50 gives
        // [1/50].
        text += n + "\tSome.Linux.ISO.Collection.2009 - [" + std::to_string(i % 50 + 1) +
                "/50] - \"disc.part" + std::to_string(i % 50 + 1) + ".rar\" yEnc (1/137)\tposter <poster@example.invalid>"
                "\tSun, 15 Mar 2009 12:00:00 +0000\t<" + n + "$part@news.example>\t\t396544\t3047\t"
                "Xref: news.example alt.binaries.test:" + n + "\r\n";
    }
    return text;
}

std::string Compress(const std::string& text) {
    // compressBound is the worst case. compress2 sets len to the bytes really written, and the
    // string is cut to that.
    uLongf len = compressBound(text.size());
    std::string out(len, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(text.data()), text.size(), 6);
    out.resize(len);
    return out;
}

void Connect(TIdNNTP& nntp, int port) {
    nntp.Host = "127.0.0.1";
    nntp.Port = port;
    nntp.Connect(5000);
}

void BM_XoverToSpool(benchmark::State& state) {
    constexpr int kLines = 200000;
    // Each overview line starts with a digit, so none needs dot-stuffing before the lone dot that
    // ends the reply.
    CannedServer srv({{"XOVER", "224 overview follows\r\n" + OverviewText(kLines) + ".\r\n"}});
    TIdNNTP nntp;
    Connect(nntp, srv.Port());
    auto dir = std::filesystem::temp_directory_path() / ("cvpbench" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    TJobInfo job;
    job.NewsgroupID = 12;
    job.WorkgroupID = 3;
    job.HeaderMode = THeaderMode::hmRange;
    HeaderSpoolFile spool(dir, 5000, nullptr);
    TOverviewFields f;
    for (auto _ : state) {
        spool.StartJob(job, 0);
        spool.OpenSpoolFile();
        nntp.RequestOverview("1-200000", [&](std::string_view line) {
            ParseOverviewLine(line, f);
            spool.WriteOverviewHeader(3, 12, f.Number, f.Subject, f.From, f.Date(), f.MessageID, f.References,
                                      static_cast<std::int32_t>(f.Bytes), static_cast<std::int32_t>(f.Lines), f.Extra);
        });
        spool.CloseSpoolFile();
        // Removing the spool files is kept off the clock, and the next pass starts with an empty
        // folder again.
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    std::filesystem::remove_all(dir);
}
// Wall time, because the server's thread and the waits on the socket do not show in this thread's
// CPU time.
BENCHMARK(BM_XoverToSpool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_ArticleCapture(benchmark::State& state) {
    // A 64 MiB yEnc-like body: 128-byte lines, some of them dot-stuffed.
    std::string body;
    std::string line(128, 'x');
    for (int i = 0; body.size() < (64u << 20); ++i) {
        line[0] = i % 97 == 0 ? '.' : static_cast<char>('a' + i % 26);
        // A leading dot is doubled on the wire, as NNTP asks: such a line takes 131 bytes with its
        // CR LF, the others 130.
        body += (line[0] == '.' ? "." : "") + line + "\r\n";
    }
    CannedServer srv({{"ARTICLE", "220 1 <a@b> article\r\nSubject: x\r\n\r\n" + body + ".\r\n"}});
    TIdNNTP nntp;
    Connect(nntp, srv.Port());
    std::string text;
    for (auto _ : state) {
        nntp.GetArticleByNumber(text, 1);
        benchmark::DoNotOptimize(text.data());
    }
    // These are bytes on the wire, with the doubled dots and line ends counted.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ArticleCapture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_InflateOverview(benchmark::State& state) {
    const std::string text = OverviewText(200000);
    CannedServer srv({{"XOVER", "224 overview follows [COMPRESS=GZIP]\r\n" + Compress(text) + ".\r\n"}});
    TIdNNTP nntp;
    Connect(nntp, srv.Port());
    std::size_t lines = 0;
    for (auto _ : state) {
        nntp.RequestOverview("1-200000", [&](std::string_view) { ++lines; });
    }
    benchmark::DoNotOptimize(lines);
    // The rate is that of the inflated text, not of the smaller compressed reply.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_InflateOverview)->Unit(benchmark::kMillisecond)->UseRealTime();

// Hostile overview lines of 1 MB, where folding TAB BS TAB by repeated
// replacement took minutes: 0, folded separators between many short fields
// (the unsplit rest needs a folded copy); 1, one chain of folds between two
// fields.
void BM_ParseOverviewLine1MB(benchmark::State& state) {
    std::string line = "5000000000\tsubject";
    if (state.range(0) == 0) {
        while (line.size() < (1u << 20)) line += "\t\b\tx";
    } else {
        while (line.size() < (1u << 20)) line += "\t\b";
        // The TAB before "from" completes the last TAB BS TAB of the chain; the remaining overview
        // fields follow it.
        line += "\tfrom\tdate\t<m@x>\t\t100\t2\tXref: h g:1";
    }
    TOverviewFields f;
    for (auto _ : state) {
        ParseOverviewLine(line, f);
        benchmark::DoNotOptimize(f.Extra.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ParseOverviewLine1MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
