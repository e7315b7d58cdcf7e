#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/db/Connection.h"

struct sqlite3;

namespace cvp {

struct SqliteOptions {
    bool create = false;         // create the file when missing (database creation only)
    int busyTimeoutMs = 30000;   // other roles writing: wait rather than fail (see DMADS.h for the GUI)
    // Checkpoints after this connection's commits run on the file's
    // WalCheckpointer thread instead of in the committing call, and the log
    // file is cut back to kWalSizeLimit when this connection restarts it.
    bool backgroundCheckpoint = false;
    // The page cache's bound in KiB; 0: SQLite's default (2 MiB). Pages are
    // only taken as they are read or written.
    std::int64_t cacheKiB = 0;
    // The log's writes reach the file in large blocks (BufferedLogVfs.h):
    // a commit of many pages makes a few hundred system calls, not two a page.
    bool bufferedLog = false;
    // Counted in SqliteLockWaiters while it waits for another connection's
    // lock (off for the header import's own connection, which is the one
    // that lets the others in).
    bool countWaits = true;
};

// How many statements (and BEGIN/COMMIT) of this process's connections wait
// right now for a lock another connection holds: the header import commits
// its batch early and lets them in.
int SqliteLockWaiters();

// While `ms` is above 0, no connection's wait for a lock lasts longer than
// that (one that has waited as long already ends at once, its statement
// failing as busy as at the end of its time-out): the program is ending and
// has told its threads to stop, and a lock another program holds would keep
// each of them for its whole time-out, while the short transactions of the
// program's own connections still get through. 0 lifts the bound.
void CapSqliteLockWaits(int ms);

// The size a log file keeps when a connection with background checkpoints
// restarts it (512 MiB): a very big command's log does not stay on disk, and
// the header import's and the grouping pass's commits (up to a few hundred
// MiB) reuse the file's blocks instead of having it cut and grown again
// each time (a truncate and a block allocation per commit).
inline constexpr std::int64_t kWalSizeLimit = 512LL * 1024 * 1024;

class WalCheckpointer;

// A connection to the embedded database file (the engine "ADS"): WAL
// journal, a busy time-out, foreign keys enforced, extended error codes.
// synchronous=NORMAL: a commit is in the log at once and reaches the disk
// with the next checkpoint, as SQLite documents for WAL.
class SqliteConnection final : public Connection {
public:
    SqliteConnection(std::string name, std::filesystem::path file = {}, SqliteOptions options = {});
    ~SqliteConnection() override;

    // The connect path; takes effect at the next Connect.
    void SetPath(std::filesystem::path file) { file_ = std::move(file); }
    const std::filesystem::path& Path() const { return file_; }
    SqliteOptions& Options() { return options_; }

    Engine EngineKind() const override { return Engine::ADS; }
    ParamStyle Style() const override { return ParamStyle::Numbered; }
    std::int64_t LastInsertId() override;
    sqlite3* Handle() const { return db_; }
    // Ends the statement this connection's thread runs (it fails as
    // interrupted); callable from another thread while the connection stays
    // open. Nothing happens when no statement runs.
    void Interrupt() noexcept;

    // The error of the connection's last failed call, as our exception.
    [[noreturn]] void Throw(const std::string& context);
    // An error of this connection by its extended code. Inside a transaction
    // that SQLite rolled back on its own (a full disk, an I/O error), the
    // kind is TransactionRolledBack and the connection leaves the transaction.
    [[noreturn]] void ThrowCode(int extendedCode, const std::string& message);

    // Ends the count of a lock wait that SQLite's busy calls started; called
    // after every SQLite call of this connection that can wait.
    void EndLockWait() noexcept;

protected:
    void RunRaw(const std::string& sql) override;
    void OpenSession() override;
    void CloseSession() noexcept override;
    std::unique_ptr<Statement> Prepare(const std::string& sql) override;
    std::string BeginText() const override { return "BEGIN IMMEDIATE"; }
    // Deferred: a write to the temporary database locks only that.
    std::string SessionBeginText() const override { return "BEGIN"; }

private:
    // SQLite's busy handler: waits up to busyTimeoutMs and counts the wait.
    static int OnBusy(void* self, int count);

    std::filesystem::path file_;
    SqliteOptions options_;
    sqlite3* db_ = nullptr;
    std::shared_ptr<WalCheckpointer> checkpointer_;
    bool waiting_ = false;  // counted in SqliteLockWaiters
    std::chrono::steady_clock::time_point waitStart_;
};

// Maps an extended SQLite result code to its kind (SQLITE_BUSY and
// SQLITE_LOCKED: Busy, the busy time-out has run out).
DbErrorKind SqliteErrorKind(int extendedCode);

}  // namespace cvp
