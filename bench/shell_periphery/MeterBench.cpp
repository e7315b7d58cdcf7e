// One worker's meter update (find its meter under the list's lock, add the
// bytes, copy the active flag) and the status thread's sample.
#include <benchmark/benchmark.h>

#include <mutex>

#include "shell/BandwidthLimiter.h"

namespace {

void BM_MeterUpdate(benchmark::State& state) {
    cvp::TBWMeters meters;
    for (std::uint64_t id = 1; id <= 50; ++id) cvp::CreateBWMonitor(meters, id);
    const std::uint64_t mine = 25;
    for (auto _ : state) {
        std::lock_guard lock(meters.Lock);
        for (auto& m : meters.Items)
            if (m.ID == mine) {
                m.Bytes += 1460;
                m.Active = true;
                break;
            }
    }
    benchmark::DoNotOptimize(meters.Items.data());
}
BENCHMARK(BM_MeterUpdate);

// The worker's own update after a chunk (its meter among 50).
void BM_WorkerFlushMeter(benchmark::State& state) {
    cvp::TBWMeters meters;
    for (std::uint64_t id = 1; id <= 49; ++id) cvp::CreateBWMonitor(meters, id + 1000000);
    cvp::TWorkerBase worker(nullptr, &meters);
    worker.CreateMeter();
    worker.Connected = true;
    for (auto _ : state) {
        worker.MeterBytes += 1460;
        worker.FlushMeter();
    }
    benchmark::DoNotOptimize(meters.Items.data());
}
BENCHMARK(BM_WorkerFlushMeter);

void BM_SampleMeters(benchmark::State& state) {
    cvp::TBWMeters meters;
    for (std::uint64_t id = 1; id <= 50; ++id) cvp::CreateBWMonitor(meters, id);
    for (auto _ : state) benchmark::DoNotOptimize(cvp::SampleMeters(meters));
}
BENCHMARK(BM_SampleMeters);

}  // namespace
