/*
 * Runs SQL over ODBC: a connection owns one session (an environment handle and a connection
 * handle), and its statements share that session through a counted OdbcSession. Prepare makes a
 * statement, Execute binds the values by address, runs it and moves to the first result with
 * columns, and Fetch copies a row into cells, from which the getters convert. CloseSession clears
 * the session's alive flag before it frees the handles, and statements test that flag before they
 * use theirs. The diagnostic records of a failed call become the kind, number and text of a
 * DatabaseError, with native error numbers weighed before SQLSTATEs.
 */
#include "core/db/OdbcConnection.h"

#include <sql.h>
#include <sqlext.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/base/DateTime.h"
#include "core/db/ColumnText.h"
#include "core/db/SqlText.h"

namespace cvp {

namespace {

// SQL_NO_DATA does not count as success here, so callers that can meet it test for it before they
// call Ok.
bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Copies the diagnostic records of a handle, which ODBC numbers from 1, until the driver has no
// more. They must be read before another ODBC call on the same handle, since that call clears
// them. A null handle gives an empty list.
std::vector<OdbcDiag> ReadDiag(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<OdbcDiag> out;
    if (!handle)
        return out;
    // A driver that keeps adding records must not hold us for ever.
    for (SQLSMALLINT i = 1; i <= 64; ++i) {
        SQLCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLCHAR text[2048] = {0};
        SQLSMALLINT len = 0;
        const SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &len);
        if (!Ok(rc))
            break;
        OdbcDiag d;
        d.sqlState.assign(reinterpret_cast<const char*>(state), strnlen(reinterpret_cast<const char*>(state), 5));
        d.native = static_cast<int>(native);
        // The driver reports the full length of the message even when it had to cut it to fit. A
        // 3000-byte message in the 2048-byte buffer gives n = 2047, so the copy stays inside the
        // buffer.
        const std::size_t n = len < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(len), sizeof text - 1);
        d.message.assign(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), n));
        out.push_back(std::move(d));
    }
    return out;
}

// Puts the context first, then one line per record. An empty context and one record "Duplicate
// key" with state 23000 and number 2627 give "Duplicate key [23000/2627]".
std::string DiagText(const std::vector<OdbcDiag>& records, const std::string& context) {
    std::string msg = context;
    for (const OdbcDiag& d : records) {
        if (!msg.empty())
            msg += "\n";
        msg += d.message;
        msg += " [" + d.sqlState + "/" + std::to_string(d.native) + "]";
    }
    return msg.empty() ? "Unknown ODBC error" : msg;
}

// States that mean an existing session is gone. 08001 is left out because it reports a session
// that could not be made, which OdbcErrorKind turns into CannotConnect.
bool IsLinkState(const std::string& s) { return s == "08S01" || s == "08003" || s == "08007"; }

// Needs at least year, month and day; time fields that are absent stay 0. "2024-03-05" fills three
// fields and means midnight, while "12:30" fills one and gives false. On false, out is left as it
// was, so the caller can try another reading of the text.
bool ParseDateText(std::string_view t, double& out) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // sscanf needs a terminating NUL, which a string_view does not promise.
    std::string text(t);
    const int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms);
    if (n < 3 || y <= 0)
        return false;
    DateParts p;
    p.year = y;
    p.month = mo;
    p.day = d;
    p.hour = h;
    p.minute = mi;
    p.second = s;
    out = EncodeDateTime(p);
    return true;
}

// The C form in which a column is fetched, and so which member of Cell holds its value.
enum class Kind { Int, Double, Time, Bytes };

// Date and timestamp types are listed under both their ODBC 2 and ODBC 3 codes, as a driver may
// report either.
Kind KindOf(SQLSMALLINT type) {
    switch (type) {
        case SQL_BIT:
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            return Kind::Int;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return Kind::Double;
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
        case SQL_DATE:
            return Kind::Time;
        default:
            // Text, binary, decimals (kept as their exact text) and every
            // type a driver adds.
            return Kind::Bytes;
    }
}

// An all-zero date gives 0, the same number the getters return for NULL.
double TimestampToDateTime(const SQL_TIMESTAMP_STRUCT& t) {
    if (t.year == 0 && t.month == 0 && t.day == 0)
        return 0;
    DateParts p;
    p.year = t.year;
    p.month = t.month;
    p.day = t.day;
    p.hour = t.hour;
    p.minute = t.minute;
    p.second = t.second;
    // The fraction is in billionths of a second: 123000000 becomes 123 milliseconds.
    p.millisecond = static_cast<int>(t.fraction / 1000000);
    return EncodeDateTime(p);
}

// Gives whole seconds, such as "2024-03-05 14:07:09"; the fraction is dropped, unlike in
// TimestampToDateTime.
std::string TimestampText(const SQL_TIMESTAMP_STRUCT& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

// One column of the current row. SetUpResult sets kind once per result, and Read then refills the
// matching value member for each row. The value means something only while isNull is false.
struct Cell {
    Kind kind = Kind::Bytes;
    bool isNull = true;
    std::int64_t i = 0;
    double d = 0;
    SQL_TIMESTAMP_STRUCT t{};
    std::string bytes;
    std::string text;  // text form of non-byte values
};

}  // namespace

// The handles of one session. Disconnecting frees every statement of the
// session with it, so statements that queries still hold check that their
// session lives before they touch their handle.
struct OdbcSession {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    // Statements keep their own share of this object, so they can still read the flag after the
    // connection has let go of the session.
    bool alive = true;
};

namespace {

// A prepared statement that can be executed again with new values. It keeps a reference to its
// connection for parameters and error reports, so the connection must exist while the statement is
// in use; the destructor reads only the session.
class OdbcStatement final : public Statement {
public:
    // Takes over the handle, which the destructor frees. The markers are counted now so that
    // Execute can refuse a wrong number of values before it binds one.
    OdbcStatement(OdbcConnection& conn, std::shared_ptr<OdbcSession> session, SQLHSTMT st)
        : conn_(conn), session_(std::move(session)), st_(st) {
        SQLSMALLINT n = 0;
        if (Ok(SQLNumParams(st_, &n)))
            paramCount_ = n < 0 ? 0 : static_cast<std::size_t>(n);
        else
            paramCount_ = SIZE_MAX;  // the driver cannot tell: trust the text
    }
    ~OdbcStatement() override {
        if (st_ && session_->alive)
            SQLFreeHandle(SQL_HANDLE_STMT, st_);
    }

    // values may be null when count is 0, as LastInsertId calls it. The driver receives addresses,
    // not copies, so the ParamValues, ind_ and ts_ must stay where they are until SQLExecute has
    // run.
    void Execute(const ParamValue* const* values, std::size_t count) override {
        if (!session_->alive)
            throw DatabaseError(DbErrorKind::ConnectionLost, 0, "Connection " + conn_.Name() + " is not connected");
        if (paramCount_ != SIZE_MAX && count != paramCount_)
            throw DatabaseError(DbErrorKind::Other, 0, "Parameter count mismatch");
        // A cursor left open by an earlier run would make the driver refuse the new execution.
        Finish();
        // Drops the bindings of the earlier run, whose addresses may no longer be valid.
        SQLFreeStmt(st_, SQL_RESET_PARAMS);
        // Both vectors get their full size before the loop. Growing them while binding could move
        // elements whose addresses the driver already holds.
        ind_.assign(count, 0);
        ts_.assign(count, SQL_TIMESTAMP_STRUCT{});
        for (std::size_t k = 0; k < count; ++k) {
            const ParamValue& v = *values[k];
            // ODBC numbers parameters from 1.
            const auto n = static_cast<SQLUSMALLINT>(k + 1);
            SQLRETURN rc = SQL_SUCCESS;
            switch (v.type) {
                case ParamType::Null:
                    // A NULL has no data buffer: the indicator alone carries it, and the declared
                    // type is just a placeholder that the call requires.
                    ind_[k] = SQL_NULL_DATA;
                    rc = SQLBindParameter(st_, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                                          &ind_[k]);
                    break;
                case ParamType::Int64:
                    rc = SQLBindParameter(st_, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                          const_cast<std::int64_t*>(&v.i), 0, nullptr);
                    break;
                case ParamType::Double:
                    rc = SQLBindParameter(st_, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                          const_cast<double*>(&v.d), 0, nullptr);
                    break;
                case ParamType::DateTime: {
                    const DateParts p = DecodeDateTime(v.d);
                    SQL_TIMESTAMP_STRUCT& t = ts_[k];
                    t.year = static_cast<SQLSMALLINT>(p.year);
                    t.month = static_cast<SQLUSMALLINT>(p.month);
                    t.day = static_cast<SQLUSMALLINT>(p.day);
                    t.hour = static_cast<SQLUSMALLINT>(p.hour);
                    t.minute = static_cast<SQLUSMALLINT>(p.minute);
                    t.second = static_cast<SQLUSMALLINT>(p.second);
                    t.fraction = 0;  // the stored literals carry whole seconds
                    // 19 is the length of "yyyy-mm-dd hh:mm:ss", and the 0 after it declares no
                    // fractional digits, in line with the zero fraction above.
                    rc = SQLBindParameter(st_, n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0,
                                          &t, sizeof t, nullptr);
                    break;
                }
                case ParamType::Text:
                case ParamType::Blob: {
                    const std::string_view bytes = v.Bytes();
                    // An empty view may have a null data pointer; this gives the driver a real
                    // address for a value of length 0.
                    static char empty[1] = {0};
                    ind_[k] = static_cast<SQLLEN>(bytes.size());
                    // Blobs leave as binary C data, so that no byte (NUL
                    // included) is taken for a terminator or converted; the
                    // server type decides how they are stored.
                    const bool blob = v.type == ParamType::Blob;
                    // SQL Server's varchar(n) ends at 8000 bytes. A text of 8000 bytes is sent as
                    // SQL_VARCHAR, one of 8001 as SQL_LONGVARCHAR.
                    const bool longData = blob || bytes.size() > 8000;
                    // With blobsAsText set, even a 10-byte blob is declared SQL_LONGVARCHAR,
                    // though its C type stays binary. Without it, a blob of whatever size is
                    // SQL_LONGVARBINARY.
                    const SQLSMALLINT sqlType = blob && !conn_.Params().blobsAsText
                                                    ? SQL_LONGVARBINARY
                                                    : (longData ? SQL_LONGVARCHAR : SQL_VARCHAR);
                    // A declared size of 0 is not a valid length for these types, so an empty
                    // value is declared as 1 while ind_ carries its true length, 0.
                    const SQLULEN size = bytes.empty() ? 1 : bytes.size();
                    rc = SQLBindParameter(st_, n, SQL_PARAM_INPUT, blob ? SQL_C_BINARY : SQL_C_CHAR, sqlType, size,
                                          0, const_cast<char*>(bytes.data() ? bytes.data() : empty),
                                          static_cast<SQLLEN>(bytes.size()), &ind_[k]);
                    break;
                }
            }
            if (!Ok(rc))
                conn_.ThrowDiag(SQL_HANDLE_STMT, st_, "");
        }
        SQLRETURN rc = SQLExecute(st_);
        if (rc == SQL_NO_DATA)
            rc = SQL_SUCCESS;  // a searched update or delete that matched nothing
        if (!Ok(rc))
            conn_.ThrowDiag(SQL_HANDLE_STMT, st_, "");
        // From here on there may be a cursor or pending results, which Finish has to close.
        open_ = true;
        rows_ = 0;
        SQLLEN count0 = 0;
        // Drivers answer -1 when they have no count, as for many selects; rows_ then stays 0.
        if (Ok(SQLRowCount(st_, &count0)) && count0 > 0)
            rows_ = count0;
        // A batch ("insert ... select @@IDENTITY") answers with counts first:
        // move on to its first result that has columns.
        for (;;) {
            SQLSMALLINT cols = 0;
            if (!Ok(SQLNumResultCols(st_, &cols)))
                conn_.ThrowDiag(SQL_HANDLE_STMT, st_, "");
            if (cols > 0) {
                // Stops at the first result with columns. Results after it stay unread until
                // Finish discards them.
                SetUpResult(cols);
                return;
            }
            const SQLRETURN more = SQLMoreResults(st_);
            if (more == SQL_NO_DATA)
                break;
            if (!Ok(more))
                conn_.ThrowDiag(SQL_HANDLE_STMT, st_, "");
            SQLLEN c = 0;
            // The first count above zero stands: counts of 0 and then 3 give 3, while 2 and then 5
            // stay 2.
            if (Ok(SQLRowCount(st_, &c)) && c > 0 && rows_ == 0)
                rows_ = c;
        }
        // No result had columns. The cells of an earlier run must go, or HasResult would answer
        // true for this one.
        names_.clear();
        cells_.clear();
    }

    // Tells whether there are columns, not rows: a select that finds nothing still gives true.
    bool HasResult() const override { return !cells_.empty(); }

    // False at the end of the rows, after Finish, without a result, or once the session is closed.
    bool Fetch() override {
        if (!open_ || cells_.empty() || !session_->alive)
            return false;
        const SQLRETURN rc = SQLFetch(st_);
        if (rc == SQL_NO_DATA)
            return false;
        if (!Ok(rc))
            conn_.ThrowDiag(SQL_HANDLE_STMT, st_, "");
        // Reads the whole row at once and from left to right, because many drivers allow
        // SQLGetData only in rising column order. The getters can then be called in whatever order
        // and more than once.
        for (std::size_t c = 0; c < cells_.size(); ++c)
            Read(c);
        return true;
    }

    int ColumnCount() const override { return static_cast<int>(names_.size()); }
    const std::string& ColumnName(int col) const override { return names_.at(static_cast<std::size_t>(col)); }
    bool IsNull(int col) override { return At(col).isNull; }

    // NULL gives 0, so a caller that must tell the two apart asks IsNull. A double loses its
    // fraction: 2.9 gives 2 and -2.9 gives -2.
    std::int64_t Int64(int col) override {
        Cell& c = At(col);
        if (c.isNull)
            return 0;
        switch (c.kind) {
            case Kind::Int: return c.i;
            case Kind::Double: return static_cast<std::int64_t>(c.d);
            case Kind::Time: return static_cast<std::int64_t>(TimestampToDateTime(c.t));
            case Kind::Bytes: break;
        }
        return TextToInt64(c.bytes);
    }
    double Double(int col) override {
        Cell& c = At(col);
        if (c.isNull)
            return 0;
        switch (c.kind) {
            case Kind::Int: return static_cast<double>(c.i);
            case Kind::Double: return c.d;
            case Kind::Time: return TimestampToDateTime(c.t);
            case Kind::Bytes: break;
        }
        return ColumnTextToDouble(c.bytes);
    }
    // Text is first tried as a date. Text that is not one, and columns of the other kinds, go
    // through Double, which converts timestamps itself.
    double DateTime(int col) override {
        Cell& c = At(col);
        if (c.isNull)
            return 0;
        if (c.kind == Kind::Bytes) {
            double v = 0;
            if (ParseDateText(c.bytes, v))
                return v;
        }
        return Double(col);
    }
    // The view can point into the cell's own buffers, which a later Fetch or Execute overwrites; a
    // caller that keeps the value beyond the row must copy it. NULL and an empty value both give
    // an empty view.
    std::string_view Bytes(int col) override {
        Cell& c = At(col);
        if (c.isNull)
            return {};
        switch (c.kind) {
            case Kind::Int: return NumberText(c.i, c.text);
            case Kind::Double: return NumberText(c.d, c.text);
            case Kind::Time:
                c.text = TimestampText(c.t);
                return c.text;
            case Kind::Bytes: break;
        }
        return c.bytes;
    }
    std::int64_t RowsAffected() const override { return rows_; }

    // Closes the cursor and drops unread results but keeps the statement prepared, so Execute can
    // follow. A second call does nothing.
    void Finish() override {
        if (open_ && session_->alive) {
            SQLFreeStmt(st_, SQL_CLOSE);
            open_ = false;
        }
    }

private:
    // A column number out of range throws std::out_of_range. A negative one does too, since the
    // cast makes it huge.
    Cell& At(int col) { return cells_.at(static_cast<std::size_t>(col)); }

    // Replaces names and cells, so no value of an earlier result survives. ODBC columns count from
    // 1, the vectors from 0.
    void SetUpResult(SQLSMALLINT cols) {
        names_.assign(static_cast<std::size_t>(cols), std::string());
        cells_.assign(static_cast<std::size_t>(cols), Cell{});
        for (SQLSMALLINT c = 0; c < cols; ++c) {
            SQLCHAR name[256] = {0};
            SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            if (!Ok(SQLDescribeCol(st_, static_cast<SQLUSMALLINT>(c + 1), name, sizeof name, &nameLen, &type, &size,
                                   &digits, &nullable)))
                conn_.ThrowDiag(SQL_HANDLE_STMT, st_, "");
            names_[static_cast<std::size_t>(c)] = reinterpret_cast<const char*>(name);
            cells_[static_cast<std::size_t>(c)].kind = KindOf(type);
        }
    }

    // Fills one cell from the current row. For a NULL the value member may still hold the number
    // of an earlier row, which is why the getters test isNull first.
    void Read(std::size_t c) {
        Cell& cell = cells_[c];
        const auto n = static_cast<SQLUSMALLINT>(c + 1);
        SQLLEN ind = 0;
        SQLRETURN rc = SQL_SUCCESS;
        switch (cell.kind) {
            case Kind::Int:
                rc = SQLGetData(st_, n, SQL_C_SBIGINT, &cell.i, sizeof cell.i, &ind);
                break;
            case Kind::Double:
                rc = SQLGetData(st_, n, SQL_C_DOUBLE, &cell.d, sizeof cell.d, &ind);
                break;
            case Kind::Time:
                rc = SQLGetData(st_, n, SQL_C_TYPE_TIMESTAMP, &cell.t, sizeof cell.t, &ind);
                break;
            case Kind::Bytes:
                ReadBytes(n, cell);
                return;
        }
        if (!Ok(rc))
            conn_.ThrowDiag(SQL_HANDLE_STMT, st_, "");
        cell.isNull = ind == SQL_NULL_DATA;
    }

    // The value in pieces, as binary so that the driver adds no terminator
    // and converts nothing.
    void ReadBytes(SQLUSMALLINT n, Cell& cell) {
        cell.bytes.clear();
        cell.isNull = false;
        // A 40000-byte value comes in pieces of 16384, 16384 and 7232 bytes. The first two calls
        // return SQL_SUCCESS_WITH_INFO, as more is left, and the last returns SQL_SUCCESS.
        char chunk[16384];
        for (;;) {
            SQLLEN ind = 0;
            const SQLRETURN rc = SQLGetData(st_, n, SQL_C_BINARY, chunk, sizeof chunk, &ind);
            if (rc == SQL_NO_DATA)
                break;
            if (!Ok(rc))
                conn_.ThrowDiag(SQL_HANDLE_STMT, st_, "");
            if (ind == SQL_NULL_DATA) {
                cell.isNull = true;
                return;
            }
            // The indicator tells what was left before this call, not what was copied. 40000, or
            // SQL_NO_TOTAL when the driver does not know, means that the chunk is full; 7232 is
            // the size of the last piece.
            const std::size_t got =
                (ind == SQL_NO_TOTAL || ind > static_cast<SQLLEN>(sizeof chunk)) ? sizeof chunk : static_cast<std::size_t>(ind);
            // Checked before the append, so the buffer does not grow past the limit. The rest of
            // the value is left unread.
            if (cell.bytes.size() + got > conn_.Params().maxValueBytes)
                throw DatabaseError(DbErrorKind::Other, 0,
                                    "A value of column " + names_[n - 1u] + " is larger than the data layer reads");
            cell.bytes.append(chunk, got);
            if (rc == SQL_SUCCESS)
                break;  // the last piece
        }
    }

    OdbcConnection& conn_;
    std::shared_ptr<OdbcSession> session_;
    SQLHSTMT st_;
    // SIZE_MAX means that the driver could not count the markers, and Execute then skips its
    // check.
    std::size_t paramCount_ = 0;
    // Byte length or NULL mark per parameter. The driver holds the addresses of these elements, as
    // it does for ts_.
    std::vector<SQLLEN> ind_;
    std::vector<SQL_TIMESTAMP_STRUCT> ts_;
    std::vector<std::string> names_;
    std::vector<Cell> cells_;
    // True from a successful SQLExecute until Finish closes the cursor.
    bool open_ = false;
    std::int64_t rows_ = 0;
};

}  // namespace

// Searches the native numbers of the whole list before it looks at a SQLSTATE, so a general state
// in an early record does not hide a precise number in a later one. A record with 08S01 and number
// 0, followed by one with 18456, gives AccessDenied. Within each pass the first match decides.
DbErrorKind OdbcErrorKind(const std::vector<OdbcDiag>& records) {
    for (const OdbcDiag& d : records) {
        switch (d.native) {
            case 2627:   // unique or primary key constraint violated
            case 2601:   // duplicate key row in a unique index
                return DbErrorKind::Duplicate;
            case 4060:   // the database named at login cannot be opened
            case 911:    // database does not exist (USE)
                return DbErrorKind::UnknownDatabase;
            case 18456:  // login failed
            case 18452:  // login from an untrusted domain
                return DbErrorKind::AccessDenied;
            case 17:     // server does not exist or access denied
            case 20009:  // FreeTDS: unable to connect
                return DbErrorKind::CannotConnect;
            case 20004:  // FreeTDS: read from the server failed
            case 20006:  // FreeTDS: write to the server failed
            case 20017:  // FreeTDS: unexpected EOF from the server
            case 20047:  // FreeTDS: the session is dead
                return DbErrorKind::ConnectionLost;
            // The server rolled the whole transaction back (a deadlock
            // victim), or a ROLLBACK found none open because it already
            // had: either way the session is outside any transaction.
            case kMsSqlDeadlock:
            case 3903:
                return DbErrorKind::TransactionRolledBack;
            case 1222:  // lock request time-out: the statement alone failed
                return DbErrorKind::Busy;
            default: break;
        }
    }
    for (const OdbcDiag& d : records) {
        // A statement that ran out of its time-out: the server stopped
        // answering, and the session counts as lost (as a MariaDB read
        // time-out does), whatever the driver says of it.
        if (IsLinkState(d.sqlState) || d.sqlState == "HYT00")
            return DbErrorKind::ConnectionLost;
        if (d.sqlState == "08001")
            return DbErrorKind::CannotConnect;
        if (d.sqlState == "40001")  // serialization failure: the transaction is gone
            return DbErrorKind::TransactionRolledBack;
        if (d.sqlState == "28000")
            return DbErrorKind::AccessDenied;
    }
    return DbErrorKind::Other;
}

// The list must match the numbers in OdbcErrorKind, or the code would no longer be the one that
// decided the kind. When no listed number occurs, the first non-zero one is taken: 0 and then 547
// give 547.
int OdbcErrorCode(const std::vector<OdbcDiag>& records) {
    for (const OdbcDiag& d : records)
        switch (d.native) {
            case 2627: case 2601: case 4060: case 911: case 18456: case 18452: case 17: case kMsSqlDeadlock: case 3903: case 1222:
            case 20004: case 20006: case 20009: case 20017: case 20047:
                return d.native;
            default: break;
        }
    for (const OdbcDiag& d : records)
        if (d.native != 0)
            return d.native;
    return 0;
}

// Compares the number and not the kind, because 3903 has the same kind, TransactionRolledBack,
// without being a deadlock.
bool IsMsSqlDeadlock(const DatabaseError& e) { return e.Code() == kMsSqlDeadlock; }

// Walks the driver manager's list with an environment of its own, so no connection is needed. The
// name must match exactly, case included; a failure to get the environment gives false.
bool OdbcDriverRegistered(const std::string& name) {
    SQLHENV env = nullptr;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return false;
    // The version must be set before the environment is used for other calls; SQLDrivers fails
    // without it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    bool found = false;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // The bound ends the search even if the driver manager keeps giving entries.
    for (int guard = 0; guard < 1000 && !found; ++guard) {
        SQLCHAR desc[256] = {0}, attrs[1024] = {0};
        SQLSMALLINT descLen = 0, attrLen = 0;
        const SQLRETURN rc = SQLDrivers(env, direction, desc, sizeof desc, &descLen, attrs, sizeof attrs, &attrLen);
        if (!Ok(rc))
            break;
        found = name == reinterpret_cast<const char*>(desc);
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return found;
}

// Spaces at either end also call for braces, as they could be trimmed from a bare value. "p}w;1"
// becomes "{p}}w;1}", " abc" becomes "{ abc}", and "abc" and an empty value stay as they are.
std::string OdbcAttributeValue(const std::string& value) {
    if (value.find_first_of(";{}=") == std::string::npos && (value.empty() || (value.front() != ' ' && value.back() != ' ')))
        return value;
    std::string out = "{";
    for (char c : value)
        out += c == '}' ? std::string("}}") : std::string(1, c);
    return out + "}";
}

OdbcConnection::OdbcConnection(std::string name, OdbcParams params)
    : Connection(std::move(name)), params_(std::move(params)) {}

// Disconnects here, while this class's overrides can still be reached: a virtual call from the
// base class destructor would not get to them.
OdbcConnection::~OdbcConnection() { Disconnect(); }

void OdbcConnection::ThrowDiag(short handleType, void* handle, const std::string& context) {
    std::vector<OdbcDiag> records = ReadDiag(handleType, handle);
    // Some failures leave their records on the connection instead of the statement, so an empty
    // list is looked up there.
    if (records.empty() && handleType == SQL_HANDLE_STMT && dbc_)
        records = ReadDiag(SQL_HANDLE_DBC, dbc_);
    // Stored before Fail throws, so that the handler of the exception can read them through
    // Errors.
    errors_ = records;
    Fail(MakeError(records, context));
}

// False without a session, and also when the driver cannot answer: not knowing counts as alive.
bool OdbcConnection::LinkDead() const noexcept {
    if (!dbc_)
        return false;
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN rc = SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return Ok(rc) && dead == SQL_CD_TRUE;
}

// Works on records already copied, because LinkDead makes an ODBC call on the connection handle
// that would clear what is stored there.
DatabaseError OdbcConnection::MakeError(const std::vector<OdbcDiag>& records, const std::string& context) const {
    DbErrorKind kind = params_.classify ? params_.classify(records) : OdbcErrorKind(records);
    // A driver that finds its link gone may say no more than "Unknown error"
    // (FreeTDS sending into a session the server has closed): its own word
    // on the link makes that a lost session, so that the connection opens a
    // new one rather than sending into the dead one again.
    if (kind != DbErrorKind::ConnectionLost && LinkDead())
        kind = DbErrorKind::ConnectionLost;
    // Chosen apart from the kind: a link found dead after a bare "Unknown error" with number 0
    // gives ConnectionLost with code 0.
    const int code = params_.code ? params_.code(records) : OdbcErrorCode(records);
    return DatabaseError(kind, code, DiagText(records, context));
}

// Keeps the handles in locals until the login succeeds. A failure frees what was allocated,
// connection handle before environment, and throws without having set session_ or dbc_.
void OdbcConnection::OpenSession() {
    errors_.clear();
    SQLHENV env = nullptr;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        throw DatabaseError(DbErrorKind::Other, 0, "The ODBC driver manager could not be initialised");
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = nullptr;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        errors_ = ReadDiag(SQL_HANDLE_ENV, env);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw DatabaseError(DbErrorKind::Other, 0, DiagText(errors_, "No ODBC connection handle"));
    }
    // Takes effect only when set before the connect. ODBC passes integer attributes in the pointer
    // argument itself, hence the casts.
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(params_.loginTimeoutSeconds)), 0);
    const std::string& cs = params_.connectionString;
    SQLCHAR out[1024];
    SQLSMALLINT outLen = 0;
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(cs.c_str())),
                                          static_cast<SQLSMALLINT>(cs.size()), out, sizeof out, &outLen,
                                          SQL_DRIVER_NOPROMPT);
    if (!Ok(rc)) {
        // The records belong to the handle and must be copied before it is freed.
        errors_ = ReadDiag(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        // The text never repeats the connection string: it holds the password.
        DatabaseError e = MakeError(errors_, "");
        // No session was made, so none was lost.
        if (e.IsConnectionLost())
            e = DatabaseError(DbErrorKind::CannotConnect, e.Code(), e.what());
        throw e;
    }
    // A new object for each session: statements of an earlier one keep theirs, with alive still
    // false, and do not mistake this session for their own.
    session_ = std::make_shared<OdbcSession>();
    session_->env = env;
    session_->dbc = dbc;
    dbc_ = dbc;
}

// Does nothing when no session is open, so it can be called again.
void OdbcConnection::CloseSession() noexcept {
    if (session_) {
        // Cleared before the handles go, so that statements destroyed later do not free theirs a
        // second time. ODBC then requires this order: disconnect, connection handle, environment
        // handle.
        session_->alive = false;
        SQLDisconnect(session_->dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, session_->dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, session_->env);
    }
    session_.reset();
    dbc_ = nullptr;
}

// The driver's own word on its link (SQL_ATTR_CONNECTION_DEAD). FreeTDS
// tells only what it has met: a session the server closed while it was idle
// counts as alive until a statement finds it closed.
bool OdbcConnection::SessionGone() noexcept { return LinkDead(); }

// Runs SQL directly, without parameters, and discards its rows. Callers learn of a failure through
// the exception.
void OdbcConnection::RunRaw(const std::string& sql) {
    if (!dbc_)
        throw DatabaseError(DbErrorKind::ConnectionLost, 0, "Connection " + Name() + " is not connected");
    SQLHSTMT st = nullptr;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st)))
        ThrowDiag(SQL_HANDLE_DBC, dbc_, "");
    // A failure that loses the session frees the statement with it.
    struct Free {
        SQLHSTMT h;
        // A share of its own, because session_ may already be reset when the guard runs after a
        // failure.
        std::shared_ptr<OdbcSession> session;
        ~Free() {
            if (session->alive)
                SQLFreeHandle(SQL_HANDLE_STMT, h);
        }
    } guard{st, session_};
    // With 0 the driver's own setting stays. A statement that runs out of this time reports HYT00,
    // which OdbcErrorKind treats as a lost connection.
    if (params_.queryTimeoutSeconds > 0)
        SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(params_.queryTimeoutSeconds)), 0);
    SQLRETURN rc = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.data())),
                                 static_cast<SQLINTEGER>(sql.size()));
    if (rc == SQL_NO_DATA)
        return;
    if (!Ok(rc))
        ThrowDiag(SQL_HANDLE_STMT, st, "");
    // An error of a later statement of a batch comes with its own result.
    for (;;) {
        rc = SQLMoreResults(st);
        if (rc == SQL_NO_DATA)
            break;
        if (!Ok(rc))
            ThrowDiag(SQL_HANDLE_STMT, st, "");
    }
}

// Must run on the session that did the insert, since the server keeps the value per session. It
// gives 0 without a connection, a row or a value. SQL Server returns @@IDENTITY as a decimal,
// which arrives as text and is parsed by Int64.
std::int64_t OdbcConnection::LastInsertId() {
    if (!dbc_)
        return 0;
    auto st = Prepare(params_.lastIdQuery);
    st->Execute(nullptr, 0);
    std::int64_t id = 0;
    if (st->HasResult() && st->Fetch())
        id = st->Int64(0);
    st->Finish();
    return id;
}

std::unique_ptr<Statement> OdbcConnection::Prepare(const std::string& sql) {
    if (!dbc_)
        throw DatabaseError(DbErrorKind::ConnectionLost, 0, "Connection " + Name() + " is not connected");
    SQLHSTMT st = nullptr;
    // There is no statement handle yet, so the records are looked up on the connection.
    if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st)))
        ThrowDiag(SQL_HANDLE_DBC, dbc_, "");
    if (params_.queryTimeoutSeconds > 0)
        SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(params_.queryTimeoutSeconds)), 0);
    if (!Ok(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.data())),
                       static_cast<SQLINTEGER>(sql.size())))) {
        // No OdbcStatement owns the handle yet, so it is freed by hand: after its records are
        // copied, and before Fail throws.
        std::vector<OdbcDiag> records = ReadDiag(SQL_HANDLE_STMT, st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        errors_ = records;
        Fail(MakeError(records, ""));
    }
    // The statement takes over the handle and a share of the session.
    return std::make_unique<OdbcStatement>(*this, session_, st);
}

}  // namespace cvp
