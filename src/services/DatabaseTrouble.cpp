#include "services/DatabaseTrouble.h"

#include "core/base/Ascii.h"
#include "core/base/UiBridge.h"
#include "core/db/DataModule.h"
#include "core/db/MariaDbConnection.h"
#include "core/text/TextUtils.h"
#include "services/ShellServices.h"
#include "settings/CvpIni.h"

namespace cvp {

namespace {

constexpr const char* kModule = "Database";
constexpr const char* kSource = "Database connection";

// The server a connection reaches, as the logs name it.
std::string ServerText(const Connection& conn) {
    if (const auto* m = dynamic_cast<const MariaDbConnection*>(&conn))
        return "the MySQL server at " + m->Params().host + ":" + std::to_string(m->Params().port);
    return "the database server";
}

// Command-line requests waiting for the database (GUI thread only).
int g_waitingRequests = 0;
// Changes when a new start-up begins: a try left from an earlier main window
// (tests run several in one process) is dropped.
unsigned g_requestsGeneration = 0;

// One try of a command-line request; `waited`: the time spent waiting so
// far (-1: the first try).
void TryCommandLineRequest(const std::string& source, const std::function<void(Connection&)>& request, bool unattended,
                           const std::function<void()>& failed, long long pause, long long waited,
                           unsigned generation) {
    // A try left from an earlier start-up: its program is gone.
    if (generation != g_requestsGeneration)
        return;
    auto settle = [&] {
        if (waited >= 0)
            --g_waitingRequests;
    };
    Connection* gui = GuiConnection();
    if (!gui) {
        settle();
        return;
    }
    std::string error;
    try {
        // A session lost with its server is opened again first.
        if (gui->EngineKind() != Engine::ADS && !gui->Connected())
            gui->Connect();
        request(*gui);
        settle();
        return;
    } catch (const std::exception& e) {
        error = e.what();
    }
    const DatabaseWait wait = ReadDatabaseWait(IniFile(CvpIniPath(DataFolder())), unattended);
    const bool gaveUp = wait.GiveUpMs > 0 && waited >= wait.GiveUpMs;
    if (TroubleOf(*gui) == DbTrouble::None || gaveUp) {
        LogError("Main", source, gaveUp ? "The database did not come back in time" : "Database error", error);
        if (unattended)
            ++Control().RunFailures;
        settle();
        if (failed)
            failed();
        return;
    }
    if (waited < 0) {
        ++g_waitingRequests;
        LogEvent(source, "The database is out of reach; the request waits for it (" + error + ")");
        pause = wait.FirstMs;
        waited = 0;
    }
    const long long next = wait.GiveUpMs > 0 ? std::min(pause, std::max(wait.GiveUpMs - waited, 0LL)) : pause;
    Ui().PostAfter(static_cast<int>(next),
                   [source, request, unattended, failed, pause = wait.Next(pause), waited = waited + next, generation] {
                       TryCommandLineRequest(source, request, unattended, failed, pause, waited, generation);
                   });
}

}  // namespace

void CommandLineRequest(const std::string& source, std::function<void(Connection&)> request, bool unattended,
                        std::function<void()> failed) {
    TryCommandLineRequest(source, request, unattended, failed, 0, -1, g_requestsGeneration);
}

int WaitingCommandLineRequests() { return g_waitingRequests; }

void ForgetCommandLineRequests() {
    ++g_requestsGeneration;
    g_waitingRequests = 0;
}

DbTrouble TroubleOf(const Connection& conn) {
    // A server engine's session that went with the failure, or that could
    // not be opened again: the server is gone or out of reach. (A refused
    // login or an unknown catalog is no loss: waiting would not mend it.)
    if (conn.EngineKind() != Engine::ADS && !conn.Connected()) {
        const auto kind = conn.LastFailure();
        if (!kind || *kind == DbErrorKind::ConnectionLost || *kind == DbErrorKind::CannotConnect)
            return DbTrouble::Lost;
    }
    // The embedded database's file locked longer than a statement waits:
    // another program holds it. (A server's lock wait is one row's, not the
    // database's.)
    if (conn.EngineKind() == Engine::ADS && conn.LastFailure() == DbErrorKind::Busy)
        return DbTrouble::Busy;
    return DbTrouble::None;
}

namespace {

bool Report(ThreadControl& control, Connection& conn, DbTrouble trouble, const std::string& error) {
    if (trouble == DbTrouble::None)
        return false;
    // A session lost while the server stays up (restarted, or the session
    // timed out): a new one, and nothing to wait for.
    if (trouble == DbTrouble::Lost && !control.DatabaseOutage && !conn.InTransaction()) {
        try {
            conn.Connect();
            return true;
        } catch (const DatabaseError&) {
            // The server is gone indeed.
        }
    }
    // The first thread to meet it reports it and pauses the others; the
    // ones that meet it meanwhile have nothing to add.
    const bool lost = trouble == DbTrouble::Lost;
    if (!control.BeginOutage(lost ? "The connection to " + ServerText(conn) + " is back"
                                  : "The database is free again"))
        return true;
    LogError(kModule, kSource,
             lost ? "Lost the connection to " + ServerText(conn) + "; retrying"
                  : "The database is locked by another program; waiting until it is free",
             error);
    control.DBMaintEvent.Set();
    // The scheduler waits between its passes: it takes its part in the
    // pause at once, so that its workers' jobs wait again when it ends.
    control.ThreadManagerEvent.Set();
    return true;
}

}  // namespace

DbTrouble TroubleOf(const Connection& conn, const DatabaseError& failure) {
    if (conn.EngineKind() != Engine::ADS)
        return failure.IsConnectionLost() || failure.Kind() == DbErrorKind::CannotConnect ? DbTrouble::Lost
                                                                                          : DbTrouble::None;
    return failure.Kind() == DbErrorKind::Busy ? DbTrouble::Busy : DbTrouble::None;
}

bool ReportDatabaseTrouble(ThreadControl& control, Connection& conn, const std::string& error) {
    return Report(control, conn, TroubleOf(conn), error);
}

bool ReportDatabaseTrouble(ThreadControl& control, Connection& conn, const DatabaseError& failure) {
    return Report(control, conn, TroubleOf(conn, failure), failure.what());
}

void EndDatabaseOutage(ThreadControl& control) {
    const ThreadControl::OutageEnd end = control.EndOutage();
    if (!end.Ended)
        return;
    LogEvent(kSource, end.Text);
    if (end.Resumed)
        control.WakeResumed();
}

DatabaseWait ReadDatabaseWait(const IniFile& ini, bool unattended) {
    auto ms = [&](std::string_view key, long long fallbackSeconds) {
        std::int64_t v = 0;
        return TryTextToInt64(Trim(ini.ReadString("Database", key, "")), v) && v >= 0 && v <= 86400
                   ? static_cast<long long>(v) * 1000
                   : fallbackSeconds * 1000;
    };
    DatabaseWait w;
    w.FirstMs = std::max(ms("RetrySeconds", 2), 100LL);
    w.MaxMs = std::max(ms("RetryMaxSeconds", 60), w.FirstMs);
    w.GiveUpMs = unattended ? ms("GiveUpSeconds", 600) : 0;
    return w;
}

void GiveUpOnDatabase(ThreadControl& control, long long waitedMs) {
    control.DatabaseGaveUp = true;
    const std::string waited =
        waitedMs % 1000 == 0 ? std::to_string(waitedMs / 1000) + " s" : std::to_string(waitedMs) + " ms";
    LogError(kModule, kSource, "The database did not come back within " + waited,
             "The run ends; its jobs stay for the next run");
}

}  // namespace cvp
