#include "schema/BodyIndexer.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/db/DatabaseError.h"
#include "core/db/SessionState.h"
#include "core/db/SqliteConnection.h"
#include "schema/BodyFullText.h"

namespace cvp {

namespace {

std::atomic<int> holds{0};
std::atomic<std::int64_t> idlePollMs{1000};

// A batch aims at this time: long enough to be cheap per text, short enough
// that a writer of another connection hardly notices the lock.
constexpr auto kBatchTarget = std::chrono::milliseconds(50);
constexpr std::size_t kMinBatch = 16;
constexpr std::size_t kMaxBatch = 1000;
constexpr std::size_t kFirstBatch = 250;
// Before another try after the database refused (busy, no index yet).
constexpr auto kRetry = std::chrono::milliseconds(250);
constexpr auto kMaxRetry = std::chrono::milliseconds(5000);
constexpr auto kStepAside = std::chrono::milliseconds(100);

}  // namespace

SqliteOptions BodyIndexerOptions() {
    SqliteOptions o;
    // A short wait for another writer: the indexer retries later and must
    // be able to stop at once; its waits are none of the header import's
    // business.
    o.busyTimeoutMs = 20;
    o.countWaits = false;
    return o;
}

BodyIndexHold::BodyIndexHold() { holds.fetch_add(1); }
BodyIndexHold::~BodyIndexHold() { holds.fetch_sub(1); }
bool BodyIndexHeld() { return holds.load() > 0; }

void BodyIndexer::SetIdlePoll(std::chrono::milliseconds poll) { idlePollMs.store(poll.count()); }

BodyIndexer::BodyIndexer(std::filesystem::path file)
    : BodyIndexer([file = std::move(file)]() -> std::unique_ptr<Connection> {
          return std::make_unique<SqliteConnection>("BodyIndexer", file, BodyIndexerOptions());
      }) {}

BodyIndexer::BodyIndexer(std::function<std::unique_ptr<Connection>()> open)
    : Thread("BodyIndexer"), open_(std::move(open)) {}

BodyIndexer::~BodyIndexer() {
    Terminate();
    Join();
}

void BodyIndexer::Wake() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    wake_.notify_all();
}

void BodyIndexer::OnTerminateRequested() {
    std::lock_guard lock(mutex_);
    if (sqlite_ && sqlite_->Handle())
        sqlite3_interrupt(sqlite_->Handle());
    wake_.notify_all();
}

void BodyIndexer::Pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, d, [&] { return woken_ || Terminated(); });
    woken_ = false;
}

void BodyIndexer::Execute() {
    LowerCurrentPriority();
    std::unique_ptr<Connection> own;
    while (!Terminated()) {
        try {
            own = open_();
            own->Connect();
            break;
        } catch (const std::exception&) {
            own.reset();
            Pause(kRetry);
        }
    }
    if (Terminated() || !own)
        return;
    Connection& conn = *own;
    // MariaDB: a lock held by another writer is not waited for long; the
    // batch is tried again later. Set on every session the batches run on.
    std::optional<SessionState> lockWait;
    if (conn.EngineKind() == Engine::MySQL)
        lockWait.emplace(conn, std::vector<std::string>{"SET SESSION innodb_lock_wait_timeout=1"});
    {
        std::lock_guard lock(mutex_);
        sqlite_ = dynamic_cast<SqliteConnection*>(own.get());
    }
    std::size_t batch = kFirstBatch;
    auto retry = kRetry;
    while (!Terminated()) {
        if (BodyIndexHeld() || SqliteLockWaiters() > 0) {
            Pause(kStepAside);
            continue;
        }
        std::size_t taken = 0;
        try {
            const auto start = std::chrono::steady_clock::now();
            taken = IndexPendingBodies(
                conn, batch, [this] { return !Terminated(); }, lockWait ? &*lockWait : nullptr);
            const auto took = std::chrono::steady_clock::now() - start;
            indexed_.fetch_add(taken);
            if (taken == batch) {
                if (took > kBatchTarget)
                    batch = std::max(kMinBatch, batch / 2);
                else if (took < kBatchTarget / 3)
                    batch = std::min(kMaxBatch, batch * 2);
            }
            retry = kRetry;
        } catch (const std::exception&) {
            // Busy, interrupted, or no list on this database (the engine has
            // no FTS5): the texts stay waiting, and the tries thin out.
            Pause(retry);
            retry = std::min<std::chrono::milliseconds>(retry * 2, kMaxRetry);
            continue;
        }
        if (taken == 0)
            Pause(std::chrono::milliseconds(idlePollMs.load()));
    }
    std::lock_guard lock(mutex_);
    sqlite_ = nullptr;
}

}  // namespace cvp
