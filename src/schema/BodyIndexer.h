#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "core/base/Thread.h"
#include "core/db/SqliteConnection.h"

namespace cvp {

// The options of the indexer's own connection.
SqliteOptions BodyIndexerOptions();

// Tokenises the message texts waiting for the body search's index of one
// database (see BodyFullText.h: the embedded database and MariaDB), on its
// own thread and connection, in small transactions so that no other writer
// waits long for it. It steps aside while a bulk writer runs (BodyIndexHold)
// or another connection of this process waits for a lock. Texts still
// waiting when it stops stay on the list for the next run; the search
// answers for them meanwhile.
class BodyIndexer final : public Thread {
public:
    // On an embedded-database file.
    explicit BodyIndexer(std::filesystem::path file);
    // On a connection `open` makes (not yet connected; MariaDB).
    explicit BodyIndexer(std::function<std::unique_ptr<Connection>()> open);
    // Stops a batch under way (SQLite: interrupted and rolled back; MariaDB:
    // ended after the text it is on) and joins.
    ~BodyIndexer() override;

    // Something was stored: look for waiting texts now rather than at the
    // next poll.
    void Wake();

    // Texts indexed since the start.
    std::uint64_t Indexed() const { return indexed_.load(); }

    // The pause between looks at an empty list (1 s; tests shorten it).
    static void SetIdlePoll(std::chrono::milliseconds poll);

protected:
    void Execute() override;
    void OnTerminateRequested() override;

private:
    void Pause(std::chrono::milliseconds d);

    const std::function<std::unique_ptr<Connection>()> open_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    SqliteConnection* sqlite_ = nullptr;  // the thread's own, on SQLite; guarded by mutex_ for interrupts
    std::atomic<std::uint64_t> indexed_{0};
};

// Held by a bulk writer (mbox import, Data file import) while it runs: the
// indexer stays off the database meanwhile, leaving it the write lock.
class BodyIndexHold {
public:
    BodyIndexHold();
    ~BodyIndexHold();
    BodyIndexHold(const BodyIndexHold&) = delete;
    BodyIndexHold& operator=(const BodyIndexHold&) = delete;
};

// True while any BodyIndexHold lives.
bool BodyIndexHeld();

}  // namespace cvp
