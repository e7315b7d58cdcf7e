#pragma once
// The database files the benchmarks build once and reuse: their folder
// (CVP_BENCH_DIR moves it), the size divisor for a disk without the room
// (CVP_BENCH_DIVISOR), and a fresh file holding the 108.0 tables.
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/db/SqliteConnection.h"
#include "schema/Schema108.h"

namespace cvp::bench {

// CPU time of the whole process (every thread), in milliseconds: on a shared
// machine it shows the work apart from the waiting for a core.
inline double ProcessCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

inline std::filesystem::path Folder(const char* fallback) {
    const char* dir = std::getenv("CVP_BENCH_DIR");
    return std::filesystem::path(dir ? dir : fallback);
}

inline int Divisor() {
    const char* d = std::getenv("CVP_BENCH_DIVISOR");
    const int n = d ? std::atoi(d) : 1;
    return n > 0 ? n : 1;
}

// Replaces `file` with an empty database of the current schema.
inline std::unique_ptr<SqliteConnection> NewDatabase(const std::filesystem::path& file) {
    std::filesystem::remove(file);
    std::filesystem::create_directories(file.parent_path());
    SqliteOptions o;
    o.create = true;
    auto c = std::make_unique<SqliteConnection>("setup", file, o);
    c->Connect();
    for (const auto& sql : SqliteCreateSchema())
        c->ExecRaw(sql);
    return c;
}

}  // namespace cvp::bench
