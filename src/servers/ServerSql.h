#pragma once
#include <string>

#include "core/base/DatabaseEngine.h"

// The row limit of a select on each engine: "select top n ..." on SQL
// Server, "... limit n" on the others.

namespace cvp {

inline std::string SelectTop(Engine engine, int rows) {
    return engine == Engine::MSSQL ? "select top " + std::to_string(rows) + " " : std::string("select ");
}
inline std::string LimitRows(Engine engine, int rows) {
    return engine == Engine::MSSQL ? std::string() : "limit " + std::to_string(rows);
}

}  // namespace cvp
