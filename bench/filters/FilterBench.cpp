// The filter pass over a million list rows: threads of a root and two
// replies with binary-post subjects, in list order.
#include <benchmark/benchmark.h>

#include <string>

#include "filters/CriteriaSet.h"
#include "filters/FilterPass.h"
#include "messages/MessageList.h"

namespace cvp {
namespace {

MessageList& Rows() {
    static MessageList rows = [] {
        MessageList list;
        const std::size_t threads = 1'000'000 / 3;
        list.Reserve(threads * 3);
        const char* words[] = {"holiday", "garden", "Linux", "archive", "Video", "music", "notes", "backup"};
        for (std::size_t t = 0; t < threads; ++t) {
            const std::string base = std::string("[") + words[t % 8] + " " + words[(t / 8) % 8] + "] - \"file" +
                                     std::to_string(t) + (t % 5 == 0 ? ".r07" : ".zip") + "\" yEnc (1/" +
                                     std::to_string(t % 50 + 1) + ")";
            MessageList::RowData d;
            d.Subject = base;
            d.Sender = t % 3 ? "poster@example.com" : "Other Poster <o@example.org>";
            const std::string ref = "<" + std::to_string(t) + "@bench>";
            d.MessageRef = ref;
            d.Flags = {'1', '1', '0', static_cast<char>('0' + t % 2), '0', '0', '0', '0', 'Z'};
            d.Size = static_cast<std::int64_t>(t % 1000) * 100'000;
            d.Lines = static_cast<std::int64_t>(t % 4000);
            const auto root = static_cast<std::int64_t>(list.Append(d));
            for (int r = 0; r < 2; ++r) {
                const std::string reply = "Re: " + base;
                const std::string rref = "<" + std::to_string(t) + "." + std::to_string(r) + "@bench>";
                d.Subject = reply;
                d.MessageRef = rref;
                list.Append(d, root);
            }
        }
        list.Finish();
        list.ExpandAll(true);
        return list;
    }();
    return rows;
}

void Quick(benchmark::State& state, const char* text, int style) {
    MessageList& rows = Rows();
    FilterPassOptions o;
    o.QuickText = text;
    o.QuickStyle = style;
    for (auto _ : state)
        benchmark::DoNotOptimize(RunFilterPass(rows, o));
}

void BM_QuickLiteral(benchmark::State& s) { Quick(s, "garden", 1); }
void BM_QuickGoogleThreePieces(benchmark::State& s) { Quick(s, "holiday+video-r07", 0); }
void BM_QuickRegex(benchmark::State& s) { Quick(s, "file\\d+5\\.zip", 2); }

void BM_SavedFilterPass(benchmark::State& state) {
    MessageList& rows = Rows();
    std::vector<FilterCriterion> c = {{1, "AND", "Subject", "=", "holiday garden"},
                                      {2, "OR", "Subject", "#", "zip"},
                                      {3, "AND", "Size", ">", "50000000"},
                                      {4, "AND", "IsRead", "=", "No"}};
    CriteriaSet set(c);
    set.Prepare(true);
    FilterPassOptions o;
    o.SavedFilter = true;
    o.Criteria = &set;
    o.HideGroups = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(RunFilterPass(rows, o));
}

BENCHMARK(BM_QuickLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickGoogleThreePieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickRegex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavedFilterPass)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cvp

