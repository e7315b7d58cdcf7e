// Requesting downloads from a large message list: 10,000 selected rows of a
// 500,000-row list (every 50th row) go through QueueMessages: one request
// each, the rows patched, in one batch; on the embedded database and on the
// MariaDB test server (its address from the CVP_TEST_MYSQL_* variables).
// Goal: at most 1 s on SQLite, 3 s on MariaDB.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchRows.h"
#include "core/base/Prompter.h"
#include "core/db/Query.h"
#include "messages/commands/QueueMessages.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "support/SchemaDb.h"

namespace {

using namespace cvp;

constexpr std::size_t kRows = 500000;
constexpr std::size_t kEvery = 50;


struct Bench {
    std::unique_ptr<test::TestDatabase> db;
    std::unique_ptr<Connection> conn;
    std::unique_ptr<MessageListController> list;
    QueueCommandDialogs dialogs;
    bool ok = false;

    explicit Bench(Engine engine) {
        db = std::make_unique<test::TestDatabase>(engine, "bench");
        if (!db->Ok())
            return;
        conn = db->Open("gui");
        if (!test::BuildSchema(*conn))
            return;
        PublishSettings(std::make_shared<Settings>(DefaultSettings()));
        SetPrompter(std::make_shared<NonInteractivePrompter>());
        ListEnvironment env;
        env.Gui = [this]() -> Connection& { return *conn; };
        env.ListLoad = env.Gui;
        env.LoadInline = true;
        list = std::make_unique<MessageListController>(env);
        cvp::bench::AppendCollectionRows(list->Rows(), kRows);
        list->SetFocusedRow(0);
        ok = true;
    }

    void Reset() {
        conn->ExecRaw("delete from queuedata");
        MessageList& rows = list->Rows();
        rows.ClearSelection();
        for (std::size_t i = 0; i < kRows; i += kEvery) {
            StatusFlags f = rows.Flags(i);
            f[sfQueued] = '0';
            rows.SetFlags(i, f);
            rows.SetSelected(i, true);
        }
    }
};

void QueueSelected(benchmark::State& state, Engine engine) {
    static std::unique_ptr<Bench> bench;
    if (!bench || bench->db->EngineKind() != engine)
        bench = std::make_unique<Bench>(engine);
    if (!bench->ok) {
        state.SkipWithError("no database");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        bench->Reset();
        state.ResumeTiming();
        CommandEnv env{*bench->conn, *bench->list, CurrentSettings(), bench->dialogs};
        QueueMessages(env, {});
    }
    Query q(*bench->conn);
    q.SQL.Add("select count(*) from queuedata");
    q.Open();
    state.counters["requests"] = static_cast<double>(q.Fields(0).AsInteger());
    q.Close();
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows / kEvery), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(QueueSelected, SQLite, Engine::ADS)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(QueueSelected, MariaDB, Engine::MySQL)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
