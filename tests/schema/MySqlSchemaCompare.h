#pragma once
// The MySQL side of the 108.0 description as information_schema must show
// it, and a catalog's actual columns and indexes in the same form, so tests
// can compare a catalog with the description row by row.
#include <set>
#include <string>
#include <vector>

#include "schema/Schema108.h"

namespace cvp::test {

// A table at 108.0 in one statement, from the description's MySQL side.
inline std::string MySqlCreate(const SchemaTable& t) {
    std::string sql = "CREATE TABLE `" + t.name + "` (";
    bool first = true;
    for (const auto& c : t.columns) {
        if (!c.mysql.present) continue;
        sql += (first ? "\n`" : ",\n`") + c.name + "` " + c.mysql.definition;
        first = false;
    }
    for (const auto& index : t.mysqlIndexes) {
        std::string cols;
        for (const auto& c : index.columns) cols += (cols.empty() ? "`" : ",`") + c + "`";
        if (index.kind == IndexKind::Primary) sql += ",\nPRIMARY KEY (" + cols + ")";
        else sql += std::string(",\n") + (index.unique() ? "UNIQUE " : "") + "KEY `" + index.name + "` (" + cols + ")";
    }
    return sql + ")\nENGINE=InnoDB COMMENT='" + t.mysqlComment + "'";
}

// information_schema rows as the description says they must read.
inline std::vector<std::string> DescribedColumns(const SchemaTable& t) {
    std::vector<std::string> rows;
    for (const auto& c : t.columns) {
        if (!c.mysql.present) continue;
        rows.push_back(c.name + "|" + MySqlColumnType(c.mysql) + "|" + (c.mysql.notNull ? "NO" : "YES") + "|" +
                       c.mysql.defaultValue.value_or("~") + "|" + (c.mysql.autoIncrement ? "auto_increment" : ""));
    }
    return rows;
}

// `Db` has Name() and Rows(sql), each row its fields joined by "|".
template <class Db>
std::vector<std::string> CatalogColumns(Db& db, const std::string& table) {
    std::vector<std::string> rows;
    for (auto row : db.Rows("SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, EXTRA "
                            "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA='" +
                            db.Name() + "' AND TABLE_NAME='" + table + "' ORDER BY ORDINAL_POSITION")) {
        // MariaDB shows a text default quoted and a missing one as NULL.
        std::vector<std::string> f;
        for (std::size_t p = 0;;) {
            const auto bar = row.find('|', p);
            f.push_back(row.substr(p, bar - p));
            if (bar == std::string::npos) break;
            p = bar + 1;
        }
        std::string& d = f[3];
        if (d == "NULL") d = "~";
        if (d.size() >= 2 && d.front() == '\'' && d.back() == '\'') d = d.substr(1, d.size() - 2);
        rows.push_back(f[0] + "|" + f[1] + "|" + f[2] + "|" + f[3] + "|" + f[4]);
    }
    return rows;
}

inline std::set<std::string> DescribedIndexes(const SchemaTable& t) {
    std::set<std::string> out;
    for (const auto& index : t.mysqlIndexes) {
        std::string cols;
        for (const auto& c : index.columns) cols += (cols.empty() ? "" : ",") + c;
        out.insert((index.unique() ? "+" : "-") + index.name + "(" + cols + ")");
    }
    return out;
}

template <class Db>
std::set<std::string> CatalogIndexes(Db& db, const std::string& table) {
    std::set<std::string> out;
    for (const auto& row : db.Rows("SELECT INDEX_NAME, MIN(NON_UNIQUE), "
                                   "GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX SEPARATOR ',') "
                                   "FROM information_schema.STATISTICS WHERE TABLE_SCHEMA='" +
                                   db.Name() + "' AND TABLE_NAME='" + table + "' GROUP BY INDEX_NAME")) {
        const auto a = row.find('|'), b = row.find('|', a + 1);
        out.insert((row.substr(a + 1, b - a - 1) == "0" ? "+" : "-") + row.substr(0, a) + "(" + row.substr(b + 1) +
                   ")");
    }
    return out;
}

}  // namespace cvp::test
