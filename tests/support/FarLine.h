#pragma once
// A line with a real round trip for the tests: two network namespaces of the
// test's own, a near end and a far end, joined by a TUN device in each and a
// thread that holds every IP packet `delayMs` before it passes it on (and,
// given `capMbit`, lets no more through than that rate, with a queue of a
// real line's depth). The kernel's TCP on both ends sees the round trip, its
// windows and acknowledgements, as a client does with a server an ocean away;
// a relay that ends TCP, or loopback, cannot show what buffers and windows do
// there.
//
//   FarLine line(75);                      // 150 ms round trip
//   if (!line.Ok()) GTEST_SKIP() << line.Why();
//   std::uint16_t port = 0;
//   WireRelay relay(line.ListenFar(port), inn.Host(), inn.Port());   // far end -> INN
//   line.Inside([&] { ...workers connect to FarLine::kFarAddress:port... });
//
// Threads and processes started inside Inside() live at the near end; the
// relay's own threads stay where the test runs, so that they reach loopback.
// Needs network namespaces and /dev/net/tun: root, or a user namespace of the
// test's own (unshare -rn); without them Ok() is false and Why() says why.
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace cvp::test {

class FarLine {
public:
    // The addresses of the two ends (TEST-NET-1: never a real host). The
    // test INN's TLS certificate names the far one.
    static constexpr const char* kNearAddress = "192.0.2.1";
    static constexpr const char* kFarAddress = "192.0.2.2";

    explicit FarLine(int delayMs, double capMbit = 0);
    ~FarLine();
    FarLine(const FarLine&) = delete;
    FarLine& operator=(const FarLine&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Why() const { return why_; }
    int DelayMs() const { return delayMs_; }

    // A listening TCP socket (close-on-exec) at the far end, on kFarAddress
    // at a port the kernel chooses, given in `port`; the caller owns it.
    // Throws std::runtime_error when the line is not up.
    int ListenFar(std::uint16_t& port) const;
    // Runs `fn` on a thread at the near end and waits for it.
    void Inside(const std::function<void()>& fn) const;
    // The near end's namespace as a path for nsenter --net= (while the line lives).
    std::string NearNamespace() const;

private:
    void Pump();

    int delayMs_ = 0;
    double capBytesPerSecond_ = 0;
    bool ok_ = false;
    std::string why_;
    int nearNs_ = -1, farNs_ = -1;    // the namespaces, held open
    int nearTun_ = -1, farTun_ = -1;  // the two TUN devices
    int wake_[2] = {-1, -1};
    std::thread pump_;
};

}  // namespace cvp::test
