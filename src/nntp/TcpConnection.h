#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/base/Timeouts.h"

struct addrinfo;
typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace cvp {

enum class TSocksVersion : std::uint8_t { svNoSocks, svSocks4, svSocks4A, svSocks5 };

// SOCKS proxy settings of one connection.
struct TSocksInfo {
    TSocksVersion Version = TSocksVersion::svNoSocks;
    std::string Host;
    int Port = 1080;
    std::string Username;
    std::string Password;
    bool operator==(const TSocksInfo&) const = default;
};

// A transport failure: the connection could not be made, broke, timed out or
// failed its TLS or proxy handshake.
class NetError : public std::runtime_error {
public:
    // TooLarge: a reply, block or article went over its cap; OverBudget: a
    // job went over the time or the bytes it may take on the connection.
    enum class Kind { Connect, Timeout, Closed, Tls, Proxy, LineTooLong, Io, TooLarge, OverBudget };
    NetError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

enum class TWorkMode : std::uint8_t { wmRead, wmWrite };

// The addresses of a name lookup; freed with freeaddrinfo.
struct AddrInfoFree {
    void operator()(addrinfo* list) const;
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;
using ResolveFunction = int (*)(const char* host, const char* service, const addrinfo* hints, addrinfo** result);
// getaddrinfo that waits at most timeoutMs: a name is looked up in a thread
// of its own, which is left to finish (and free its result) alone when the
// time is up. Throws NetError (Connect when the name does not resolve,
// Timeout when the time is up). `resolve` stands in for getaddrinfo.
AddrInfoList ResolveWithin(const std::string& host, const std::string& service, const addrinfo& hints,
                           int timeoutMs, ResolveFunction resolve = nullptr);

// One TCP connection (optionally through SOCKS, optionally TLS) with
// time-outs on connect and read. Owned and used by one thread; any other
// thread may only call Shutdown() to unblock it.
class TcpConnection {
public:
    TcpConnection() = default;
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    struct Options {
        std::string Host;
        int Port = 0;
        // Bounds the name lookup, the TCP connect and the proxy and TLS
        // handshakes together; out of range: the default (core/base/Timeouts.h).
        int ConnectTimeoutMs = 60000;
        TSocksInfo Socks;       // svNoSocks: direct
        bool UseTLS = false;
        std::string CAFile;     // extra trusted authorities (PEM), besides the system store
    };
    // Throws NetError. Any previous connection is closed first.
    void Connect(const Options& options);
    // Takes over a connected stream socket (a socket pair in the fuzz tests),
    // closing any previous connection.
    void Adopt(int fd);
    bool IsOpen() const { return fd_ >= 0; }
    // Open and not closed by the peer (a pending EOF or error counts as closed).
    bool Alive();
    // Closes at once (owner thread only).
    void Close();
    // Any thread: shuts the socket down so that a blocked read or write fails.
    void Shutdown();

    // What one job may take on this connection, reconnects included: from
    // SetBudget on, `TimeMs` milliseconds and `Bytes` bytes read. Past the
    // time every wait fails, past the bytes every read, with NetError
    // OverBudget naming `What`; the connection is closed then (the reply it
    // cut short cannot go on). A read time-out still ends each single wait.
    struct Budget {
        long long TimeMs = 0;
        std::uint64_t Bytes = 0;
        std::string What;  // "The header job"
    };
    void SetBudget(Budget budget);
    void ClearBudget() { budget_.reset(); }
    // Moves the budget's time on by `ms`: a wait of the client's own (the
    // bandwidth limiter's) is not the server's slowness.
    void ExtendBudget(long long ms);

    // While the bandwidth limiter is on: `bytes` is the most one read or
    // write moves and, near the server, the most the kernel may hold for this
    // connection (its receive and send buffers); `bytesPerSecond` is the
    // connection's share of the limit now. 0 bytes: no bound, the kernel's
    // own sizes. TCP carries at most one window a round trip: far from the
    // server the buffers hold the bound and what the share has in flight
    // over the round trip the kernel measured (kWindowRoundTrips), and
    // follow the share and the round trip both ways while the socket is open.
    // A new socket is sized before its TCP handshake, which fixes the scale
    // of the windows it can offer. On loopback's path (large segments, a
    // round trip of next to nothing) and on a network's path for a share
    // whose fifth of a second is less than ten segments, it is made with the
    // bound's buffers, so that the first window the server is offered is
    // already the small one (one offered cannot be taken back; on loopback
    // the server cuts its segments to it). A larger share on a network's
    // path keeps the kernel's buffers until the handshake is done, so that
    // the window's scale carries any window the share may need later (the
    // first window offered there is ten segments whatever the buffers). A
    // share that needs more than the system lets a sized socket hold
    // (net.core.rmem_max) is left to the kernel's own tuning, which follows
    // what the connection reads. On loopback's path the buffers may grow
    // while the socket is open but not shrink (the segments would no longer
    // fit the window and the transfer would stall), so one whose bound fell
    // below half of what it was made for is best made anew
    // (MadeForAnotherBound). With no bound again, an open socket that was
    // sized gets the largest buffers and window the system and its window
    // scale allow for the rest of its job.
    void SetTransferBound(std::size_t bytes, double bytesPerSecond = 0);
    std::size_t TransferBound() const { return bound_; }
    // The socket's buffers do not suit the bound: it was bounded and is no
    // longer (the kernel tunes a bounded socket no more), it was made without
    // a bound on a path of large segments and now has one, or, on such a
    // path, its bound fell below half of what it was made for; on a path of
    // small segments, its share needs more a round trip than the largest
    // window it can offer. The next job is best run on a new one.
    bool MadeForAnotherBound() const;
    // The round trip the kernel measured for the socket at the last count
    // of the wire, in microseconds (0: none).
    std::int64_t RoundTripUs() const { return roundTripUs_; }
    // What the share needs in flight is this many times what it carries in
    // a round trip: the receiver offers more window only once about half of
    // it is free again, and the round trip swings.
    static constexpr double kWindowRoundTrips = 2;
    // The bytes the kernel received on this socket since the last call, as
    // TCP counts them: TLS records and handshakes, replies and bytes still
    // waiting to be read included. The count runs from the socket's start
    // when it was made with a bound, else from the first call while bounded
    // (which tells -1), and ends with the bound. -1: no count (yet).
    std::int64_t TakeWireBytes();
    // The kernel's count runs (TakeWireBytes tells every byte received).
    bool WireCounting() const { return wireCounting_; }

    static constexpr int kDefaultReadTimeoutMs = cvp::kDefaultReadTimeoutMs;
    int ReadTimeoutMs = kDefaultReadTimeoutMs;
    std::size_t MaxLineLength = 16u << 20;  // 0: no limit

    // Progress: mode, position since the work began (0 outside a BeginWork
    // bracket), bytes of this chunk. What is read outside a bracket is told
    // when the next bracket begins (as that block's first bytes, as far as
    // they are buffered) or before the next command is written.
    std::function<void(TWorkMode, std::int64_t position, std::int64_t delta)> OnWork;
    void BeginWork(TWorkMode mode);
    void EndWork(TWorkMode mode);
    // Called before each receive from the socket (with TLS also before each
    // one inside a record), and before each piece of a write inside a work
    // bracket (a post, not a command): the bandwidth limiter's wait for what
    // the connection moved so far. It must not throw.
    std::function<void()> OnPace;

    void Write(std::string_view bytes);
    // One line up to LF, the LF and a CR before it removed. Throws on time-out,
    // close or an over-long line.
    std::string ReadLn();
    // The same, as a view into the input buffer, valid until the next read.
    std::string_view ReadLnView();
    // The same with its own length cap (0: none) instead of MaxLineLength.
    std::string_view ReadLnView(std::size_t maxLength);
    // Everything up to and including the terminator (no length limit when
    // maxLength is 0). timeoutMs -1: ReadTimeoutMs.
    std::string ReadToTerminator(std::string_view terminator, int timeoutMs = -1, std::size_t maxLength = 0);

    // Buffered input not yet consumed.
    std::string_view Buffered() const { return std::string_view(in_.data() + inPos_, inEnd_ - inPos_); }
    void Consume(std::size_t n);
    // Reads at least one more byte into the input buffer (throws on time-out/close).
    void Fill(int timeoutMs = -1);
    // Moves buffered input into `out` (appends) and empties the buffer.
    void TakeBuffered(std::string& out);
    // Receives straight into dst (at most len bytes; at least one). Used by
    // block captures that avoid a second copy. Buffered bytes come first.
    std::size_t ReadInto(char* dst, std::size_t len, int timeoutMs = -1);
    // Puts bytes back in front of the input buffer.
    void Unread(std::string_view bytes);

    const std::string& Host() const { return host_; }
    bool Tls() const { return ssl_ != nullptr; }

private:
    std::size_t RawRecv(char* dst, std::size_t len, int timeoutMs);
    std::size_t RawRecvOnce(char* dst, std::size_t len, int timeoutMs);
    void RawSend(const char* p, std::size_t len, int timeoutMs);
    void WaitFd(short events, int timeoutMs, const char* what);
    void SocksHandshake(const Options& o, int timeoutMs);
    void TlsHandshake(const Options& o, int timeoutMs);
    void Report(TWorkMode mode, std::size_t n);
    void Notify(TWorkMode mode, std::int64_t position, std::size_t n);
    // The wait of `timeoutMs` (negative: without limit) cut to the time left
    // of the budget; throws when the budget's time is up.
    int BudgetedWait(int timeoutMs);
    [[noreturn]] void OverBudget(bool time);
    void ReleaseBound();
    // Sizes the socket's receive and send buffers to hold `bytes`.
    void SizeBuffers(std::size_t bytes);
    // The buffers the bound and the share need over the measured round trip.
    std::size_t WantedBuffers() const;
    // Brings an open socket's buffers to what the bound and the share need
    // now, as far as its path allows (see SetTransferBound).
    void FollowBound();

    int fd_ = -1;
    SSL* ssl_ = nullptr;
    SSL_CTX* ctx_ = nullptr;
    std::mutex fdMutex_;
    std::string host_;
    std::string in_;
    std::size_t inPos_ = 0;
    std::size_t inEnd_ = 0;
    std::size_t scanPos_ = 0;  // bytes from inPos_ already searched for a terminator
    int workDepth_[2] = {0, 0};
    std::int64_t workPos_[2] = {0, 0};
    std::size_t unreported_ = 0;  // read outside a bracket, not yet told
    struct ActiveBudget {
        Budget Limits;
        std::chrono::steady_clock::time_point Deadline;
        std::uint64_t Read = 0;
    };
    std::optional<ActiveBudget> budget_;
    std::size_t bound_ = 0;
    double rate_ = 0;            // the share of the limit, bytes a second
    std::size_t madeFor_ = 0;    // the bound the socket was made with (0: none)
    bool buffersSized_ = false;  // the socket's buffer sizes were set (no kernel tuning)
    // The socket's path carries small segments (a network's): its buffers
    // may shrink while it is open.
    bool smallSegments_ = false;
    bool pathKnown_ = false;        // smallSegments_ was looked at
    std::size_t sized_ = 0;         // what its buffers were last sized to hold
    std::size_t firstWindow_ = 0;   // the window its handshake offered (small segments)
    std::int64_t roundTripUs_ = 0;  // the kernel's smoothed round trip, at the last look
    std::uint64_t received_ = 0;    // the kernel's received count, at the last look
    std::uint64_t wireTaken_ = 0;  // the kernel's received count at the last TakeWireBytes
    bool wireCounting_ = false;
};

}  // namespace cvp
