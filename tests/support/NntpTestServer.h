#pragma once
// A scripted NNTP server on 127.0.0.1 for tests: its own listening thread,
// one thread per connection, stopped (and every connection closed) in the
// destructor.
//
//   NntpTestServer srv;                        // plain; Options{.Tls=...} for TLS
//   srv.AddGroup("alt.test", 0, 0);            // content model: groups ...
//   srv.AddArticle("alt.test", {.Number = 5000000000ULL, .MessageID = "<a@x>", ...});
//   srv.RequireAuth("user", "pw", NntpTestServer::AuthMode::OnGroup);
//   srv.Override("XOVER", "423 no articles\r\n", 1);  // canned reply, once
//   srv.SetFault("ARTICLE", NntpTestServer::Fault::Drop, 100);  // fault switches
//   srv.SetEndless("XOVER", "224 follows\r\n", "1\tx\r\n");     // a reply that never ends
//   ... connect to srv.Port() (or through the SOCKS4A front at srv.SocksPort())
//   srv.Commands();                            // every command line received
//
// Commands: MODE READER, AUTHINFO USER/PASS (a second login after a
// successful one gets 502, as RFC 4643 says), GROUP, LIST OVERVIEW.FMT, XOVER
// (compressed "[COMPRESS=GZIP]" after XFEATURE COMPRESS GZIP), XFEATURE, HEAD,
// ARTICLE by number or Message-ID, LIST, NEWGROUPS, POST (an article whose
// Message-ID was posted before gets "441 435 Duplicate", as from INN; one
// that SetPostReply refuses is not kept), STAT by Message-ID (articles added
// or posted), NOOP (500), QUIT.
// Command names are matched without regard to case; a prefix given to
// Override/SetFault is matched against the upper-cased command line, and
// "GREETING" stands for the greeting.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cvp::test {

struct NntpTestArticle {
    std::uint64_t Number = 0;
    std::string MessageID;  // with angle brackets
    std::string Subject = "test subject";
    std::string From = "poster@example.invalid";
    std::string Date = "Sun, 15 Mar 2009 12:00:00 +0000";
    std::string References;
    std::string Xref;          // e.g. "news.example alt.test:5"; empty: none
    std::string ExtraHeaders;  // more header lines, each ended by CRLF
    std::string Body = "line one\r\nline two\r\n";  // CRLF lines, not dot-stuffed
    std::string Overview;      // the XOVER line as sent; empty: built from the fields
};

class NntpTestServer {
public:
    struct Options {
        bool Tls = false;
        std::string CertFile, KeyFile;  // PEM, used when Tls
        bool Socks4aFront = false;      // also listen as a SOCKS4/4A proxy in front of itself
        int SocksReplyDelayMs = 0;      // the proxy answers its request this much later
    };
    enum class AuthMode { None, Always, OnGroup };
    enum class Fault {
        None,
        Stall,     // read the command, never answer
        Drop,      // send the first `bytes` bytes of the reply, then close
        Trickle,   // send the reply `bytes` bytes at a time, `delayMs` apart
        Endless,   // see SetEndless
        HoldTail,  // send the reply but its last `bytes` bytes, which follow the next command line
        Delay,     // send the reply `delayMs` later, or as soon as ClearFaults runs
    };

    NntpTestServer();
    explicit NntpTestServer(Options options);
    ~NntpTestServer();
    NntpTestServer(const NntpTestServer&) = delete;
    NntpTestServer& operator=(const NntpTestServer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::uint16_t SocksPort() const { return socksPort_; }

    // Content model. AddArticle widens the group's low and high marks.
    void AddGroup(const std::string& name, std::uint64_t low, std::uint64_t high, char type = 'y',
                  std::int64_t createdUnix = 0);
    void AddArticle(const std::string& group, NntpTestArticle article);
    // ARTICLE <requested> answers with the article of <served> (a wrong article).
    void SetArticleAlias(const std::string& requestedID, const std::string& servedID);

    // Behaviour.
    void SetGreeting(const std::string& line);          // default "200 ..."
    void SetModeReaderRefused(bool refused);            // MODE READER → 502
    void RequireAuth(const std::string& user, const std::string& password, AuthMode mode, int askCode = 480,
                     bool userOnly = false);            // userOnly: AUTHINFO USER alone gives 281
    void SetOverviewFormat(bool present);               // LIST OVERVIEW.FMT → 215 lines or 503
    void SetCompression(int level, bool lists);         // zlib level of compressed replies; LIST/NEWGROUPS too
    void SetPostReply(const std::string& line);         // default "240 Article posted"; "440 ..." refuses POST
    // A canned reply (raw bytes, CRLFs included) for commands starting with prefix; times -1: always;
    // the first `skip` of those commands are answered as usual.
    void Override(const std::string& prefix, const std::string& rawReply, int times = -1, int skip = 0);
    void SetFault(const std::string& prefix, Fault fault, std::size_t bytes = 0, int delayMs = 0);
    // A hostile reply to commands starting with prefix: `head`, then `unit`
    // over and over, for ever (until the client goes away) or, with a
    // limit, until that many bytes of units went out and then `tail`; so a
    // client without a cap takes a long but finite reply. With a delay the
    // units trickle, one each `unitDelayMs`.
    void SetEndless(const std::string& prefix, const std::string& head, const std::string& unit, std::size_t limit = 0,
                    const std::string& tail = "", int unitDelayMs = 0);
    void ClearFaults();
    // Cuts every open session, as a restart of the server would: its client
    // sees the connection closed (a stalled reply included).
    void DropSessions();
    // The server stopped: its sessions cut and every connection refused,
    // its port kept for Start, which listens on it again.
    void Stop();
    void Start();
    // Keeps each uncompressed XOVER reply once built and answers the same
    // range with it again (benchmarks: the server's own cost stays out of the
    // client's figure). Articles added afterwards are not seen in a kept range.
    void CacheOverviewReplies(bool on);

    // Observation.
    std::vector<std::string> Commands() const;
    std::vector<std::string> PostedArticles() const;
    int ConnectionCount() const { return connections_.load(); }
    std::string LastSocksUser() const;
    std::string LastSocksHost() const;

private:
    struct Impl;
    struct Session;
    void AcceptLoop();
    void Serve(int fd, bool viaSocks);

    std::unique_ptr<Impl> impl_;
    int listenFd_ = -1, socksFd_ = -1, wakePipe_[2] = {-1, -1};
    std::uint16_t port_ = 0, socksPort_ = 0;
    std::atomic<bool> stop_{false};
    bool stopped_ = false;  // Stop: listenFd_ is the port's reservation
    std::atomic<int> connections_{0};
    std::thread acceptThread_;
};

}  // namespace cvp::test
