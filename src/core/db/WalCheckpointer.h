#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/base/Thread.h"

struct sqlite3;

namespace cvp {

// Copies the write-ahead log of one embedded-database file back into the
// file on a thread of its own. A connection the user waits on (the GUI's)
// hands its checkpoints here instead of running them after its own commit:
// a command over scattered rows writes a page for nearly every page of the
// header table, and copying those back costs as long again as the command.
//
// A pass is PASSIVE: it never waits for nor blocks a reader or a writer of
// another connection, and copies only what no open read still needs. When
// a pass copied everything and no commit followed for IdleTruncate(), the
// log file is cut to nothing (TRUNCATE without waiting: a busy database
// simply keeps the file until the next idle spell), so that it does not keep
// the size of the largest command. Not sooner: cutting the log makes every
// other connection drop its page cache, and the GUI's holds the pages of
// the last command. Durability is SQLite's own: a committed transaction is
// in the log whether or not it was copied yet.
class WalCheckpointer final : public Thread {
public:
    // Frames in the log after a commit that ask for a pass (SQLite's default
    // automatic checkpoint).
    static constexpr int kFramesPerPass = 1000;

    // The checkpointer of `file`, started on first use and shared by every
    // connection of this process that hands its checkpoints over; it ends
    // when the last of them lets go.
    static std::shared_ptr<WalCheckpointer> For(const std::filesystem::path& file);

    explicit WalCheckpointer(std::filesystem::path file);
    // Stops a running pass (SQLite leaves the log consistent) and joins.
    ~WalCheckpointer() override;

    // A commit left `frames` frames in the log (the connection's WAL hook).
    void Request(int frames);

    struct Counts {
        std::uint64_t passes = 0;       // PASSIVE passes run
        std::uint64_t complete = 0;     // of them, passes that copied the whole log
        std::uint64_t truncations = 0;  // log file cut to nothing
        std::uint64_t failures = 0;     // passes that ended in an error (busy, I/O)
    };
    Counts Done() const;
    // Waits until nothing is asked and no pass is under way (and, with
    // `truncated`, no cut of the log is due either); false when `limit` ran
    // out first.
    bool WaitIdle(std::chrono::milliseconds limit, bool truncated = false);

    // The idle spell before the log file is cut (30 s; tests shorten it).
    static std::chrono::milliseconds IdleTruncate();
    static void SetIdleTruncate(std::chrono::milliseconds idle);

protected:
    void Execute() override;
    void OnTerminateRequested() override;

private:
    bool OpenHandle();
    void Pass();
    void TruncateIfIdle();

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    bool asked_ = false;
    bool busy_ = false;
    bool truncatePending_ = false;
    Counts counts_;
    sqlite3* db_ = nullptr;  // the thread's own connection; guarded by mutex_ for interrupts
};

}  // namespace cvp
