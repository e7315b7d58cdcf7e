// Set Score on 100,000 selected list rows of the embedded database: the
// statements in groups, one transaction, the Score column of every row.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchDb.h"
#include "core/db/Query.h"
#include "filters/Scores.h"
#include "messages/MessageListController.h"

namespace cvp {
namespace {

void BM_SetScore100k(benchmark::State& state) {
    const auto file = bench::Folder("/tmp/cvp-bench") / "setscore" / "Corvane.add";
    auto conn = bench::NewDatabase(file);
    constexpr int kRows = 100'000;
    {
        Transaction tx(*conn);
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, IsRead, WorkgroupID, NewsgroupID,");
        q.SQL.Add("Sender, Subject, MsgDate, Reference, TotalBytes, FolderID, IsDeleted, Retrieved, ScoreValue, Keep,");
        q.SQL.Add("IsCorrupt, IsNew, AvailParts, TotalParts, Complete, HasAttachment, FileType) values (:R, '1',");
        q.SQL.Add("'subject', 0, 1, 10, 'sender', 'subject', 46000, '', '100', 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, '')");
        for (int i = 0; i < kRows; ++i) {
            q.ParamByName("R").SetString("<" + std::to_string(i) + "@bench>");
            q.ExecSQL();
        }
        tx.Commit();
    }
    ListEnvironment env;
    env.Gui = [&]() -> Connection& { return *conn; };
    env.ListLoad = env.Gui;
    MessageListController list(env);
    MessageList& rows = list.Rows();
    for (int i = 0; i < kRows; ++i) {
        const std::string ref = "<" + std::to_string(i) + "@bench>";
        MessageList::RowData d;
        d.MessageRef = ref;
        d.Subject = "subject";
        rows.Append(d);
    }
    rows.Finish();
    for (int i = 0; i < kRows; ++i)
        rows.SetSelected(static_cast<std::size_t>(i), true);
    std::int64_t score = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(SetScoreOnSelection(list, ++score));
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_SetScore100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cvp
