#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/DatabaseEngine.h"
#include "core/db/DatabaseError.h"

namespace cvp {

// The value of one bound parameter. Text and blobs are bytes; a value set
// by reference points into the caller's buffer, which must outlive the
// statement's execution.
enum class ParamType : std::uint8_t { Null, Int64, Double, DateTime, Text, Blob };

struct ParamValue {
    ParamType type = ParamType::Null;
    std::int64_t i = 0;
    double d = 0;          // Double and DateTime (days since 1899-12-30)
    std::string owned;     // Text/Blob copied in
    std::string_view ref;  // Text/Blob set by reference
    bool byRef = false;
    std::string_view Bytes() const { return byRef ? ref : std::string_view(owned); }
};

// How an engine numbers the placeholders of the final statement text.
enum class ParamStyle {
    Numbered,    // "?1", "?2": a name used twice binds once (SQLite)
    Positional,  // "?" per occurrence (MariaDB, ODBC)
};

// One prepared statement of an engine. Used by one Query at a time; the
// connection caches it by its final text.
class Statement {
public:
    virtual ~Statement() = default;
    // Binds slot k to placeholder k (in the engine's numbering) and runs the
    // statement. Afterwards HasResult tells whether it returns columns.
    virtual void Execute(const ParamValue* const* values, std::size_t count) = 0;
    virtual bool HasResult() const = 0;
    // Moves to the next row (the first after Execute); false at the end.
    virtual bool Fetch() = 0;
    virtual int ColumnCount() const = 0;
    virtual const std::string& ColumnName(int col) const = 0;
    // Current-row access; Bytes stays valid until the next Fetch or Finish.
    virtual bool IsNull(int col) = 0;
    virtual std::int64_t Int64(int col) = 0;
    virtual double Double(int col) = 0;
    virtual double DateTime(int col) = 0;
    virtual std::string_view Bytes(int col) = 0;
    virtual std::int64_t RowsAffected() const = 0;
    // Drops pending rows so that the statement can run again.
    virtual void Finish() = 0;

    // Set while a query runs the statement or reads its rows; a busy
    // statement is never handed to another query.
    bool Busy() const { return busy_; }
    void SetBusy(bool busy) { busy_ = busy; }

private:
    friend class Connection;
    bool busy_ = false;
};

// How a statement may be sent again after its session was lost (see
// Connection::RunOnSession).
enum class RunAgain : std::uint8_t {
    // It reads what its own session holds (a user variable, the id of the
    // session's last insert): on another session it would answer wrongly.
    Never,
    // It changes data: on a new session only when the lost one never got it.
    IfNotRun,
    // Running it twice does no harm: a read, a SET, a write marked idempotent.
    Safe,
};

struct RunPolicy {
    RunAgain again = RunAgain::IfNotRun;
    int attempts = 2;  // the most times the statement is sent
    // Also when the engine rolled the statement back on its own (a
    // deadlock) outside a transaction: nothing of it remains.
    bool afterRollback = false;
};

// The rule for one statement of `engine` by its text: reads (select, show,
// explain, describe) and SET are Safe, unless they read the session's own
// state (a user or session variable, LAST_INSERT_ID(), @@IDENTITY,
// FOUND_ROWS(), ROW_COUNT(), CONNECTION_ID()), which are Never; everything
// else is IfNotRun.
RunAgain RunAgainOf(std::string_view sql, Engine engine);

// One connection of one engine, used by one thread (its role) at a time.
// The engines implement Open/Close/Prepare; the statement cache, keyed by
// the final SQL text, and the transaction calls are shared.
class Connection {
public:
    explicit Connection(std::string name) : name_(std::move(name)) {}
    virtual ~Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& Name() const { return name_; }
    virtual Engine EngineKind() const = 0;
    virtual ParamStyle Style() const = 0;

    // Connect when not connected; Disconnect never throws.
    void Connect();
    void Disconnect() noexcept;
    bool Connected() const { return connected_; }
    // Changes whenever the session's statements become invalid.
    std::uint64_t Generation() const { return generation_; }

    // Runs one statement without parameters and discards any rows (the
    // embedded engine also takes several separated by ";"). A session the
    // server dropped is opened again as for a query (RunOnSession), with the
    // rule the text asks for (RunAgainOf) or RunAgain::Safe when
    // `idempotent`.
    void ExecRaw(const std::string& sql, bool idempotent = false);
    // The id the last insert on this connection generated.
    virtual std::int64_t LastInsertId() = 0;

    void StartTransaction();
    // A transaction that writes only this session's temporary tables: on
    // the embedded engine it takes no lock of the shared file, so it neither
    // waits for another connection's write transaction nor holds one up.
    void StartSessionTransaction();
    void Commit();
    // Nothing is sent when no transaction is open (for instance after the
    // engine rolled it back on its own).
    void Rollback();
    bool InTransaction() const { return inTransaction_; }
    // Runs `action` once the open transaction is committed, or at once when
    // none is open; a transaction that ends any other way drops it. For
    // news that other threads must not act on before they can read the
    // change (a cache marked stale inside the transaction would be
    // reloaded from the old rows).
    void RunAfterCommit(std::function<void()> action);

    // A prepared statement for `sql` (the engine's final text): the cached
    // one when it is not busy, else a new one (cached when there was none).
    std::shared_ptr<Statement> Acquire(const std::string& sql);
    // Statistics for tests and tuning.
    std::uint64_t PrepareCount() const { return prepares_; }
    std::size_t CachedStatements() const { return cache_.size(); }

    // Engines call this when the server is gone: the connection counts as
    // disconnected and its statements are forgotten.
    void MarkLost() noexcept;
    // Finds a session the server has ended while it was idle (as the next
    // statement would) and counts it as lost, so that work which set its
    // session up (SessionState) knows before it goes on.
    void NoticeLoss() noexcept {
        if (connected_ && SessionGone())
            MarkLost();
    }

    // Runs `statement` (one statement of this connection) on a live session;
    // the one layer that runs a statement again. A session the server dropped
    // (a restart, KILL CONNECTION, an idle time-out, a proxy) is opened again
    // and the statement sent once more (up to `policy.attempts` times in all)
    // only where that is sound:
    //  - never inside a transaction: a statement is never run apart from the
    //    transaction it belonged to, whose earlier work went with the
    //    session. A session lost inside a transaction stays closed until its
    //    owner ends the transaction (Rollback, Commit or a new one); the
    //    statements meanwhile fail as "not connected";
    //  - a statement that changes data (RunAgain::IfNotRun) only when its
    //    session was gone before it was sent: found closed by the server
    //    while idle (SessionGone), or the send itself failed. A session that
    //    ends while the statement runs may have run it (MariaDB's "lost
    //    connection during query"): the caller gets that ConnectionLost
    //    error (MayHaveRun), and the connection opens a new session at its
    //    next statement;
    //  - a statement that can run twice (RunAgain::Safe) after any loss;
    //  - a statement bound to its session (RunAgain::Never) fails with it.
    // With `policy.afterRollback`, a statement that the engine rolled back
    // on its own outside a transaction (a deadlock) runs again as well. A
    // connection the program closed itself is never opened here.
    template <typename F>
    decltype(auto) RunOnSession(F&& statement, RunPolicy policy = {}) {
        for (int attempt = 1;; ++attempt) {
            if (!ReopenAllowed() || policy.again == RunAgain::Never)
                return statement();
            // Closed by the server while idle: nothing of the statement was sent.
            if (connected_ && policy.again == RunAgain::IfNotRun && SessionGone())
                MarkLost();
            if (!connected_ && lost_)
                Connect();
            try {
                return statement();
            } catch (const DatabaseError& e) {
                if (attempt >= policy.attempts || !RunAgainAfter(e, policy))
                    ThrowNotRunAgain(e, policy);
            }
        }
    }
    // Whether a lost session may be opened again for a statement now.
    bool ReopenAllowed() const { return !inTransaction_ && !lostTransaction_; }

    // The kind of the error the last statement (or connect) of this
    // connection failed with; nullopt once another statement has started.
    std::optional<DbErrorKind> LastFailure() const { return lastFailure_; }
    // Whether that error was a full disk under the database.
    bool LastFailureDiskFull() const { return lastFailure_.has_value() && lastDiskFull_; }

protected:
    virtual void OpenSession() = 0;
    // Whether the server has ended the open session while it was idle (the
    // engine sees it without a round trip); false when it cannot tell.
    virtual bool SessionGone() noexcept { return false; }
    // ExecRaw's engine part.
    virtual void RunRaw(const std::string& sql) = 0;
    virtual void CloseSession() noexcept = 0;
    virtual std::unique_ptr<Statement> Prepare(const std::string& sql) = 0;
    virtual std::string BeginText() const { return "START TRANSACTION"; }
    virtual std::string SessionBeginText() const { return BeginText(); }
    // Called on every thrown DatabaseError from the engines' calls: a lost
    // session disconnects, a transaction the engine rolled back is closed.
    [[noreturn]] void Fail(const DatabaseError& e);

private:
    void Begin(const std::string& text);
    void DropStatements() noexcept;
    // Whether RunOnSession sends a statement again after `e`.
    bool RunAgainAfter(const DatabaseError& e, const RunPolicy& policy) const;
    // Rethrows `e`; a lost session's error tells that the statement was not
    // run again.
    [[noreturn]] static void ThrowNotRunAgain(const DatabaseError& e, const RunPolicy& policy);

    std::string name_;
    bool connected_ = false;
    bool inTransaction_ = false;
    // The server dropped the session (MarkLost), as opposed to a Disconnect
    // of the program's own; and whether a transaction went with it.
    bool lost_ = false;
    bool lostTransaction_ = false;
    std::optional<DbErrorKind> lastFailure_;
    bool lastDiskFull_ = false;
    std::vector<std::function<void()>> afterCommit_;
    std::uint64_t generation_ = 1;
    std::uint64_t prepares_ = 0;
    std::unordered_map<std::string, std::shared_ptr<Statement>> cache_;
};

// Begins a transaction; rolls it back when it goes without Commit.
class Transaction {
public:
    explicit Transaction(Connection& conn) : conn_(conn) { conn_.StartTransaction(); }
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();
    void Rollback();

private:
    Connection& conn_;
    bool done_ = false;
};

}  // namespace cvp
