#include "core/db/ScopedPragma.h"

#include <exception>

#include "core/db/Query.h"

namespace cvp {

std::optional<std::int64_t> ReadPragma(Connection& conn, const std::string& name) {
    if (conn.EngineKind() != Engine::ADS)
        return std::nullopt;
    try {
        Query q(conn);
        q.SQL.Add("PRAGMA " + name);
        q.Open();
        const std::int64_t v = q.Eof() ? 0 : q.Fields(0).AsInteger();
        q.Close();
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ScopedPragma::ScopedPragma(Connection& conn, std::string name, const std::string& value)
    : conn_(conn), name_(std::move(name)) {
    const std::optional<std::int64_t> before = ReadPragma(conn, name_);
    if (!before)
        return;
    try {
        conn.ExecRaw("PRAGMA " + name_ + "=" + value);
        previous_ = before;
    } catch (const std::exception&) {
    }
}

ScopedPragma::~ScopedPragma() {
    if (!previous_)
        return;
    try {
        conn_.ExecRaw("PRAGMA " + name_ + "=" + std::to_string(*previous_));
    } catch (const std::exception&) {
    }
}

}  // namespace cvp
