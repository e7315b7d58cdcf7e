// A million-row workgroup opened with 50 global kill filters (40 search
// expressions, 10 regular expressions) and 10,000 tracking marks: the load
// with its screening to the first painted viewport, offscreen. Reads a copy
// of the database messages_bench builds (Corvane.add in its folder; run
// messages_bench once first).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>

#include "ListFirstPaint.h"
#include <QApplication>
#include <QImage>
#include <QPainter>

#include "BenchDb.h"
#include "core/db/Query.h"
#include "core/db/SqliteConnection.h"
#include "filters/ScoringFilters.h"

namespace {

std::string Ref(int i) { return "<part" + std::to_string(i) + ".Xk3vQ2pL8mZ@powerpost2000AA.local>"; }

std::filesystem::path Screened() {
    const auto source = cvp::bench::Folder("/tmp/cvp-bench-msglist") / "Corvane.add";
    const auto copy = cvp::bench::Folder("/tmp/cvp-bench-msglist") / "Screened.add";
    if (std::filesystem::exists(copy) || !std::filesystem::exists(source))
        return copy;
    std::filesystem::copy_file(source, copy);
    cvp::SqliteConnection c("setup", copy);
    c.Connect();
    c.StartTransaction();
    cvp::Query k(c);
    k.SQL.Add("insert into killfilter (WorkgroupID, NewsgroupID, Author, Subject) values (0, 0, :A, :S)");
    for (int i = 0; i < 50; ++i) {
        if (i < 40) {
            k.ParamByName("A").SetString(i % 2 ? "*" : "spammer" + std::to_string(i));
            k.ParamByName("S").SetString("nothing" + std::to_string(i) + " -holiday");
        } else {
            k.ParamByName("A").SetString("/R^bot\\d{3}" + std::to_string(i));
            k.ParamByName("S").SetString("/R\\bsale\\d+");
        }
        k.ExecSQL();
    }
    cvp::Query t(c);
    t.SQL.Add("insert into trackmsgs (MessageID, DeleteDate, OfInterest) values (:M, 50000, :O)");
    for (int i = 0; i < 10000; ++i) {
        t.ParamByName("M").SetString(Ref(i * 97));
        t.ParamByName("O").SetInt(i % 2);
        t.ExecSQL();
    }
    c.Commit();
    return copy;
}

void BM_ScreenedLoadToFirstPaint(benchmark::State& state) {
    const auto file = Screened();
    if (!std::filesystem::exists(file)) {
        state.SkipWithError("run messages_bench first: it builds the workgroup");
        return;
    }
    cvp::bench::App();
    for (auto _ : state) {
        cvp::SqliteConnection gui("gui", file);
        cvp::SqliteConnection loader("listload", file);
        gui.Connect();
        loader.Connect();
        cvp::bench::OneWorkgroup nav(1);
        cvp::ScoringFilters scoring;
        cvp::MessagesNeighbours n;
        n.Gui = [&]() -> cvp::Connection& { return gui; };
        n.ListLoad = [&]() -> cvp::Connection& { return loader; };
        n.Navigator = &nav;
        n.Filters = &scoring;
        auto window = std::make_unique<cvp::FrmMessages>(n);
        window->resize(1280, 800);
        window->show();
        QApplication::processEvents();
        QImage image(window->tvMessages->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        window->List().LoadMessages();
        window->List().WaitForLoad();
        while (window->List().LoadRunning())
            QApplication::processEvents();
        QPainter p(&image);
        window->tvMessages->viewport()->render(&p);
        p.end();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["rows"] = static_cast<double>(window->List().Rows().size());
        // New memory costs its faults and the kernel's zeroing: shown with
        // the CPU time of the whole process over the load.
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        state.counters["faults"] = static_cast<double>(after.ru_minflt - before.ru_minflt);
        state.counters["user_s"] = seconds(after.ru_utime) - seconds(before.ru_utime);
        state.counters["sys_s"] = seconds(after.ru_stime) - seconds(before.ru_stime);
    }
}
BENCHMARK(BM_ScreenedLoadToFirstPaint)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
