#include "support/FarLine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <stdexcept>
#include <vector>

namespace cvp::test {

namespace {

using Clock = std::chrono::steady_clock;

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool SetAddress(int s, const char* device, unsigned long request, const char* address) {
    ifreq r{};
    std::strncpy(r.ifr_name, device, IFNAMSIZ - 1);
    auto* in = reinterpret_cast<sockaddr_in*>(&r.ifr_addr);
    in->sin_family = AF_INET;
    return ::inet_pton(AF_INET, address, &in->sin_addr) == 1 && ::ioctl(s, request, &r) == 0;
}

bool Up(int s, const char* device) {
    ifreq r{};
    std::strncpy(r.ifr_name, device, IFNAMSIZ - 1);
    if (::ioctl(s, SIOCGIFFLAGS, &r) != 0)
        return false;
    r.ifr_flags |= IFF_UP;
    return ::ioctl(s, SIOCSIFFLAGS, &r) == 0;
}

// One end: a namespace of its own (made by the calling thread, which keeps
// it), its loopback up, a TUN device at `address` whose other end is `peer`.
// Empty, or what failed.
std::string MakeEnd(const char* device, const char* address, const char* peer, int& ns, int& tun) {
    if (::unshare(CLONE_NEWNET) != 0)
        return Errno("no network namespace of the test's own (root or a user namespace is needed)");
    ns = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (ns < 0)
        return Errno("/proc/thread-self/ns/net");
    tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (tun < 0)
        return Errno("/dev/net/tun");
    ifreq r{};
    std::strncpy(r.ifr_name, device, IFNAMSIZ - 1);
    r.ifr_flags = IFF_TUN | IFF_NO_PI;
    if (::ioctl(tun, TUNSETIFF, &r) != 0)
        return Errno("TUNSETIFF");
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return Errno("socket");
    std::string error;
    if (!Up(s, "lo"))
        error = Errno("loopback up");
    else if (!SetAddress(s, device, SIOCSIFADDR, address) || !SetAddress(s, device, SIOCSIFDSTADDR, peer))
        error = Errno(std::string("address of ") + device);
    else if (!Up(s, device))
        error = Errno(std::string(device) + " up");
    ::close(s);
    return error;
}

// Runs `fn` on a thread of its own in network namespace `ns` (-1: where the
// caller is), passing on what it throws.
void OnThreadIn(int ns, const std::function<void()>& fn) {
    std::exception_ptr failure;
    std::thread([&] {
        try {
            if (ns >= 0 && ::setns(ns, CLONE_NEWNET) != 0)
                throw std::runtime_error(Errno("FarLine: setns"));
            fn();
        } catch (...) {
            failure = std::current_exception();
        }
    }).join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace

FarLine::FarLine(int delayMs, double capMbit) : delayMs_(delayMs), capBytesPerSecond_(capMbit * 1e6 / 8) {
    std::string error;
    OnThreadIn(-1, [&] { error = MakeEnd("cvpnear", kNearAddress, kFarAddress, nearNs_, nearTun_); });
    if (error.empty())
        OnThreadIn(-1, [&] { error = MakeEnd("cvpfar", kFarAddress, kNearAddress, farNs_, farTun_); });
    if (error.empty() && ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        error = Errno("pipe");
    if (!error.empty()) {
        why_ = "no far line on this machine: " + error;
        return;
    }
    ok_ = true;
    pump_ = std::thread([this] { Pump(); });
}

FarLine::~FarLine() {
    if (pump_.joinable()) {
        const char c = 0;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &c, 1);
        pump_.join();
    }
    for (int fd : {nearTun_, farTun_, nearNs_, farNs_, wake_[0], wake_[1]})
        if (fd >= 0)
            ::close(fd);
}

int FarLine::ListenFar(std::uint16_t& port) const {
    if (!ok_)
        throw std::runtime_error("FarLine: " + why_);
    int fd = -1;
    OnThreadIn(farNs_, [&] {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, kFarAddress, &a.sin_addr);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            const std::string error = Errno("FarLine: listen at the far end");
            if (fd >= 0)
                ::close(fd);
            throw std::runtime_error(error);
        }
        port = ntohs(a.sin_port);
    });
    return fd;
}

void FarLine::Inside(const std::function<void()>& fn) const {
    if (!ok_)
        throw std::runtime_error("FarLine: " + why_);
    OnThreadIn(nearNs_, fn);
}

std::string FarLine::NearNamespace() const {
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(nearNs_);
}

void FarLine::Pump() {
    // Each way: the packets on the line, each with when it comes out at the
    // other end; and, with a cap, when the line is free to send the next.
    struct Way {
        int from, to;
        std::deque<std::pair<Clock::time_point, std::vector<char>>> line;
        Clock::time_point free{};
    };
    Way ways[2] = {{nearTun_, farTun_, {}, {}}, {farTun_, nearTun_, {}, {}}};
    const auto delay = std::chrono::milliseconds(delayMs_);
    // A real line's queue: 50 ms of its rate, at least 64 KB; what comes
    // when it is full is lost.
    const double queueBytes = std::max(65536.0, capBytesPerSecond_ * 0.05);
    std::vector<char> buf(65536);
    for (;;) {
        const Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::seconds(1);
        for (const Way& w : ways)
            if (!w.line.empty())
                next = std::min(next, w.line.front().first);
        const auto wait = std::max<Clock::duration>(next - now, Clock::duration::zero());
        timespec ts{static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(wait).count()),
                    static_cast<long>((wait % std::chrono::seconds(1)) / std::chrono::nanoseconds(1))};
        pollfd p[3] = {{nearTun_, POLLIN, 0}, {farTun_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::ppoll(p, 3, &ts, nullptr) < 0 && errno != EINTR)
            return;
        if (p[2].revents & POLLIN)
            return;
        const Clock::time_point at = Clock::now();
        for (Way& w : ways) {
            for (int i = 0; i < 256; ++i) {
                const ssize_t n = ::read(w.from, buf.data(), buf.size());
                if (n <= 0)
                    break;
                // IPv4 only: what else the kernels send (IPv6 router
                // solicitations) is no part of the test.
                if ((static_cast<unsigned char>(buf[0]) >> 4) != 4)
                    continue;
                Clock::time_point out = at + delay;
                if (capBytesPerSecond_ > 0) {
                    const Clock::time_point start = std::max(at, w.free);
                    const double backlog = std::chrono::duration<double>(start - at).count() * capBytesPerSecond_;
                    if (backlog > queueBytes)
                        continue;
                    w.free = start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(static_cast<double>(n) / capBytesPerSecond_));
                    out = w.free + delay;
                }
                w.line.emplace_back(out, std::vector<char>(buf.data(), buf.data() + n));
            }
            while (!w.line.empty() && w.line.front().first <= at) {
                const auto& packet = w.line.front().second;
                [[maybe_unused]] const ssize_t n = ::write(w.to, packet.data(), packet.size());
                w.line.pop_front();
            }
        }
    }
}

}  // namespace cvp::test
