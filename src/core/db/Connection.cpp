#include "core/db/Connection.h"

namespace cvp {

namespace {
// General-purpose queries build texts at run time; keep the cache bounded.
constexpr std::size_t kMaxCachedStatements = 256;
}  // namespace

const char* DbErrorKindText(DbErrorKind kind) {
    switch (kind) {
        case DbErrorKind::Duplicate: return "Duplicate";
        case DbErrorKind::ConnectionLost: return "ConnectionLost";
        case DbErrorKind::AccessDenied: return "AccessDenied";
        case DbErrorKind::UnknownDatabase: return "UnknownDatabase";
        case DbErrorKind::CannotConnect: return "CannotConnect";
        case DbErrorKind::TransactionRolledBack: return "TransactionRolledBack";
        case DbErrorKind::Busy: return "Busy";
        case DbErrorKind::ValueTooLong: return "ValueTooLong";
        case DbErrorKind::Other: break;
    }
    return "Other";
}

std::string DiskFullDescription(const std::string& description) {
    std::string d = description;
    if (const auto at = d.find(" - possible corruption"); at != std::string::npos)
        d.resize(at);
    while (!d.empty() && (d.back() == '.' || d.back() == ' '))
        d.pop_back();
    return d + ": the database's disk is full";
}

void Connection::Connect() {
    if (connected_)
        return;
    try {
        OpenSession();
    } catch (const DatabaseError& e) {
        lastFailure_ = e.Kind();
        lastDiskFull_ = e.DiskFull();
        throw;
    }
    connected_ = true;
    inTransaction_ = false;
    lost_ = false;
    lostTransaction_ = false;
    afterCommit_.clear();
}

void Connection::Disconnect() noexcept {
    DropStatements();
    if (connected_)
        CloseSession();
    connected_ = false;
    inTransaction_ = false;
    lost_ = false;
    lostTransaction_ = false;
    afterCommit_.clear();
}

void Connection::MarkLost() noexcept {
    // Statements still held by queries are finished by them and then dropped
    // because their generation is old.
    const bool inTransaction = inTransaction_;
    Disconnect();
    lost_ = true;
    lostTransaction_ = inTransaction;
}

void Connection::ExecRaw(const std::string& sql) {
    RunOnSession([&] { RunRaw(sql); });
}

void Connection::Fail(const DatabaseError& e) {
    lastFailure_ = e.Kind();
    lastDiskFull_ = e.DiskFull();
    if (e.IsConnectionLost())
        MarkLost();
    else if (e.IsTransactionRolledBack()) {
        inTransaction_ = false;
        afterCommit_.clear();
    }
    throw e;
}

void Connection::DropStatements() noexcept {
    ++generation_;
    cache_.clear();
}

std::shared_ptr<Statement> Connection::Acquire(const std::string& sql) {
    lastFailure_.reset();
    if (!connected_) {
        lastFailure_ = DbErrorKind::ConnectionLost;
        throw DatabaseError(DbErrorKind::ConnectionLost, 0, "Connection " + name_ + " is not connected");
    }
    auto it = cache_.find(sql);
    if (it != cache_.end() && !it->second->Busy())
        return it->second;
    std::shared_ptr<Statement> st = Prepare(sql);
    ++prepares_;
    if (it == cache_.end()) {
        if (cache_.size() >= kMaxCachedStatements) {
            for (auto c = cache_.begin(); c != cache_.end();)
                c = c->second->Busy() ? std::next(c) : cache_.erase(c);
        }
        cache_.emplace(sql, st);
    }
    return st;
}

void Connection::StartTransaction() {
    // A new transaction: whatever went with a lost session is over.
    lostTransaction_ = false;
    Connect();
    // MariaDB would commit the open transaction without a word; SQLite
    // refuses. Refuse on every engine.
    if (inTransaction_)
        throw DatabaseError(DbErrorKind::Other, 0, "Connection " + name_ + " already has a transaction open");
    ExecRaw(BeginText());
    inTransaction_ = true;
    afterCommit_.clear();
}

void Connection::Commit() {
    // The transaction went with a lost or renewed session; MariaDB would
    // take a bare COMMIT as success.
    if (!inTransaction_) {
        // Its owner knows now: the next statements may open a new session.
        lostTransaction_ = false;
        throw DatabaseError(DbErrorKind::Other, 0, "Connection " + name_ + " has no open transaction to commit");
    }
    ExecRaw("COMMIT");
    inTransaction_ = false;
    std::vector<std::function<void()>> actions;
    actions.swap(afterCommit_);
    for (auto& a : actions)
        a();
}

void Connection::Rollback() {
    if (!inTransaction_) {  // also after a disconnect: the server rolled back
        lostTransaction_ = false;
        return;
    }
    // A ROLLBACK the engine refuses leaves the transaction open: it still
    // counts as open, so that no new one starts on top of it (MariaDB would
    // commit the old one's work on the next START TRANSACTION). A lost
    // session clears the state on its own.
    ExecRaw("ROLLBACK");
    inTransaction_ = false;
    afterCommit_.clear();
}

void Connection::RunAfterCommit(std::function<void()> action) {
    if (inTransaction_)
        afterCommit_.push_back(std::move(action));
    else
        action();
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            conn_.Rollback();
        } catch (...) {
            // The connection may be gone; the server rolls back on its own.
        }
    }
}

void Transaction::Commit() {
    // A refused COMMIT can leave the transaction open: the destructor
    // still has to roll it back.
    conn_.Commit();
    done_ = true;
}

void Transaction::Rollback() {
    done_ = true;
    conn_.Rollback();
}

}  // namespace cvp
