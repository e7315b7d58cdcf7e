#pragma once
#include <string>

#include "core/base/DatabaseEngine.h"
#include "core/db/Connection.h"
#include "core/db/DatabaseError.h"

namespace cvp {

// The few words of this subsystem's SQL that differ between the engines:
// SQL Server reads carry the lock hint "with (NOLOCK)" and take their first
// row with "top 1"; the others end with "limit 1".

// The SQL that a connection speaks: its engine's, except that an ODBC data
// source whose driver is SQLite speaks SQLite's (the SQL Server engine's
// plumbing run without a SQL Server).
Engine SqlEngineOf(const Connection& conn);

// "from " + table, with the lock hint on SQL Server.
std::string ReadFrom(Engine dialect, const std::string& table);

// The attachment thread's next job: the row of highest priority, then of
// lowest AttachID.
std::string TopJobSql(Engine dialect);
// Every job in that order.
std::string JobsInOrderSql(Engine dialect);

// A lock that another session held too long, or a deadlock: the statement
// (or its transaction) may run again after a pause.
bool IsLockTimeout(const Connection& conn, const DatabaseError& e);

}  // namespace cvp
