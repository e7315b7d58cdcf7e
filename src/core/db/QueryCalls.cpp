#include "core/db/QueryCalls.h"

#include <type_traits>

namespace cvp {

Arg Arg::Date(std::string_view name, TDateTime value) {
    Arg a(name);
    a.value_.type = ParamType::DateTime;
    a.value_.d = value;
    return a;
}

Arg Arg::Blob(std::string_view name, std::string_view bytes) {
    Arg a(name);
    a.SetRef(ParamType::Blob, bytes);
    return a;
}

Arg Arg::Null(std::string_view name) { return Arg(name); }

void Arg::BindTo(Query& query) const { query.ParamByName(name_).SetValue(value_); }

namespace {

void Prepare(Query& q, std::string_view sql, Args args) {
    q.SQL.Add(sql);
    for (const Arg& a : args)
        a.BindTo(q);
}

template <class T>
T Read(const Field& f) {
    if constexpr (std::is_same_v<T, std::string>)
        return f.AsString();
    else if constexpr (std::is_same_v<T, double>)
        return f.AsFloat();
    else
        return static_cast<T>(f.AsInteger());
}

}  // namespace

std::int64_t Exec(Connection& conn, std::string_view sql, Args args) {
    Query q(conn);
    Prepare(q, sql, args);
    q.ExecSQL();
    return q.RowsAffected();
}

template <class T>
std::optional<T> QueryValue(Connection& conn, std::string_view sql, Args args) {
    Query q(conn);
    Prepare(q, sql, args);
    q.Open();
    std::optional<T> value;
    if (!q.Eof() && q.FieldCount() > 0 && !q.Fields(0).IsNull())
        value = Read<T>(q.Fields(0));
    q.Close();
    return value;
}

template std::optional<std::int64_t> QueryValue<std::int64_t>(Connection&, std::string_view, Args);
template std::optional<int> QueryValue<int>(Connection&, std::string_view, Args);
template std::optional<double> QueryValue<double>(Connection&, std::string_view, Args);
template std::optional<std::string> QueryValue<std::string>(Connection&, std::string_view, Args);

std::size_t ForEachRow(Connection& conn, std::string_view sql, Args args,
                       const std::function<void(const Query&)>& row) {
    Query q(conn);
    Prepare(q, sql, args);
    std::size_t n = 0;
    for (q.Open(); !q.Eof(); q.Next()) {
        row(q);
        ++n;
    }
    q.Close();
    return n;
}

}  // namespace cvp
