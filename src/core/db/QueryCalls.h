#pragma once
// Short forms of the Query idiom for a statement that runs once: its text
// and its named parameters in one call, then the rows it changed, its one
// value or each of its rows.
//
//   Exec(conn, "update queue set OnHold=1 where QueueID=:ID", {{"ID", id}});
//   const auto n = QueryValue<std::int64_t>(conn, "select count(*) from servers").value_or(0);
//   ForEachRow(conn, "select Description from workgroups where IsFolder=:F", {{"F", 0}},
//              [&](const Query& q) { names.push_back(q.Fields(0).AsString()); });
//
// A query run many times (a prepared insert in a loop) keeps its Query.
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/DateTime.h"
#include "core/db/Query.h"

namespace cvp {

// One named parameter. Text and blobs are held by reference until the call
// binds them: the bytes must live until it returns (a temporary of the same
// statement does).
class Arg {
public:
    template <std::integral T>
    Arg(std::string_view name, T value) : name_(name) {
        value_.type = ParamType::Int64;
        value_.i = static_cast<std::int64_t>(value);
    }
    Arg(std::string_view name, double value) : name_(name) {
        value_.type = ParamType::Double;
        value_.d = value;
    }
    Arg(std::string_view name, std::string_view text) : name_(name) { SetRef(ParamType::Text, text); }
    Arg(std::string_view name, const std::string& text) : Arg(name, std::string_view(text)) {}
    Arg(std::string_view name, const char* text) : Arg(name, std::string_view(text)) {}

    static Arg Date(std::string_view name, TDateTime value);
    static Arg Blob(std::string_view name, std::string_view bytes);
    static Arg Null(std::string_view name);

    // Sets this value on the query's parameter of the same name (which must exist).
    void BindTo(Query& query) const;

private:
    explicit Arg(std::string_view name) : name_(name) {}
    void SetRef(ParamType type, std::string_view bytes) {
        value_.type = type;
        value_.byRef = true;
        value_.ref = bytes;
    }
    std::string_view name_;
    ParamValue value_;
};

using Args = std::initializer_list<Arg>;

// Runs the statement (or the statements, separated by ";"); the rows the
// last one changed.
std::int64_t Exec(Connection& conn, std::string_view sql, Args args = {});

// The first column of the first row; nullopt when there is no row or the
// value is NULL. T: std::int64_t, int, double or std::string.
template <class T>
std::optional<T> QueryValue(Connection& conn, std::string_view sql, Args args = {});

// Calls `row` for every row in order; it reads the columns through the
// query (Fields, FieldByName). The number of rows.
std::size_t ForEachRow(Connection& conn, std::string_view sql, Args args, const std::function<void(const Query&)>& row);
inline std::size_t ForEachRow(Connection& conn, std::string_view sql, const std::function<void(const Query&)>& row) {
    return ForEachRow(conn, sql, {}, row);
}

}  // namespace cvp
