#pragma once
#include <exception>
#include <stdexcept>
#include <string>

namespace cvp {

// What a database error means to its caller. Decided from the engine's
// error number, never from the message text.
enum class DbErrorKind {
    Duplicate,        // unique or primary key violated
    ConnectionLost,   // the server dropped the connection (reconnect and retry)
    AccessDenied,     // login or privilege refused
    UnknownDatabase,  // the catalog does not exist
    CannotConnect,    // no server / file could be reached
    // The engine rolled back the whole transaction (a deadlock, or a lock
    // wait time-out that the server answers with a rollback): nothing of it
    // remains and the connection is outside any transaction.
    TransactionRolledBack,
    // Another session holds the lock and the wait for it has run out; the
    // statement did nothing and an open transaction stays open.
    Busy,
    // A value does not fit its column (MariaDB's strict mode refuses it
    // instead of cutting it).
    ValueTooLong,
    // The statement is larger than the server takes in one piece (MariaDB's
    // max_allowed_packet, the server's or the client's).
    PacketTooLarge,
    Other,
};

const char* DbErrorKindText(DbErrorKind kind);

// A table error's description ("Unable to insert into WGHEADERS - possible
// corruption detected") for a failure for want of disk space, which damaged
// nothing: "Unable to insert into WGHEADERS: the database's disk is full".
std::string DiskFullDescription(const std::string& description);

// Every failure of the data layer. `Code` is the engine's own number
// (SQLite extended result code, MariaDB errno, SQL Server native error).
class DatabaseError : public std::runtime_error {
public:
    // `diskFull`: the engine found no room on the database's disk (whatever
    // else the kind says: SQLite may roll the transaction back for it).
    DatabaseError(DbErrorKind kind, int code, const std::string& message, bool diskFull = false)
        : std::runtime_error(message), kind_(kind), code_(code), diskFull_(diskFull) {}
    DbErrorKind Kind() const { return kind_; }
    int Code() const { return code_; }
    bool DiskFull() const { return diskFull_; }
    bool IsDuplicate() const { return kind_ == DbErrorKind::Duplicate; }
    bool IsConnectionLost() const { return kind_ == DbErrorKind::ConnectionLost; }
    bool IsTransactionRolledBack() const { return kind_ == DbErrorKind::TransactionRolledBack; }

    // A lost session: whether the server may have run the statement (the
    // session ended while it ran, or its answer never came), as opposed to a
    // session found gone before the statement reached the server.
    bool MayHaveRun() const { return kind_ == DbErrorKind::ConnectionLost && !notRun_; }
    // Marks the statement as never sent (the error came before it left).
    DatabaseError& SetNotRun() {
        notRun_ = true;
        return *this;
    }

private:
    DbErrorKind kind_;
    int code_;
    bool diskFull_;
    bool notRun_ = false;
};

// Whether a failure (std::current_exception() in a catch block or in a
// command report's own answer) is the data layer's.
inline bool IsDatabaseError(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace cvp
