// Recognising own posts, asked by the header import of every record: the
// From texts of a group's overview against three identities.
//
//   BM_OwnPost/0   nobody's From holds a profile's address (the usual case)
//   BM_OwnPost/1   every From is the user's, with an encoded name
//
// Counter: records per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "nntp/OwnPosts.h"

namespace {

using namespace cvp;

void BM_OwnPost(benchmark::State& state) {
    const std::vector<SenderIdentity> ids = {MakeSenderIdentity("J\xC3\xB6rg Stra\xC3\x9F" "e", "jst@example.com"),
                                             MakeSenderIdentity("Jane Roe", "jane@example.com"),
                                             MakeSenderIdentity("Work", "j.roe@work.example.net")};
    std::vector<std::string> froms;
    for (int i = 0; i < 1000; ++i)
        froms.push_back(state.range(0) == 0
                            ? "\"Poster " + std::to_string(i) + "\" <poster" + std::to_string(i) + "@example.org>"
                            : "\"=?windows-1252?Q?J=F6rg_Stra=DFe?=\" <jst@example.com>");
    std::size_t own = 0;
    for (auto _ : state)
        for (const auto& f : froms)
            own += IsOwnPost(f, ids);
    benchmark::DoNotOptimize(own);
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * froms.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OwnPost)->Arg(0)->Arg(1);

}  // namespace

