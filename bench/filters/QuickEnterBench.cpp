// Enter in the quick-filter box to the repainted viewport, offscreen, on the
// million-row threaded workgroup that messages_bench builds
// (Corvane.add in its folder; run messages_bench once first). Each
// Enter alternates between two texts, so every pass changes the rows shown:
// the pass, the model reset, the history file and the repaint are all timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ListFirstPaint.h"
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include "BenchDb.h"
#include "core/base/Prompter.h"
#include "core/db/SqliteConnection.h"
#include "filters/ui/FilterToolbars.h"
#include "filters/ui/SavedFiltersUi.h"
#include "messages/ViewState.h"
#include "messages/ui/FrmMessages.h"
#include "messages/ui/MessageListModel.h"

namespace {

void BM_QuickFilterEnterToRepaint(benchmark::State& state) {
    const std::filesystem::path database = cvp::bench::Folder("/tmp/cvp-bench-msglist") / "Corvane.add";
    if (!std::filesystem::exists(database)) {
        state.SkipWithError("no million-row workgroup: run messages_bench once first");
        return;
    }
    cvp::bench::App();
    const std::filesystem::path data = cvp::bench::Folder("/tmp/cvp-bench-quickenter") / "quickenter";
    std::filesystem::create_directories(data);
    cvp::SqliteConnection gui("gui", database);
    cvp::SqliteConnection loader("listload", database);
    gui.Connect();
    loader.Connect();
    cvp::bench::OneWorkgroup nav(1);
    cvp::MessagesNeighbours n;
    n.Gui = [&]() -> cvp::Connection& { return gui; };
    n.ListLoad = [&]() -> cvp::Connection& { return loader; };
    n.Navigator = &nav;
    n.Ini = cvp::MakeIniFileListIni((data / "cvp.ini").string());
    cvp::FrmMessages window(n);
    cvp::FilterToolbars* toolbars = cvp::InstallSavedFilters(window, data);
    window.resize(1280, 800);
    window.show();
    QApplication::processEvents();
    window.List().LoadMessages();
    window.List().WaitForLoad();
    while (window.List().LoadRunning())
        QApplication::processEvents();
    window.List().ExpandAllThreads();
    QApplication::processEvents();

    QLineEdit* box = toolbars->edtQuickFilter;
    QWidget* viewport = window.tvMessages->viewport();
    QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    const char* texts[] = {"holiday.part7.rar", "part12.rar"};
    std::size_t k = 0;
    int shown = 0;
    for (auto _ : state) {
        box->setText(QString::fromLatin1(texts[k++ % 2]));
        box->setFocus();
        const auto start = std::chrono::steady_clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
        QApplication::sendEvent(box, &release);
        QApplication::processEvents();
        QPainter p(&image);
        viewport->render(&p);
        p.end();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        shown = window.Model()->rowCount();
    }
    state.counters["rows"] = static_cast<double>(window.List().Rows().size());
    state.counters["shown"] = shown;
    std::size_t hidden = 0;
    for (std::size_t i = 0; i < window.List().Rows().size(); ++i)
        hidden += window.List().Rows().Hidden(i) ? 1 : 0;
    state.counters["hidden"] = static_cast<double>(hidden);
}
BENCHMARK(BM_QuickFilterEnterToRepaint)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A body search's rows reaching the shown window a page at a time under a
// quick filter that lets every ninth through, each page followed by a turn
// of the event loop: in force when the search began, or applied while the
// rows came (the status line then counting the rows on show after each
// page). The time to list them all and the longest turn a page costs.
void BM_FoundRowsUnderAQuickFilter(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    const auto pageRows = static_cast<std::size_t>(state.range(1));
    const bool appliedWhileListing = state.range(2) != 0;
    cvp::bench::App();
    const std::filesystem::path data = cvp::bench::Folder("/tmp/cvp-bench-quickenter") / "foundrows";
    auto gui = cvp::bench::NewDatabase(data / "Corvane.add");
    std::vector<std::string> refs, subjects;
    for (std::size_t i = 0; i < rows; ++i) {
        refs.push_back("<" + std::to_string(i) + "@found.bench>");
        subjects.push_back("Found text " + std::to_string(i) + " about the zeppelin" + (i % 9 ? "" : " balloon"));
    }
    // The question a pass asks while a search runs: go on.
    auto goOn = std::make_shared<cvp::ScriptedPrompter>();
    cvp::SetPrompter(goOn);
    double longest = 0;
    int shown = 0;
    for (auto _ : state) {
        goOn->answers.assign(4, cvp::TaskAnswer{cvp::kResultNo});
        cvp::MessagesNeighbours n;
        n.Gui = [&]() -> cvp::Connection& { return *gui; };
        n.Ini = cvp::MakeIniFileListIni((data / "cvp.ini").string());
        cvp::FrmMessages window(n);
        cvp::FilterToolbars* toolbars = cvp::InstallSavedFilters(window, data);
        window.resize(1280, 800);
        window.show();
        if (!appliedWhileListing)
            toolbars->edtQuickFilter->setText(QStringLiteral("balloon"));
        window.List().BeginBodySearch("Body Text Search: zeppelin");
        QApplication::processEvents();
        longest =
            std::max(longest,
                     cvp::bench::ListFoundRowsInPages(window.List(), refs, subjects, pageRows, [&](std::size_t at) {
                         if (!appliedWhileListing || at != 0)
                             return;
                         toolbars->edtQuickFilter->setText(QStringLiteral("balloon"));
                         toolbars->ApplyQuick();
                     }));
        shown = window.Model()->rowCount();
        if (shown != static_cast<int>((rows + 8) / 9))
            state.SkipWithError("the filter did not hold");
        window.List().BodySearchComplete();
    }
    cvp::SetPrompter(nullptr);
    state.counters["longest_turn_ms"] = longest;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["shown"] = shown;
}
BENCHMARK(BM_FoundRowsUnderAQuickFilter)
    ->Args({100'000, 256, 0})
    ->Args({100'000, 256, 1})
    ->Args({100'000, 2000, 1})
    ->ArgNames({"rows", "page", "applied_while_listing"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
