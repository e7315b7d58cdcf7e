#pragma once
// A TCP relay on 127.0.0.1 for tests that time what crosses the wire, not
// what a client reads: each connection it takes is joined to a new one to
// the server, and every byte is passed on both ways. Every few milliseconds
// it samples what its clients acknowledged (on loopback, what lies in their
// receive buffers or was read) and what came from them, by the kernel's own
// counts (TCP_INFO).
//
//   WireRelay relay("127.0.0.1", srv.Port());
//   ... clients connect to relay.Port() ...
//   relay.Samples();   // (seconds since the relay started, bytes to and from the clients so far,
//                      //  and to each client)
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cvp::test {

class WireRelay {
public:
    WireRelay(std::string host, std::uint16_t port, int sampleMs = 5);
    // The same for the connections that come to `listenFd`, a socket that
    // listens elsewhere (the far end of a FarLine), which it takes over.
    WireRelay(int listenFd, std::string host, std::uint16_t port, int sampleMs = 5);
    ~WireRelay();
    WireRelay(const WireRelay&) = delete;
    WireRelay& operator=(const WireRelay&) = delete;

    std::uint16_t Port() const { return port_; }
    struct Sample {
        double Seconds = 0;            // since the relay started
        std::int64_t Bytes = 0;        // handed to the clients so far
        std::int64_t FromClients = 0;  // come from them so far
        std::vector<std::int64_t> Links;  // handed to each client so far, in the order they came
    };
    std::vector<Sample> Samples() const;
    // The most the clients were handed (or, `fromClients`, sent) in any
    // stretch of time beyond what `bytesPerSecond` allows in it: the burst a
    // budget refilled at that rate would need to let the traffic through (0:
    // never above the rate).
    std::int64_t BurstAbove(double bytesPerSecond, bool fromClients = false) const;

    // What the samples of one download tell: bytes by a time, of all the
    // clients (link -1, counted from the first sample) or of one (in the
    // order they came), and its 5-second windows.
    struct Run {
        std::vector<Sample> Samples;
        // By `t`: the last sample before it.
        std::int64_t At(double t, int link = -1) const;
        std::size_t Links() const { return Samples.empty() ? 0 : Samples.back().Links.size(); }
        // The first sample at which it had more than `bytes`.
        double FirstAbove(std::int64_t bytes, int link = -1) const;
        // When it had all it got but `goodbye` bytes (a QUIT's answer).
        double End(int link = -1, std::int64_t goodbye = 1024) const;
        // Each 5-second window from `from` on, one every half second, that
        // ends by `to`: all its bytes over what `perSecond` allows in it.
        std::vector<double> Windows(double from, double to, double perSecond) const;
    };

private:
    struct Link;
    void Start(int sampleMs);
    void AcceptLoop();
    void Pump(std::shared_ptr<Link> link);
    void SampleLoop(int sampleMs);

    std::string host_;
    std::uint16_t targetPort_ = 0;
    std::uint16_t port_ = 0;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Link>> links_;
    std::vector<std::thread> pumps_;
    std::vector<Sample> samples_;
    std::thread acceptThread_, sampleThread_;
};

}  // namespace cvp::test
