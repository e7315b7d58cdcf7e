/*
 * Generates its rows inside SQLite with recursive queries and hands out file paths, not open
 * connections. BuiltDatabase fills the file named by Source when it is missing, and Copy
 * duplicates that file under a benchmark's own name. Code that changes data has to go through
 * Copy, or later benchmarks would measure an altered source.
 */
#pragma once
// The large embedded database of the Storage window's benchmarks (2,000,000
// headers, 10,000,000 parts in ten workgroups; CVP_BENCH_DIVISOR shrinks
// it): built once into its folder, then reused; copies for the benchmarks
// that change it.
#include <filesystem>
#include <string>

#include "BenchDb.h"
#include "core/db/Query.h"

namespace cvp::bench {

inline constexpr int kWorkgroups = 10;

// Keep the Data level: callers go two folders up from the file to place Database.ini.
inline std::filesystem::path Source() { return Folder("/tmp/cvp-bench") / "storage" / "source" / "Data" / "Corvane.add"; }

// The large database, built once and reused by every benchmark.
inline const std::filesystem::path& BuiltDatabase() {
    static const std::filesystem::path file = [] {
        const auto f = Source();
        // Existence alone decides, so a new divisor or row layout takes effect only once the old
        // file is deleted.
        if (std::filesystem::exists(f))
            return f;
        auto c = NewDatabase(f);
        const long headers = 2000000L / Divisor(), parts = 10000000L / Divisor();
        c->StartTransaction();
        for (int w = 1; w <= kWorkgroups; ++w) {
            c->ExecRaw("insert into workgroups (WorkgroupID, Description, IsFolder) values (" + std::to_string(w) +
                       ", 'wg" + std::to_string(w) + "', 0)");
            for (const auto& sql : SqliteCreateTable(PartsTable(w)))
                c->ExecRaw(sql);
            const long n = headers / kWorkgroups, p = parts / kWorkgroups;
            // Here x counts a workgroup's headers, 1 to 200,000 at full size, and the workgroup
            // number in MessageRef keeps the references distinct. The .0 in 1440.0 forces a
            // fractional division; an integer one would give runs of 1,440 headers the same date.
            c->ExecRaw("with recursive s(x) as (select 1 union all select x+1 from s where x<" + std::to_string(n) +
                       ") insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, WorkgroupID, NewsgroupID, "
                       "Sender, Subject, MsgDate, Reference, TotalParts, AvailParts, Complete, Retrieved, IsDeleted) "
                       "select '<' || x || '." + std::to_string(w) + "@bench>', x, 'subject ' || (x % 5000), " +
                       std::to_string(w) + ", " + std::to_string(w) +
                       ", 'poster', 'subject ' || (x % 5000), 46000 + x / 1440.0, '', 5, 5, 1, x % 7 = 0, "
                       "x % 11 = 0 from s");
            // Integer division groups the parts by header: x = 5 to 9 all give header 2, as parts
            // 1 to 5.
            c->ExecRaw("with recursive s(x) as (select 1 union all select x+1 from s where x<" + std::to_string(p) +
                       ") insert into " + PartsTableName(w) +
                       " (HeaderID, MessageID, MessageRef, Part, GotPart, NewsgroupID) "
                       "select '<' || (x / 5 + 1) || '." + std::to_string(w) + "@bench>', '<p' || x || '." +
                       std::to_string(w) + "@bench>', '<p' || x || '." + std::to_string(w) +
                       "@bench>', x % 5 + 1, 1, " + std::to_string(w) + " from s");
        }
        c->Commit();
        // Moves the write-ahead log into the main file, which is the only one Copy takes along.
        c->ExecRaw("PRAGMA wal_checkpoint(TRUNCATE)");
        return f;
    }();
    return file;
}

// A copy of the large database for a benchmark that changes it.
inline std::filesystem::path Copy(const char* name) {
    const auto target = Folder("/tmp/cvp-bench") / "storage" / name / "Data" / "Corvane.add";
    std::filesystem::create_directories(target.parent_path());
    // copy_file throws if the target exists, and a log left by an earlier run must not be paired
    // with the fresh copy.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(target.string() + suffix);
    std::filesystem::copy_file(BuiltDatabase(), target);
    return target;
}

}  // namespace cvp::bench
