// The queue view at 100,000 jobs (20,000 messages of 4 parts and 20,000
// single jobs) on the embedded database: the rebuild on the queue thread's
// side, the swap of a rebuilt store into the window's model with a table
// view attached (the GUI's stall), update verbs per second, the quick
// filter and the Size sort over the 40,000 rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>
#include <memory>
#include <string>

#include "core/db/Query.h"
#include "queue/QueueViewBuilder.h"
#include "queue/ui/QueueModel.h"
#include "support/SchemaDb.h"

namespace {

using namespace cvp;

constexpr int kMessages = 20000;
constexpr int kParts = 4;
// With 4 parts to a message this makes 80,000 + 20,000 jobs, but only 40,000 rows, as the parts of
// one message share a row.
constexpr int kSingles = 20000;

std::string Ref(int i) { return "<post" + std::to_string(i) + ".Xk3vQ2pL8mZ@powerpost.local>"; }

// Qt needs an application object before the first widget. QApplication keeps references to argc
// and argv, so these are static, and the object is never deleted. The platform is set before the
// constructor reads it, so no display is needed.
QApplication& App() {
    static int argc = 1;
    static char name[] = "queue_view";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The queue table that all benchmarks here read. ok stays false when the database or the schema
// fails and turns true only after the commit. conn is declared after db and so is closed first.
struct Seeded {
    std::unique_ptr<test::TestDatabase> db;
    std::unique_ptr<Connection> conn;
    bool ok = false;

    Seeded() {
        db = std::make_unique<test::TestDatabase>(Engine::ADS, "qview");
        if (!db->Ok())
            return;
        conn = db->Open("bench");
        if (!test::BuildSchema(*conn))
            return;
        conn->ExecRaw("insert into servers (ServerID, ServerName, ServerAddr, Priority) values (1, 'alpha', 'h', 1)");
        conn->ExecRaw("insert into servers (ServerID, ServerName, ServerAddr, Priority) values (2, 'beta', 'h', 2)");
        // All 100,000 inserts share one transaction, as a commit for each would dominate the
        // start.
        Transaction t(*conn);
        Query q(*conn);
        q.SQL.Add("insert into queue (JobType, Description, ServerID, WorkgroupID, NewsgroupID, ArticleIndex, Bytes, "
                  "JobParams, HeaderID, Priority, Expires, Error, OnHold, InProcess, ServerPriority, NextServerID, SaveDir) "
                  "values (:T, :D, 1, 1, 1, '0', :B, :P, :H, :Pr, :E, :Er, 0, 0, :SP, 0, :SD)");
        for (int i = 0; i < kMessages; ++i) {
            const std::string subject = "[Some.Collection] - \"archive" + std::to_string(i) + ".part01.rar\" yEnc";
            for (int n = 1; n <= kParts; ++n) {
                q.ParamByName("T").SetString("GETBODY");
                q.ParamByName("D").SetString(PartDescription(n, kParts, subject));
                // Sizes differ between messages but not within one: i = 1 gives 768037, i = 136
                // gives 768032 (5032 modulo 5000). The offsets repeat after 5,000 messages, so the
                // Size sort also meets equal values.
                q.ParamByName("B").SetInt(768000 + (i * 37) % 5000);
                q.ParamByName("P").SetString("<part" + std::to_string(n) + "." + Ref(i).substr(1));
                // The same HeaderID on all four parts is what makes them one message in the view.
                q.ParamByName("H").SetString(Ref(i));
                q.ParamByName("Pr").SetInt(5);
                // In days: messages lie 86.4 seconds apart and the parts of one message a single
                // second, so the expiries of two messages do not interleave.
                q.ParamByName("E").SetDateTime(45000 + i / 1000.0 + n / 86400.0);
                // Part 3 of every 50th message carries an error, which gives 400 messages with a
                // failed part among good ones.
                q.ParamByName("Er").SetInt(n == 3 && i % 50 == 0 ? 1 : 0);
                // Every third message has server priority 2, the others 0.
                q.ParamByName("SP").SetInt(i % 3 == 0 ? 2 : 0);
                q.ParamByName("SD").SetString(i % 2 ? "films" : "");
                q.ExecSQL();
            }
        }
        // The same query object goes on from the loop above, so each parameter is set again, also
        // those that are zero here.
        for (int i = 0; i < kSingles; ++i) {
            q.ParamByName("T").SetString("GETHEADERS");
            q.ParamByName("D").SetString("Get Headers: alt.binaries.group" + std::to_string(i));
            q.ParamByName("B").SetInt(0);
            q.ParamByName("P").SetString(std::to_string(1000000 + i));
            // Without a header a job belongs to no message and gets a row of its own.
            q.ParamByName("H").SetNull();
            // Priorities go through 1 to 9, while all message parts have 5.
            q.ParamByName("Pr").SetInt(1 + i % 9);
            q.ParamByName("E").SetDateTime(45000 + i / 500.0);
            q.ParamByName("Er").SetInt(0);
            q.ParamByName("SP").SetInt(0);
            q.ParamByName("SD").SetString("");
            q.ExecSQL();
        }
        t.Commit();
        ok = true;
    }
};

// Seeded on the first call and shared from then on. The benchmarks that test ok before their loop
// also keep the seeding out of their time.
Seeded& Data() {
    static Seeded s;
    return s;
}

std::shared_ptr<QueueRowStore> Build() { return BuildQueueRows(*Data().conn, {}, QueueRowSettings{}); }

void BM_BuildRows(benchmark::State& state) {
    if (!Data().ok) {
        state.SkipWithError("no database");
        return;
    }
    std::size_t rows = 0;
    for (auto _ : state) {
        auto store = Build();
        rows = store->Size();
        // Keeps the compiler from dropping the build, as only the row count is used afterwards.
        benchmark::DoNotOptimize(store);
        // The old rows are let go in the GUI thread at the swap, not here.
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_BuildRows)->Unit(benchmark::kMillisecond)->Iterations(5);

// For comparison: the job query alone, as the rebuild reads it.
void BM_ReadQuery(benchmark::State& state) {
    for (auto _ : state) {
        // A new query in each pass, so its setup and the opening are measured with the reading.
        Query q(*Data().conn);
        // The select list goes on in the next line, hence the comma at the end. The indexes used
        // below depend on this order: 2 is Description, 6 Expires, 11 HeaderID.
        q.SQL.Add("select QueueID, JobType, Description, ServerID, Bytes, Priority, Expires, Error, OnHold, HoldReason,");
        q.SQL.Add("NextServerID, HeaderID, SaveDir, InProcess, ServerPriority from queue");
        q.SQL.Add(QueueViewOrder(0));
        std::size_t n = 0;
        for (q.Open(); !q.Eof(); q.Next()) {
            // Touches the two text columns as views, and the date after them, so that reading the
            // values is part of the cost without building strings.
            n += q.Fields(2).AsView().size() + q.Fields(11).AsView().size();
            benchmark::DoNotOptimize(q.Fields(6).AsDateTime());
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ReadQuery)->Unit(benchmark::kMillisecond)->Iterations(5);

// The GUI's part of a rebuild: the rows come as a whole store, one reset.
void BM_ModelSwap(benchmark::State& state) {
    if (!Data().ok) {
        state.SkipWithError("no database");
        return;
    }
    App();
    // Declared before the view that points to it, so the view is destroyed first.
    QueueModel model;
    QTableView view;
    view.setModel(&model);
    view.resize(1000, 600);
    view.show();
    const auto built = Build();
    for (auto _ : state) {
        state.PauseTiming();
        // Swap is handed the store itself, so each pass gets a fresh copy, made off the clock, and
        // built stays as the source.
        auto copy = std::make_shared<QueueRowStore>(*built);
        state.ResumeTiming();
        model.Swap(std::move(copy));
        // The view is shown, so the layout and paint events that the reset posts are handled here
        // and count as part of the stall.
        QApplication::processEvents();
    }
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_ModelSwap)->Unit(benchmark::kMillisecond)->Iterations(10);

// Verbs as the scheduler sends them: a start, progress and completion per
// message (the first completion removes its row), and starts of single
// jobs; the removals leave the view in one batch at the end.
void BM_UpdateQueue(benchmark::State& state) {
    if (!Data().ok) {
        state.SkipWithError("no database");
        return;
    }
    App();
    const auto built = Build();
    // Built once, outside the loop: three verbs for each message and one for each single job,
    // 80,000 in all.
    std::vector<QueueUpdateVerb> verbs;
    for (int i = 0; i < kMessages; ++i) {
        verbs.push_back({0, Ref(i), 0, kVerbStart, "Active"});
        // 3072000 is four parts of 768000 bytes.
        verbs.push_back({0, Ref(i), 0, kVerbInProgress, "Combining parts...", "", "3072000"});
        verbs.push_back({0, Ref(i), 0, kVerbComplete, ""});
    }
    for (const QueueRow& r : built->Rows())
        if (!r.IsMessageRow())
            verbs.push_back({r.QueueRowTag, "", 0, kVerbStart, "Active"});
    QueueViewFilter filter;
    for (auto _ : state) {
        state.PauseTiming();
        // The verbs remove rows, so each pass needs a new model with a full copy of the store. The
        // view is attached but not shown: it gets the model's signals without painting.
        QueueModel model;
        QTableView view;
        view.setModel(&model);
        model.Swap(std::make_shared<QueueRowStore>(*built));
        state.ResumeTiming();
        for (const auto& v : verbs)
            model.ApplyVerb(v, filter);
        // Inside the timed part, since the removals that the completions caused are carried out
        // only here.
        model.FlushRemovals();
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * verbs.size()));
}
BENCHMARK(BM_UpdateQueue)->Unit(benchmark::kMillisecond)->Iterations(5);

// The 40,000 rows in a model with a table view attached.
struct ShownRows {
    QueueModel model;
    QTableView view;
    ShownRows() {
        App();
        view.setModel(&model);
        // The built store goes straight into the model; nothing else needs it, so no copy is made
        // as in the swap benchmark.
        model.Swap(Build());
    }
};

void BM_QuickFilter(benchmark::State& state) {
    if (!Data().ok) {
        state.SkipWithError("no database");
        return;
    }
    ShownRows shown;
    bool on = false;
    for (auto _ : state) {
        // Alternates between setting and clearing the filter, so each pass changes it. Of the ten
        // passes five set it, starting with the first.
        on = !on;
        // The seeded message subjects hold this text as "part01"; the descriptions of the single
        // jobs do not hold it.
        shown.model.SetQuickFilter(on ? "PART01" : "");
        benchmark::DoNotOptimize(shown.model.rowCount());
    }
}
BENCHMARK(BM_QuickFilter)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SizeSort(benchmark::State& state) {
    if (!Data().ok) {
        state.SkipWithError("no database");
        return;
    }
    ShownRows shown;
    bool descending = false;
    for (auto _ : state) {
        // The direction flips each time; a repeated sort in the same direction would find its rows
        // already in order.
        descending = !descending;
        shown.model.SortBy(qsSize, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        benchmark::DoNotOptimize(shown.model.rowCount());
    }
}
BENCHMARK(BM_SizeSort)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
