#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/Connection.h"
#include "core/base/DateTime.h"

namespace cvp {

// ---------------------------------------------------------------------------
// Parameter placeholders. ":Name" in a statement becomes the engine's
// placeholder; quoted literals, quoted names and comments are left alone.
// Top-level ";" separates statements, which run one after the other.

struct SqlDialect {
    bool backslashEscapes = false;  // MariaDB: '\'' inside literals
    bool hashComments = false;      // MariaDB: "# ..." to the end of the line
    bool bracketNames = false;      // SQLite / SQL Server: [name]
    ParamStyle style = ParamStyle::Numbered;
};
SqlDialect DialectOf(Engine engine, ParamStyle style);

struct ParsedStatement {
    std::string text;         // the engine's final text
    std::vector<int> placeholders;   // placeholder k (0-based) -> parameter index
};

struct ParsedSql {
    std::vector<std::string> names;  // parameters in order of first use
    std::vector<ParsedStatement> statements;
};

ParsedSql ParseSql(std::string_view text, const SqlDialect& dialect);

// ---------------------------------------------------------------------------

// The statement lines of a query, joined by CR LF.
class SqlLines {
public:
    void Clear() {
        text_.clear();
        count_ = 0;
        ++version_;
    }
    void Add(std::string_view line);
    void SetText(std::string_view text);
    const std::string& Text() const { return text_; }
    std::size_t Count() const { return count_; }
    bool Empty() const { return text_.empty(); }
    // Changes with every edit.
    std::uint64_t Version() const { return version_; }

private:
    std::string text_;
    std::size_t count_ = 0;
    std::uint64_t version_ = 0;
};

// A named parameter. Setters copy, except the *Ref forms, whose bytes the
// caller keeps alive until the next ExecSQL/Open has returned.
class Param {
public:
    explicit Param(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    Param& SetString(std::string_view v) { return SetBytes(ParamType::Text, v); }
    Param& SetBlob(std::string_view v) { return SetBytes(ParamType::Blob, v); }
    Param& SetStringRef(std::string_view v) { return SetRef(ParamType::Text, v); }
    Param& SetBlobRef(std::string_view v) { return SetRef(ParamType::Blob, v); }
    Param& SetInt(std::int64_t v) { v_.type = ParamType::Int64; v_.i = v; return *this; }
    Param& SetFloat(double v) { v_.type = ParamType::Double; v_.d = v; return *this; }
    Param& SetDateTime(TDateTime v) { v_.type = ParamType::DateTime; v_.d = v; return *this; }
    Param& SetNull() { v_.type = ParamType::Null; v_.byRef = false; return *this; }
    // Takes the value of `v` (its bytes copied).
    Param& SetValue(const ParamValue& v);
    bool IsNull() const { return v_.type == ParamType::Null; }
    const ParamValue& Value() const { return v_; }

private:
    friend class Query;
    Param& SetBytes(ParamType t, std::string_view v);
    Param& SetRef(ParamType t, std::string_view v) {
        v_.type = t;
        v_.byRef = true;
        v_.ref = v;
        return *this;
    }
    std::string name_;
    ParamValue v_;
};

// A column of the current row. Text comes back as the stored bytes.
class Field {
public:
    Field(Statement* st, int col) : st_(st), col_(col) {}
    bool IsNull() const;
    std::string AsString() const { return std::string(AsView()); }
    std::string AsBlob() const { return AsString(); }
    // Valid until the query moves on.
    std::string_view AsView() const;
    std::int64_t AsInteger() const;
    double AsFloat() const;
    TDateTime AsDateTime() const;

private:
    Statement* st_;
    int col_;
};

// A reusable query on one connection: statement lines, parameters by name,
// open/next/field access or execute.
//
//   Query q(conn);
//   q.SQL.Clear();
//   q.SQL.Add("select Subject from wgheaders");
//   q.SQL.Add("where WorkgroupID=:WGID");
//   q.ParamByName("WGID").SetInt(5);
//   for (q.Open(); !q.Eof(); q.Next()) use(q.FieldByName("Subject").AsString());
//   q.Close();
class Query {
public:
    explicit Query(Connection& conn, std::string name = {});
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    SqlLines SQL;

    const std::string& Name() const { return name_; }
    Connection& Conn() const { return *conn_; }

    // Throws DatabaseError when the statement has no such parameter.
    Param& ParamByName(std::string_view name);
    Param* FindParam(std::string_view name);
    std::size_t ParamCount();
    Param& Params(std::size_t index);

    // Runs every statement of the text; Open keeps the rows of the last one.
    void Open();
    void ExecSQL();
    void Close();
    bool Active() const { return active_; }
    bool Eof() const { return eof_; }
    void Next();

    int FieldCount() const { return static_cast<int>(columns_.size()); }
    const std::string& FieldName(int col) const { return columns_.at(static_cast<std::size_t>(col)); }
    int FindField(std::string_view name) const;
    // Throws DatabaseError when the result has no such column or no row.
    Field FieldByName(std::string_view name) const;
    Field Fields(int col) const;

    std::int64_t RowsAffected() const { return rowsAffected_; }
    std::int64_t LastInsertId() { return conn_->LastInsertId(); }

    // Every statement of the text can run twice without harm (a delete of
    // given rows, an INSERT IGNORE of given keys, DROP ... IF EXISTS): after
    // a lost session it is sent again on a new one even when the server may
    // have run it. Reads need no mark (RunAgainOf).
    void SetIdempotent(bool idempotent = true) { idempotent_ = idempotent; }
    // How often a statement may be sent when sending it again is sound, and
    // whether a deadlock's rollback outside a transaction counts (the
    // runners of RunQuery.h); see Connection::RunOnSession.
    void SetAttempts(int attempts, bool afterRollback) {
        attempts_ = attempts;
        afterRollback_ = afterRollback;
    }

private:
    void Parse();
    Statement& Run(std::size_t index);
    Statement& RunOnce(std::size_t index);
    void Done(Statement& st);

    Connection* conn_;
    std::string name_;
    std::string parsedText_;
    std::uint64_t parsedVersion_ = 0;
    bool parsed_ = false;
    ParsedSql parsed_sql_;
    std::vector<Param> params_;
    std::size_t hint_ = 0;
    std::vector<RunAgain> runAgain_;  // per statement, by its text
    bool idempotent_ = false;
    int attempts_ = 2;
    bool afterRollback_ = false;
    std::vector<std::shared_ptr<Statement>> handles_;
    std::vector<std::uint64_t> handleGen_;
    std::vector<const ParamValue*> slotBuf_;
    std::vector<std::string> columns_;
    Statement* current_ = nullptr;
    bool active_ = false;
    bool eof_ = true;
    std::int64_t rowsAffected_ = 0;
};

}  // namespace cvp
