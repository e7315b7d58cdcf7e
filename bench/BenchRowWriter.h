#pragma once
// Rows of one table written many to a statement, every value bound: a
// benchmark's MariaDB catalog of millions of rows fills in minutes instead
// of most of an hour.
#include <memory>
#include <string>
#include <vector>

#include "core/db/Connection.h"
#include "core/db/Query.h"

namespace cvp::bench {

class RowWriter {
public:
    RowWriter(Connection& c, std::string table, std::vector<std::string> columns)
        : c_(c), table_(std::move(table)), columns_(std::move(columns)) {}
    ~RowWriter() { Flush(); }
    void Add(std::vector<std::string> values) {
        rows_.push_back(std::move(values));
        if (rows_.size() == 200)
            Flush();
    }
    void Flush() {
        if (rows_.empty())
            return;
        std::string sql = "insert into " + table_ + " (";
        for (std::size_t k = 0; k < columns_.size(); ++k)
            sql += (k ? "," : "") + columns_[k];
        sql += ") values ";
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            sql += r ? ",(" : "(";
            for (std::size_t k = 0; k < columns_.size(); ++k)
                sql += (k ? ",:V" : ":V") + std::to_string(r) + "_" + std::to_string(k);
            sql += ")";
        }
        Query q(c_);
        q.SQL.SetText(sql);
        for (std::size_t r = 0; r < rows_.size(); ++r)
            for (std::size_t k = 0; k < columns_.size(); ++k)
                q.ParamByName("V" + std::to_string(r) + "_" + std::to_string(k)).SetString(rows_[r][k]);
        q.ExecSQL();
        rows_.clear();
    }

private:
    Connection& c_;
    std::string table_;
    std::vector<std::string> columns_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace cvp::bench
