/*
 * Builds one MariaDB table maintenance statement for a list of tables, runs it and hands each
 * result row to the OnError or OnSuccess callback. Execute copies the object, keeps only plain
 * table names in the copy and lets StatementText render it, because names go into the statement
 * unquoted.
 */
#include "schema/MySQLTools.h"

#include <cctype>

namespace cvp {

namespace {

std::string Joined(const std::vector<std::string>& names, const char* separator) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : separator) + n;
    return out;
}

std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Table names reach the statement unquoted: only plain names pass.
bool PlainName(const std::string& name) {
    // MariaDB limits table names to 64 characters; an empty name would leave a gap in the list.
    if (name.empty() || name.size() > 64) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_') return false;
    return true;
}

}  // namespace

std::string TMySQLTools::StatementText() const {
    // Indexed by the numeric value of CheckOption, so the order here has to follow that enum.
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

// Returns false only when there is no database or no table. A true result does not mean that the
// tables passed: that is known only from the callbacks.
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
    // Works on a copy, so the caller's TableList keeps the names that are rejected here.
    TMySQLTools run = *this;
    run.TableList.clear();
    for (const auto& t : TableList) {
        if (PlainName(t)) run.TableList.push_back(t);
        else if (OnError) OnError(t, "Not a table name");
    }
    if (run.TableList.empty()) return true;

    std::vector<std::string> columns;
    std::vector<SqlRow> rows;
    const SqlOutcome r = Database->SelectWithNames(run.StatementText(), columns, rows);
    if (!r.ok) return true;
    // Columns are found by name in lower case; -1 means absent, and field then yields an empty
    // string.
    int table = -1, type = -1, text = -1;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string c = Lower(columns[i]);
        if (c == "table") table = static_cast<int>(i);
        else if (c == "msg_type") type = static_cast<int>(i);
        else if (c == "msg_text") text = static_cast<int>(i);
    }
    const auto field = [](const SqlRow& row, int i) {
        return i >= 0 && static_cast<std::size_t>(i) < row.size() ? row[static_cast<std::size_t>(i)].value_or("")
                                                                  : std::string();
    };
    for (const auto& row : rows) {
        // A NULL cell reads as an empty string too.
        const std::string t = field(row, table), m = field(row, text);
        // MariaDB writes "Error": any spelling of the word is an error row.
        if (Lower(field(row, type)) == "error") {
            if (OnError) OnError(t, m);
        } else if (OnSuccess) {
            OnSuccess(t, m);
        }
    }
    return true;
}

}  // namespace cvp
