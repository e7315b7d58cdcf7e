// Header Search on the embedded database: a case-insensitive substring of
// the subject and a regular expression over 1,000,000 headers in 10
// workgroups (CVP_BENCH_DIVISOR shrinks it), each to the complete result.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchDb.h"
#include "core/db/Query.h"
#include "messages/search/HeaderSearch.h"

namespace cvp {
namespace {

constexpr int kHeaders = 1'000'000;

SqliteConnection& Database() {
    static std::unique_ptr<SqliteConnection> conn = [] {
        const auto file = bench::Folder("/tmp/cvp-bench") / "header_search.db";
        const int rows = kHeaders / bench::Divisor();
        auto c = bench::NewDatabase(file);
        static const char* const words[] = {"Linux", "kernel", "holiday", "photos", "Backup", "release", "notes",
                                            "music", "Debian", "archive", "video", "report"};
        c->StartTransaction();
        Query q(*c);
        q.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, IsRead, WorkgroupID, NewsgroupID,");
        q.SQL.Add("Sender, Subject, MsgDate, Reference, TotalBytes, FolderID, IsDeleted, Retrieved, ScoreValue, Keep,");
        q.SQL.Add("IsCorrupt, IsNew, AvailParts, TotalParts, Complete, HasAttachment, FileType) values (:Ref, '1',");
        q.SQL.Add(":Subj, 0, :WG, :NG, :Sender, :Subj, :Date, '', '1000', 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, '')");
        for (int i = 0; i < rows; ++i) {
            const std::string subject = std::string(words[i % 12]) + " " + words[(i / 12) % 12] + " [" +
                                        std::to_string(i % 97) + "/97] \"file" + std::to_string(i) + ".rar\" yEnc";
            q.ParamByName("Ref").SetString("<" + std::to_string(i) + "@bench.example>");
            q.ParamByName("Subj").SetString(subject);
            q.ParamByName("WG").SetInt(1 + i % 10);
            q.ParamByName("NG").SetInt(100 + i % 30);
            q.ParamByName("Sender").SetString("poster" + std::to_string(i % 500) + "@example.org");
            q.ParamByName("Date").SetDateTime(45000 + (i % 3000) / 10.0);
            q.ExecSQL();
        }
        c->Commit();
        return c;
    }();
    return *conn;
}

void Search(benchmark::State& state, GlobalSearch s) {
    SqliteConnection& c = Database();
    std::size_t found = 0;
    for (auto _ : state) {
        SearchOutcome o = RunHeaderSearch(c, s);
        found = o.Refs.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
}

void BM_SubjectSubstring(benchmark::State& state) {
    GlobalSearch s;
    s.SearchText = "\"debian archive\"";
    Search(state, s);
}
BENCHMARK(BM_SubjectSubstring)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SubjectWord(benchmark::State& state) {
    GlobalSearch s;
    s.SearchText = "ARCHIVE";
    Search(state, s);
}
BENCHMARK(BM_SubjectWord)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SubjectRegex(benchmark::State& state) {
    GlobalSearch s;
    s.SearchText = "^debian .*file\\d*8\\.rar";
    s.RegularExp = true;
    Search(state, s);
}
BENCHMARK(BM_SubjectRegex)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace cvp
