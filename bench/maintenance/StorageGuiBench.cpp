// The Storage window and the embedded database's Maintenance window,
// offscreen, on the large embedded database of storage_bench: while they
// count and run their table loops, a 10 ms timer on the GUI thread measures
// the longest gap between its ticks (max_gap_ms; goal: the GUI never blocked
// over 50 ms, so a gap of at most 60 ms) and the most CPU time the GUI
// thread spent between two ticks (max_gui_cpu_ms), and the longest gap less
// the time the thread waited for a core in it (max_gap_less_cpu_wait_ms:
// the program's own work and waits). Each case reports its
// wall time and the process's CPU time (cpu_ms, every thread). The data
// explorer: the grid at its largest limit and "Clear All Messages".
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>
#include <cstdint>
#include <memory>
#include <string>

#include "StorageBenchDb.h"
#include "core/base/DatabaseEngine.h"
#include "core/base/IniFile.h"
#include "core/base/PauseWait.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "core/db/DMADS.h"
#include "maintenance/ui/FrmDatabase.h"
#include "maintenance/ui/FrmEmbeddedMaint.h"
#include "maintenance/ui/FrmExplore.h"
#include "services/ui/QtUiBridge.h"

namespace cvp::bench {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "storage_gui_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* a = new QApplication(argc, argv);
        SetUiBridge(std::make_shared<QtUiBridge>());
        return a;
    }();
    return *app;
}

// The GUI thread's CPU time, in nanoseconds.
std::int64_t ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The calling thread's time on a core and waiting for one, in nanoseconds
// (the kernel's scheduler statistics; zeros where there are none).
std::pair<std::int64_t, std::int64_t> SchedNs() {
    std::int64_t run = 0, queued = 0;
    if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        long long a = 0, b = 0;
        if (std::fscanf(f, "%lld %lld", &a, &b) == 2)
            run = a, queued = b;
        std::fclose(f);
    }
    return {run, queued};
}

// The longest time between two ticks of a 10 ms timer on the GUI thread,
// the most CPU time the GUI thread spent between two ticks, and the longest
// time it was neither on a core nor waiting for one (max_gui_blocked_ms:
// idle in the event loop up to the next tick, or held by a lock or a
// synchronous wait). On a busy machine a long gap may be a wait for a core.
class GapMeter {
public:
    GapMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        clock_.start();
        cpuLast_ = ThreadCpuNs();
        schedLast_ = SchedNs();
        timer_.start();
    }
    // When the longest gap ended.
    std::chrono::steady_clock::time_point WorstEnd() const { return worstEnd_; }
    // When the GUI thread's busiest interval ended.
    std::chrono::steady_clock::time_point WorstCpuEnd() const { return worstCpuEnd_; }
    void Report(benchmark::State& state, const std::string& prefix = {}) {
        Tick();
        state.counters[prefix + "max_gap_ms"] = static_cast<double>(worst_) / 1e6;
        state.counters[prefix + "max_gui_cpu_ms"] = static_cast<double>(worstCpu_) / 1e6;
        state.counters[prefix + "max_gui_blocked_ms"] = static_cast<double>(worstBlocked_) / 1e6;
        state.counters[prefix + "max_gap_less_cpu_wait_ms"] = static_cast<double>(worstOwn_) / 1e6;
    }

private:
    void Tick() {
        const std::int64_t now = clock_.nsecsElapsed(), cpu = ThreadCpuNs();
        if (now - last_ > worst_)
            worstEnd_ = std::chrono::steady_clock::now();
        if (cpu - cpuLast_ > worstCpu_)
            worstCpuEnd_ = std::chrono::steady_clock::now();
        worst_ = std::max(worst_, now - last_);
        worstCpu_ = std::max(worstCpu_, cpu - cpuLast_);
        const auto sched = SchedNs();
        const std::int64_t onOrWaiting = (sched.first - schedLast_.first) + (sched.second - schedLast_.second);
        worstBlocked_ = std::max(worstBlocked_, (now - last_) - onOrWaiting);
        // The gap without the time the thread waited for a core: what the
        // program's own work and waits made of it.
        worstOwn_ = std::max(worstOwn_, (now - last_) - (sched.second - schedLast_.second));
        last_ = now;
        cpuLast_ = cpu;
        schedLast_ = sched;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    std::int64_t last_ = 0, worst_ = 0, cpuLast_ = 0, worstCpu_ = 0, worstBlocked_ = 0, worstOwn_ = 0;
    std::pair<std::int64_t, std::int64_t> schedLast_;
    std::chrono::steady_clock::time_point worstEnd_, worstCpuEnd_;
};

// The progress window's steps with their times: the phase of a long gap.
class TimedProgress final : public ProgressSink {
public:
    void Show(const std::string& header, const std::string& message, bool) override { Note(header + " / " + message); }
    bool Step(const std::string&, const std::string& message, int) override {
        if (message != "*")
            Note(message);
        return true;
    }
    void Close() override { Note("(progress closed)"); }
    void Note(const std::string& what) {
        std::lock_guard<std::mutex> lock(m_);
        steps_.emplace_back(std::chrono::steady_clock::now(), what);
    }
    // The last step before `t`.
    std::string PhaseAt(std::chrono::steady_clock::time_point t) {
        std::lock_guard<std::mutex> lock(m_);
        std::string phase = "(before the first step)";
        for (const auto& [when, what] : steps_)
            if (when <= t)
                phase = what;
        return phase;
    }

private:
    std::mutex m_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> steps_;
};

// Turns the GUI thread's event loop until `done` says so.
template <typename Done>
void RunEventsUntil(Done done) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start();
    loop.exec();
}

// The data module and the thread state of a running program whose threads
// are idle (a pause is granted at once), over a copy of the large database.
class RunningProgram {
public:
    explicit RunningProgram(const char* copy) {
        App();
        const auto file = Copy(copy);
        folder_ = file.parent_path().parent_path();
        IniFile(folder_ / "Database.ini").WriteString("Connect", "Engine", "ADS");
        SetDatabaseEngine(Engine::ADS);
        DMADS = std::make_unique<TDMADS>(folder_);
        SetProgressSink(progress_);
        SetPrompter(std::make_shared<NonInteractivePrompter>());
        for (SyncString* s : {&Control().QueueStatus, &Control().CleanupStatus, &Control().DeleteStatus,
                              &Control().HeaderParserStatus, &Control().ThreadManagerStatus})
            s->Set(kStatusPaused);
        Control().ClearAllPauses();
        // The sweep dialog after the table loop: skipped, as a user may.
        QObject::connect(&sweepSkipper_, &QTimer::timeout, [this] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String("FrmSweepDatabase") && top->isVisible())
                    if (auto* skip = top->findChild<QPushButton*>(QStringLiteral("btnSkip")); skip && skip->isEnabled()) {
                        progress_->Note("(sweep dialog skipped)");
                        skip->click();
                    }
        });
        sweepSkipper_.start(20);
    }
    ~RunningProgram() {
        Control().ClearAllPauses();
        SetProgressSink(nullptr);
        SetPrompter(nullptr);
        DMADS.reset();
        SetDatabaseEngine(Engine::None);
    }
    const std::filesystem::path& Folder() const { return folder_; }
    // Names the phases of the longest gap and of the busiest interval on
    // the error output.
    void TellWorstGap(const char* bench, const GapMeter& gaps) {
        std::fprintf(stderr, "%s: longest gap after \"%s\", most GUI CPU after \"%s\"\n", bench,
                     progress_->PhaseAt(gaps.WorstEnd()).c_str(), progress_->PhaseAt(gaps.WorstCpuEnd()).c_str());
    }

private:
    std::filesystem::path folder_;
    std::shared_ptr<TimedProgress> progress_ = std::make_shared<TimedProgress>();
    QTimer sweepSkipper_;
};

std::string LoadLabel() {
    double a = 0, b = 0, c = 0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &a, &b, &c) != 3)
            a = b = c = 0;
        std::fclose(f);
    }
    char text[64];
    std::snprintf(text, sizeof text, "load %.2f %.2f %.2f", a, b, c);
    return text;
}

void Report(benchmark::State& state, GapMeter& gaps, double cpuStart) {
    gaps.Report(state);
    state.counters["cpu_ms"] = ProcessCpuMs() - cpuStart;
}

// The Storage window from showing to its last count line.
void BM_StorageWindowCounts(benchmark::State& state) {
    RunningProgram program("gui");
    for (auto _ : state) {
        const double cpu = ProcessCpuMs();
        FrmDatabase w(program.Folder(), nullptr, nullptr);
        GapMeter gaps;
        w.show();
        QElapsedTimer t;
        t.start();
        bool started = false;
        RunEventsUntil([&] {
            started = started || w.Reading();
            return (started && !w.Reading()) || t.elapsed() > 600000;
        });
        QApplication::processEvents();
        Report(state, gaps, cpu);
        state.counters["lines"] = static_cast<double>(w.edtDatabase->blockCount());
        if (!w.edtDatabase->toPlainText().contains(QStringLiteral("Workgrpdtl (")))
            state.SkipWithError("the counts did not finish");
        // A new fill while the counts come in (Maintenance or the explorer
        // pressed): the stop of the running one, on the GUI thread.
        double restart = 0;
        for (int afterMs : {5, 15, 30, 50, 80, 120}) {
            w.ReadSettings();
            QElapsedTimer wait;
            wait.start();
            RunEventsUntil([&] { return wait.elapsed() >= afterMs; });
            QElapsedTimer call;
            call.start();
            w.ReadSettings();
            restart = std::max(restart, static_cast<double>(call.nsecsElapsed()) / 1e6);
        }
        RunEventsUntil([&] { return !w.Reading(); });
        state.counters["restart_max_ms"] = restart;
    }
}
BENCHMARK(BM_StorageWindowCounts)->Unit(benchmark::kMillisecond)->Iterations(1);

// The start-up repair's window: opens, runs its loop and closes itself.
void BM_StartupRepairWindow(benchmark::State& state) {
    RunningProgram program("gui");
    for (auto _ : state) {
        const double cpu = ProcessCpuMs();
        GapMeter gaps;
        RunStartupRepair(nullptr);
        Report(state, gaps, cpu);
        program.TellWorstGap("start-up repair", gaps);
    }
}
BENCHMARK(BM_StartupRepairWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same meter over an event loop with nothing to do for `ms`: the
// machine's own gaps at this moment (a busy machine keeps a thread that
// wakes waiting for a core), the yardstick of the gaps above.
void IdleGaps(benchmark::State& state, int ms) {
    GapMeter gaps;
    QElapsedTimer t;
    t.start();
    RunEventsUntil([&] { return t.elapsed() >= ms; });
    gaps.Report(state, "idle_");
}

// The Maintenance window's Optimize/Repair: the table loop, the compaction,
// the sweep dialog (skipped) and the clean-up after it; beside it the idle
// event loop's gaps for five seconds.
void BM_MaintenanceWindow(benchmark::State& state) {
    RunningProgram program("gui");
    for (auto _ : state) {
        IdleGaps(state, 5000);
        const double cpu = ProcessCpuMs();
        FrmEmbeddedMaint w;
        w.show();
        GapMeter gaps;
        w.btnOptimizeClick();
        Report(state, gaps, cpu);
        state.SetLabel(LoadLabel());
        program.TellWorstGap("maintenance", gaps);
        if (w.LastRun.failed || w.LastRun.cancelled)
            state.SkipWithError("the table loop did not finish");
        w.Button1Click();
    }
}
BENCHMARK(BM_MaintenanceWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

// The data explorer: the header table read into the grid at the largest
// limit (load_*), then "Clear All Messages" (empty_*, goal: 10 s).
void BM_ExploreWindow(benchmark::State& state) {
    RunningProgram program("gui");
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    for (auto _ : state) {
        FrmExplore w;
        w.show();
        QApplication::processEvents();
        w.cmbTableName->setCurrentText(QStringLiteral("WGHeaders"));
        w.edtLimit->setValue(kMaxExploreLimit);
        QElapsedTimer t;
        {
            GapMeter gaps;
            t.start();
            w.OpenTable();
            QApplication::processEvents();  // the grid's first paint
            state.counters["load_ms"] = static_cast<double>(t.elapsed());
            gaps.Report(state, "load_");
        }
        state.counters["rows"] = w.DSTable->rowCount({});
        {
            prompter->answers = {{kResultYes, 0}};
            GapMeter gaps;
            t.start();
            w.btnEmptyClick();
            state.counters["empty_ms"] = static_cast<double>(t.elapsed());
            gaps.Report(state, "empty_");
            program.TellWorstGap("explorer empty", gaps);
        }
        if (prompter->shown.empty() || prompter->shown.back().instruction != "Clear All Messages in the Database?")
            state.SkipWithError("the explorer did not ask to clear the messages");
    }
}
BENCHMARK(BM_ExploreWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace cvp::bench
