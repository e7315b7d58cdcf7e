#include "core/db/WalCheckpointer.h"

#include <sqlite3.h>

#include <atomic>
#include <map>
#include <string>

namespace cvp {

std::shared_ptr<WalCheckpointer> WalCheckpointer::For(const std::filesystem::path& file) {
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<WalCheckpointer>> registry;
    std::error_code ec;
    std::filesystem::path key = std::filesystem::weakly_canonical(file, ec);
    if (ec)
        key = std::filesystem::absolute(file);
    std::lock_guard lock(registryMutex);
    for (auto it = registry.begin(); it != registry.end();)
        it = it->second.expired() ? registry.erase(it) : std::next(it);
    std::weak_ptr<WalCheckpointer>& slot = registry[key.string()];
    if (std::shared_ptr<WalCheckpointer> existing = slot.lock())
        return existing;
    auto made = std::make_shared<WalCheckpointer>(key);
    made->Start();
    slot = made;
    return made;
}

namespace {
std::atomic<std::int64_t> idleTruncateMs{30000};
}  // namespace

std::chrono::milliseconds WalCheckpointer::IdleTruncate() { return std::chrono::milliseconds(idleTruncateMs.load()); }

void WalCheckpointer::SetIdleTruncate(std::chrono::milliseconds idle) { idleTruncateMs.store(idle.count()); }

WalCheckpointer::WalCheckpointer(std::filesystem::path file) : Thread("WalCheckpoint"), file_(std::move(file)) {}

WalCheckpointer::~WalCheckpointer() {
    Terminate();
    Join();
    if (db_)
        sqlite3_close_v2(db_);
}

void WalCheckpointer::OnTerminateRequested() {
    std::lock_guard lock(mutex_);
    if (db_)
        sqlite3_interrupt(db_);
    wake_.notify_all();
}

void WalCheckpointer::Request(int frames) {
    if (frames < kFramesPerPass)
        return;
    std::lock_guard lock(mutex_);
    asked_ = true;
    wake_.notify_all();
}

WalCheckpointer::Counts WalCheckpointer::Done() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

bool WalCheckpointer::WaitIdle(std::chrono::milliseconds limit, bool truncated) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [&] { return !asked_ && !busy_ && !(truncated && truncatePending_); });
}

bool WalCheckpointer::OpenHandle() {
    if (db_)
        return true;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_extended_result_codes(db, 1);
    // Never wait on the others: a busy database keeps its log for the next pass.
    sqlite3_busy_timeout(db, 0);
    // The thread's own commits (none) must not checkpoint on their own either.
    sqlite3_wal_autocheckpoint(db, 0);
    // A connection finds the log at its first read; before that a checkpoint
    // does nothing and reports no log.
    if (sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    std::lock_guard lock(mutex_);
    db_ = db;
    return true;
}

void WalCheckpointer::Pass() {
    int logFrames = 0, copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
    std::lock_guard lock(mutex_);
    ++counts_.passes;
    if (rc != SQLITE_OK) {
        ++counts_.failures;
        truncatePending_ = false;
        return;
    }
    const bool whole = logFrames >= 0 && copied == logFrames;
    if (whole)
        ++counts_.complete;
    // Only a log copied whole is cut: TRUNCATE would otherwise copy the rest
    // itself while holding the write lock.
    truncatePending_ = whole && logFrames > 0;
}

void WalCheckpointer::TruncateIfIdle() {
    int logFrames = 0, copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied);
    std::lock_guard lock(mutex_);
    truncatePending_ = false;
    if (rc == SQLITE_OK)
        ++counts_.truncations;
}

void WalCheckpointer::Execute() {
    LowerCurrentPriority();
    std::unique_lock lock(mutex_);
    while (!Terminated()) {
        if (!asked_) {
            if (truncatePending_) {
                // An idle spell after a whole pass: cut the log file.
                idle_.notify_all();
                if (wake_.wait_for(lock, IdleTruncate(), [this] { return asked_ || Terminated(); }))
                    continue;
                busy_ = true;
                lock.unlock();
                TruncateIfIdle();
                lock.lock();
                busy_ = false;
            } else {
                idle_.notify_all();
                wake_.wait(lock, [this] { return asked_ || Terminated(); });
            }
            continue;
        }
        asked_ = false;
        busy_ = true;
        lock.unlock();
        if (OpenHandle())
            Pass();
        else {
            std::lock_guard failed(mutex_);
            ++counts_.failures;
        }
        lock.lock();
        busy_ = false;
    }
    idle_.notify_all();
}

}  // namespace cvp
