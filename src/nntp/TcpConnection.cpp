#include "nntp/TcpConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace cvp {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

std::string SslErrorText() {
    unsigned long e = ERR_get_error();
    if (e == 0) return "unknown error";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return buf;
}

bool IsIpLiteral(const std::string& host) {
    in_addr a4;
    in6_addr a6;
    return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

const char* Socks5ReplyText(unsigned char rep) {
    switch (rep) {
        case 1: return "general SOCKS server failure";
        case 2: return "connection not allowed by ruleset";
        case 3: return "network unreachable";
        case 4: return "host unreachable";
        case 5: return "connection refused";
        case 6: return "TTL expired";
        case 7: return "command not supported";
        case 8: return "address type not supported";
        default: return "unknown failure";
    }
}

// OpenSSL writes with write(2), which raises SIGPIPE on a connection the
// peer closed. Blocks it around a TLS call and takes away one that call
// raised, so a dropped server is an error, never the end of the process.
class SigPipeGuard {
public:
    SigPipeGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigPipeGuard() {
        if (!wasPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec zero{0, 0};
                while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t pipe_, old_;
    bool wasPending_ = false;
};

// Before each read of the socket under TLS: the limiter's wait.
long PaceTlsRead(BIO* bio, int oper, const char*, std::size_t, int, long, int ret, std::size_t*) {
    if (oper == BIO_CB_READ) {
        auto* connection = reinterpret_cast<TcpConnection*>(BIO_get_callback_arg(bio));
        if (connection && connection->OnPace)
            connection->OnPace();
    }
    return ret;
}

// The largest packet the route to `address` carries (0: unknown): a datagram
// socket connected to it asks the kernel's routing table and sends nothing.
int RouteMtu(const addrinfo* address) {
    const int fd = ::socket(address->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    int mtu = 0;
    socklen_t len = sizeof mtu;
    const bool v6 = address->ai_family == AF_INET6;
    if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0 ||
        ::getsockopt(fd, v6 ? IPPROTO_IPV6 : IPPROTO_IP, v6 ? IPV6_MTU : IP_MTU, &mtu, &len) != 0)
        mtu = 0;
    ::close(fd);
    return mtu;
}

// Networks carry packets up to this size (Ethernet's jumbo frames
// included); loopback's are larger. On a network's path TCP's segments are
// small, and a window may be brought down under them while the connection
// is open.
constexpr int kSmallSegmentMtu = 9216;
// The first window the kernel offers a network's path once the buffers let
// it: ten segments.
constexpr std::size_t kFirstWindowBytes = 14600;
// The least buffers a sized socket on a network's path gets: their window,
// some 6 KB, carries a few segments at once (in buffers under 10 KB the
// kernel keeps a window of about one segment).
constexpr std::size_t kLeastNetworkBuffers = 12288;

// The most a socket whose buffers are sized holds: twice the system's
// largest size (net.core.rmem_max), 212,992 bytes where it cannot be read.
std::size_t SystemBufferBytes() {
    static const std::size_t bytes = [] {
        long long most = 0;
        if (std::FILE* f = std::fopen("/proc/sys/net/core/rmem_max", "r")) {
            if (std::fscanf(f, "%lld", &most) != 1)
                most = 0;
            std::fclose(f);
        }
        return static_cast<std::size_t>(std::clamp<long long>(most > 0 ? most : 212992, 4096, 1 << 29)) * 2;
    }();
    return bytes;
}

}  // namespace

void AddrInfoFree::operator()(addrinfo* list) const {
    if (list) freeaddrinfo(list);
}

AddrInfoList ResolveWithin(const std::string& host, const std::string& service, const addrinfo& hints,
                           int timeoutMs, ResolveFunction resolve) {
    if (!resolve) resolve = ::getaddrinfo;
    auto fail = [&](int rc) {
        return NetError(NetError::Kind::Connect, "Could not resolve " + host + ": " + gai_strerror(rc));
    };
    if (IsIpLiteral(host)) {
        // No lookup to wait for.
        addrinfo* res = nullptr;
        const int rc = resolve(host.c_str(), service.empty() ? nullptr : service.c_str(), &hints, &res);
        if (rc != 0) throw fail(rc);
        return AddrInfoList(res);
    }
    struct Lookup {
        std::mutex m;
        std::condition_variable cv;
        bool done = false, abandoned = false;
        int rc = 0;
        addrinfo* res = nullptr;
        std::string host, service;
        addrinfo hints{};
        ResolveFunction resolve;
    };
    auto lookup = std::make_shared<Lookup>();
    lookup->host = host;
    lookup->service = service;
    lookup->hints = hints;
    lookup->resolve = resolve;
    std::thread([lookup] {
        addrinfo* res = nullptr;
        const int rc = lookup->resolve(lookup->host.c_str(),
                                       lookup->service.empty() ? nullptr : lookup->service.c_str(), &lookup->hints,
                                       &res);
        std::lock_guard lock(lookup->m);
        if (lookup->abandoned) {
            if (rc == 0 && res) freeaddrinfo(res);
        } else {
            lookup->rc = rc;
            lookup->res = res;
        }
        lookup->done = true;
        lookup->cv.notify_all();
    }).detach();
    std::unique_lock lock(lookup->m);
    if (!lookup->cv.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&] { return lookup->done; })) {
        lookup->abandoned = true;
        throw NetError(NetError::Kind::Timeout, "Resolving " + host + " timed out");
    }
    if (lookup->rc != 0) throw fail(lookup->rc);
    return AddrInfoList(std::exchange(lookup->res, nullptr));
}

TcpConnection::~TcpConnection() { Close(); }

void TcpConnection::Adopt(int fd) {
    Close();
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::lock_guard lock(fdMutex_);
    fd_ = fd;
}

void TcpConnection::Close() {
    if (ssl_) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (ctx_) {
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
    }
    {
        std::lock_guard lock(fdMutex_);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    inPos_ = inEnd_ = scanPos_ = 0;
    buffersSized_ = false;
    madeFor_ = 0;
    smallSegments_ = pathKnown_ = false;
    sized_ = firstWindow_ = 0;
    roundTripUs_ = 0;
    received_ = 0;
    wireTaken_ = 0;
    wireCounting_ = false;
}

void TcpConnection::Shutdown() {
    std::lock_guard lock(fdMutex_);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void TcpConnection::Connect(const Options& o) {
    Close();
    host_ = o.Host;
    if (o.Port <= 0 || o.Port > 65535) throw NetError(NetError::Kind::Connect, "Invalid port " + std::to_string(o.Port));
    const bool viaProxy = o.Socks.Version != TSocksVersion::svNoSocks;
    const std::string& host = viaProxy ? o.Socks.Host : o.Host;
    const int port = viaProxy ? o.Socks.Port : o.Port;
    if (port <= 0 || port > 65535) throw NetError(NetError::Kind::Proxy, "Invalid proxy port " + std::to_string(port));
    auto deadline = Clock::now() + std::chrono::milliseconds(ConnectTimeoutOrDefault(o.ConnectTimeoutMs));
    if (budget_) {
        BudgetedWait(0);
        deadline = std::min(deadline, budget_->Deadline);
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    AddrInfoList res = ResolveWithin(host, std::to_string(port), hints, RemainingMs(deadline));
    std::string lastError = "no address";
    bool connected = false;
    for (addrinfo* ai = res.get(); ai && !connected; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            lastError = std::strerror(errno);
            continue;
        }
        {
            std::lock_guard lock(fdMutex_);
            fd_ = fd;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (bound_ > 0) {
            // The handshake fixes the window's scale for the buffers it
            // finds. On loopback's path the kernel doubles the size asked
            // for (its bookkeeping), so that it holds no more than the
            // bound, and offers about half of it as the first window; the
            // window's scale is chosen for it. On a network's path a share
            // of a fifth of a second over ten segments keeps the kernel's
            // own buffers until the handshake, whose window scale carries
            // any window (the first window offered there is ten segments,
            // whatever the buffers), and a smaller one is sized like
            // loopback's: ten segments at once would be more than its share.
            const int mtu = RouteMtu(ai);
            smallSegments_ = mtu > 0 && mtu <= kSmallSegmentMtu;
            pathKnown_ = true;
            buffersSized_ = false;
            sized_ = 0;
            if (!smallSegments_ || bound_ < kFirstWindowBytes) {
                const int size = static_cast<int>(std::min<std::size_t>(bound_ / 2, 1u << 29));
                setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
                setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
                buffersSized_ = true;
                sized_ = bound_;
            }
            madeFor_ = bound_;
            wireCounting_ = true;
        }
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            connected = true;
            break;
        }
        if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int pr;
            do pr = ::poll(&p, 1, RemainingMs(deadline));
            while (pr < 0 && errno == EINTR);
            if (pr == 0) {
                lastError = "Connection timed out";
            } else {
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err == 0) {
                    connected = true;
                    break;
                }
                lastError = std::strerror(err);
            }
        } else {
            lastError = std::strerror(errno);
        }
        std::lock_guard lock(fdMutex_);
        ::close(fd_);
        fd_ = -1;
    }
    res.reset();
    if (!connected)
        throw NetError(NetError::Kind::Connect,
                       "Could not connect to " + host + ":" + std::to_string(port) + ": " + lastError);
    if (bound_ > 0 && smallSegments_) {
        // The handshake measured the round trip; its first window stays
        // offered until the server's first bytes have come.
        tcp_info info{};
        socklen_t len = sizeof info;
        if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) == 0) {
            roundTripUs_ = info.tcpi_rtt;
            firstWindow_ = info.tcpi_rcv_space;
        }
        FollowBound();
    }
    try {
        if (viaProxy) SocksHandshake(o, std::max(1, RemainingMs(deadline)));
        if (o.UseTLS) TlsHandshake(o, std::max(1, RemainingMs(deadline)));
    } catch (...) {
        Close();
        throw;
    }
}

void TcpConnection::SetTransferBound(std::size_t bytes, double bytesPerSecond) {
    rate_ = bytes > 0 ? bytesPerSecond : 0;
    if (bytes != bound_) {
        bound_ = bytes;
        if (bound_ == 0)
            wireCounting_ = false;
        if (fd_ >= 0 && bound_ == 0 && buffersSized_)
            ReleaseBound();
    }
    if (fd_ >= 0 && bound_ > 0)
        FollowBound();
}

void TcpConnection::ReleaseBound() {
    // The system's maximum (net.core.rmem_max, wmem_max) caps the size; the
    // window, fixed at the handshake's size, needs its clamp raised too, up
    // to what the window's scale allows.
    const int size = 1 << 30;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd_, IPPROTO_TCP, TCP_WINDOW_CLAMP, &size, sizeof size);
    madeFor_ = 0;  // no longer sized for any bound
    sized_ = 0;
}

void TcpConnection::SizeBuffers(std::size_t bytes) {
    // The kernel doubles the size asked for, and holds up to about that.
    const std::size_t held = std::clamp<std::size_t>(bytes, 4096, SystemBufferBytes());
    const int size = static_cast<int>(held / 2);
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    // A window the handshake made small grows only with its clamp.
    const int clamp = static_cast<int>(held);
    setsockopt(fd_, IPPROTO_TCP, TCP_WINDOW_CLAMP, &clamp, sizeof clamp);
    sized_ = held;
    buffersSized_ = true;
}

std::size_t TcpConnection::WantedBuffers() const {
    // The window of a socket made for the bound (about half of it) and what
    // the share has in flight: the window a network's path keeps is about
    // half of the buffers (the rest is the kernel's bookkeeping of each
    // packet), and less still in buffers of a few segments.
    const double inFlight = rate_ * static_cast<double>(roundTripUs_) / 1e6 * kWindowRoundTrips;
    return std::max(bound_ + 2 * static_cast<std::size_t>(std::min(inFlight, 1e9)), kLeastNetworkBuffers);
}

void TcpConnection::FollowBound() {
    if (!pathKnown_) {
        // Made before the limiter was on: on a network's path its buffers
        // follow the bound from now on; on loopback's it is made anew at
        // the next job (MadeForAnotherBound).
        pathKnown_ = true;
        int mtu = 0;
        socklen_t len = sizeof mtu;
        sockaddr_storage peer{};
        socklen_t peerLen = sizeof peer;
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            return;
        const bool v6 = peer.ss_family == AF_INET6;
        if (::getsockopt(fd_, v6 ? IPPROTO_IPV6 : IPPROTO_IP, v6 ? IPV6_MTU : IP_MTU, &mtu, &len) != 0 || mtu <= 0 ||
            mtu > kSmallSegmentMtu)
            return;
        smallSegments_ = true;
        madeFor_ = bound_;
        tcp_info info{};
        len = sizeof info;
        if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) == 0)
            roundTripUs_ = info.tcpi_rtt;
    }
    if (!smallSegments_) {
        // Loopback's: its buffers grow to what a socket made for the bound
        // would have once the bound doubled (its round trip adds next to
        // nothing), and never shrink; made without a bound, or no longer
        // sized for one, it is made anew.
        if (madeFor_ > 0 && bound_ > 2 * sized_) {
            SizeBuffers(bound_);
            madeFor_ = std::max(madeFor_, bound_);
        }
        return;
    }
    const std::size_t wanted = WantedBuffers();
    if (!buffersSized_) {
        // More than the system lets a sized socket hold: the kernel's own
        // tuning, which follows what the connection reads, holds it.
        if (wanted > SystemBufferBytes())
            return;
        SizeBuffers(std::max(wanted, 2 * firstWindow_));
        return;
    }
    if (wanted > sized_ + sized_ / 4) {
        SizeBuffers(wanted);
        return;
    }
    if (3 * wanted >= 2 * sized_)
        return;
    // Down at once: the window offered no longer grows, so that what it let
    // the server send under a larger share is all that still comes at the
    // old pace (what does not fit the smaller buffers is sent again as the
    // window opens). Not below the first window until the server has sent
    // as much.
    std::size_t to = wanted;
    if (received_ < firstWindow_)
        to = std::max(to, 2 * firstWindow_);
    if (to < sized_)
        SizeBuffers(to);
}

bool TcpConnection::MadeForAnotherBound() const {
    if (fd_ < 0)
        return false;
    if (bound_ == 0)
        return buffersSized_;
    // A network's path: its buffers follow the bound while it is open, up
    // to the window its scale (fixed by the handshake) and, once sized, the
    // system's most for sized buffers let it offer; a share that needs more
    // a round trip than that needs a new socket.
    if (smallSegments_) {
        tcp_info info{};
        socklen_t len = sizeof info;
        if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
            return false;
        const double need = rate_ * static_cast<double>(info.tcpi_rtt) / 1e6;
        // A server that takes no window scale gives none to a new socket either.
        const bool scaled = (info.tcpi_options & TCPI_OPT_WSCALE) != 0;
        return (scaled && need > 65535.0 * static_cast<double>(1u << info.tcpi_rcv_wscale)) ||
               (buffersSized_ && need > static_cast<double>(SystemBufferBytes() / 2));
    }
    return madeFor_ == 0 || 2 * bound_ < madeFor_;
}

std::int64_t TcpConnection::TakeWireBytes() {
    if (fd_ < 0)
        return -1;
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
        len < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return -1;
    const std::uint64_t received = info.tcpi_bytes_received;
    roundTripUs_ = info.tcpi_rtt;
    received_ = received;
    if (!wireCounting_) {
        // What came before the count began is not told.
        wireCounting_ = true;
        wireTaken_ = received;
        return -1;
    }
    const std::uint64_t delta = received >= wireTaken_ ? received - wireTaken_ : 0;
    wireTaken_ = received;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(delta, std::uint64_t(1) << 62));
}

void TcpConnection::SetBudget(Budget budget) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0LL, budget.TimeMs));
    budget_ = ActiveBudget{std::move(budget), deadline, 0};
}

void TcpConnection::ExtendBudget(long long ms) {
    if (budget_ && ms > 0)
        budget_->Deadline += std::chrono::milliseconds(ms);
}

int TcpConnection::BudgetedWait(int timeoutMs) {
    if (!budget_)
        return timeoutMs;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(budget_->Deadline - Clock::now()).count();
    if (left <= 0)
        OverBudget(true);
    return timeoutMs < 0 || left < timeoutMs ? static_cast<int>(std::min<long long>(left, 1 << 30)) : timeoutMs;
}

void TcpConnection::OverBudget(bool time) {
    const Budget limits = budget_->Limits;
    Close();
    if (time)
        throw NetError(NetError::Kind::OverBudget, limits.What + " went over its time limit of " +
                                                       std::to_string(limits.TimeMs / 1000) +
                                                       " s: the server sends too slowly or its reply has no end");
    throw NetError(NetError::Kind::OverBudget, limits.What + " went over its limit of " + std::to_string(limits.Bytes) +
                                                   " bytes: the server's reply has no end");
}

void TcpConnection::WaitFd(short events, int timeoutMs, const char* what) {
    int fd;
    {
        std::lock_guard lock(fdMutex_);
        fd = fd_;
    }
    if (fd < 0) throw NetError(NetError::Kind::Closed, "Connection closed");
    const int wait = BudgetedWait(timeoutMs);
    const bool byBudget = budget_ && (timeoutMs < 0 || wait < timeoutMs);
    pollfd p{fd, events, 0};
    int pr;
    do
        pr = ::poll(&p, 1, wait);
    while (pr < 0 && errno == EINTR);
    if (pr == 0) {
        if (byBudget)
            OverBudget(true);  // the budget's time, not the wait's, ran out
        throw NetError(NetError::Kind::Timeout, std::string(what) + " timed out");
    }
    if (pr < 0) throw NetError(NetError::Kind::Io, std::strerror(errno));
}

std::size_t TcpConnection::RawRecv(char* dst, std::size_t len, int timeoutMs) {
    if (timeoutMs < 0) timeoutMs = ReadTimeoutMs;
    if (bound_ > 0)
        len = std::min(len, bound_);
    if (OnPace)
        OnPace();
    const std::size_t n = RawRecvOnce(dst, len, timeoutMs);
    if (budget_ && (budget_->Read += n) > budget_->Limits.Bytes)
        OverBudget(false);
    return n;
}

std::size_t TcpConnection::RawRecvOnce(char* dst, std::size_t len, int timeoutMs) {
    for (;;) {
        if (fd_ < 0) throw NetError(NetError::Kind::Closed, "Connection closed");
        if (ssl_) {
            int n;
            {
                SigPipeGuard guard;
                n = SSL_read(ssl_, dst, static_cast<int>(std::min<std::size_t>(len, 1u << 30)));
            }
            if (n > 0) return static_cast<std::size_t>(n);
            int err = SSL_get_error(ssl_, n);
            if (err == SSL_ERROR_WANT_READ) WaitFd(POLLIN, timeoutMs, "Read");
            else if (err == SSL_ERROR_WANT_WRITE) WaitFd(POLLOUT, timeoutMs, "Read");
            else if (err == SSL_ERROR_ZERO_RETURN || (err == SSL_ERROR_SYSCALL && n == 0) || err == SSL_ERROR_SSL ||
                     err == SSL_ERROR_SYSCALL) {
                ERR_clear_error();
                throw NetError(NetError::Kind::Closed, "Connection closed gracefully");
            } else {
                throw NetError(NetError::Kind::Io, "TLS read failed: " + SslErrorText());
            }
        } else {
            ssize_t n = ::recv(fd_, dst, len, 0);
            if (n > 0) return static_cast<std::size_t>(n);
            if (n == 0) throw NetError(NetError::Kind::Closed, "Connection closed gracefully");
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) WaitFd(POLLIN, timeoutMs, "Read");
            else throw NetError(NetError::Kind::Closed, std::string("Connection lost: ") + std::strerror(errno));
        }
    }
}

void TcpConnection::RawSend(const char* p, std::size_t len, int timeoutMs) {
    while (len > 0) {
        if (fd_ < 0) throw NetError(NetError::Kind::Closed, "Connection closed");
        // Bounded, a post goes in pieces, each told (and paid for) before
        // the next one leaves.
        const std::size_t piece = bound_ > 0 ? std::min(len, bound_) : len;
        if (OnPace && workDepth_[static_cast<int>(TWorkMode::wmWrite)] > 0)
            OnPace();
        std::size_t done;
        if (ssl_) {
            int n;
            {
                SigPipeGuard guard;
                n = SSL_write(ssl_, p, static_cast<int>(std::min<std::size_t>(piece, 1u << 30)));
            }
            if (n <= 0) {
                int err = SSL_get_error(ssl_, n);
                if (err == SSL_ERROR_WANT_WRITE) { WaitFd(POLLOUT, timeoutMs, "Write"); continue; }
                if (err == SSL_ERROR_WANT_READ) { WaitFd(POLLIN, timeoutMs, "Write"); continue; }
                ERR_clear_error();
                throw NetError(NetError::Kind::Closed, "Connection lost while writing");
            }
            done = static_cast<std::size_t>(n);
        } else {
            ssize_t n = ::send(fd_, p, piece, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) { WaitFd(POLLOUT, timeoutMs, "Write"); continue; }
                throw NetError(NetError::Kind::Closed, std::string("Connection lost: ") + std::strerror(errno));
            }
            done = static_cast<std::size_t>(n);
        }
        p += done;
        len -= done;
        Report(TWorkMode::wmWrite, done);
    }
}

void TcpConnection::Report(TWorkMode mode, std::size_t n) {
    int m = static_cast<int>(mode);
    // Read outside a transfer (a reply line, with what followed it in the
    // same chunk): told with the transfer that follows, whose first bytes
    // it may hold, or before the next command. It must not carry on from
    // the last block's position, or a one-line refusal would count as that
    // block's bytes once more.
    if (mode == TWorkMode::wmRead && workDepth_[m] == 0) {
        unreported_ += n;
        return;
    }
    std::int64_t position = 0;
    if (workDepth_[m] > 0)
        position = workPos_[m] += static_cast<std::int64_t>(n);
    Notify(mode, position, n);
}

void TcpConnection::Notify(TWorkMode mode, std::int64_t position, std::size_t n) {
    if (OnWork) {
        OnWork(mode, position, static_cast<std::int64_t>(n));
        // The handler may have dropped the connection (pause, stop).
        if (fd_ < 0) throw NetError(NetError::Kind::Closed, "Connection closed");
    }
}

void TcpConnection::BeginWork(TWorkMode mode) {
    int m = static_cast<int>(mode);
    if (workDepth_[m]++ > 0)
        return;
    workPos_[m] = 0;
    if (mode != TWorkMode::wmRead || unreported_ == 0)
        return;
    // The bytes of the block that came with its reply line are its first.
    const std::size_t unreported = std::exchange(unreported_, 0);
    workPos_[m] = static_cast<std::int64_t>(std::min(unreported, inEnd_ - inPos_));
    try {
        Notify(mode, workPos_[m], unreported);
    } catch (...) {
        --workDepth_[m];
        throw;
    }
}

void TcpConnection::EndWork(TWorkMode mode) {
    int m = static_cast<int>(mode);
    if (workDepth_[m] > 0) --workDepth_[m];
}

void TcpConnection::Write(std::string_view bytes) {
    // The reply read before this command, told without a position.
    if (unreported_ > 0)
        Notify(TWorkMode::wmRead, 0, std::exchange(unreported_, 0));
    RawSend(bytes.data(), bytes.size(), ReadTimeoutMs);
}

void TcpConnection::Consume(std::size_t n) {
    inPos_ += std::min(n, inEnd_ - inPos_);
    scanPos_ = 0;
    if (inPos_ == inEnd_) inPos_ = inEnd_ = 0;
}

void TcpConnection::Fill(int timeoutMs) {
    constexpr std::size_t kMinFree = 64 * 1024;
    if (inPos_ == inEnd_) inPos_ = inEnd_ = 0;
    if (in_.size() - inEnd_ < kMinFree) {
        if (inPos_ > 0) {
            std::memmove(in_.data(), in_.data() + inPos_, inEnd_ - inPos_);
            inEnd_ -= inPos_;
            inPos_ = 0;
        }
        if (in_.size() - inEnd_ < kMinFree) in_.resize(std::max<std::size_t>(in_.size() * 2, 256 * 1024));
    }
    std::size_t n = RawRecv(in_.data() + inEnd_, in_.size() - inEnd_, timeoutMs);
    inEnd_ += n;
    Report(TWorkMode::wmRead, n);
}

void TcpConnection::TakeBuffered(std::string& out) {
    out.append(in_.data() + inPos_, inEnd_ - inPos_);
    inPos_ = inEnd_ = scanPos_ = 0;
}

std::size_t TcpConnection::ReadInto(char* dst, std::size_t len, int timeoutMs) {
    if (inEnd_ > inPos_) {
        std::size_t n = std::min(len, inEnd_ - inPos_);
        std::memcpy(dst, in_.data() + inPos_, n);
        Consume(n);
        return n;
    }
    std::size_t n = RawRecv(dst, len, timeoutMs);
    Report(TWorkMode::wmRead, n);
    return n;
}

void TcpConnection::Unread(std::string_view bytes) {
    if (bytes.empty()) return;
    if (inPos_ >= bytes.size()) {
        inPos_ -= bytes.size();
        std::memcpy(in_.data() + inPos_, bytes.data(), bytes.size());
    } else {
        std::string rest(in_.data() + inPos_, inEnd_ - inPos_);
        std::string merged;
        merged.reserve(bytes.size() + rest.size() + 256 * 1024);
        merged.append(bytes).append(rest);
        inEnd_ = merged.size();
        merged.resize(std::max<std::size_t>(merged.size() + 64 * 1024, 256 * 1024));
        in_ = std::move(merged);
        inPos_ = 0;
    }
    scanPos_ = 0;
}

std::string_view TcpConnection::ReadLnView() { return ReadLnView(MaxLineLength); }

std::string_view TcpConnection::ReadLnView(std::size_t maxLength) {
    for (;;) {
        const char* base = in_.data() + inPos_;
        std::size_t avail = inEnd_ - inPos_;
        if (scanPos_ < avail) {
            const void* nl = std::memchr(base + scanPos_, '\n', avail - scanPos_);
            if (nl) {
                std::size_t len = static_cast<const char*>(nl) - base;
                std::size_t lineLen = (len > 0 && base[len - 1] == '\r') ? len - 1 : len;
                if (maxLength && lineLen > maxLength) throw NetError(NetError::Kind::LineTooLong, "Line too long");
                inPos_ += len + 1;
                scanPos_ = 0;
                return std::string_view(base, lineLen);
            }
            scanPos_ = avail;
        }
        if (maxLength && avail > maxLength + 1) throw NetError(NetError::Kind::LineTooLong, "Line too long");
        Fill();
    }
}

std::string TcpConnection::ReadLn() { return std::string(ReadLnView()); }

std::string TcpConnection::ReadToTerminator(std::string_view terminator, int timeoutMs, std::size_t maxLength) {
    for (;;) {
        std::string_view avail(in_.data() + inPos_, inEnd_ - inPos_);
        std::size_t from = scanPos_ >= terminator.size() ? scanPos_ - (terminator.size() - 1) : 0;
        std::size_t at = avail.find(terminator, from);
        if (at != std::string_view::npos) {
            std::string out(avail.substr(0, at + terminator.size()));
            Consume(at + terminator.size());
            return out;
        }
        scanPos_ = avail.size();
        if (maxLength && avail.size() > maxLength) throw NetError(NetError::Kind::LineTooLong, "Reply too long");
        Fill(timeoutMs);
    }
}

bool TcpConnection::Alive() {
    if (fd_ < 0) return false;
    if (inEnd_ > inPos_) return true;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return true;
    if (p.revents & (POLLERR | POLLNVAL)) return false;
    if (ssl_) {
        try {
            Fill(0);
            return true;
        } catch (const NetError& e) {
            return e.kind() == NetError::Kind::Timeout;
        }
    }
    char c;
    ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

void TcpConnection::SocksHandshake(const Options& o, int timeoutMs) {
    auto fail = [&](const std::string& text) { throw NetError(NetError::Kind::Proxy, "SOCKS proxy: " + text); };
    auto recvExact = [&](std::size_t n) {
        std::string buf(n, '\0');
        std::size_t got = 0;
        try {
            while (got < n) got += RawRecv(buf.data() + got, n - got, timeoutMs);
        } catch (const NetError& e) {
            fail(std::string("no answer (") + e.what() + ")");
        }
        return buf;
    };
    const std::string& user = o.Socks.Username;
    if (o.Host.empty() || o.Host.size() > 255) fail("invalid target host");
    const auto port = static_cast<std::uint16_t>(o.Port);
    if (o.Socks.Version == TSocksVersion::svSocks4 || o.Socks.Version == TSocksVersion::svSocks4A) {
        std::string req;
        req += '\x04';
        req += '\x01';
        req += static_cast<char>(port >> 8);
        req += static_cast<char>(port & 0xFF);
        if (o.Socks.Version == TSocksVersion::svSocks4) {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            AddrInfoList res;
            try {
                res = ResolveWithin(o.Host, "", hints, timeoutMs);
            } catch (const NetError&) {
            }
            if (!res) fail("could not resolve " + o.Host);
            auto* sin = reinterpret_cast<sockaddr_in*>(res->ai_addr);
            req.append(reinterpret_cast<const char*>(&sin->sin_addr), 4);
            req += user;
            req += '\0';
        } else {
            req.append("\0\0\0\x01", 4);
            req += user;
            req += '\0';
            req += o.Host;
            req += '\0';
        }
        RawSend(req.data(), req.size(), timeoutMs);
        std::string rep = recvExact(8);
        if (static_cast<unsigned char>(rep[1]) != 0x5A) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(rep[1]));
            fail(std::string("request rejected (") + code + ")");
        }
        return;
    }
    // SOCKS5 (RFC 1928), user name and password (RFC 1929) when a login is set.
    const bool login = !user.empty();
    std::string hello = login ? std::string("\x05\x01\x02", 3) : std::string("\x05\x01\x00", 3);
    RawSend(hello.data(), hello.size(), timeoutMs);
    std::string rep = recvExact(2);
    if (rep[0] != 0x05) fail("not a SOCKS5 proxy");
    unsigned char method = static_cast<unsigned char>(rep[1]);
    if (method == 0xFF || (method != 0x00 && method != 0x02) || (method == 0x02 && !login))
        fail("no acceptable authentication method");
    if (method == 0x02) {
        if (user.size() > 255 || o.Socks.Password.size() > 255) fail("login too long");
        std::string auth;
        auth += '\x01';
        auth += static_cast<char>(user.size());
        auth += user;
        auth += static_cast<char>(o.Socks.Password.size());
        auth += o.Socks.Password;
        RawSend(auth.data(), auth.size(), timeoutMs);
        std::string ar = recvExact(2);
        if (ar[1] != 0x00) fail("authentication failed");
    }
    std::string req("\x05\x01\x00", 3);
    in_addr a4;
    if (inet_pton(AF_INET, o.Host.c_str(), &a4) == 1) {
        req += '\x01';
        req.append(reinterpret_cast<const char*>(&a4), 4);
    } else {
        req += '\x03';
        req += static_cast<char>(o.Host.size());
        req += o.Host;
    }
    req += static_cast<char>(port >> 8);
    req += static_cast<char>(port & 0xFF);
    RawSend(req.data(), req.size(), timeoutMs);
    std::string head = recvExact(4);
    if (head[1] != 0x00) fail(Socks5ReplyText(static_cast<unsigned char>(head[1])));
    std::size_t rest = 2;
    switch (head[3]) {
        case 0x01: rest += 4; break;
        case 0x04: rest += 16; break;
        case 0x03: rest += static_cast<unsigned char>(recvExact(1)[0]); break;
        default: fail("bad reply");
    }
    recvExact(rest);
}

void TcpConnection::TlsHandshake(const Options& o, int timeoutMs) {
    auto fail = [&](const std::string& text) { throw NetError(NetError::Kind::Tls, text); };
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) fail("TLS setup failed: " + SslErrorText());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(ctx_);
    // Authorities beyond the system store come only from the server's own setting.
    if (!o.CAFile.empty() && SSL_CTX_load_verify_locations(ctx_, o.CAFile.c_str(), nullptr) != 1)
        fail("Cannot load the certificate authority file " + o.CAFile + ": " + SslErrorText());
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    ssl_ = SSL_new(ctx_);
    if (!ssl_) fail("TLS setup failed: " + SslErrorText());
    SSL_set_fd(ssl_, fd_);
    // A record (up to 16 KB) comes in many reads when the window is small:
    // the limiter paces each of them, not only each record.
    BIO_set_callback_arg(SSL_get_rbio(ssl_), reinterpret_cast<char*>(this));
    BIO_set_callback_ex(SSL_get_rbio(ssl_), PaceTlsRead);
    if (!IsIpLiteral(o.Host)) SSL_set_tlsext_host_name(ssl_, o.Host.c_str());
    if (SSL_set1_host(ssl_, o.Host.c_str()) != 1) fail("TLS setup failed: bad host name");
    for (;;) {
        int r;
        {
            SigPipeGuard guard;
            r = SSL_connect(ssl_);
        }
        if (r == 1) break;
        int err = SSL_get_error(ssl_, r);
        if (err == SSL_ERROR_WANT_READ) {
            WaitFd(POLLIN, timeoutMs, "TLS handshake");
            continue;
        }
        if (err == SSL_ERROR_WANT_WRITE) {
            WaitFd(POLLOUT, timeoutMs, "TLS handshake");
            continue;
        }
        long vr = SSL_get_verify_result(ssl_);
        if (vr != X509_V_OK) {
            ERR_clear_error();
            fail("TLS certificate of " + o.Host + " refused: " + X509_verify_cert_error_string(vr));
        }
        std::string why = err == SSL_ERROR_SSL ? SslErrorText() : "connection closed during the handshake";
        ERR_clear_error();
        fail("TLS handshake with " + o.Host + " failed: " + why);
    }
}

}  // namespace cvp
