// The compose window's heavy paths: a 100 MiB attachment (467 parts)
// uuencoded, split and stored on the embedded database and on the private
// MariaDB (CVP_TEST_MYSQL_*), with the growth of the peak resident memory
// in parts; and quoting and wrapping a 1 MB reply.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "core/base/Paths.h"
#include "core/base/Progress.h"
#include "core/db/DMADS.h"
#include "core/db/Query.h"
#include "core/db/SqliteConnection.h"
#include "posting/ComposeText.h"
#include "posting/OutboxWriter.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

namespace {

using namespace cvp;

constexpr std::size_t kFileBytes = 100u << 20;
constexpr double kPartBytes = 5000.0 * 63;  // one part's body: 5000 lines of 61 characters and CR LF

// The peak resident memory so far (VmHWM), bytes.
double PeakResident() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) * 1024;
    return 0;
}

const std::filesystem::path& Attachment(const test::TempDir& dir) {
    static std::filesystem::path file;
    if (file.empty()) {
        file = dir.Path() / "big.bin";
        std::ofstream out(file, std::ios::binary);
        std::mt19937_64 rng(5);
        std::string block(1 << 20, '\0');
        for (std::size_t done = 0; done < kFileBytes; done += block.size()) {
            for (std::size_t i = 0; i < block.size(); i += 8) {
                const auto v = rng();
                std::memcpy(block.data() + i, &v, 8);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    return file;
}

void StoreAttachment(benchmark::State& state, Engine engine) {
    static test::TempDir dir("cvppostbench");
    const auto& file = Attachment(dir);
    test::TestDatabase db(engine, "postbench");
    if (!db.Ok()) {
        state.SkipWithError("no database");
        return;
    }
    // The compose window stores through the GUI connection: its commits
    // hand their checkpoints to the checkpoint thread. Its page cache
    // (hundreds of MiB, meant for the header lists) is left at SQLite's
    // default here, so that the memory growth measured is the send's own.
    std::unique_ptr<Connection> conn;
    if (engine == Engine::ADS) {
        SqliteOptions options = AdsRoleOptions(Role::GUI);
        options.cacheKiB = 0;
        conn = std::make_unique<SqliteConnection>("gui", db.File(), options);
        conn->Connect();
    } else {
        conn = db.Open("bench");
    }
    if (!test::BuildSchema(*conn)) {
        state.SkipWithError("no schema");
        return;
    }
    TempFiles temp(dir.Path() / "tmp");
    NullProgress progress;
    SendRequest r;
    r.Message.Sender = "a@b";
    r.Message.Identity = "A";
    r.Message.ServerID = 1;
    r.Message.Newsgroups = "alt.binaries.test";
    r.Message.Subject = "big";
    r.TextLines = {"text"};
    r.AttachmentPath = file.string();
    // A first small send fills the database's page cache and the
    // allocator's pools: the growth measured is what the big file adds.
    {
        SendRequest warm = r;
        warm.AttachmentPath = (dir.Path() / "warm.bin").string();
        test::WriteFile(warm.AttachmentPath, std::string(4 << 20, 'w'));
        StoreSend(*conn, warm, temp, progress);
    }
    const double before = PeakResident();
    std::size_t parts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        conn->ExecRaw("delete from outbox");
        conn->ExecRaw("delete from queue");
        state.ResumeTiming();
        const SendOutcome o = StoreSend(*conn, r, temp, progress);
        parts = o.MsgIDs.size();
    }
    state.counters["parts"] = static_cast<double>(parts);
    state.counters["peak_growth_parts"] = (PeakResident() - before) / kPartBytes;
}

void BM_StoreAttachmentSQLite(benchmark::State& state) { StoreAttachment(state, Engine::ADS); }
void BM_StoreAttachmentMariaDB(benchmark::State& state) { StoreAttachment(state, Engine::MySQL); }
// CPU time counts every thread of the process (the checkpointer too).
BENCHMARK(BM_StoreAttachmentSQLite)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_StoreAttachmentMariaDB)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

void BM_QuoteAndWrapReply(benchmark::State& state) {
    std::vector<std::string> body;
    std::mt19937 rng(3);
    std::size_t bytes = 0;
    while (bytes < (1u << 20)) {
        std::string line;
        const int words = 8 + static_cast<int>(rng() % 12);
        for (int w = 0; w < words; ++w)
            line += std::string(2 + rng() % 8, static_cast<char>('a' + rng() % 26)) + " ";
        if (rng() % 7 == 0)
            line = "> " + line;
        bytes += line.size() + 2;
        body.push_back(std::move(line));
    }
    QuoteOptions o;
    for (auto _ : state) {
        auto quoted = QuoteLines(body, true, o);
        auto wrapped = WrapBody(quoted, "", 76);
        auto sent = WrapBody(body, ">", 76);
        benchmark::DoNotOptimize(wrapped.data());
        benchmark::DoNotOptimize(sent.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_QuoteAndWrapReply)->Unit(benchmark::kMillisecond);

}  // namespace
