#pragma once
#include <span>

namespace cvp::raw {

// The column and key lists exactly as each engine's statements write them.
// Parsed once into Schema108() (Schema108.cpp).

struct RawColumn {
    const char* name;
    const char* ads;    // "" where the engine's table has no such column
    const char* mysql;
    const char* mssql;
};

inline constexpr unsigned kAds = 1, kMySql = 2, kMssql = 4;
inline constexpr unsigned kAllEngines = kAds | kMySql | kMssql;
inline constexpr unsigned kMSSQLOnly = kMssql;

// Keys: "; "-separated items "<kind> <name>(<col>,<col>...)", kind P (primary
// key), U (unique index or constraint), I (plain index); SQL Server default
// constraints as "D <name>(<column>)=<value>".
struct RawTable {
    const char* name;
    std::span<const RawColumn> columns;
    const char* adsKeys;
    const char* mysqlKeys;
    const char* mssqlKeys;
    const char* mysqlComment;
    unsigned engines;
};

std::span<const RawTable> Tables();
// The parts table template ("wgparts<NN>"); keys are built per table name.
std::span<const RawColumn> PartsColumns();

}  // namespace cvp::raw
