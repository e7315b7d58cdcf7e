// Header words of hostile subjects and senders, 64 KiB to 1 MiB: texts of
// many "=?" whose words never close, where every opener once searched to
// the end of the text (1 MiB took minutes). The times grow with the length
// (the fitted complexity is printed after each series), and a flood of
// short valid words shows what decoding itself costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/HeaderWords.h"

using namespace cvp;

namespace {

std::string Fill(std::string_view piece, std::size_t size, std::string_view tail = {}) {
    std::string s;
    s.reserve(size + tail.size());
    while (s.size() + piece.size() <= size)
        s.append(piece);
    s.append(tail);
    return s;
}

enum Form { kOpeners, kUnclosedWords, kNoEncodingBeforeEnd, kValidWords, kMixedCharsets, kUnknownCharsets };

std::string Hostile(Form form, std::size_t size) {
    switch (form) {
        case kOpeners: return Fill("=?a", size);
        case kUnclosedWords: return Fill("=?x?Q?a ", size);
        case kNoEncodingBeforeEnd: return Fill("=?x?Z?a", size, "?=");
        case kValidWords: return Fill("=?utf-8?Q?caf=C3=A9?= ", size);
        case kMixedCharsets: return Fill("=?utf-8?Q?caf=C3=A9?= =?iso-8859-1?Q?caf=E9?= ", size);
        case kUnknownCharsets: return Fill("=?x-none?Q?caf=E9?= ", size);
    }
    return {};
}

template <class Decode>
void Run(benchmark::State& state, Form form, Decode decode) {
    const std::string text = Hostile(form, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(decode(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}

void BM_DecodeHeaderWordsToUtf8(benchmark::State& state, Form form) {
    Run(state, form, [](const std::string& t) { return DecodeHeaderWordsToUtf8(t); });
}

void BM_DecodeHeaderWords(benchmark::State& state, Form form) {
    Run(state, form, [](const std::string& t) { return DecodeHeaderWords(t); });
}

void BM_HeaderTextToUtf8(benchmark::State& state, Form form) {
    Run(state, form, [](const std::string& t) { return HeaderTextToUtf8(t, "iso-8859-1"); });
}

}  // namespace

#define CVP_HEADER_BENCH(fn, form)    \
    BENCHMARK_CAPTURE(fn, form, form) \
        ->RangeMultiplier(2)          \
        ->Range(64 << 10, 1 << 20)    \
        ->Complexity(benchmark::oN)   \
        ->Unit(benchmark::kMillisecond)

CVP_HEADER_BENCH(BM_DecodeHeaderWordsToUtf8, kOpeners);
CVP_HEADER_BENCH(BM_DecodeHeaderWordsToUtf8, kUnclosedWords);
CVP_HEADER_BENCH(BM_DecodeHeaderWordsToUtf8, kNoEncodingBeforeEnd);
CVP_HEADER_BENCH(BM_DecodeHeaderWordsToUtf8, kValidWords);
CVP_HEADER_BENCH(BM_DecodeHeaderWordsToUtf8, kMixedCharsets);
CVP_HEADER_BENCH(BM_DecodeHeaderWordsToUtf8, kUnknownCharsets);
CVP_HEADER_BENCH(BM_DecodeHeaderWords, kOpeners);
CVP_HEADER_BENCH(BM_DecodeHeaderWords, kUnclosedWords);
CVP_HEADER_BENCH(BM_DecodeHeaderWords, kNoEncodingBeforeEnd);
CVP_HEADER_BENCH(BM_HeaderTextToUtf8, kUnclosedWords);
CVP_HEADER_BENCH(BM_HeaderTextToUtf8, kValidWords);
