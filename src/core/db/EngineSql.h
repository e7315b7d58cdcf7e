#pragma once
#include <string>

#include "core/base/DatabaseEngine.h"

// The few places where the scheduler's statements differ by engine.

namespace cvp {

// "select " with the engine's row limit in front ("select TOP n " on SQL
// Server), and the limit at the end (" limit n" elsewhere).
inline std::string SelectTop(Engine e, int n) {
    return e == Engine::MSSQL ? "select TOP " + std::to_string(n) + " " : std::string("select ");
}
inline std::string LimitTail(Engine e, int n) {
    return e == Engine::MSSQL ? std::string() : " limit " + std::to_string(n);
}
// The read hint of SQL Server after a table name.
inline std::string NoLock(Engine e) { return e == Engine::MSSQL ? " with (NOLOCK)" : std::string(); }

// A condition that `column` contains the text bound to `param` literally
// (no pattern characters: "[3]" is no character class and "%" no wildcard).
inline std::string ContainsText(Engine e, const std::string& column, const std::string& param) {
    if (e == Engine::MSSQL)
        return "CHARINDEX(:" + param + ", " + column + ") > 0";
    return "instr(" + column + ", :" + param + ") > 0";
}

// A condition that `column` holds the text bound to `param` byte for byte.
// A MariaDB catalog compares text without regard to letter case (latin1's
// case-blind collation), and so does SQL Server's usual collation: there
// "Photo.JPG" would find the row of "photo.jpg". SQLite compares bytes.
inline std::string SameBytes(Engine e, const std::string& column, const std::string& param) {
    if (e == Engine::MySQL)
        return "BINARY " + column + "=:" + param;
    if (e == Engine::MSSQL)
        return column + " COLLATE Latin1_General_BIN2=:" + param;
    return column + "=:" + param;
}

}  // namespace cvp
