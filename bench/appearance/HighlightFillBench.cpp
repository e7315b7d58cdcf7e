// The selected-row fills of the lists: one glass row 1200 × 18 painted onto
// an image (goal: at most 20 µs, so 50 selected rows repaint in 5 ms), the
// unfocused glass and the 255-band gradient for comparison.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "core/ui/Drawing.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_appearance";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// One selected row per iteration, walking down a viewport of 50 rows.
void Fill(benchmark::State& state, int style, bool focused) {
    App();
    QImage img(1200, 18 * 50, QImage::Format_RGB32);
    QPainter p(&img);
    int row = 0;
    for (auto _ : state) {
        cvp::PaintSelectedRow(p, QRect(0, row * 18, 1200, 18), style, focused, cvp::FromComponents(167, 205, 240),
                              cvp::FromComponents(200, 200, 210), cvp::FromComponents(255, 255, 255));
        row = (row + 1) % 50;
    }
    benchmark::DoNotOptimize(img.constBits());
}

void BM_GlassFocused(benchmark::State& state) { Fill(state, 1, true); }
void BM_GlassUnfocused(benchmark::State& state) { Fill(state, 1, false); }
void BM_Gradient(benchmark::State& state) { Fill(state, 2, true); }

BENCHMARK(BM_GlassFocused)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlassUnfocused)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gradient)->Unit(benchmark::kMicrosecond);

}  // namespace
