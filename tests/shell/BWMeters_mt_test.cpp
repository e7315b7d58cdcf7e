#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/BandwidthLimiter.h"

namespace cvp {
namespace {

// Runs `writers` threads (each given its index) while the status thread
// samples; returns every byte the samples saw, the last sample included.
std::int64_t SampledWhileWriting(TBWMeters& meters, int writers, const std::function<void(int)>& write) {
    std::atomic<bool> writing{true};
    std::int64_t sampled = 0;
    std::thread sampler([&] {
        while (writing) sampled += SampleMeters(meters);
    });
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back(write, w);
    for (auto& t : threads) t.join();
    writing = false;
    sampler.join();
    return sampled + SampleMeters(meters);
}

// Sixteen workers add to their meters while the status thread samples:
// every byte shows up in exactly one sample.
TEST(BWMetersMtTest, SixteenWritersAndOneSamplerLoseNoByte) {
    TBWMeters meters;
    constexpr int kWriters = 16, kAdds = 20000;
    const std::int64_t sampled = SampledWhileWriting(meters, kWriters, [&](int w) {
        CreateBWMonitor(meters, static_cast<std::uint64_t>(w + 1));
        for (int i = 0; i < kAdds; ++i) {
            std::lock_guard lock(meters.Lock);
            for (auto& m : meters.Items)
                if (m.ID == static_cast<std::uint64_t>(w + 1)) {
                    m.Bytes += 3;
                    m.Active = true;
                }
        }
    });
    EXPECT_EQ(sampled, std::int64_t{kWriters} * kAdds * 3);
    EXPECT_EQ(meters.ActiveConnections.load(), kWriters);
}

// The same with the workers' own meter code: each worker counts what it
// read and flushes it into its meter after every chunk.
TEST(BWMetersMtTest, WorkersFlushingTheirMetersLoseNoByteToTheSampler) {
    TBWMeters meters;
    constexpr int kWriters = 16, kChunks = 5000;
    const std::int64_t sampled = SampledWhileWriting(meters, kWriters, [&](int) {
        TWorkerBase worker(nullptr, &meters);
        worker.CreateMeter();
        worker.Connected = true;
        for (int i = 0; i < kChunks; ++i) {
            worker.MeterBytes += 1460;
            worker.FlushMeter();
        }
    });
    EXPECT_EQ(sampled, std::int64_t{kWriters} * kChunks * 1460);
    EXPECT_EQ(meters.Items.size(), static_cast<std::size_t>(kWriters));
}

}  // namespace
}  // namespace cvp
