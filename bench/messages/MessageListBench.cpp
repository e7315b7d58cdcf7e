// The message list at a million rows: a generated embedded-database
// workgroup (30 % replies with 1 to 5 references, 5 % article-group
// members) through the real loader thread and threading into the window's
// model, offscreen, to the first painted viewport (with the peak resident
// memory as a counter); an in-place sort; a patch found by Message-ID; a
// viewport repaint.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ListFirstPaint.h"
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>

#include "BenchDb.h"
#include "MillionHeaders.h"
#include "core/base/UiBridge.h"
#include "core/db/Query.h"
#include "core/db/SqliteConnection.h"
#include "messages/ListSort.h"
#include "messages/MessageListController.h"
#include "messages/ui/FrmMessages.h"
#include "messages/ui/MessageListModel.h"
#include "schema/Schema108.h"
#include "services/ui/QtUiBridge.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"

namespace {

using cvp::bench::DatabaseFile;
using cvp::bench::EnsureDatabase;
using cvp::bench::kRows;
using cvp::bench::Ref;

void BM_LoadToFirstPaint(benchmark::State& state) {
    EnsureDatabase();
    std::size_t rows = 0;
    for (auto _ : state) {
        const cvp::bench::FirstPaint f = cvp::bench::LoadToFirstPaint(DatabaseFile(), 1);
        state.SetIterationTime(f.Ms / 1000.0);
        state.counters["cpu_ms"] = f.CpuMs;
        rows = f.Rows;
        state.counters["bytes_per_row"] = f.BytesPerRow;
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["peak_rss_MB"] = cvp::bench::PeakRssMB();
}
BENCHMARK(BM_LoadToFirstPaint)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A million flat rows made in memory, for the benchmarks that need no database.
cvp::MessageList MillionRows() {
    cvp::MessageList l;
    l.Reserve(kRows);
    std::mt19937 rng(7);
    for (int i = 0; i < kRows; ++i) {
        cvp::MessageList::RowData d;
        const std::string ref = Ref(i);
        const std::string subject = "[Collection] - \"holiday.part" + std::to_string(i % 40) + ".rar\" yEnc (1/40)";
        d.MessageRef = ref;
        d.Subject = subject;
        d.Sender = "Poster <poster@example.invalid>";
        cvp::ParseFlags("11000000U", d.Flags);
        d.Size = static_cast<std::int64_t>(rng() % 5000000000ULL);
        d.Date = 44000.0 + i / 1440.0;
        d.TotalParts = d.AvailParts = 40;
        l.Append(d);
    }
    l.Finish();
    return l;
}

void BM_SortInPlace(benchmark::State& state) {
    cvp::MessageList l = MillionRows();
    bool desc = false;
    for (auto _ : state) {
        cvp::SortTree(l, cvp::secSize, desc);
        desc = !desc;
    }
    state.counters["rows"] = static_cast<double>(l.size());
}
BENCHMARK(BM_SortInPlace)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_PatchByMessageID(benchmark::State& state) {
    cvp::ListEnvironment env;
    cvp::MessageListController c(env);
    c.Rows() = MillionRows();
    c.CurrentWorkgroupID = 1;
    std::vector<cvp::RowPatch> patches;
    for (int i = 0; i < 4096; ++i)
        patches.push_back(cvp::PatchQueued(Ref(i * 241 % kRows), 1, i % 2 == 0));
    std::size_t k = 0;
    for (auto _ : state)
        c.ApplyPatch(patches[k++ % patches.size()]);
}
BENCHMARK(BM_PatchByMessageID)->Unit(benchmark::kMicrosecond);

void BM_ViewportRepaint(benchmark::State& state) {
    cvp::bench::App();
    cvp::MessagesNeighbours n;
    cvp::FrmMessages window(n);
    window.resize(1280, 800);
    window.show();
    window.List().Rows() = MillionRows();
    window.RowsReset();
    QApplication::processEvents();
    QWidget* vp = window.tvMessages->viewport();
    QImage image(vp->size(), QImage::Format_ARGB32_Premultiplied);
    int top = 0;
    for (auto _ : state) {
        window.tvMessages->scrollTo(window.Model()->index(top, 1), QAbstractItemView::PositionAtTop);
        top = (top + 997) % kRows;
        QPainter p(&image);
        vp->render(&p);
    }
    state.counters["visible_rows"] = vp->height() / std::max(1, window.tvMessages->verticalHeader()->defaultSectionSize());
}
BENCHMARK(BM_ViewportRepaint)->Unit(benchmark::kMillisecond);

// A body search's rows reaching the shown window a page at a time, each page
// followed by a turn of the event loop (where the window takes a click): the
// time to list them all, and the longest turn a page costs, which a click
// may wait for.
void BM_FoundRowsInPages(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    const auto pageRows = static_cast<std::size_t>(state.range(1));
    cvp::bench::App();
    std::vector<std::string> refs, subjects;
    for (std::size_t i = 0; i < rows; ++i) {
        refs.push_back(Ref(static_cast<int>(i)));
        subjects.push_back("Found text " + std::to_string(i) + " about the zeppelin");
    }
    double longest = 0;
    for (auto _ : state) {
        cvp::MessagesNeighbours n;
        cvp::FrmMessages window(n);
        window.resize(1280, 800);
        window.show();
        window.List().BeginBodySearch("Body Text Search: zeppelin");
        QApplication::processEvents();
        longest = std::max(longest, cvp::bench::ListFoundRowsInPages(window.List(), refs, subjects, pageRows));
        if (window.Model()->rowCount() != static_cast<int>(rows))
            state.SkipWithError("rows missing");
    }
    state.counters["longest_turn_ms"] = longest;
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FoundRowsInPages)
    ->Args({100'000, 256})
    ->Args({100'000, 2000})
    ->ArgNames({"rows", "page"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
