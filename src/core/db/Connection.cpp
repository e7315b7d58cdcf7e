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
        case DbErrorKind::PacketTooLarge: return "PacketTooLarge";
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

namespace {

bool WordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameWord(std::string_view word, std::string_view lower) {
    if (word.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (Lower(word[i]) != lower[i])
            return false;
    return true;
}

// The index after the comment or quoted section that starts at s[i]; i
// itself when none starts there.
std::size_t SkipQuotedOrComment(std::string_view s, std::size_t i, bool backslash) {
    const char c = s[i];
    if (c == '\'' || c == '"' || c == '`') {
        for (std::size_t k = i + 1; k < s.size(); ++k) {
            if (backslash && c != '`' && s[k] == '\\') {
                ++k;
                continue;
            }
            if (s[k] == c) {
                if (k + 1 < s.size() && s[k + 1] == c) {
                    ++k;
                    continue;
                }
                return k + 1;
            }
        }
        return s.size();
    }
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
        const std::size_t e = s.find('\n', i);
        return e == std::string_view::npos ? s.size() : e + 1;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
        const std::size_t e = s.find("*/", i + 2);
        return e == std::string_view::npos ? s.size() : e + 2;
    }
    return i;
}

}  // namespace

RunAgain RunAgainOf(std::string_view sql, Engine engine) {
    const bool backslash = engine == Engine::MySQL;
    std::string_view first;
    bool variable = false, sessionValue = false;
    for (std::size_t i = 0; i < sql.size();) {
        if (const std::size_t after = SkipQuotedOrComment(sql, i, backslash); after != i) {
            i = after;
            continue;
        }
        const char c = sql[i];
        if (c == '@') {
            variable = true;  // a user or session variable
            ++i;
            continue;
        }
        if (!WordChar(c)) {
            ++i;
            continue;
        }
        std::size_t e = i;
        while (e < sql.size() && WordChar(sql[e]))
            ++e;
        const std::string_view word = sql.substr(i, e - i);
        if (first.empty())
            first = word;
        for (const std::string_view own :
             {"last_insert_id", "scope_identity", "found_rows", "row_count", "connection_id"})
            if (SameWord(word, own))
                sessionValue = true;
        i = e;
    }
    // A SET gives the new session its value (from what that session holds).
    if (SameWord(first, "set"))
        return sessionValue ? RunAgain::Never : RunAgain::Safe;
    if (variable || sessionValue)
        return RunAgain::Never;
    for (const std::string_view read : {"select", "show", "explain", "describe", "desc"})
        if (SameWord(first, read))
            return RunAgain::Safe;
    return RunAgain::IfNotRun;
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

void Connection::ExecRaw(const std::string& sql, bool idempotent) {
    RunPolicy policy;
    policy.again = idempotent ? RunAgain::Safe : RunAgainOf(sql, EngineKind());
    RunOnSession([&] { RunRaw(sql); }, policy);
}

bool Connection::RunAgainAfter(const DatabaseError& e, const RunPolicy& policy) const {
    if (e.IsConnectionLost())
        return lost_ && ReopenAllowed() && (!e.MayHaveRun() || policy.again == RunAgain::Safe);
    return e.IsTransactionRolledBack() && policy.afterRollback && ReopenAllowed();
}

void Connection::ThrowNotRunAgain(const DatabaseError& e, const RunPolicy& policy) {
    if (!e.MayHaveRun() || policy.again == RunAgain::Safe)
        throw e;
    // Its caller decides what to do about a change that may have been made.
    DatabaseError told(e.Kind(), e.Code(),
                       std::string(e.what()) + " (the session ended while the statement ran; it may have run and "
                                               "was not run again)",
                       e.DiskFull());
    throw told;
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
        throw DatabaseError(DbErrorKind::ConnectionLost, 0, "Connection " + name_ + " is not connected").SetNotRun();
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

void Connection::StartTransaction() { Begin(BeginText()); }

void Connection::StartSessionTransaction() { Begin(SessionBeginText()); }

void Connection::Begin(const std::string& text) {
    // A new transaction: whatever went with a lost session is over.
    lostTransaction_ = false;
    Connect();
    // MariaDB would commit the open transaction without a word; SQLite
    // refuses. Refuse on every engine.
    if (inTransaction_)
        throw DatabaseError(DbErrorKind::Other, 0, "Connection " + name_ + " already has a transaction open");
    // Begun again on a new session when the old one went: nothing of it remained.
    ExecRaw(text, true);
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
