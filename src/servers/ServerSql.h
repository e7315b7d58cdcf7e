#pragma once
#include <string>

#include "core/base/DatabaseEngine.h"
#include "core/db/EngineSql.h"  // SelectTop

// The row limit of a select on each engine: "select TOP n ..." on SQL
// Server, "... limit n" on the others.

namespace cvp {

inline std::string LimitRows(Engine engine, int rows) {
    return engine == Engine::MSSQL ? std::string() : "limit " + std::to_string(rows);
}

}  // namespace cvp
