#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/db/Connection.h"

namespace cvp {

struct OdbcSession;

// One diagnostic record of a failed ODBC call (SQLGetDiagRec).
struct OdbcDiag {
    std::string sqlState;  // five characters, "08001", "23000"...
    int native = 0;        // the server's own error number (SQL Server native error)
    std::string message;
};

struct OdbcParams {
    // The complete ODBC connection string (SQLDriverConnect, no prompt).
    std::string connectionString;
    unsigned loginTimeoutSeconds = 120;
    // 0: no limit. The SQL Server data module gives every role one
    // (TDMMSSQL::RoleParams).
    unsigned queryTimeoutSeconds = 0;
    // The statement that gives the last identity value of the session.
    std::string lastIdQuery = "SELECT @@IDENTITY";
    // Blobs go to the server as long character data. SQL Server keeps
    // article bytes in TEXT columns, which refuse binary values; with the
    // client character set CP1252 every byte passes unchanged.
    bool blobsAsText = true;
    // Largest single value read back; a larger one is an error, never
    // unbounded memory.
    std::size_t maxValueBytes = 512u << 20;
    // How the records of a failure become its kind and number: SQL
    // Server's numbers unless a driver for another server needs others.
    DbErrorKind (*classify)(const std::vector<OdbcDiag>&) = nullptr;
    int (*code)(const std::vector<OdbcDiag>&) = nullptr;
};

// A connection through the ODBC driver manager (unixODBC): the SQL Server
// engine ("MSSQL") through FreeTDS. Statements are prepared with "?"
// placeholders; a failure keeps every diagnostic record of the call, and
// its kind is decided by the native error number (SQL Server) or the
// SQLSTATE, never by the message text.
class OdbcConnection final : public Connection {
public:
    OdbcConnection(std::string name, OdbcParams params = {});
    ~OdbcConnection() override;

    void SetParams(OdbcParams params) { params_ = std::move(params); }
    const OdbcParams& Params() const { return params_; }

    Engine EngineKind() const override { return Engine::MSSQL; }
    ParamStyle Style() const override { return ParamStyle::Positional; }
    std::int64_t LastInsertId() override;

    // The records of the last failed call on this connection or one of its
    // statements, in the driver's order (the connection's error list). They
    // stay until the next failure or ClearErrors.
    const std::vector<OdbcDiag>& Errors() const { return errors_; }
    void ClearErrors() { errors_.clear(); }

    // Throws the diagnostics of a failed call on `handle` (handle type as
    // SQLGetDiagRec takes it), marking the connection lost when they say so.
    [[noreturn]] void ThrowDiag(short handleType, void* handle, const std::string& context);

    void* Handle() const { return dbc_; }

protected:
    void RunRaw(const std::string& sql) override;
    void OpenSession() override;
    void CloseSession() noexcept override;
    bool SessionGone() noexcept override;
    std::unique_ptr<Statement> Prepare(const std::string& sql) override;
    std::string BeginText() const override { return "BEGIN TRANSACTION"; }

private:
    DatabaseError MakeError(const std::vector<OdbcDiag>& records, const std::string& context) const;
    // Whether the driver holds the open session for dead.
    bool LinkDead() const noexcept;

    OdbcParams params_;
    std::shared_ptr<OdbcSession> session_;
    void* dbc_ = nullptr;
    std::vector<OdbcDiag> errors_;
};

// The kind of a failure from its records: SQL Server 2627/2601 duplicate
// key, 4060 database cannot be opened, 18456/18452 login refused, 17 or
// SQLSTATE 08001 no server; SQLSTATE 08S01/08003/08007 and FreeTDS's own
// read, write and end-of-file errors (20004, 20006, 20017, 20047): the link
// is gone.
DbErrorKind OdbcErrorKind(const std::vector<OdbcDiag>& records);
// The native number that decided the kind (the first non-zero one when
// none did).
int OdbcErrorCode(const std::vector<OdbcDiag>& records);

// SQL Server's deadlock victim error: the transaction was rolled back and
// may be run again from its start.
inline constexpr int kMsSqlDeadlock = 1205;
bool IsMsSqlDeadlock(const DatabaseError& e);

// Whether the ODBC driver manager knows a driver of this name.
bool OdbcDriverRegistered(const std::string& name);

// Quotes a value of a connection string attribute: as it stands when it
// holds no separator, else in braces with every "}" doubled.
std::string OdbcAttributeValue(const std::string& value);

}  // namespace cvp
