#include "support/WireRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <stdexcept>

#include "support/Loopback.h"

namespace cvp::test {

namespace {

using Clock = std::chrono::steady_clock;

// Writes all of `n` bytes to `fd` unless the relay stops or the peer goes.
bool SendAll(int fd, const char* p, std::size_t n, const std::atomic<bool>& stop) {
    while (n > 0 && !stop) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pf{fd, POLLOUT, 0};
            ::poll(&pf, 1, 50);
            continue;
        }
        return false;
    }
    return n == 0;
}

}  // namespace

struct WireRelay::Link {
    int client = -1, server = -1;
};

WireRelay::WireRelay(std::string host, std::uint16_t port, int sampleMs) : host_(std::move(host)), targetPort_(port) {
    listenFd_ = ListenOnLoopback(port_, "WireRelay");
    Start(sampleMs);
}

WireRelay::WireRelay(int listenFd, std::string host, std::uint16_t port, int sampleMs)
    : host_(std::move(host)), targetPort_(port), listenFd_(listenFd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port_ = ntohs(a.sin_port);
    Start(sampleMs);
}

void WireRelay::Start(int sampleMs) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("WireRelay: no pipe");
    }
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    sampleThread_ = std::thread([this, sampleMs] { SampleLoop(sampleMs); });
}

WireRelay::~WireRelay() {
    stop_ = true;
    if (wake_[1] >= 0) {
        const char c = 0;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &c, 1);
    }
    if (acceptThread_.joinable())
        acceptThread_.join();
    if (sampleThread_.joinable())
        sampleThread_.join();
    {
        std::lock_guard lock(mutex_);
        for (auto& l : links_) {
            ::shutdown(l->client, SHUT_RDWR);
            ::shutdown(l->server, SHUT_RDWR);
        }
    }
    for (auto& t : pumps_)
        t.join();
    for (auto& l : links_) {
        ::close(l->client);
        ::close(l->server);
    }
    ::close(listenFd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void WireRelay::AcceptLoop() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (stop_ || (p[1].revents & POLLIN))
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(targetPort_);
        if (server < 0 || ::inet_pton(AF_INET, host_.c_str(), &a.sin_addr) != 1 ||
            ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            continue;
        }
        auto link = std::make_shared<Link>();
        link->client = client;
        link->server = server;
        std::lock_guard lock(mutex_);
        links_.push_back(link);
        pumps_.emplace_back([this, link] { Pump(link); });
    }
}

void WireRelay::Pump(std::shared_ptr<Link> link) {
    std::vector<char> buf(64 * 1024);
    while (!stop_) {
        pollfd p[3] = {{link->server, POLLIN, 0}, {link->client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (p[2].revents & POLLIN)
            break;
        bool ok = true;
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(link->server, buf.data(), buf.size(), 0);
            ok = n > 0 && SendAll(link->client, buf.data(), static_cast<std::size_t>(n), stop_);
        }
        if (ok && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(link->client, buf.data(), buf.size(), 0);
            ok = n > 0 && SendAll(link->server, buf.data(), static_cast<std::size_t>(n), stop_);
        }
        if (!ok)
            break;
    }
    ::shutdown(link->client, SHUT_RDWR);
    ::shutdown(link->server, SHUT_RDWR);
}

void WireRelay::SampleLoop(int sampleMs) {
    const auto start = Clock::now();
    while (!stop_) {
        std::int64_t total = 0, taken = 0;
        std::vector<std::int64_t> each;
        {
            std::lock_guard lock(mutex_);
            each.reserve(links_.size());
            // The kernel's own counts: what the client acknowledged (on
            // loopback, what lies in its receive buffer or was read), and
            // what came from it. They stay as they were once the link is
            // closed or reset, unlike what the relay's queue still holds.
            for (const auto& l : links_) {
                tcp_info info{};
                socklen_t len = sizeof info;
                std::int64_t acked = 0;
                if (::getsockopt(l->client, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
                    len >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
                    acked = static_cast<std::int64_t>(info.tcpi_bytes_acked);
                    total += acked;
                    taken += static_cast<std::int64_t>(info.tcpi_bytes_received);
                }
                each.push_back(acked);
            }
            samples_.push_back(
                {std::chrono::duration<double>(Clock::now() - start).count(), total, taken, std::move(each)});
        }
        pollfd p{wake_[0], POLLIN, 0};
        ::poll(&p, 1, sampleMs);
    }
}

std::vector<WireRelay::Sample> WireRelay::Samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

std::int64_t WireRelay::BurstAbove(double bytesPerSecond, bool fromClients) const {
    // The largest rise of (bytes - rate x time) from any sample to a later one.
    double lowest = 0, most = 0;
    bool first = true;
    for (const Sample& s : Samples()) {
        const double level = static_cast<double>(fromClients ? s.FromClients : s.Bytes) - bytesPerSecond * s.Seconds;
        if (first || level < lowest)
            lowest = level;
        first = false;
        most = std::max(most, level - lowest);
    }
    return static_cast<std::int64_t>(most);
}

std::int64_t WireRelay::Run::At(double t, int link) const {
    const auto after =
        std::upper_bound(Samples.begin(), Samples.end(), t, [](double v, const Sample& s) { return v < s.Seconds; });
    if (after == Samples.begin())
        return 0;
    const Sample& s = *std::prev(after);
    if (link < 0)
        return s.Bytes - Samples.front().Bytes;
    return static_cast<std::size_t>(link) < s.Links.size() ? s.Links[static_cast<std::size_t>(link)] : 0;
}

double WireRelay::Run::FirstAbove(std::int64_t bytes, int link) const {
    for (const Sample& s : Samples)
        if (At(s.Seconds, link) > bytes)
            return s.Seconds;
    return Samples.empty() ? 0 : Samples.back().Seconds;
}

double WireRelay::Run::End(int link, std::int64_t goodbye) const {
    const std::int64_t all = Samples.empty() ? 0 : At(Samples.back().Seconds, link);
    const std::int64_t links = link < 0 ? std::max<std::int64_t>(static_cast<std::int64_t>(Links()), 1) : 1;
    return FirstAbove(all - goodbye * links, link);
}

std::vector<double> WireRelay::Run::Windows(double from, double to, double perSecond) const {
    std::vector<double> out;
    for (double t = from; t + 5 <= to; t += 0.5)
        out.push_back(static_cast<double>(At(t + 5) - At(t)) / 5 / perSecond);
    return out;
}

}  // namespace cvp::test
