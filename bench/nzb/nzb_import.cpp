// An NZB of 2,000 files of 100 segments (about 30 MB): read alone, and read
// and imported into a fresh embedded database (and into the test MariaDB
// when CVP_TEST_MYSQL_* name one). Goals: the SQLite import within 1.5 s,
// the MariaDB one within 4 s, peak memory ("peak_rss_mb") below 100 MB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>

#include "BenchDb.h"
#include "core/db/DMADS.h"
#include "queue/Nzb.h"
#include "queue/NzbImport.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

constexpr int kFiles = 2000, kSegments = 100;

// Written by the first benchmark that asks, then reused for the rest of the process; a later run
// writes the file anew.
const std::filesystem::path& BigNzbPath() {
    static const std::filesystem::path path = [] {
        const auto p = bench::Folder("/tmp/cvp-bench") / "nzb" / "big.nzb";
        std::filesystem::create_directories(p.parent_path());
        // The stream is local to the lambda, so it is flushed and closed before a caller gets the
        // path and reads or measures the file.
        std::ofstream out(p, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<!DOCTYPE nzb PUBLIC \"-//newzBin//DTD NZB 1.1//EN\" \"http://www.newzbin.com/DTD/nzb/nzb-1.1.dtd\">\n"
               "<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n";
        for (int f = 0; f < kFiles; ++f) {
            // Poster and subject hold angle brackets and quotes, which have to be escaped inside
            // an attribute. The set counter starts at 1 and the file name at 0: the first subject
            // reads [1/2000] with part0.
            out << " <file poster=\"Bench Poster &lt;bench@example.net&gt;\" date=\"1700000000\" subject=\"Bench set ["
                << f + 1 << "/" << kFiles << "] - &quot;bench.part" << f << ".rar&quot; yEnc (1/" << kSegments
                << ")\">\n  <groups>\n   <group>alt.binaries.bench</group>\n  </groups>\n  <segments>\n";
            // Segment number and file index together make each message ID unique, as in
            // part1of100.file0 and part1of100.file1.
            for (int s = 1; s <= kSegments; ++s)
                out << "   <segment bytes=\"768000\" number=\"" << s << "\">part" << s << "of" << kSegments << ".file"
                    << f << ".AbCdEfGhIjKlMnOp@news.bench.example</segment>\n";
            out << "  </segments>\n </file>\n";
        }
        out << "</nzb>\n";
        return p;
    }();
    return path;
}

// Linux gives ru_maxrss in KiB, hence the division for MiB. It is the peak of the whole process
// and does not fall again, so a benchmark also reports what an earlier one in the same run
// reached.
void ReportPeak(benchmark::State& state) {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["peak_rss_mb"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_ReadNzb(benchmark::State& state) {
    const auto& path = BigNzbPath();
    for (auto _ : state) {
        std::size_t segments = 0;
        // Only the number of segments is kept from each file, so this callback adds no memory to
        // the peak.
        NzbReader().ReadFile(path.string(), [&](NzbFile&& f) {
            segments += f.Segments.size();
            return true;
        });
        benchmark::DoNotOptimize(segments);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
    ReportPeak(state);
}
BENCHMARK(BM_ReadNzb)->Unit(benchmark::kMillisecond);

void BM_ImportNzbSqlite(benchmark::State& state) {
    const auto& path = BigNzbPath();
    for (auto _ : state) {
        state.PauseTiming();
        const auto file = bench::Folder("/tmp/cvp-bench") / "nzb" / "import.db";
        // The result of NewDatabase is let go at once, before the connection that is measured
        // opens the file.
        bench::NewDatabase(file).reset();
        // The window imports on the program's own connection: as it opens it.
        auto db = std::make_unique<SqliteConnection>("gui", file, AdsRoleOptions(Role::GUI));
        db->Connect();
        // From here the clock runs to the end of the loop body, so closing the connection is
        // measured with the import.
        state.ResumeTiming();
        const NzbImportReport r = ImportNzbFile(*db, path.string(), {.Queue = true});
        if (r.Imported != kFiles)
            state.SkipWithError("not every file imported");
    }
    ReportPeak(state);
}
BENCHMARK(BM_ImportNzbSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportNzbMariaDb(benchmark::State& state) {
    // Each missing precondition (variable, server, schema) ends the benchmark before its loop,
    // with the reason shown as an error.
    if (!std::getenv("CVP_TEST_MYSQL_HOST")) {
        state.SkipWithError("no test MariaDB (CVP_TEST_MYSQL_*)");
        return;
    }
    test::TestDatabase server(Engine::MySQL, "nzbbench");
    if (!server.Ok()) {
        state.SkipWithError("the test MariaDB cannot be reached");
        return;
    }
    auto conn = server.Open("bench");
    if (!test::BuildSchema(*conn)) {
        state.SkipWithError("no schema");
        return;
    }
    const auto& path = BigNzbPath();
    for (auto _ : state) {
        // The schema is built once for all passes, so the rows of the previous import are deleted
        // here, off the clock. The SQLite benchmark starts from a new file instead.
        state.PauseTiming();
        conn->ExecRaw("delete from wgheaders");
        conn->ExecRaw("delete from wgparts00");
        conn->ExecRaw("delete from queuedata");
        state.ResumeTiming();
        const NzbImportReport r = ImportNzbFile(*conn, path.string(), {.Queue = true});
        // A partial import would look fast, so a count other than 2,000 marks the run as failed.
        if (r.Imported != kFiles)
            state.SkipWithError("not every file imported");
    }
    ReportPeak(state);
}
// The number of passes is fixed; the library does not repeat this slow import until its time goal
// is met.
BENCHMARK(BM_ImportNzbMariaDb)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace cvp
