#pragma once
#include "core/db/Connection.h"
#include "core/base/DateTime.h"
#include "core/db/Query.h"

namespace cvp {

// Opens (execute false) or executes (execute true) a query with its
// statement and parameters set, on the connection it is bound to:
//  - connection phase: when the connection is closed, up to 3 connects;
//  - execution phase: each statement is sent up to 4 times, no pause
//    between them, where sending it again is sound (Connection::
//    RunOnSession, the one layer that runs statements again): its session
//    was lost before the server got it, or it is a read (or marked
//    idempotent) whose session was lost, or the engine rolled it back on
//    its own (a deadlock) outside a transaction. Never inside a
//    transaction (its error is the caller's); never a change whose session
//    ended while it ran (ConnectionLost, MayHaveRun); never a lock wait
//    that ran out (DbErrorKind::Busy), which has waited its time already,
//    nor any other error, which would only fail again.
// A failure throws the DatabaseError; nothing is shown.
void RunAdsQuery(Query& query, bool execute);
void RunMySQLQuery(Query& query, bool execute);
// The same for SQL Server; the query is closed first when it is still open.
void RunMSSQLQuery(Query& query, bool execute);

// The time of the last renewal of the GUI connection (GUI thread only).
TDateTime LastDBRefresh();
void SetLastDBRefresh(TDateTime when);

// Renews the GUI connection of a server engine once its interval has passed
// since the last renewal (MariaDB 3 hours, SQL Server 1 hour; strictly
// later). On failure asks through Prompts() whether to try again; Cancel
// leaves the connection closed and LastDBRefresh unchanged. Never throws.
// The embedded engine only moves LastDBRefresh to now.
void MySQLRefresh(Engine engine, Connection* gui, TDateTime now);
// The same for the engine in use and its module's GUI connection.
void MySQLRefresh();

}  // namespace cvp
