#include "core/db/RowidRanges.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/db/Query.h"

namespace cvp {

namespace {
constexpr std::int64_t kMapBytes = std::int64_t{1} << 30;
}  // namespace

std::vector<RowidRange> RowidRanges(Connection& conn, const std::string& table, std::size_t parts) {
    std::int64_t low = 0, high = -1;
    {
        Query q(conn);
        q.SQL.Add("select min(rowid), max(rowid) from " + table);
        q.Open();
        if (!q.Eof() && !q.Fields(0).IsNull()) {
            low = q.Fields(0).AsInteger();
            high = q.Fields(1).AsInteger();
        }
        q.Close();
    }
    std::vector<RowidRange> out;
    if (high < low || parts == 0)
        return out;
    const std::int64_t n = static_cast<std::int64_t>(parts);
    const std::int64_t span = (high - low) / n + 1;
    for (std::int64_t k = 0; k < n; ++k) {
        const std::int64_t from = low + k * span;
        if (from > high)
            break;
        out.push_back({from, k + 1 == n ? high : std::min(high, from + span - 1)});
    }
    return out;
}

void ReadRowidRanges(SqliteConnection& conn, const std::string& name, const std::vector<RowidRange>& ranges,
                     const std::function<void(std::size_t, const RowidRange&, SqliteConnection&)>& read,
                     const std::function<void()>& tick, int tickMs) {
    const std::filesystem::path file = conn.Path();
    const SqliteOptions options = conn.Options();
    std::vector<std::exception_ptr> errors(ranges.size());
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t done = 0;
    auto work = [&](std::size_t k) {
        try {
            SqliteConnection own(name + std::to_string(k + 1), file, options);
            own.Connect();
            // Each part's pages are read once, through a memory map: a cache
            // of the connection's own would copy each in with a system call.
            own.ExecRaw("PRAGMA mmap_size=" + std::to_string(kMapBytes));
            read(k, ranges[k], own);
        } catch (...) {
            errors[k] = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex);
        ++done;
        ended.notify_one();
    };
    std::vector<std::thread> threads;
    threads.reserve(ranges.size());
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        try {
            threads.emplace_back(work, k);
        } catch (const std::system_error&) {
            // No thread to be had: this thread reads the range itself.
            work(k);
        }
    }
    // A tick that throws ticks no more; its error comes out once the reads
    // have ended (their threads must be joined first).
    std::exception_ptr tickError;
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (done < ranges.size()) {
            ended.wait_for(lock, std::chrono::milliseconds(tickMs));
            if (done == ranges.size() || !tick || tickError)
                continue;
            lock.unlock();
            try {
                tick();
            } catch (...) {
                tickError = std::current_exception();
            }
            lock.lock();
        }
    }
    for (auto& t : threads)
        t.join();
    if (tickError)
        std::rethrow_exception(tickError);
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

}  // namespace cvp
