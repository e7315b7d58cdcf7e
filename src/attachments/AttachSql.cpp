#include "attachments/AttachSql.h"

#include "core/base/Ascii.h"
#include "core/db/OdbcConnection.h"

namespace cvp {

Engine SqlEngineOf(const Connection& conn) {
    if (conn.EngineKind() != Engine::MSSQL)
        return conn.EngineKind();
    if (const auto* odbc = dynamic_cast<const OdbcConnection*>(&conn))
        if (LowerCaseAscii(odbc->Params().connectionString).find("driver={sqlite") != std::string::npos)
            return Engine::ADS;
    return Engine::MSSQL;
}

std::string ReadFrom(Engine dialect, const std::string& table) {
    return "from " + table + (dialect == Engine::MSSQL ? " with (NOLOCK)" : "");
}

namespace {
// A save whose job waits on hold in the queue waits until it is released.
std::string NotHeld(Engine dialect) {
    return "\r\nwhere not exists (select 1 " + ReadFrom(dialect, "queue") +
           " where queue.HeaderID=attachqueue.HeaderID and queue.JobType='SAVEATTACH' and queue.OnHold=1)";
}
}  // namespace

std::string TopJobSql(Engine dialect) {
    if (dialect == Engine::MSSQL)
        return "select top 1 HeaderID, QueueID, SaveDir from attachqueue with (NOLOCK)" + NotHeld(dialect) +
               "\r\norder by Priority DESC, AttachID";
    return "select HeaderID, QueueID, SaveDir from attachqueue" + NotHeld(dialect) +
           "\r\norder by Priority DESC, AttachID limit 1";
}

std::string JobsInOrderSql(Engine dialect) {
    return "select HeaderID, QueueID, SaveDir " + ReadFrom(dialect, "attachqueue") + NotHeld(dialect) +
           "\r\norder by Priority DESC, AttachID";
}

bool IsLockTimeout(const Connection& conn, const DatabaseError& e) {
    if (e.Kind() == DbErrorKind::Busy || e.Kind() == DbErrorKind::TransactionRolledBack)
        return true;
    switch (conn.EngineKind()) {
    case Engine::ADS:
        return (e.Code() & 0xFF) == 5 || (e.Code() & 0xFF) == 6;  // SQLITE_BUSY, SQLITE_LOCKED
    case Engine::MySQL:
        return e.Code() == 1205 || e.Code() == 1213;  // lock wait time-out, deadlock
    case Engine::MSSQL:
        if (e.Code() == kMsSqlDeadlock || e.Code() == 1222)  // deadlock victim, lock request time-out
            return true;
        if (const auto* odbc = dynamic_cast<const OdbcConnection*>(&conn))
            for (const OdbcDiag& d : odbc->Errors())
                if (d.sqlState == "HYT00" || d.sqlState == "HYT01")  // the query's or the login's time-out
                    return true;
        return false;
    case Engine::None:
        break;
    }
    return false;
}

}  // namespace cvp
