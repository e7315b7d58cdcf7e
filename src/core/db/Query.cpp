#include "core/db/Query.h"

#include <charconv>
#include <cstdlib>

#include "core/base/Ascii.h"

namespace cvp {

namespace {

bool IdentStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IdentChar(char c) { return IdentStart(c) || (c >= '0' && c <= '9'); }

bool SameName(std::string_view a, std::string_view b) {
    // Callers mostly spell names as the statement does.
    return a == b || SameTextAscii(a, b);
}

bool OnlyBlanks(std::string_view s) {
    for (char c : s)
        if (!(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'))
            return false;
    return true;
}

// Copies a quoted section starting at s[i] (the opening quote) into out and
// returns the index after it. An unterminated section runs to the end.
std::size_t CopyQuoted(std::string_view s, std::size_t i, char close, bool backslash, std::string& out) {
    std::size_t start = i++;
    while (i < s.size()) {
        char c = s[i];
        if (backslash && c == '\\' && i + 1 < s.size()) {
            i += 2;
            continue;
        }
        if (c == close) {
            if (close != ']' && i + 1 < s.size() && s[i + 1] == close) {  // doubled quote
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        ++i;
    }
    out.append(s.substr(start, i - start));
    return i;
}

}  // namespace

SqlDialect DialectOf(Engine engine, ParamStyle style) {
    SqlDialect d;
    d.style = style;
    if (engine == Engine::MySQL) {
        d.backslashEscapes = true;
        d.hashComments = true;
    } else {
        d.bracketNames = true;
    }
    return d;
}

ParsedSql ParseSql(std::string_view s, const SqlDialect& d) {
    ParsedSql result;
    ParsedStatement cur;
    std::vector<int> localNumber;  // Numbered style: parameter index -> ?N of this statement

    auto finish = [&] {
        if (!OnlyBlanks(cur.text))
            result.statements.push_back(std::move(cur));
        cur = ParsedStatement{};
        localNumber.clear();
    };

    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\'' || c == '"' || c == '`') {
            i = CopyQuoted(s, i, c, d.backslashEscapes && c != '`', cur.text);
        } else if (c == '[' && d.bracketNames) {
            i = CopyQuoted(s, i, ']', false, cur.text);
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-' &&
                   (!d.hashComments || i + 2 >= s.size() || static_cast<unsigned char>(s[i + 2]) <= ' ')) {
            std::size_t e = s.find('\n', i);
            e = e == std::string_view::npos ? s.size() : e;
            cur.text.append(s.substr(i, e - i));
            i = e;
        } else if (c == '#' && d.hashComments) {
            std::size_t e = s.find('\n', i);
            e = e == std::string_view::npos ? s.size() : e;
            cur.text.append(s.substr(i, e - i));
            i = e;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            std::size_t e = s.find("*/", i + 2);
            e = e == std::string_view::npos ? s.size() : e + 2;
            cur.text.append(s.substr(i, e - i));
            i = e;
        } else if (c == ':' && i + 1 < s.size() && IdentStart(s[i + 1]) && (i == 0 || s[i - 1] != ':')) {
            std::size_t e = i + 1;
            while (e < s.size() && IdentChar(s[e]))
                ++e;
            std::string_view name = s.substr(i + 1, e - i - 1);
            int index = -1;
            for (std::size_t k = 0; k < result.names.size(); ++k)
                if (SameName(result.names[k], name)) {
                    index = static_cast<int>(k);
                    break;
                }
            if (index < 0) {
                index = static_cast<int>(result.names.size());
                result.names.emplace_back(name);
            }
            if (d.style == ParamStyle::Positional) {
                cur.text += '?';
                cur.placeholders.push_back(index);
            } else {
                if (localNumber.size() <= static_cast<std::size_t>(index))
                    localNumber.resize(static_cast<std::size_t>(index) + 1, 0);
                if (localNumber[static_cast<std::size_t>(index)] == 0) {
                    cur.placeholders.push_back(index);
                    localNumber[static_cast<std::size_t>(index)] = static_cast<int>(cur.placeholders.size());
                }
                cur.text += '?';
                cur.text += std::to_string(localNumber[static_cast<std::size_t>(index)]);
            }
            i = e;
        } else if (c == ';') {
            finish();
            ++i;
        } else {
            cur.text += c;
            ++i;
        }
    }
    finish();
    return result;
}

// ---------------------------------------------------------------------------

void SqlLines::Add(std::string_view line) {
    ++version_;
    if (count_ > 0)
        text_ += "\r\n";
    text_.append(line);
    ++count_;
}

void SqlLines::SetText(std::string_view text) {
    ++version_;
    text_.assign(text);
    count_ = text.empty() ? 0 : 1;
}

// ---------------------------------------------------------------------------

Param& Param::SetValue(const ParamValue& v) {
    switch (v.type) {
        case ParamType::Null: return SetNull();
        case ParamType::Int64: return SetInt(v.i);
        case ParamType::Double: return SetFloat(v.d);
        case ParamType::DateTime: return SetDateTime(v.d);
        case ParamType::Text:
        case ParamType::Blob: return SetBytes(v.type, v.Bytes());
    }
    return *this;
}

Param& Param::SetBytes(ParamType t, std::string_view v) {
    v_.type = t;
    v_.byRef = false;
    v_.owned.assign(v.data(), v.size());  // reuses the buffer's capacity
    return *this;
}

namespace {
[[noreturn]] void NotFound(const char* what, std::string_view name, const std::string& query) {
    std::string msg(what);
    msg.append(" '").append(name).append("' not found");
    if (!query.empty())
        msg.append(" in ").append(query);
    throw DatabaseError(DbErrorKind::Other, 0, msg);
}
[[noreturn]] void NoRow() { throw DatabaseError(DbErrorKind::Other, 0, "The query has no current row"); }
}  // namespace

bool Field::IsNull() const {
    if (!st_)
        NoRow();
    return st_->IsNull(col_);
}

std::string_view Field::AsView() const {
    if (!st_)
        NoRow();
    return st_->Bytes(col_);
}

std::int64_t Field::AsInteger() const {
    if (!st_)
        NoRow();
    return st_->Int64(col_);
}

double Field::AsFloat() const {
    if (!st_)
        NoRow();
    return st_->Double(col_);
}

TDateTime Field::AsDateTime() const {
    if (!st_)
        NoRow();
    return st_->DateTime(col_);
}

// ---------------------------------------------------------------------------

Query::Query(Connection& conn, std::string name) : conn_(&conn), name_(std::move(name)) {}

Query::~Query() { Close(); }

void Query::Parse() {
    if (parsed_ && SQL.Version() == parsedVersion_)
        return;
    parsedVersion_ = SQL.Version();
    if (parsed_ && SQL.Text() == parsedText_)
        return;
    Close();
    handles_.clear();
    handleGen_.clear();
    parsedText_ = SQL.Text();
    parsed_sql_ = ParseSql(parsedText_, DialectOf(conn_->EngineKind(), conn_->Style()));
    // Keep the values of parameters whose names stay.
    std::vector<Param> next;
    next.reserve(parsed_sql_.names.size());
    for (const std::string& n : parsed_sql_.names) {
        Param p(n);
        for (Param& old : params_)
            if (SameName(old.name_, n)) {
                p.v_ = std::move(old.v_);
                break;
            }
        next.push_back(std::move(p));
    }
    params_ = std::move(next);
    hint_ = 0;
    handles_.resize(parsed_sql_.statements.size());
    handleGen_.assign(parsed_sql_.statements.size(), 0);
    runAgain_.clear();
    for (const ParsedStatement& ps : parsed_sql_.statements)
        runAgain_.push_back(RunAgainOf(ps.text, conn_->EngineKind()));
    parsed_ = true;
}

Param* Query::FindParam(std::string_view name) {
    Parse();
    // Callers mostly set parameters in statement order: try the next one first.
    if (hint_ < params_.size() && SameName(params_[hint_].name_, name))
        return &params_[hint_++];
    for (std::size_t k = 0; k < params_.size(); ++k)
        if (SameName(params_[k].name_, name)) {
            hint_ = k + 1;
            return &params_[k];
        }
    return nullptr;
}

Param& Query::ParamByName(std::string_view name) {
    if (Param* p = FindParam(name))
        return *p;
    NotFound("Parameter", name, name_);
}

std::size_t Query::ParamCount() {
    Parse();
    return params_.size();
}

Param& Query::Params(std::size_t index) {
    Parse();
    return params_.at(index);
}

Statement& Query::Run(std::size_t index) {
    // A session the server dropped is opened again where sending the
    // statement again is sound (Connection::RunOnSession). The later
    // statements of a text run on the session of its first (they may read
    // what it left there: the id of its insert).
    RunPolicy policy;
    policy.again = index > 0 ? RunAgain::Never : idempotent_ ? RunAgain::Safe : runAgain_[index];
    policy.attempts = attempts_;
    policy.afterRollback = afterRollback_;
    return conn_->RunOnSession([&]() -> Statement& { return RunOnce(index); }, policy);
}

Statement& Query::RunOnce(std::size_t index) {
    const ParsedStatement& ps = parsed_sql_.statements[index];
    std::shared_ptr<Statement>& h = handles_[index];
    // Re-acquire after a reconnect, or when another query is reading rows
    // of the same cached statement.
    if (!h || handleGen_[index] != conn_->Generation() || h->Busy()) {
        h.reset();
        try {
            h = conn_->Acquire(ps.text);
        } catch (DatabaseError& e) {
            e.SetNotRun();  // preparing it ran nothing
            throw;
        }
        handleGen_[index] = conn_->Generation();
    }
    slotBuf_.clear();
    for (int slot : ps.placeholders)
        slotBuf_.push_back(&params_[static_cast<std::size_t>(slot)].v_);
    h->SetBusy(true);
    try {
        h->Execute(slotBuf_.data(), slotBuf_.size());
    } catch (...) {
        Done(*h);
        throw;
    }
    return *h;
}

void Query::Done(Statement& st) {
    st.SetBusy(false);
    try {
        st.Finish();
    } catch (...) {
        // The next Execute resets the statement again.
    }
}

void Query::ExecSQL() {
    Parse();
    Close();
    for (std::size_t k = 0; k < parsed_sql_.statements.size(); ++k) {
        Statement& st = Run(k);
        rowsAffected_ = st.RowsAffected();
        Done(st);
    }
}

void Query::Open() {
    Parse();
    Close();
    std::size_t n = parsed_sql_.statements.size();
    if (n == 0)
        throw DatabaseError(DbErrorKind::Other, 0, "The query has no statement" + (name_.empty() ? "" : ": " + name_));
    for (std::size_t k = 0; k + 1 < n; ++k) {
        Statement& st = Run(k);
        rowsAffected_ = st.RowsAffected();
        Done(st);
    }
    Statement& st = Run(n - 1);
    rowsAffected_ = st.RowsAffected();
    // Lookups run Open many times on one statement: keep the names when
    // they are the same.
    const int cols = st.HasResult() ? st.ColumnCount() : 0;
    bool same = static_cast<int>(columns_.size()) == cols;
    for (int c = 0; same && c < cols; ++c)
        same = columns_[static_cast<std::size_t>(c)] == st.ColumnName(c);
    if (!same) {
        columns_.clear();
        for (int c = 0; c < cols; ++c)
            columns_.push_back(st.ColumnName(c));
    }
    current_ = &st;
    active_ = true;
    try {
        eof_ = !st.HasResult() || !st.Fetch();
    } catch (...) {
        Close();
        throw;
    }
    if (eof_)
        Done(st);
}

void Query::Next() {
    if (!active_ || eof_)
        return;
    try {
        eof_ = !current_->Fetch();
    } catch (...) {
        Close();
        throw;
    }
    if (eof_)
        Done(*current_);
}

void Query::Close() {
    if (active_ && current_ && !eof_)
        Done(*current_);
    active_ = false;
    eof_ = true;
    current_ = nullptr;
}

int Query::FindField(std::string_view name) const {
    for (std::size_t k = 0; k < columns_.size(); ++k)
        if (SameName(columns_[k], name))
            return static_cast<int>(k);
    return -1;
}

Field Query::FieldByName(std::string_view name) const {
    int col = FindField(name);
    if (col < 0)
        NotFound("Field", name, name_);
    return Fields(col);
}

Field Query::Fields(int col) const {
    if (!active_ || eof_ || col < 0 || col >= FieldCount())
        return Field(nullptr, col);
    return Field(current_, col);
}

}  // namespace cvp
