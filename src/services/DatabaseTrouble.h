#pragma once
#include <algorithm>
#include <functional>
#include <string>

#include "core/base/IniFile.h"
#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "core/db/DatabaseError.h"

namespace cvp {

// What a failed statement says about the database as a whole rather than
// about one of its tables: its server is gone or out of reach (the session
// is closed), or another program holds the embedded database's lock longer
// than the statement waited. Neither is mended by a repair: the threads
// wait for the database instead.
enum class DbTrouble { None, Lost, Busy };

// The trouble behind the last failure on `conn` (asked right after it).
DbTrouble TroubleOf(const Connection& conn);
// The trouble behind `failure`, a statement's error on `conn`, judged by the
// error itself: a session lost while the statement ran is the database's
// trouble even when later statements have opened a new one since.
DbTrouble TroubleOf(const Connection& conn, const DatabaseError& failure);

// A failure a background thread met on its own connection. A lost or busy
// database is the whole program's: reported once, it pauses every thread
// (PauseHold::Database) until the maintenance thread finds the database
// back, and the call returns true. A session that went while its server
// stays (or is back) is opened again here instead, and the call returns
// true as well: the caller's next statement runs on it. Otherwise nothing
// is done and false comes back: the caller reports the failure as its own
// (and asks for a repair of its table). `error` is the failure's text.
bool ReportDatabaseTrouble(ThreadControl& control, Connection& conn, const std::string& error);
// The same for `failure`, judged by the error itself (TroubleOf above).
bool ReportDatabaseTrouble(ThreadControl& control, Connection& conn, const DatabaseError& failure);

// The end of an outage: the report of its return, the Database pause hold
// given back and the threads woken when no other hold is left.
void EndDatabaseOutage(ThreadControl& control);

// An unattended run that waited `waitedMs` for its database in vain: the
// report, and DatabaseGaveUp for the exit status. The hold stays: nothing
// runs any more, and the run ends.
void GiveUpOnDatabase(ThreadControl& control, long long waitedMs);

// How long the program waits for a database out of reach: the pause between
// two tries starts at FirstMs and doubles after each, up to MaxMs; after
// GiveUpMs in all (0: never) an unattended run gives up.
struct DatabaseWait {
    long long FirstMs = 2000;
    long long MaxMs = 60000;
    long long GiveUpMs = 0;
    long long Next(long long pauseMs) const { return std::min(std::max(pauseMs, 1LL) * 2, std::max(MaxMs, FirstMs)); }
};
// From cvp.ini [Database]: RetrySeconds (2), RetryMaxSeconds (60) and, for an
// unattended run, GiveUpSeconds (600); an interactive run never gives up.
DatabaseWait ReadDatabaseWait(const IniFile& ini, bool unattended);

// A request of the command line (-autostart, -getnewheaders, the NZB named
// on it) on the GUI's connection (GUI thread). A database out of reach
// (locked by another program, its server gone) is waited for: the request is
// tried again after a pause that grows (the wait of ReadDatabaseWait), and
// the quit-when-idle wait counts it as work still to come. A request that
// fails for good, or that an unattended run gave up waiting for, is reported
// and counts as a failure of an unattended run; then `failed` runs. The
// request must leave nothing behind when it throws (one transaction).
void CommandLineRequest(const std::string& source, std::function<void(Connection&)> request, bool unattended,
                        std::function<void()> failed = {});
// The command-line requests that wait for the database (GUI thread only).
int WaitingCommandLineRequests();
// A new start-up: requests of an earlier one count no more.
void ForgetCommandLineRequests();

}  // namespace cvp
