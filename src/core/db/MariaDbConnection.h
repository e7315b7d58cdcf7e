#pragma once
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
    unsigned timeoutSeconds = 30;
};

// A connection to a MariaDB (MySQL protocol) server. Character set latin1,
// so that every byte passes unchanged; LOCAL INFILE off; the client's own
// reconnect off (reconnecting is ours, see RunQuery.h); a session sql_mode
// that accepts the zero-date defaults and column changes of old schemas.
class MariaDbConnection final : public Connection {
public:
    MariaDbConnection(std::string name, MariaDbParams params = {});
    ~MariaDbConnection() override;

    void SetParams(MariaDbParams params) { params_ = std::move(params); }
    const MariaDbParams& Params() const { return params_; }

    Engine EngineKind() const override { return Engine::MySQL; }
    ParamStyle Style() const override { return ParamStyle::Positional; }
    void ExecRaw(const std::string& sql) override;
    std::int64_t LastInsertId() override;

    // The server's id of this session (for KILL); 0 when not connected.
    unsigned long ServerThreadId() const;
    MYSQL* Handle() const { return mysql_; }

    // Throws the connection's last error (marking it lost when it is).
    [[noreturn]] void ThrowLast(const std::string& context);
    [[noreturn]] void Throw(unsigned code, const std::string& message);

protected:
    void OpenSession() override;
    void CloseSession() noexcept override;
    std::unique_ptr<Statement> Prepare(const std::string& sql) override;

private:
    MariaDbParams params_;
    MYSQL* mysql_ = nullptr;
};

// The session sql_mode set at connect.
inline constexpr const char* kMariaDbSqlMode = "NO_ENGINE_SUBSTITUTION";

// Maps a MariaDB client or server error number to its kind.
DbErrorKind MariaDbErrorKind(unsigned code);

}  // namespace cvp
