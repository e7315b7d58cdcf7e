// The scheduler's next-run search in a zone with clock changes: the worst
// case is a one-minute repeat asked just after its last slot of a day, and
// a pass over a list of tasks as the runner makes it every minute.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

#include "automation/ScheduleTiming.h"

namespace {

using namespace cvp;

void Berlin() {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
}

ScheduledTask Task(int start, bool repeat, int interval, int stop) {
    ScheduledTask t;
    t.EventType = kTaskGetNewHeaders;
    t.Days.fill(true);
    t.StartTime = start;
    t.Repeat = repeat;
    t.RecInterval = interval;
    t.StopTime = stop;
    return t;
}

void BM_NextRunEveryMinuteLateInTheDay(benchmark::State& state) {
    Berlin();
    const ScheduledTask t = Task(0, true, 1, 0);
    const SchedTime after = WallToInstant(EncodeDateTime({2026, 12, 14, 23, 58, 30, 0}));
    for (auto _ : state)
        benchmark::DoNotOptimize(NextRunAfter(t, after));
}
BENCHMARK(BM_NextRunEveryMinuteLateInTheDay);

void BM_NextRunDailyOnAClockChangeDay(benchmark::State& state) {
    Berlin();
    const ScheduledTask t = Task(2, false, 60, 0);
    const SchedTime after = WallToInstant(EncodeDateTime({2027, 3, 28, 0, 0, 0, 0}));
    for (auto _ : state)
        benchmark::DoNotOptimize(NextRunAfter(t, after));
}
BENCHMARK(BM_NextRunDailyOnAClockChangeDay);

void BM_DecideDueForHundredTasks(benchmark::State& state) {
    Berlin();
    std::vector<ScheduledTask> tasks;
    for (int i = 0; i < 100; ++i) {
        ScheduledTask t = Task(i % 24, i % 3 == 0, 15 + i, (i + 5) % 24);
        t.NextRun = EncodeDateTime({2026, 12, 14, i % 24, 0, 0, 0});
        tasks.push_back(t);
    }
    const SchedTime now = WallToInstant(EncodeDateTime({2026, 12, 14, 12, 0, 0, 0}));
    for (auto _ : state)
        for (const ScheduledTask& t : tasks)
            benchmark::DoNotOptimize(DecideDue(t, now));
}
BENCHMARK(BM_DecideDueForHundredTasks);

}  // namespace
