#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/Connection.h"

namespace cvp {

// An integer PRAGMA of an embedded-database connection; nullopt on the
// other engines or when it cannot be read.
std::optional<std::int64_t> ReadPragma(Connection& conn, const std::string& name);

// For a step's length on an embedded database: "PRAGMA name=value", and the
// earlier value put back at the end. Other engines, and a pragma that
// cannot be read or set, are left alone: only speed depends on these.
class ScopedPragma {
public:
    ScopedPragma(Connection& conn, std::string name, const std::string& value);
    ~ScopedPragma();
    ScopedPragma(const ScopedPragma&) = delete;
    ScopedPragma& operator=(const ScopedPragma&) = delete;

    bool Active() const { return previous_.has_value(); }

private:
    Connection& conn_;
    std::string name_;
    std::optional<std::int64_t> previous_;
};

}  // namespace cvp
