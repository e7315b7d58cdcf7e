/*
 * Builds and runs table maintenance statements for a list of tables, and tells whether a table's
 * engine supports transactions. Execute drops names that are not plain, sends one statement for
 * the rest and passes the server's report row by row to the callbacks that are set. Its return
 * value says little about the tables: their outcome arrives through the callbacks.
 */
#include "core/db/MySQLTools.h"

#include "core/base/Ascii.h"
#include "core/db/Query.h"

namespace cvp {

namespace {

// The separator goes in front of a name once out has text, so "a" and "b" with "," give "a,b" and
// an empty list gives "".
std::string Joined(const std::vector<std::string>& names, const char* separator) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : separator) + n;
    return out;
}

// Table names reach the statement unquoted: only plain names pass.
bool PlainName(const std::string& name) {
    // 64 characters is MariaDB's limit for a table name.
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!(IsDigitAscii(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
    return true;
}

// Failures that say nothing about the statement: the caller's to handle.
bool SessionFailure(const DatabaseError& e) {
    switch (e.Kind()) {
        case DbErrorKind::ConnectionLost:
        case DbErrorKind::CannotConnect:
        case DbErrorKind::AccessDenied:
        case DbErrorKind::UnknownDatabase:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string TMySQLTools::StatementText() const {
    // Indexed by the numeric value of CheckOption, so the order here must match the order of that
    // enumeration.
    static const char* const kCheck[] = {"QUICK", "FAST", "MEDIUM", "EXTENDED", "CHANGED"};
    switch (MySQLOperation) {
        case TMySQLOperation::oOptimize:
            return "OPTIMIZE TABLE " + Joined(TableList, ",");
        case TMySQLOperation::oCheck:
            return "CHECK TABLE " + Joined(TableList, ",") + " " + kCheck[static_cast<int>(CheckOption)];
        case TMySQLOperation::oAnalyze:
            return "ANALYZE TABLE " + Joined(TableList, ",");
        case TMySQLOperation::oRepair:
            return "REPAIR TABLE " + Joined(TableList, ",") + " " +
                   (RepairOption == TRepairOption::roQuick ? "QUICK" : "EXTENDED");
        case TMySQLOperation::oBackup:
            return "BACKUP TABLE " + Joined(TableList, ",") + " TO '" + Directory + "'";
        case TMySQLOperation::oRestore:
            return "RESTORE TABLE " + Joined(TableList, ", ") + " FROM '" + Directory + "'";
    }
    return {};
}

bool TMySQLTools::Execute() {
    if (!Database || TableList.empty()) return false;
    // MariaDB has no BACKUP TABLE / RESTORE TABLE: say so for every table
    // instead of sending a statement that cannot work.
    if (MySQLOperation == TMySQLOperation::oBackup || MySQLOperation == TMySQLOperation::oRestore) {
        for (const auto& t : TableList) {
            if (OnError) OnError(t, "Table backup and restore are not supported by the MariaDB server");
        }
        return true;
    }
    // Works on a copy, so the options carry over while the caller's TableList keeps the refused
    // names.
    TMySQLTools run = *this;
    run.TableList.clear();
    for (const auto& t : TableList) {
        if (PlainName(t)) run.TableList.push_back(t);
        else if (OnError) OnError(t, "Not a table name");
    }
    if (run.TableList.empty()) return true;

    Database->Connect();
    Query q(*Database, "MySQLTools");
    q.SQL.SetText(run.StatementText());
    try {
        q.Open();
    } catch (const DatabaseError& e) {
        if (SessionFailure(e)) throw;
        return true;
    }
    // Columns are found by name, and -1 marks a missing one, for which field returns an empty
    // string.
    int table = -1, type = -1, text = -1;
    for (int i = 0; i < q.FieldCount(); ++i) {
        const std::string& c = q.FieldName(i);
        if (SameTextAscii(c, "table")) table = i;
        else if (SameTextAscii(c, "msg_type")) type = i;
        else if (SameTextAscii(c, "msg_text")) text = i;
    }
    const auto field = [&q](int i) { return i >= 0 ? q.Fields(i).AsString() : std::string(); };
    for (; !q.Eof(); q.Next()) {
        const std::string t = field(table), m = field(text);
        // OnRow sees each row first. After it, a row that is not an error counts as a success,
        // notes and warnings included, so OnSuccess can come more than once for one table.
        if (OnRow) OnRow(t, field(type), m);
        // MariaDB writes "Error": any spelling of the word is an error row.
        if (SameTextAscii(field(type), "error")) {
            if (OnError) OnError(t, m);
        } else if (OnSuccess) {
            OnSuccess(t, m);
        }
    }
    return true;
}

// Answers false only for MyISAM. Other engines give true, as does a table that is not found,
// because its engine name stays empty. Connections to another engine kind return true without a
// query.
bool TableIsTransactional(Connection& conn, const std::string& table) {
    if (conn.EngineKind() != Engine::MySQL)
        return true;
    Query q(conn);
    q.SQL.Add("select ENGINE from information_schema.TABLES");
    q.SQL.Add("where TABLE_SCHEMA=database() and TABLE_NAME=:T");
    q.ParamByName("T").SetString(table);
    q.Open();
    const std::string engine = q.Eof() ? std::string() : q.Fields(0).AsString();
    q.Close();
    return !SameTextAscii(engine, "MyISAM");
}

}  // namespace cvp
