#include "core/db/SqliteConnection.h"

#include <sqlite3.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/BufferedLogVfs.h"
#include "core/db/WalCheckpointer.h"

namespace cvp {

DbErrorKind SqliteErrorKind(int code) {
    switch (code) {
        case SQLITE_CONSTRAINT_PRIMARYKEY:
        case SQLITE_CONSTRAINT_UNIQUE:
            return DbErrorKind::Duplicate;
        default: break;
    }
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        // Another program's lock on the shared-memory file that would not
        // give way: a lock, not damage.
        case SQLITE_PROTOCOL: return DbErrorKind::Busy;
        case SQLITE_CANTOPEN: return DbErrorKind::CannotConnect;
        case SQLITE_AUTH:
        case SQLITE_PERM: return DbErrorKind::AccessDenied;
        default: return DbErrorKind::Other;
    }
}

namespace {

std::atomic<int> lockWaiters{0};
std::atomic<int> lockWaitCap{0};

// Spans one SQLite call that can wait for a lock: a wait it started stops
// counting when the call returns.
class LockWaitScope {
public:
    explicit LockWaitScope(SqliteConnection& conn) : conn_(conn) {}
    ~LockWaitScope() { conn_.EndLockWait(); }
    LockWaitScope(const LockWaitScope&) = delete;
    LockWaitScope& operator=(const LockWaitScope&) = delete;

private:
    SqliteConnection& conn_;
};

// Replaces SQLite's automatic checkpoint (which is itself a WAL hook) on a
// connection that hands its checkpoints to the file's thread.
int HandOverCheckpoint(void* checkpointer, sqlite3*, const char* schema, int frames) {
    if (schema && std::string_view(schema) == "main")
        static_cast<WalCheckpointer*>(checkpointer)->Request(frames);
    return SQLITE_OK;
}

// A non-null pointer for empty values: SQLite binds NULL for a null pointer.
const char kEmpty[1] = {0};

class SqliteStatement final : public Statement {
public:
    SqliteStatement(SqliteConnection& conn, sqlite3_stmt* st) : conn_(conn), st_(st) { ReadNames(); }
    ~SqliteStatement() override { sqlite3_finalize(st_); }

    void Execute(const ParamValue* const* values, std::size_t count) override {
        if (!clean_)
            sqlite3_reset(st_);
        clean_ = false;
        pendingRow_ = false;
        done_ = false;
        // A statement without columns does all its work in the one step
        // below, so its values need no copy; one that returns rows reads
        // them again at every later step, after the caller may have
        // changed or freed them.
        const sqlite3_destructor_type keep = sqlite3_column_count(st_) == 0 ? SQLITE_STATIC : SQLITE_TRANSIENT;
        for (std::size_t k = 0; k < count; ++k) {
            const ParamValue& v = *values[k];
            int idx = static_cast<int>(k) + 1;
            int rc = SQLITE_OK;
            switch (v.type) {
                case ParamType::Null: rc = sqlite3_bind_null(st_, idx); break;
                case ParamType::Int64: rc = sqlite3_bind_int64(st_, idx, v.i); break;
                case ParamType::Double:
                case ParamType::DateTime: rc = sqlite3_bind_double(st_, idx, v.d); break;
                case ParamType::Text: {
                    std::string_view b = v.Bytes();
                    rc = sqlite3_bind_text64(st_, idx, b.data() ? b.data() : kEmpty, b.size(), keep, SQLITE_UTF8);
                    break;
                }
                case ParamType::Blob: {
                    std::string_view b = v.Bytes();
                    rc = b.empty() ? sqlite3_bind_zeroblob(st_, idx, 0)
                                   : sqlite3_bind_blob64(st_, idx, b.data(), b.size(), keep);
                    break;
                }
            }
            if (rc != SQLITE_OK)
                conn_.Throw("bind");
        }
        int rc = Step();
        if (rc == SQLITE_ROW) {
            pendingRow_ = true;
        } else if (rc == SQLITE_DONE) {
            done_ = true;
        } else {
            Fail();
        }
        changes_ = sqlite3_changes64(conn_.Handle());
        // A schema change re-prepares the statement; "select *" may then
        // return other columns.
        if (sqlite3_column_count(st_) != static_cast<int>(names_.size()))
            ReadNames();
    }

    bool HasResult() const override { return !names_.empty(); }

    bool Fetch() override {
        if (pendingRow_) {
            pendingRow_ = false;
            return true;
        }
        if (done_)
            return false;
        int rc = Step();
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE) {
            done_ = true;
            return false;
        }
        Fail();
    }

    int ColumnCount() const override { return static_cast<int>(names_.size()); }
    const std::string& ColumnName(int col) const override { return names_.at(static_cast<std::size_t>(col)); }
    bool IsNull(int col) override { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
    std::int64_t Int64(int col) override { return sqlite3_column_int64(st_, col); }
    double Double(int col) override { return sqlite3_column_double(st_, col); }

    double DateTime(int col) override {
        if (sqlite3_column_type(st_, col) != SQLITE_TEXT)
            return sqlite3_column_double(st_, col);
        if (std::optional<TDateTime> v = TextToDateTime(Bytes(col)))
            return *v;
        return sqlite3_column_double(st_, col);
    }

    std::string_view Bytes(int col) override {
        if (sqlite3_column_type(st_, col) == SQLITE_BLOB) {
            const void* p = sqlite3_column_blob(st_, col);
            int n = sqlite3_column_bytes(st_, col);
            return p ? std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string_view();
        }
        const unsigned char* p = sqlite3_column_text(st_, col);
        int n = sqlite3_column_bytes(st_, col);
        return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
                 : std::string_view();
    }

    std::int64_t RowsAffected() const override { return changes_; }

    void Finish() override {
        if (!clean_)
            sqlite3_reset(st_);
        clean_ = true;
        pendingRow_ = false;
        done_ = false;
    }

private:
    int Step() {
        const LockWaitScope wait(conn_);
        return sqlite3_step(st_);
    }

    void ReadNames() {
        names_.clear();
        int n = sqlite3_column_count(st_);
        for (int c = 0; c < n; ++c) {
            const char* name = sqlite3_column_name(st_, c);
            names_.emplace_back(name ? name : "");
        }
    }

    [[noreturn]] void Fail() {
        // Keep the code before reset clears it.
        int code = sqlite3_extended_errcode(conn_.Handle());
        std::string msg = sqlite3_errmsg(conn_.Handle());
        sqlite3_reset(st_);
        clean_ = true;
        conn_.ThrowCode(code, msg);
    }

    SqliteConnection& conn_;
    sqlite3_stmt* st_;
    std::vector<std::string> names_;
    bool pendingRow_ = false;
    bool done_ = false;
    bool clean_ = true;  // reset since the last step
    std::int64_t changes_ = 0;
};

// SQLite's memory: cache pages come from an arena of our own, everything
// else from malloc. A page cache takes one allocation per page; glibc serves
// those slowly once the b-tree's scratch buffers (tens of KiB, taken and
// freed at every page split) have fragmented the heap, which cost a large
// header import a fifth of its time. The arena is reserved address space,
// handed out from its start and touched only as pages are taken; freed slots
// are reused. When it is full, pages come from malloc again.
namespace page_arena {

constexpr std::size_t kSlot = 4096 + 512;  // a 4 KiB page with SQLite's own header
constexpr std::size_t kMinPage = 4096;     // smaller blocks are no pages of these files
constexpr std::size_t kReserve = std::size_t{1} << 30;

std::mutex mutex;
char* base = nullptr;
std::size_t used = 0;
void* freeList = nullptr;

// The first touch of a page of the arena costs a fault and the zeroing of
// a large page, on a virtual machine also the host's own fault: a page cache
// growing by hundreds of MiB spent a twentieth of a header import there. A
// thread of its own faults the arena in (without writing to it) a little
// ahead of the slots handed out, so the threads that take them find them
// mapped. Its state lives as long as the process (the thread is detached).
constexpr std::size_t kPopulateStep = std::size_t{2} << 20;
constexpr std::size_t kPopulateAhead = std::size_t{16} << 20;

struct Populator {
    std::mutex mutex;
    std::condition_variable wake;
    std::size_t wanted = 0;  // the arena up to here is wanted mapped
};
Populator* populator = nullptr;  // null: no such thread
std::size_t populateWanted = 0;  // under `mutex`: the last `wanted` given

void PopulateLoop(Populator* p) {
    std::size_t done = 0;
    for (;;) {
        std::size_t wanted = 0;
        {
            std::unique_lock<std::mutex> lock(p->mutex);
            p->wake.wait(lock, [&] { return p->wanted > done; });
            wanted = p->wanted;
        }
        while (done < wanted) {
            const std::size_t n = std::min(kPopulateStep, wanted - done);
            // Maps the pages as a write would, without changing a byte:
            // slots in the range may be in use by then.
            if (madvise(base + done, n, MADV_POPULATE_WRITE) != 0)
                return;  // not offered here (or no memory): leave the faults to the users
            done += n;
        }
    }
}

void StartPopulator() {
    auto* p = new Populator;
    try {
        std::thread(PopulateLoop, p).detach();
        populator = p;
    } catch (const std::system_error&) {
        delete p;
    }
}

// Under `mutex`, after `used` grew.
void PopulateAhead() {
    if (!populator || populateWanted >= kReserve || used + kPopulateAhead / 2 <= populateWanted)
        return;
    // Whole steps: madvise takes page-aligned ranges.
    populateWanted = std::min(kReserve, (used + kPopulateAhead) / kPopulateStep * kPopulateStep);
    {
        std::lock_guard<std::mutex> lock(populator->mutex);
        populator->wanted = populateWanted;
    }
    populator->wake.notify_one();
}

bool Owns(const void* p) {
    return base && static_cast<const char*>(p) >= base && static_cast<const char*>(p) < base + kReserve;
}

void* Take() {
    std::lock_guard<std::mutex> lock(mutex);
    if (freeList) {
        void* p = freeList;
        freeList = *static_cast<void**>(p);
        return p;
    }
    if (used + kSlot > kReserve)
        return nullptr;
    void* p = base + used;
    used += kSlot;
    PopulateAhead();
    return p;
}

void Give(void* p) {
    std::lock_guard<std::mutex> lock(mutex);
    *static_cast<void**>(p) = freeList;
    freeList = p;
}

// SQLite asks for the size of a block only through xSize; every block keeps
// its size in the 8 bytes before it.
void* Malloc(int n) {
    const std::size_t size = static_cast<std::size_t>(n);
    if (size >= kMinPage && size + 8 <= kSlot)
        if (char* p = static_cast<char*>(Take())) {
            *reinterpret_cast<std::uint64_t*>(p) = size;
            return p + 8;
        }
    char* p = static_cast<char*>(std::malloc(size + 8));
    if (!p)
        return nullptr;
    *reinterpret_cast<std::uint64_t*>(p) = size;
    return p + 8;
}

void Free(void* block) {
    if (!block)
        return;
    char* p = static_cast<char*>(block) - 8;
    if (Owns(p))
        Give(p);
    else
        std::free(p);
}

int Size(void* block) {
    return block ? static_cast<int>(*reinterpret_cast<std::uint64_t*>(static_cast<char*>(block) - 8)) : 0;
}

void* Realloc(void* block, int n) {
    if (!block)
        return Malloc(n);
    const int old = Size(block);
    char* p = static_cast<char*>(block) - 8;
    if (!Owns(p)) {
        const std::size_t size = static_cast<std::size_t>(n);
        if (!(size >= kMinPage && size + 8 <= kSlot)) {
            char* q = static_cast<char*>(std::realloc(p, size + 8));
            if (!q)
                return nullptr;
            *reinterpret_cast<std::uint64_t*>(q) = size;
            return q + 8;
        }
    }
    void* fresh = Malloc(n);
    if (!fresh)
        return nullptr;
    std::memcpy(fresh, block, static_cast<std::size_t>(std::min(old, n)));
    Free(block);
    return fresh;
}

int Roundup(int n) { return (n + 7) & ~7; }
int Init(void*) { return SQLITE_OK; }
void Shutdown(void*) {}

}  // namespace page_arena

void ConfigureSqliteOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // No allocation statistics: keeping them takes a process-wide mutex
        // at every allocation and free, and nothing here reads them.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        void* mem = mmap(nullptr, page_arena::kReserve, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mem == MAP_FAILED)
            return;
        page_arena::base = static_cast<char*>(mem);
        // Large pages where the system offers them: a cache of hundreds of
        // MiB read at random b-tree pages otherwise takes a page fault per
        // 4 KiB on first use and misses the TLB on nearly every lookup.
        madvise(mem, page_arena::kReserve, MADV_HUGEPAGE);
        static const sqlite3_mem_methods methods = {page_arena::Malloc, page_arena::Free,     page_arena::Realloc,
                                                    page_arena::Size,   page_arena::Roundup,  page_arena::Init,
                                                    page_arena::Shutdown, nullptr};
        // Refused once SQLite has started (then it keeps malloc).
        if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK) {
            page_arena::base = nullptr;
            munmap(mem, page_arena::kReserve);
            return;
        }
        page_arena::StartPopulator();
    });
}

}  // namespace

int SqliteLockWaiters() { return lockWaiters.load(); }

void CapSqliteLockWaits(int ms) { lockWaitCap = ms > 0 ? ms : 0; }

int SqliteConnection::OnBusy(void* self, int count) {
    auto& conn = *static_cast<SqliteConnection*>(self);
    const int cap = lockWaitCap.load();
    const int timeoutMs = cap > 0 ? std::min(conn.options_.busyTimeoutMs, cap) : conn.options_.busyTimeoutMs;
    if (timeoutMs <= 0)
        return 0;
    const auto now = std::chrono::steady_clock::now();
    if (count == 0)
        conn.waitStart_ = now;
    if (!conn.waiting_ && conn.options_.countWaits) {
        conn.waiting_ = true;
        ++lockWaiters;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - conn.waitStart_).count();
    if (waited >= timeoutMs)
        return 0;
    // Short steps throughout: the holder is nearly always another
    // connection of this process with a short transaction, and SQLite's own
    // steps (growing to 100 ms) left a waiter asleep long after the lock was
    // free (the scheduler's first pass waited 190 ms behind a start-up
    // write). A look at the lock costs microseconds.
    static constexpr int kDelays[] = {1, 1, 2, 2, 3, 4};
    constexpr int kSteps = static_cast<int>(std::size(kDelays));
    const int delay = std::min<std::int64_t>(count < kSteps ? kDelays[count] : 5, timeoutMs - waited);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return 1;
}

void SqliteConnection::EndLockWait() noexcept {
    if (waiting_) {
        waiting_ = false;
        --lockWaiters;
    }
}

SqliteConnection::SqliteConnection(std::string name, std::filesystem::path file, SqliteOptions options)
    : Connection(std::move(name)), file_(std::move(file)), options_(options) {}

SqliteConnection::~SqliteConnection() { Disconnect(); }

void SqliteConnection::Throw(const std::string& context) {
    int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_ERROR;
    std::string msg = db_ ? sqlite3_errmsg(db_) : "not connected";
    ThrowCode(code, context.empty() ? msg : context + ": " + msg);
}

void SqliteConnection::ThrowCode(int code, const std::string& message) {
    DbErrorKind kind = SqliteErrorKind(code);
    if (InTransaction() && db_ && sqlite3_get_autocommit(db_))
        kind = DbErrorKind::TransactionRolledBack;
    Fail(DatabaseError(kind, code, message, (code & 0xff) == SQLITE_FULL));
}

void SqliteConnection::Interrupt() noexcept {
    if (db_)
        sqlite3_interrupt(db_);
}

void SqliteConnection::OpenSession() {
    ConfigureSqliteOnce();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (options_.create)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    const char* vfs = options_.bufferedLog ? BufferedLogVfs() : nullptr;
    int rc = sqlite3_open_v2(file_.c_str(), &db, flags, vfs);
    if (rc != SQLITE_OK) {
        int code = db ? sqlite3_extended_errcode(db) : rc;
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw DatabaseError(SqliteErrorKind(code), code, "Cannot open " + file_.string() + ": " + msg);
    }
    db_ = db;
    if (vfs)
        DropBufferedLogOnRollback(db_);
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_handler(db_, OnBusy, this);
    try {
        RunRaw("PRAGMA journal_mode=WAL");
        // WAL keeps committed data safe with NORMAL; FULL would sync every commit.
        RunRaw("PRAGMA synchronous=NORMAL");
        RunRaw("PRAGMA foreign_keys=ON");
        if (options_.cacheKiB > 0)
            RunRaw("PRAGMA cache_size=-" + std::to_string(options_.cacheKiB));
        if (options_.backgroundCheckpoint) {
            RunRaw("PRAGMA journal_size_limit=" + std::to_string(kWalSizeLimit));
            checkpointer_ = WalCheckpointer::For(file_);
            sqlite3_wal_hook(db_, HandOverCheckpoint, checkpointer_.get());
        }
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        checkpointer_.reset();
        throw;
    }
}

void SqliteConnection::CloseSession() noexcept {
    // Statements still held by queries keep the handle alive until finalised.
    if (db_)
        sqlite3_wal_hook(db_, nullptr, nullptr);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    checkpointer_.reset();
    EndLockWait();
}

void SqliteConnection::RunRaw(const std::string& sql) {
    if (!db_)
        throw DatabaseError(DbErrorKind::ConnectionLost, 0, "Connection " + Name() + " is not connected");
    char* err = nullptr;
    int rc = 0;
    {
        const LockWaitScope wait(*this);
        rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    }
    if (rc != SQLITE_OK) {
        int code = sqlite3_extended_errcode(db_);
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        ThrowCode(code, msg);
    }
}

std::int64_t SqliteConnection::LastInsertId() { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

std::unique_ptr<Statement> SqliteConnection::Prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = 0;
    {
        const LockWaitScope wait(*this);
        rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, &tail);
    }
    if (rc != SQLITE_OK)
        Throw("");
    if (!st)  // only blanks or comments
        throw DatabaseError(DbErrorKind::Other, 0, "Empty statement");
    return std::make_unique<SqliteStatement>(*this, st);
}

}  // namespace cvp
