// What the connections pane costs the GUI thread: 50 connections each
// reporting 20 status updates a second, gathered and shown every 100 ms
// and painted offscreen. One iteration is one second of such traffic; the
// counter gui_share is the GUI thread's time over that second (goal: at
// most 5 %).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QTreeWidget>
#include <ctime>
#include <string>

#include "engine/ui/FrmConnections.h"

namespace {

// Counts the paints of the tree's viewport, so that the figure is known to
// include painting.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_conn_pane";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The GUI thread's own processor time.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_ConnectionsPaneSecond(benchmark::State& state) {
    App();
    constexpr int kConnections = 50, kUpdatesPerSecond = 20, kFramesPerSecond = 10;
    cvp::FrmConnections pane;
    pane.resize(900, 50 * 20);
    pane.show();
    for (int c = 0; c < kConnections; ++c)
        pane.ShowRow(1000 + c, "news.example.net (SSL)", "Downloading holiday.part" + std::to_string(c) + ".rar", 2);
    QApplication::processEvents();
    PaintCounter counter;
    pane.tvConnections->viewport()->installEventFilter(&counter);
    int percent = 0;
    double busy = 0, seconds = 0;
    for (auto _ : state) {
        const double start = ThreadSeconds();
        for (int f = 0; f < kFramesPerSecond; ++f) {
            for (int u = 0; u < kUpdatesPerSecond / kFramesPerSecond; ++u) {
                percent = (percent + 1) % 101;
                for (int c = 0; c < kConnections; ++c)
                    pane.UpdateConnStatus(1000 + c, percent, "Downloading...");
            }
            // The 100 ms refresh, then the paint it causes (the changed cells).
            pane.Flush();
            QApplication::processEvents();
        }
        busy += ThreadSeconds() - start;
        seconds += 1;
    }
    state.counters["gui_share_pct"] = 100.0 * busy / seconds;
    state.counters["paints_per_s"] = counter.paints / seconds;
}
BENCHMARK(BM_ConnectionsPaneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
