// The delete and mark commands on a large group: 1,000,000 headers on the
// embedded database and a list core of the same rows, 100,000 of them
// selected (every 10th row, or a block of neighbours). Goals: marking 100k rows read at most 1.5 s; sending 100k
// rows to the Trash at most 3 s; taking 100k rows out of the list core
// (removals and one compaction) at most 0.3 s. The GUI connection is opened
// as the program opens it: its checkpoints run on their own thread, and each
// timed command starts once the previous one's checkpoint is done.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "BenchRows.h"
#include "core/base/Prompter.h"
#include "core/db/DMADS.h"
#include "core/db/Query.h"
#include "core/db/WalCheckpointer.h"
#include "messages/RowSurgery.h"
#include "messages/commands/DeleteMessages.h"
#include "messages/commands/MarkMessages.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "support/SchemaDb.h"

namespace {

using namespace cvp;

constexpr std::size_t kEvery = 10;

using cvp::bench::CollectionRef;

struct Bench {
    std::unique_ptr<test::TestDatabase> db;
    std::unique_ptr<Connection> conn;
    std::unique_ptr<MessageListController> list;
    QueueCommandDialogs dialogs;
    std::size_t Rows;
    bool ok = false;

    explicit Bench(Engine engine = Engine::ADS, std::size_t rowCount = 1000000) : Rows(rowCount) {
        db = std::make_unique<test::TestDatabase>(engine, "bench");
        if (!db->Ok())
            return;
        if (engine == Engine::ADS) {
            // As the program opens its GUI connection (checkpoints on their own thread).
            conn = std::make_unique<SqliteConnection>("gui", db->File(), AdsRoleOptions(Role::GUI));
            conn->Connect();
        } else {
            conn = db->Open("gui");
        }
        if (!test::BuildSchema(*conn))
            return;
        PublishSettings(std::make_shared<Settings>(DefaultSettings()));
        SetPrompter(std::make_shared<NonInteractivePrompter>());
        {
            Transaction t(*conn);
            Query q(*conn);
            q.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, Subject, Sender, WorkgroupID,");
            q.SQL.Add("NewsgroupID, IsRead, Keep, IsNew, IsDeleted, FolderID) values (:Ref, :AI, :S, :S,");
            q.SQL.Add("'poster@example.com', 1, 10, 0, 0, 0, 0, 0)");
            for (std::size_t i = 0; i < Rows; ++i) {
                q.ParamByName("Ref").SetString(CollectionRef(i));
                q.ParamByName("AI").SetString(std::to_string(i + 1));
                q.ParamByName("S").SetString("[Some.Collection] - \"archive.part" + std::to_string(i) +
                                             ".rar\" yEnc (1/20)");
                q.ExecSQL();
            }
            t.Commit();
        }
        ListEnvironment env;
        env.Gui = [this]() -> Connection& { return *conn; };
        env.ListLoad = env.Gui;
        env.LoadInline = true;
        list = std::make_unique<MessageListController>(env);
        BuildRows();
        Settle();
        ok = true;
    }

    // Lets the checkpoint of the last commit finish outside the timed part:
    // a command's time is what the user waits for; the copy runs on.
    void Settle() {
        if (db->EngineKind() == Engine::ADS)
            WalCheckpointer::For(db->File())->WaitIdle(std::chrono::seconds(60));
    }

    // spread: every 10th row selected; else a block of 100k rows in the
    // middle of the group (rows next to each other share pages).
    void BuildRows(bool spread = true) {
        MessageList& rows = list->Rows();
        rows.Clear();
        cvp::bench::AppendCollectionRows(rows, Rows);
        Select(spread);
        list->SetFocusedRow(0);
    }
    void Select(bool spread) {
        MessageList& rows = list->Rows();
        rows.ClearSelection();
        for (std::size_t k = 0; k < Rows / kEvery; ++k)
            rows.SetSelected(spread ? k * kEvery : Rows / 2 + k, true);
    }
    CommandEnv Env() { return CommandEnv{*conn, *list, CurrentSettings(), dialogs}; }
};

// The shared group, or nullptr (the run marked skipped) without a database.
Bench* Ready(benchmark::State& state) {
    static Bench bench;
    if (bench.ok)
        return &bench;
    state.SkipWithError("no database");
    return nullptr;
}

// A tenth of the group on the MariaDB test server (CVP_TEST_MYSQL_*), where
// each statement is a round trip.
Bench* ReadyMariaDB(benchmark::State& state) {
    static Bench bench(Engine::MySQL, 100000);
    if (bench.ok)
        return &bench;
    state.SkipWithError("no database");
    return nullptr;
}

void MarkRead100k(benchmark::State& state) {
    Bench* ready = state.range(1) ? ReadyMariaDB(state) : Ready(state);
    if (!ready)
        return;
    Bench& b = *ready;
    b.Select(state.range(0) != 0);
    bool read = true;
    for (auto _ : state) {
        CommandEnv env = b.Env();
        // Read, then unread again: each pass changes every selected row.
        MarkSelectedMessages(env, read ? MarkKind::Read : MarkKind::Unread);
        read = !read;
        state.PauseTiming();
        b.Settle();
        state.ResumeTiming();
    }
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(b.Rows / kEvery), benchmark::Counter::kIsIterationInvariantRate);
}

void Trash100k(benchmark::State& state) {
    Bench* ready = Ready(state);
    if (!ready)
        return;
    Bench& b = *ready;
    for (auto _ : state) {
        state.PauseTiming();
        b.conn->ExecRaw("delete from purgedata");
        b.conn->ExecRaw("update wgheaders set IsDeleted=0 where IsDeleted<>0");
        b.BuildRows(state.range(0) != 0);
        b.Settle();
        state.ResumeTiming();
        CommandEnv env = b.Env();
        DeleteSelectedMessages(env);
    }
    state.counters["left"] = static_cast<double>(b.list->Rows().size());
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(b.Rows / kEvery), benchmark::Counter::kIsIterationInvariantRate);
}

void RemoveRows100k(benchmark::State& state) {
    Bench* ready = Ready(state);
    if (!ready)
        return;
    Bench& b = *ready;
    for (auto _ : state) {
        state.PauseTiming();
        b.BuildRows();
        state.ResumeTiming();
        MessageList& rows = b.list->Rows();
        RowRemoval removal(rows);
        for (std::size_t i = rows.size(); i-- > 0;)
            if (rows.Selected(i))
                removal.Remove(i);
        std::int64_t focus = 0;
        removal.Apply(&focus);
        benchmark::DoNotOptimize(rows.size());
    }
}

// A reply chain 100,000 deep, every row selected and collapsed: each row's
// subtree holds all the rows below it. Marking it walks the chain once (it
// was walked once a level, 5 * 10^9 visits). Goal: at most 1 s.
void MarkDeepChain100k(benchmark::State& state) {
    static Bench bench(Engine::ADS, 0);
    if (!bench.ok) {
        state.SkipWithError("no database");
        return;
    }
    constexpr std::size_t kDepth = 100000;
    MessageList& rows = bench.list->Rows();
    rows.Clear();
    rows.Reserve(kDepth);
    for (std::size_t i = 0; i < kDepth; ++i) {
        MessageList::RowData d;
        d.Subject = "Re: a long thread";
        d.Sender = "poster@example.com";
        d.MessageRef = CollectionRef(i);
        d.Flags = {'1', '1', '0', '0', '0', '0', '0', '0', 'Z'};
        rows.Append(d, i == 0 ? -1 : static_cast<std::int64_t>(i - 1));
    }
    rows.Finish();
    for (std::size_t i = 0; i < kDepth; ++i) {
        rows.SetExpanded(i, false);
        rows.SetSelected(i, true);
    }
    bool read = true;
    for (auto _ : state) {
        CommandEnv env = bench.Env();
        MarkSelectedMessages(env, read ? MarkKind::Read : MarkKind::Unread);
        read = !read;
    }
}

// Argument 1: every 10th row; 0: a block of neighbouring rows. Second
// argument 1: 10k of 100k rows on MariaDB.
BENCHMARK(MarkRead100k)->Args({1, 0})->Args({0, 0})->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(MarkRead100k)->Name("MarkRead10kMariaDB")->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(MarkDeepChain100k)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(Trash100k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RemoveRows100k)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
