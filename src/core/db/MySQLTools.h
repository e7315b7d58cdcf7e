#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/db/Connection.h"

namespace cvp {

enum class TMySQLOperation { oOptimize, oCheck, oAnalyze, oRepair, oBackup, oRestore };
enum class TCheckOption { coQuick, coFast, coMedium, coExtended, coChanged };
enum class TRepairOption { roQuick, roExtended };

// Runs one of the server's table maintenance statements over a list of
// tables on a MariaDB connection and reports each result row: rows of type
// "error" through OnError, every other row through OnSuccess.
class TMySQLTools {
public:
    using TErrorEvent = std::function<void(const std::string& TableName, const std::string& ErrorMessage)>;
    using TSuccessEvent = std::function<void(const std::string& TableName, const std::string& Status)>;

    TMySQLTools() = default;
    TMySQLTools(Connection* database, TMySQLOperation operation, TRepairOption repair = TRepairOption::roQuick)
        : Database(database), MySQLOperation(operation), RepairOption(repair) {}

    Connection* Database = nullptr;
    std::vector<std::string> TableList;
    TMySQLOperation MySQLOperation = TMySQLOperation::oCheck;
    TCheckOption CheckOption = TCheckOption::coQuick;
    TRepairOption RepairOption = TRepairOption::roQuick;
    std::string Directory;
    TErrorEvent OnError;
    TSuccessEvent OnSuccess;
    // Every result row with its Msg_type, before OnError / OnSuccess.
    std::function<void(const std::string& TableName, const std::string& MsgType, const std::string& MsgText)> OnRow;

    // False when there is no connection or no table; nothing is sent then.
    // Connects the connection when it is closed: a connection that cannot
    // be made, or a session lost on the way, throws its DatabaseError. A
    // statement the server rejects fires no event and gives True.
    bool Execute();

    // The statement for the current settings (tables as listed).
    std::string StatementText() const;
};

// Whether a rollback undoes the changes made to `table`: always on the
// embedded database and on SQL Server; on MariaDB unless the table is MyISAM
// (as the program makes its tables without -innodb), which keeps every
// change as its statement makes it.
bool TableIsTransactional(Connection& conn, const std::string& table);

}  // namespace cvp
