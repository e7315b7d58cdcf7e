/*
 * Runs SQL on a MariaDB server through the MySQL client library and turns its error numbers into
 * DatabaseError kinds. Prepare hands out a statement that uses the binary protocol, or one that
 * sends plain text when the server refuses to prepare the SQL; both fill Cell objects and share
 * one set of conversions. A statement is run with Execute, read row by row with Fetch, and gives
 * up its rows in Finish. Statements keep a reference to the connection, so it must outlive them.
 * Server errors they meet go through Throw, which may first ask the server whether its transaction
 * is still open.
 */
#include "core/db/MariaDbConnection.h"

#include <mysql.h>
#include <mysqld_error.h>
#include <errmsg.h>

#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/ColumnText.h"

namespace cvp {

// Throw and OpenSession both classify through this table, and a number that is not listed becomes
// Other. Throw may still change Busy or Other to TransactionRolledBack, because the number alone
// does not tell whether the transaction survived: 1205 gives Busy here, yet ends as a rollback
// when the server reports no open transaction.
DbErrorKind MariaDbErrorKind(unsigned code) {
    switch (code) {
        case ER_DUP_ENTRY:                 // 1062
        case ER_DUP_KEY:                   // 1022
        case ER_DUP_ENTRY_WITH_KEY_NAME:   // 1586
            return DbErrorKind::Duplicate;
        case ER_LOCK_DEADLOCK:             // 1213: InnoDB rolled the transaction back
            return DbErrorKind::TransactionRolledBack;
        case ER_LOCK_WAIT_TIMEOUT:         // 1205: see Throw for a rolled-back transaction
            return DbErrorKind::Busy;
        case ER_DATA_TOO_LONG:             // 1406
            return DbErrorKind::ValueTooLong;
        case ER_NET_PACKET_TOO_LARGE:  // 1153: over the server's max_allowed_packet
        case CR_NET_PACKET_TOO_LARGE:  // 2020: over the client's
            return DbErrorKind::PacketTooLarge;
        case CR_SERVER_GONE_ERROR:         // 2006
        case CR_SERVER_LOST:               // 2013
        case CR_SERVER_LOST_EXTENDED:      // 2055
        case CR_COMMANDS_OUT_OF_SYNC:      // 2014: the session state is unknown
        case 1927:                         // ER_CONNECTION_KILLED
        case 4031:                         // the server timed the idle session out
        case ER_SERVER_SHUTDOWN:           // 1053
            return DbErrorKind::ConnectionLost;
        case ER_ACCESS_DENIED_ERROR:       // 1045
        case ER_DBACCESS_DENIED_ERROR:     // 1044
            return DbErrorKind::AccessDenied;
        case ER_BAD_DB_ERROR:              // 1049
            return DbErrorKind::UnknownDatabase;
        case CR_CONNECTION_ERROR:          // 2002
        case CR_CONN_HOST_ERROR:           // 2003
        case CR_UNKNOWN_HOST:              // 2005
            return DbErrorKind::CannotConnect;
        default:
            return DbErrorKind::Other;
    }
}

namespace {

// Gives an empty text or blob parameter a real address to bind when its view has a null data
// pointer. The bound length is then 0, so the byte itself is not sent.
const char kEmpty[1] = {0};

void LibraryInit() {
    // mysql_init is not thread-safe until the library is initialised once.
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Reads the leading whole number and ignores what follows, so " +12.7" gives 12. from_chars
// accepts a minus sign but neither a plus nor leading blanks, hence the skipping. It leaves v at 0
// when there are no digits or the number does not fit, so empty text also gives 0.
std::int64_t TextToInt(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '+'))
        ++i;
    std::int64_t v = 0;
    std::from_chars(t.data() + i, t.data() + t.size(), v);
    return v;
}

// A zero date gives 0 unless the value is a plain TIME, which becomes a signed fraction of a day:
// 06:30:00 is 6.5 / 24, about 0.271, and its negative is about -0.271. Values with a date go
// through EncodeDateTime.
double TimeToDateTime(const MYSQL_TIME& t) {
    if (t.year == 0 && t.month == 0 && t.day == 0) {
        if (t.time_type != MYSQL_TIMESTAMP_TIME)
            return 0;
        return (t.hour + t.minute / 60.0 + t.second / 3600.0) / 24.0 * (t.neg ? -1 : 1);
    }
    DateParts p;
    p.year = static_cast<int>(t.year);
    p.month = static_cast<int>(t.month);
    p.day = static_cast<int>(t.day);
    p.hour = static_cast<int>(t.hour);
    p.minute = static_cast<int>(t.minute);
    p.second = static_cast<int>(t.second);
    // second_part counts microseconds; the division cuts rather than rounds, so 1999 becomes 1
    // millisecond.
    p.millisecond = static_cast<int>(t.second_part / 1000);
    return EncodeDateTime(p);
}

// The layout follows time_type, and fractions of a second are left out. %02u is a minimum width,
// so a TIME of 838 hours keeps its three digits and a negative one gets a leading minus, as in
// "-05:03:00".
std::string TimeText(const MYSQL_TIME& t) {
    char buf[64];
    if (t.time_type == MYSQL_TIMESTAMP_DATE)
        std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", t.year, t.month, t.day);
    else if (t.time_type == MYSQL_TIMESTAMP_TIME)
        std::snprintf(buf, sizeof buf, "%s%02u:%02u:%02u", t.neg ? "-" : "", t.hour, t.minute, t.second);
    else
        std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
    return buf;
}

enum class Kind { Int, Double, Time, Bytes };

// Picks the buffer a column is fetched into. Types not listed, DECIMAL among them, fall to Bytes
// and keep the server's own text, so their digits do not pass through a double.
Kind KindOf(const MYSQL_FIELD& f) {
    switch (f.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR:
            return Kind::Int;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
            return Kind::Double;
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_TIMESTAMP:
        case MYSQL_TYPE_TIME:
        case MYSQL_TYPE_NEWDATE:
            return Kind::Time;
        default:
            return Kind::Bytes;
    }
}

// Storage for one column of the current row. For prepared statements the client library writes
// straight into these members through the addresses in rbind_, so a Cell must not move while it is
// bound.
struct Cell {
    Kind kind = Kind::Bytes;
    bool isUnsigned = false;
    std::string buf;      // Bytes: the value (prepared statements)
    // The full length of the value as the library reports it, which can exceed buf.size() when the
    // value was cut to fit.
    unsigned long length = 0;
    my_bool isNull = 0;
    my_bool error = 0;
    long long i = 0;
    double d = 0;
    MYSQL_TIME t{};
    std::string text;     // text form of non-byte values
    // Prepared statements set this too: their Fetch points it into buf, whereas the text protocol
    // points it into the stored result.
    std::string_view view;  // text protocol: the row's bytes
};

// Shared conversions of a cell, whichever protocol filled it.
struct CellAccess {
    // Doubles lose their fraction toward zero, so 2.9 gives 2, and a date-time is cut to its whole
    // day number in the same way.
    static std::int64_t Int64(Cell& c) {
        switch (c.kind) {
            case Kind::Int: return c.i;
            case Kind::Double: return static_cast<std::int64_t>(c.d);
            case Kind::Time: return static_cast<std::int64_t>(TimeToDateTime(c.t));
            case Kind::Bytes: break;
        }
        return TextToInt(c.view);
    }
    static double Double(Cell& c) {
        switch (c.kind) {
            // An unsigned BIGINT above the signed maximum sits in i as a negative number. Going
            // through unsigned long long first turns a stored -1 back into about 1.8e19.
            case Kind::Int: return c.isUnsigned ? static_cast<double>(static_cast<unsigned long long>(c.i))
                                                : static_cast<double>(c.i);
            case Kind::Double: return c.d;
            case Kind::Time: return TimeToDateTime(c.t);
            case Kind::Bytes: break;
        }
        return ColumnTextToDouble(c.view);
    }
    // Text is tried as a date first and then read as a number. Numeric columns skip the first
    // step, so their value is taken as a date-time as it stands.
    static double DateTime(Cell& c) {
        if (c.kind == Kind::Bytes) {
            if (std::optional<TDateTime> v = TextToDateTime(c.view))
                return *v;
        }
        return Double(c);
    }
    static std::string_view Bytes(Cell& c) {
        switch (c.kind) {
            case Kind::Int:
                return c.isUnsigned ? NumberText(static_cast<unsigned long long>(c.i), c.text)
                                    : NumberText(c.i, c.text);
            case Kind::Double: return NumberText(c.d, c.text);
            case Kind::Time:
                // The text is kept in the cell because the caller only gets a view; the next call
                // for the same column overwrites it.
                c.text = TimeText(c.t);
                return c.text;
            case Kind::Bytes: break;
        }
        return c.view;
    }
};

// ----- prepared statements (binary protocol) --------------------------------

class MariaDbStatement final : public Statement {
public:
    // Takes over st, which the destructor closes. The parameter arrays get their final size here,
    // so the addresses of plen_ and ptime_ elements stored in the binds stay good from one Execute
    // to the next.
    MariaDbStatement(MariaDbConnection& conn, MYSQL_STMT* st) : conn_(conn), st_(st) {
        paramCount_ = mysql_stmt_param_count(st_);
        pbind_.resize(paramCount_);
        plen_.resize(paramCount_);
        ptime_.resize(paramCount_);
    }
    ~MariaDbStatement() override {
        if (st_)
            mysql_stmt_close(st_);
    }

    // Binds the values, runs the statement and, if it yields columns, stores the whole result on
    // the client. Numbers, texts and blobs are bound by address without a copy, so the caller's
    // values must stay alive and unchanged until mysql_stmt_execute returns.
    void Execute(const ParamValue* const* values, std::size_t count) override {
        if (count != paramCount_)
            throw DatabaseError(DbErrorKind::Other, 0, "Parameter count mismatch");
        for (std::size_t k = 0; k < count; ++k) {
            const ParamValue& v = *values[k];
            MYSQL_BIND& b = pbind_[k];
            // The binds are reused between runs and a parameter may change its type, so pointers
            // and lengths left from the last run are cleared first.
            std::memset(&b, 0, sizeof b);
            switch (v.type) {
                case ParamType::Null: b.buffer_type = MYSQL_TYPE_NULL; break;
                case ParamType::Int64:
                    b.buffer_type = MYSQL_TYPE_LONGLONG;
                    b.buffer = const_cast<std::int64_t*>(&v.i);
                    break;
                case ParamType::Double:
                    b.buffer_type = MYSQL_TYPE_DOUBLE;
                    b.buffer = const_cast<double*>(&v.d);
                    break;
                case ParamType::DateTime: {
                    DateParts p = DecodeDateTime(v.d);
                    MYSQL_TIME& t = ptime_[k];
                    std::memset(&t, 0, sizeof t);
                    t.year = static_cast<unsigned>(p.year);
                    t.month = static_cast<unsigned>(p.month);
                    t.day = static_cast<unsigned>(p.day);
                    t.hour = static_cast<unsigned>(p.hour);
                    t.minute = static_cast<unsigned>(p.minute);
                    t.second = static_cast<unsigned>(p.second);
                    t.time_type = MYSQL_TIMESTAMP_DATETIME;
                    b.buffer_type = MYSQL_TYPE_DATETIME;
                    b.buffer = &t;
                    break;
                }
                case ParamType::Text:
                case ParamType::Blob: {
                    std::string_view bytes = v.Bytes();
                    b.buffer_type = v.type == ParamType::Text ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
                    b.buffer = const_cast<char*>(bytes.data() ? bytes.data() : kEmpty);
                    // The length goes into plen_ because the library reads it through a pointer
                    // during the execute, when a local variable of this block would be gone.
                    plen_[k] = static_cast<unsigned long>(bytes.size());
                    b.buffer_length = plen_[k];
                    b.length = &plen_[k];
                    break;
                }
            }
        }
        if (paramCount_ > 0 && mysql_stmt_bind_param(st_, pbind_.data()))
            Fail();
        if (mysql_stmt_execute(st_))
            Fail();
        rows_ = static_cast<std::int64_t>(mysql_stmt_affected_rows(st_));
        unsigned fields = mysql_stmt_field_count(st_);
        stored_ = false;
        if (fields > 0) {
            // The row buffers are bound first, then the result is stored on the client. That
            // leaves the connection free for other statements while the rows are being read.
            SetUpResult(fields);
            if (mysql_stmt_store_result(st_))
                Fail();
            stored_ = true;
        }
    }

    // Stays true after Finish, since cells_ describes the columns and not the rows still held.
    bool HasResult() const override { return !cells_.empty(); }

    bool Fetch() override {
        if (!stored_)
            return false;
        // Besides success, end of data and the error value 1, the library can return
        // MYSQL_DATA_TRUNCATED. That one falls through on purpose: the loop below finds the cut
        // columns by their length and reads them again.
        int rc = mysql_stmt_fetch(st_);
        if (rc == MYSQL_NO_DATA)
            return false;
        if (rc == 1)
            Fail();
        bool rebind = false;
        for (std::size_t c = 0; c < cells_.size(); ++c) {
            Cell& cell = cells_[c];
            if (cell.kind != Kind::Bytes || cell.isNull)
                continue;
            // With the starting buffer of 256 bytes, a value of 1000 bytes arrives cut and length
            // says 1000. The buffer grows to 1000 and offset 0 reads the value again from its
            // start.
            if (cell.length > cell.buf.size()) {  // truncated: fetch the rest
                cell.buf.resize(cell.length);
                rbind_[c].buffer = cell.buf.data();
                rbind_[c].buffer_length = cell.length;
                if (mysql_stmt_fetch_column(st_, &rbind_[c], static_cast<unsigned>(c), 0))
                    Fail();
                rebind = true;
            }
            cell.view = std::string_view(cell.buf.data(), cell.length);
        }
        // The library works from its own copy of the binds, which still holds the addresses from
        // before the resize. Without binding again, the next row would be written to freed memory.
        if (rebind && mysql_stmt_bind_result(st_, rbind_.data()))
            Fail();
        return true;
    }

    int ColumnCount() const override { return static_cast<int>(names_.size()); }
    const std::string& ColumnName(int col) const override { return names_.at(static_cast<std::size_t>(col)); }
    bool IsNull(int col) override { return Cell_(col).isNull != 0; }
    // The test for null comes first because the buffer of a null column may still hold a value
    // from an earlier row.
    std::int64_t Int64(int col) override { return Cell_(col).isNull ? 0 : CellAccess::Int64(Cell_(col)); }
    double Double(int col) override { return Cell_(col).isNull ? 0 : CellAccess::Double(Cell_(col)); }
    double DateTime(int col) override { return Cell_(col).isNull ? 0 : CellAccess::DateTime(Cell_(col)); }
    std::string_view Bytes(int col) override {
        return Cell_(col).isNull ? std::string_view() : CellAccess::Bytes(Cell_(col));
    }
    std::int64_t RowsAffected() const override { return rows_; }

    // Frees the rows but keeps the statement prepared, so it can be executed again. Until then
    // Fetch returns false.
    void Finish() override {
        if (stored_) {
            mysql_stmt_free_result(st_);
            stored_ = false;
        }
    }

private:
    Cell& Cell_(int col) { return cells_.at(static_cast<std::size_t>(col)); }

    // Describes the columns and binds a buffer for each. Runs after every execute that yields
    // columns, before the result is stored.
    void SetUpResult(unsigned fields) {
        MYSQL_RES* meta = mysql_stmt_result_metadata(st_);
        if (!meta)
            Fail();
        MYSQL_FIELD* f = mysql_fetch_fields(meta);
        // When names and kinds match the last run, the cells are kept together with their grown
        // buffers. A column that once needed 1000 bytes then takes a value of 900 without a second
        // fetch.
        bool same = names_.size() == fields;
        for (unsigned c = 0; same && c < fields; ++c)
            same = names_[c] == f[c].name && cells_[c].kind == KindOf(f[c]);
        if (!same) {
            names_.clear();
            cells_.assign(fields, Cell{});
            rbind_.assign(fields, MYSQL_BIND{});
            for (unsigned c = 0; c < fields; ++c) {
                names_.emplace_back(f[c].name ? f[c].name : "");
                cells_[c].kind = KindOf(f[c]);
                cells_[c].isUnsigned = (f[c].flags & UNSIGNED_FLAG) != 0;
            }
        }
        // f points into meta, so the names and flags have to be read before this call.
        mysql_free_result(meta);
        for (unsigned c = 0; c < fields; ++c) {
            Cell& cell = cells_[c];
            MYSQL_BIND& b = rbind_[c];
            std::memset(&b, 0, sizeof b);
            b.is_null = &cell.isNull;
            b.error = &cell.error;
            b.length = &cell.length;
            switch (cell.kind) {
                case Kind::Int:
                    b.buffer_type = MYSQL_TYPE_LONGLONG;
                    b.buffer = &cell.i;
                    b.is_unsigned = cell.isUnsigned;
                    break;
                case Kind::Double:
                    b.buffer_type = MYSQL_TYPE_DOUBLE;
                    b.buffer = &cell.d;
                    break;
                case Kind::Time:
                    // Dates, times and timestamps share one MYSQL_TIME buffer; the conversions
                    // tell them apart later by time_type.
                    b.buffer_type = MYSQL_TYPE_DATETIME;
                    b.buffer = &cell.t;
                    break;
                case Kind::Bytes:
                    // Only ever enlarges: a buffer that Fetch has grown beyond 256 bytes keeps its
                    // size.
                    if (cell.buf.size() < 256)
                        cell.buf.resize(256);
                    b.buffer_type = MYSQL_TYPE_BLOB;
                    b.buffer = cell.buf.data();
                    b.buffer_length = static_cast<unsigned long>(cell.buf.size());
                    break;
            }
        }
        if (mysql_stmt_bind_result(st_, rbind_.data()))
            Fail();
    }

    // Copies number and text before calling Throw, which may run a query of its own. If the
    // statement carries no error, the connection's last error is reported instead.
    [[noreturn]] void Fail() {
        unsigned code = mysql_stmt_errno(st_);
        std::string msg = mysql_stmt_error(st_);
        if (code == 0)
            conn_.ThrowLast("");
        conn_.Throw(code, msg);
    }

    MariaDbConnection& conn_;
    MYSQL_STMT* st_;
    unsigned long paramCount_ = 0;
    std::vector<MYSQL_BIND> pbind_;
    std::vector<unsigned long> plen_;
    std::vector<MYSQL_TIME> ptime_;
    std::vector<std::string> names_;
    std::vector<Cell> cells_;
    std::vector<MYSQL_BIND> rbind_;
    // True while the library holds a stored result for this statement; Fetch and Finish do nothing
    // without it.
    bool stored_ = false;
    std::int64_t rows_ = 0;
};

// ----- statements the server will not prepare (text protocol, no parameters)

class MariaDbTextStatement final : public Statement {
public:
    MariaDbTextStatement(MariaDbConnection& conn, std::string sql) : conn_(conn), sql_(std::move(sql)) {}
    ~MariaDbTextStatement() override { Finish(); }

    // Sends the SQL text as it is, hence the refusal of parameters. Rows of the first result are
    // kept for Fetch; later results are read and dropped.
    void Execute(const ParamValue* const*, std::size_t count) override {
        if (count != 0)
            throw DatabaseError(DbErrorKind::Other, 0, "This statement cannot take parameters");
        Finish();
        MYSQL* m = conn_.Handle();
        if (mysql_real_query(m, sql_.data(), static_cast<unsigned long>(sql_.size())))
            conn_.ThrowLast("");
        res_ = mysql_store_result(m);
        // A null result is normal for a statement without columns. Only a field count other than 0
        // shows that a result was due and could not be read.
        if (!res_ && mysql_field_count(m) != 0)
            conn_.ThrowLast("");
        rows_ = static_cast<std::int64_t>(mysql_affected_rows(m));
        names_.clear();
        cells_.clear();
        if (res_) {
            unsigned n = mysql_num_fields(res_);
            MYSQL_FIELD* f = mysql_fetch_fields(res_);
            cells_.assign(n, Cell{});
            for (unsigned c = 0; c < n; ++c) {
                names_.emplace_back(f[c].name ? f[c].name : "");
                cells_[c].kind = Kind::Bytes;
            }
        }
        // Results left unread would make the next command on this connection fail as out of sync.
        // If a later one reports an error, the first result is dropped too, so a failed run leaves
        // no rows to fetch.
        while (mysql_more_results(m)) {
            int rc = mysql_next_result(m);
            if (rc > 0) {
                Finish();
                conn_.ThrowLast("");
            }
            if (rc < 0)
                break;
            if (MYSQL_RES* extra = mysql_store_result(m))
                mysql_free_result(extra);
        }
    }
    bool HasResult() const override { return res_ != nullptr; }
    bool Fetch() override {
        if (!res_)
            return false;
        MYSQL_ROW row = mysql_fetch_row(res_);
        if (!row)
            return false;
        // The lengths are needed because a value may contain zero bytes, so its end cannot be
        // found by searching for one.
        unsigned long* len = mysql_fetch_lengths(res_);
        for (std::size_t c = 0; c < cells_.size(); ++c) {
            cells_[c].isNull = row[c] == nullptr;
            cells_[c].view = row[c] ? std::string_view(row[c], len[c]) : std::string_view();
        }
        return true;
    }
    int ColumnCount() const override { return static_cast<int>(names_.size()); }
    const std::string& ColumnName(int col) const override { return names_.at(static_cast<std::size_t>(col)); }
    bool IsNull(int col) override { return cells_.at(static_cast<std::size_t>(col)).isNull != 0; }
    // No test for null is needed: Fetch gives a null column an empty view, and TextToInt turns
    // that into 0.
    std::int64_t Int64(int col) override { return CellAccess::Int64(cells_.at(static_cast<std::size_t>(col))); }
    double Double(int col) override { return CellAccess::Double(cells_.at(static_cast<std::size_t>(col))); }
    double DateTime(int col) override { return CellAccess::DateTime(cells_.at(static_cast<std::size_t>(col))); }
    // The view points into the stored result, so it ends with Finish or the next Execute.
    std::string_view Bytes(int col) override { return cells_.at(static_cast<std::size_t>(col)).view; }
    std::int64_t RowsAffected() const override { return rows_; }
    void Finish() override {
        if (res_) {
            mysql_free_result(res_);
            res_ = nullptr;
        }
    }

private:
    MariaDbConnection& conn_;
    std::string sql_;
    MYSQL_RES* res_ = nullptr;
    std::vector<std::string> names_;
    std::vector<Cell> cells_;
    std::int64_t rows_ = 0;
};

}  // namespace

MariaDbConnection::MariaDbConnection(std::string name, MariaDbParams params)
    : Connection(std::move(name)), params_(std::move(params)) {}

// The disconnect has to happen here, because in the base class destructor the virtual CloseSession
// would no longer reach this class.
MariaDbConnection::~MariaDbConnection() { Disconnect(); }

// Builds the DatabaseError for a failed call. The number and text must be copies taken beforehand,
// since asking about the transaction replaces the handle's own last error. If the server cannot be
// asked, the result is nullopt, which does not equal false, and the kind stays as mapped.
void MariaDbConnection::Throw(unsigned code, const std::string& message) {
    DbErrorKind kind = MariaDbErrorKind(code);
    // Some errors end the whole transaction on the server, depending on its
    // settings (a lock wait time-out under innodb_rollback_on_timeout, a
    // full lock table): ask, so that its work is never taken for open.
    if (InTransaction() && (kind == DbErrorKind::Busy || kind == DbErrorKind::Other) &&
        ServerInTransaction() == false)
        kind = DbErrorKind::TransactionRolledBack;
    DatabaseError e(kind, static_cast<int>(code), message, code == ER_DISK_FULL || code == ER_RECORD_FILE_FULL);
    // The statement never reached the server: the send failed, the client
    // refused it, or the server had closed the idle session before it came.
    if (code == CR_SERVER_GONE_ERROR || code == CR_COMMANDS_OUT_OF_SYNC || code == 4031)
        e.SetNotRun();
    // Throw is declared noreturn, so this call must not come back.
    Fail(e);
}

// Tests the idle socket without sending anything. A missing handle or socket counts as not gone.
bool MariaDbConnection::SessionGone() noexcept {
    if (!mysql_)
        return false;
    const my_socket fd = mysql_get_socket(mysql_);
    if (fd == MARIADB_INVALID_SOCKET)
        return false;
    // Between statements nothing is due from the server: the end of the
    // stream (or a notice sent as it closed the session) means it is gone.
    char byte = 0;
    // MSG_PEEK leaves a byte in place and MSG_DONTWAIT keeps the call from blocking. On a live
    // idle session recv returns -1 with EAGAIN; 0 means the server closed the stream.
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n >= 0)
        return true;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

// Calls the client library directly, not through RunRaw, whose failures end in Throw and could
// lead back here. A first character of '0' means no open transaction; a failed query or a missing
// row gives nullopt.
std::optional<bool> MariaDbConnection::ServerInTransaction() noexcept {
    static const char kAsk[] = "select @@in_transaction";
    if (!mysql_ || mysql_real_query(mysql_, kAsk, sizeof kAsk - 1))
        return std::nullopt;
    MYSQL_RES* r = mysql_store_result(mysql_);
    if (!r)
        return std::nullopt;
    std::optional<bool> open;
    if (MYSQL_ROW row = mysql_fetch_row(r); row && row[0])
        open = row[0][0] != '0';
    mysql_free_result(r);
    return open;
}

// Without a handle the error counts as a lost connection. A handle that reports no error still has
// to throw something, so number 0 is replaced by CR_UNKNOWN_ERROR.
void MariaDbConnection::ThrowLast(const std::string& context) {
    unsigned code = mysql_ ? mysql_errno(mysql_) : CR_SERVER_GONE_ERROR;
    std::string msg = mysql_ ? mysql_error(mysql_) : "not connected";
    if (code == 0) {
        code = CR_UNKNOWN_ERROR;
        msg = "Unknown error";
    }
    Throw(code, context.empty() ? msg : context + ": " + msg);
}

// The options must be set between mysql_init and mysql_real_connect to apply to the login. The
// handle stays in m until the login succeeds, so a failure leaves mysql_ as it was.
void MariaDbConnection::OpenSession() {
    LibraryInit();
    MYSQL* m = mysql_init(nullptr);
    if (!m)
        throw DatabaseError(DbErrorKind::Other, CR_OUT_OF_MEMORY, "Out of memory");
    my_bool off = 0;
    unsigned int noInfile = 0;
    unsigned int timeout = params_.timeoutSeconds;
    unsigned int readTimeout = params_.readTimeoutSeconds;
    unsigned int writeTimeout = params_.writeTimeoutSeconds;
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "latin1");
    mysql_options(m, MYSQL_OPT_LOCAL_INFILE, &noInfile);
    mysql_options(m, MYSQL_OPT_RECONNECT, &off);
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout);
    std::string init = std::string("SET SESSION sql_mode='") + kMariaDbSqlMode + "'";
    mysql_options(m, MYSQL_INIT_COMMAND, init.c_str());
    const char* db = params_.catalog.empty() ? nullptr : params_.catalog.c_str();
    if (!mysql_real_connect(m, params_.host.c_str(), params_.user.c_str(), params_.password.c_str(), db,
                            params_.port, nullptr, 0)) {
        // Number and text are copied out first, because mysql_close frees the handle that holds
        // them.
        unsigned code = mysql_errno(m);
        std::string msg = mysql_error(m);
        mysql_close(m);
        throw DatabaseError(MariaDbErrorKind(code), static_cast<int>(code), msg);
    }
    mysql_ = m;
}

void MariaDbConnection::CloseSession() noexcept {
    if (mysql_)
        mysql_close(mysql_);
    mysql_ = nullptr;
}

// Runs a statement whose rows nobody wants and reads every result to the end, so that the session
// is ready for the next command.
void MariaDbConnection::RunRaw(const std::string& sql) {
    if (!mysql_)
        throw DatabaseError(DbErrorKind::ConnectionLost, CR_SERVER_GONE_ERROR,
                            "Connection " + Name() + " is not connected")
            .SetNotRun();
    if (mysql_real_query(mysql_, sql.data(), static_cast<unsigned long>(sql.size())))
        ThrowLast("");
    for (;;) {
        if (MYSQL_RES* r = mysql_store_result(mysql_))
            mysql_free_result(r);
        else if (mysql_field_count(mysql_) != 0)
            ThrowLast("");
        if (!mysql_more_results(mysql_))
            break;
        // A later result can carry the error of the statement's rest.
        int rc = mysql_next_result(mysql_);
        if (rc > 0)
            ThrowLast("");
        if (rc < 0)
            break;
    }
}

// Read this before running anything else on the connection, because the handle keeps the value of
// its latest statement.
std::int64_t MariaDbConnection::LastInsertId() {
    return mysql_ ? static_cast<std::int64_t>(mysql_insert_id(mysql_)) : 0;
}

unsigned long MariaDbConnection::ServerThreadId() const { return mysql_ ? mysql_thread_id(mysql_) : 0; }

// A statement the server cannot prepare falls back to the text protocol if its SQL has no question
// mark. The search covers the whole text, so one inside a quoted literal also rules the fallback
// out. In that case the error is thrown, as for other failures.
std::unique_ptr<Statement> MariaDbConnection::Prepare(const std::string& sql) {
    MYSQL_STMT* st = mysql_stmt_init(mysql_);
    if (!st)
        ThrowLast("");
    if (mysql_stmt_prepare(st, sql.data(), static_cast<unsigned long>(sql.size()))) {
        unsigned code = mysql_stmt_errno(st);
        std::string msg = mysql_stmt_error(st);
        mysql_stmt_close(st);
        if (code == ER_UNSUPPORTED_PS && sql.find('?') == std::string::npos)
            return std::make_unique<MariaDbTextStatement>(*this, sql);
        Throw(code, msg);
    }
    return std::make_unique<MariaDbStatement>(*this, st);
}

}  // namespace cvp
