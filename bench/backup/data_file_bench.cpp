// Data.cvp on the embedded database: 200,000 headers, 1,000,000 parts and
// 100,000 bodies of 4 KiB written (goal 300,000 records/s) and read into a
// fresh database (goal 60,000 records/s). CVP_BENCH_DIVISOR shrinks the
// data, CVP_BENCH_DIR moves it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "BenchDb.h"
#include "backup/ConfigTransfer.h"
#include "backup/DataFile.h"
#include "core/db/Query.h"

using namespace cvp;

namespace {

namespace fs = std::filesystem;

// Measures how fast message data is exported to Data.cvp and imported again, in records per
// second. A static source database, filled on first use, supplies the rows; the export writes them
// to a file in a folder named after the process id, and the import reads that file into a newly
// created target. Both directions go through Env, which plugs the data file functions into the
// general transfer code.
fs::path Dir() { return bench::Folder("/tmp/cvp-bench") / ("data-" + std::to_string(::getpid())); }

// Run on the source and on each import target, so both hold the same server, group and workgroup
// ids that the message rows refer to, and the parts table of workgroup 1.
void Groups(Connection& c) {
    c.ExecRaw("insert into servers (ServerID,ServerName,ServerAddr,Port) values (1,'Main','a','119')");
    c.ExecRaw("insert into newsgroups (ServerID,NewsgroupID,GroupName) values (1,10,'alt.binaries.test')");
    c.ExecRaw("insert into workgroups (WorkGroupID,Description,IsFolder) values (1,'Work',0)");
    for (const auto& sql : SqliteCreatePartsTable(1))
        c.ExecRaw(sql);
}

struct Setup {
    Setup() {
        const int div = bench::Divisor();
        headers = 200000 / div;
        fs::create_directories(Dir());
        source = bench::NewDatabase(Dir() / "source.add");
        Groups(*source);
        Transaction tx(*source);
        Query h(*source), p(*source), b(*source);
        h.SQL.Add("insert into wgheaders (MessageRef,ArticleIndex,ThreadSubject,WorkgroupID,NewsgroupID,Sender,Subject,"
                  "MsgDate,Reference,TotalParts) values (:R,1,'s',1,10,'Poster <p@example.net>','a subject',45000.5,"
                  "'<ref@example.net>',5)");
        p.SQL.Add("insert into wgparts01 (HeaderID,MessageID,MessageRef,ByteCount,LineCount,Part,GotPart,NewsgroupID) "
                  "values (:H,1,:R,750000,5000,:P,1,10)");
        b.SQL.Add("insert into wgbodies (PartID,HeaderID,Article) values (:P,:H,:A)");
        const std::string article = [] {
            std::string s;
            // The line is 65 bytes long, so 63 of them give 4095 bytes and one more is added: the
            // article ends at 4160 bytes, always on a whole line.
            while (s.size() < 4096)
                s += "=ybegin part=1 line=128 size=750000 name=file.rar and more text\r\n";
            return s;
        }();
        for (int m = 0; m < headers; ++m) {
            const std::string ref = "<h" + std::to_string(m) + "@example.net>";
            h.ParamByName("R").SetString(ref);
            h.ExecSQL();
            for (int k = 1; k <= 5; ++k) {
                const std::string part = "<p" + std::to_string(m) + "." + std::to_string(k) + "@example.net>";
                // Parts and bodies link to their header by its message reference text, not by a
                // number, so the same ref must be bound here as in the header row.
                p.ParamByName("H").SetString(ref);
                p.ParamByName("R").SetString(part);
                p.ParamByName("P").SetInt(k);
                p.ExecSQL();
                // Every second message gets a body, stored under the reference of its first part.
                if (m % 2 == 0 && k == 1) {
                    b.ParamByName("P").SetString(part);
                    b.ParamByName("H").SetString(ref);
                    b.ParamByName("A").SetBlob(article);
                    b.ExecSQL();
                }
            }
        }
        tx.Commit();
        // One header and five parts per message, plus a body for every second one: 200,000 headers
        // give 1,200,000 + 100,000 = 1,300,000 records. The rates of both benchmarks rest on this
        // figure, so it must follow any change to the loops above.
        records = headers * 6 + headers / 2;
    }
    ~Setup() {
        // Closes the database before its files are deleted.
        source.reset();
        std::error_code ec;
        fs::remove_all(Dir(), ec);
    }
    std::unique_ptr<SqliteConnection> source;
    int headers = 0;
    std::int64_t records = 0;
};

Setup& Data() {
    static Setup s;
    return s;
}

TransferEnv Env(Connection& c) {
    // The result only borrows the connection, which has to outlive it.
    TransferEnv env;
    env.conn = &c;
    env.dataFolder = Dir();
    env.exportData = [](Connection& conn, CvpWriter& out) { ExportDataFile(conn, out, {}); };
    env.importData = [](ImportPass& pass, CvpReader& in) { ImportDataFile(pass, in, {}); };
    return env;
}

void BM_DataExport(benchmark::State& state) {
    Setup& s = Data();
    for (auto _ : state)
        ExportCvpFile(Env(*s.source), Dir() / "Data.cvp", CvpFileKind::Data);
    state.SetItemsProcessed(state.iterations() * s.records);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(Dir() / "Data.cvp")));
}
BENCHMARK(BM_DataExport)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DataImport(benchmark::State& state) {
    Setup& s = Data();
    // The export benchmark leaves this file behind, but a filter may have skipped it; the file is
    // then written here, before timing starts.
    if (!fs::exists(Dir() / "Data.cvp"))
        ExportCvpFile(Env(*s.source), Dir() / "Data.cvp", CvpFileKind::Data);
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The counter gives each iteration its own file: target0.add, target1.add and so on.
        auto target = bench::NewDatabase(Dir() / ("target" + std::to_string(run++) + ".add"));
        Groups(*target);
        ImportRun r;
        state.ResumeTiming();
        ImportCvpFile(Env(*target), r, Dir() / "Data.cvp", CvpFileKind::Data);
    }
    state.SetItemsProcessed(state.iterations() * s.records);
}
BENCHMARK(BM_DataImport)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
