// The screening a list load runs per header: a million headers against 50
// global kill filters (40 search expressions, 10 regular expressions), and
// the tracking look-up of a million headers with 10,000 marks.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "filters/KillFilters.h"
#include "filters/Tracking.h"

namespace cvp {
namespace {

struct Header {
    std::string Author, Subject, Ref, References;
};

const std::vector<Header>& Headers() {
    static const std::vector<Header> headers = [] {
        std::vector<Header> h(1'000'000);
        const char* words[] = {"holiday", "garden", "Linux", "archive", "Video", "music", "notes", "backup"};
        for (std::size_t i = 0; i < h.size(); ++i) {
            h[i].Author = "Poster " + std::to_string(i % 5000) + " <p" + std::to_string(i % 5000) + "@example.com>";
            h[i].Subject = std::string("[") + words[i % 8] + " " + words[(i / 8) % 8] + "] - \"file" +
                           std::to_string(i) + ".zip\" yEnc (1/" + std::to_string(i % 50 + 1) + ")";
            h[i].Ref = "<" + std::to_string(i) + "@bench.example>";
            if (i % 3)
                h[i].References = "<" + std::to_string(i - i % 3) + "@bench.example> <" + std::to_string(i - 1) +
                                  "@bench.example>";
        }
        return h;
    }();
    return headers;
}

void BM_KillFilter(benchmark::State& state) {
    std::vector<KillFilterRow> rows;
    for (int k = 0; k < 40; ++k) {
        KillFilterRow r;
        r.FilterID = k + 1;
        r.Author = k % 2 ? "*" : "spammer" + std::to_string(k);
        r.Subject = "nothing" + std::to_string(k) + " -holiday";
        rows.push_back(r);
    }
    for (int k = 0; k < 10; ++k) {
        KillFilterRow r;
        r.FilterID = 41 + k;
        r.Author = "/R^bot\\d{3}" + std::to_string(k);
        r.Subject = "/R\\bsale\\d+";
        rows.push_back(r);
    }
    const KillFilters filters(rows);
    const auto& headers = Headers();
    for (auto _ : state) {
        long long hits = 0;
        for (const Header& h : headers)
            hits += filters.KillFilter(1, h.Author, h.Subject);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * headers.size()));
}

void BM_TrackedMessage(benchmark::State& state) {
    Tracking t({100, 50, -10});
    for (int k = 0; k < 10'000; ++k)
        t.Add("<" + std::to_string(k * 97) + "@bench.example>", 1 + k % 3);
    const auto& headers = Headers();
    for (auto _ : state) {
        long long sum = 0;
        for (const Header& h : headers) {
            int state2 = 0;
            long long score = 0;
            t.TrackedMessage(h.Ref, h.References, state2, score);
            sum += state2;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * headers.size()));
}

BENCHMARK(BM_KillFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackedMessage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cvp
