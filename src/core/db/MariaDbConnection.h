#pragma once
#include <optional>
#include <string>

#include "core/db/Connection.h"

typedef struct st_mysql MYSQL;

namespace cvp {

struct MariaDbParams {
    std::string host = "localhost";
    unsigned port = 3306;
    std::string user;
    std::string password;
    std::string catalog;  // empty: a server-level connection
    unsigned timeoutSeconds = 30;  // connect
    // A server that stops answering fails the waiting call after these
    // (0: wait for ever); the session then counts as lost and its users'
    // reconnect path takes over. Fixed when the session opens.
    unsigned readTimeoutSeconds = 600;
    unsigned writeTimeoutSeconds = 120;
};

// The read time-out of the roles whose single statements may run for hours
// on a large catalog: schema upgrades, table repair and optimize.
inline constexpr unsigned kMariaDbLongReadTimeout = 4 * 3600;

// A connection to a MariaDB (MySQL protocol) server. Character set latin1,
// so that every byte passes unchanged; LOCAL INFILE off; the client's own
// reconnect off (reconnecting is ours, see RunQuery.h); read and write
// time-outs; a strict session sql_mode (see kMariaDbSqlMode).
class MariaDbConnection final : public Connection {
public:
    MariaDbConnection(std::string name, MariaDbParams params = {});
    ~MariaDbConnection() override;

    void SetParams(MariaDbParams params) { params_ = std::move(params); }
    const MariaDbParams& Params() const { return params_; }

    Engine EngineKind() const override { return Engine::MySQL; }
    ParamStyle Style() const override { return ParamStyle::Positional; }
    std::int64_t LastInsertId() override;

    // The server's id of this session (for KILL); 0 when not connected.
    unsigned long ServerThreadId() const;
    MYSQL* Handle() const { return mysql_; }

    // Throws the connection's last error (marking it lost when it is).
    [[noreturn]] void ThrowLast(const std::string& context);
    [[noreturn]] void Throw(unsigned code, const std::string& message);

protected:
    void RunRaw(const std::string& sql) override;
    void OpenSession() override;
    void CloseSession() noexcept override;
    bool SessionGone() noexcept override;
    std::unique_ptr<Statement> Prepare(const std::string& sql) override;

private:
    // Whether the server still has a transaction open on this session;
    // nullopt when it cannot be asked.
    std::optional<bool> ServerInTransaction() noexcept;

    MariaDbParams params_;
    MYSQL* mysql_ = nullptr;
};

// The session sql_mode set at connect. Strict for every table, so that a
// value too long for its column (a Message-ID over the 120 characters of a
// key) is refused with ER_DATA_TOO_LONG instead of being cut, which would
// make two different IDs one and drop the second as a duplicate. Zero dates
// stay allowed: the old schemas' defaults use them.
inline constexpr const char* kMariaDbSqlMode = "STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION";

// Maps a MariaDB client or server error number to its kind.
DbErrorKind MariaDbErrorKind(unsigned code);

}  // namespace cvp
