/*
 * Carries out queued database maintenance on a thread of its own, while the program's other worker
 * threads are paused. Execute sleeps on DBMaintEvent; BeginRun takes MaintenanceLock and pauses
 * the others, the lines of DBMaintRequests run one by one in list order, and EndRun compacts if
 * wanted, resumes and unlocks. A writer therefore appends its lines first and sets the event
 * afterwards. During a database outage the same thread probes the database until it answers or the
 * time limit passes. The functions at the end pick the connections that suit the engine.
 */
#include "maintenance/DBMaint.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/base/Ascii.h"
#include "core/base/PauseWait.h"
#include "core/base/UiBridge.h"
#include "core/db/MariaDbConnection.h"
#include "services/DatabaseTrouble.h"
#include "services/ShellServices.h"
#include "services/ShellThreads.h"
#include "settings/CvpIni.h"
#include "settings/Settings.h"

namespace cvp {

namespace {
constexpr const char* kModule = "DBMaint";
constexpr const char* kSource = "DB Maintenance";
}  // namespace

TDBMaint::TDBMaint(ThreadControl& control, Engine engine, Connection& maint, Connection* check,
                   DBMaintOptions options)
    : Thread("TDBMaint"),
      control_(control),
      engine_(engine),
      maint_(maint),
      check_(check),
      options_(std::move(options)),
      tools_(engine, maint, check) {
    // Lets a long operation in tools_ notice a stop request; the callback uses this object, so it
    // must not be called after the object is gone.
    tools_.stop = [this] { return StopRequested(); };
    if (options_.FreeBytes)
        tools_.FreeBytes = options_.FreeBytes;
}

// Execute uses the members of this class, so the thread has to end before they are destroyed;
// joining in the base class destructor would be too late.
TDBMaint::~TDBMaint() { Join(); }

bool TDBMaint::StopRequested() const { return Terminated() || control_.TerminateThreads.load(); }

// Execute waits on this event without a time limit, so a stop request has to set it or the thread
// would sleep on.
void TDBMaint::OnTerminateRequested() { control_.DBMaintEvent.Set(); }

// Also carries success messages, with "n/a" as the error. The three fields are set before logging,
// so they hold the message even when LogError throws, and the catch keeps a failing log from
// ending the thread.
void TDBMaint::LogMaintError(const std::string& description, const std::string& error) {
    StepName = kSource;
    ErrorDescription = description;
    LastError = error;
    try {
        LogError(kModule, StepName, ErrorDescription, LastError);
    } catch (...) {
    }
}

void TDBMaint::LogEvent(const std::string& event, const std::string& detail) {
    EventText = event;
    EventDetail = detail;
    // The qualification picks the free function; a plain LogEvent here would call this method
    // again without end.
    cvp::LogEvent(event, detail);
}

// Takes the first line off the list under its lock. False means nothing to do now: the list was
// empty, or an empty line was removed as the end mark.
bool TDBMaint::NextRequest() {
    TThreadStringList::Locked list(control_.DBMaintRequests);
    auto& lines = list.Lines();
    if (lines.empty())
        return false;
    std::string line = std::move(lines.front());
    lines.erase(lines.begin());
    if (line.empty())
        return false;  // an empty line ends the run
    // The first character is the kind and the rest the argument: "RABC" gives "R" and "ABC", and a
    // lone "O" gives "O" with an empty argument.
    RequestKind = line.substr(0, 1);
    RequestArgument = line.substr(1);
    return true;
}

bool TDBMaint::PauseAll() {
    // The hold is taken before the events are set, so a thread woken by its event already finds
    // it.
    control_.TakePause(PauseHold::Maintenance);
    for (Event* e : {&control_.DeleteEvent, &control_.QueueEvent, &control_.HeaderParserEvent,
                     &control_.CleanupEvent, &control_.AutoSaveEvent})
        e->Set();
    control_.ResumeEvent.Reset();
    // The scheduler first, then the queue, cleanup, delete and parser threads,
    // then the attachment thread; each has its own time to answer.
    static const PausedThread order[] = {PausedThread::Scheduler, PausedThread::Queue,  PausedThread::Cleanup,
                                         PausedThread::Purge,     PausedThread::Parser, PausedThread::Attachments};
    bool all = true;
    for (PausedThread t : order) {
        // Tries count per thread, so a slow one does not use up the time of the next. With 100
        // tries of 50 ms each thread gets about 5 seconds, and the six together at most about 30.
        int tries = 0;
        while (!ThreadPaused(control_, t) && tries < options_.PauseTries && !StopRequested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(options_.PauseTickMs));
            ++tries;
        }
        if (!ThreadPaused(control_, t))
            all = false;
    }
    return all;
}

void TDBMaint::ResumeAll() {
    if (control_.GivePause(PauseHold::Maintenance))
        control_.WakeResumed();
}

void TDBMaint::BeginRun() {
    // Another maintenance (the power purge, a maintenance window) finishes first.
    runLock_ = std::unique_lock<std::mutex>(control_.MaintenanceLock, std::defer_lock);
    // Polled rather than a timed wait: the sanitizer of our compiler does not
    // see timed mutex locks and would report every unlock.
    while (!runLock_.try_lock()) {
        // Leaves with no lock, no pause and maintenanceMode_ still false, so Execute has nothing
        // to undo when its loop ends.
        if (StopRequested())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    allPaused_ = PauseAll();
    maintenanceMode_ = true;
    compactWanted_ = false;
    if (!allPaused_)
        LogEvent(kSource, "Not every thread paused: the requests run, the database is not compacted this time");
}

void TDBMaint::EndRun() {
    // Compaction waits until the whole run is done, so several optimize requests share one, and it
    // is skipped when a thread did not pause in time.
    if (compactWanted_ && allPaused_ && !StopRequested()) {
        MaintOutcome c = tools_.Compact(true);
        if (!c.ok)
            LogMaintError("Unable to compact the database at this time...", c.text);
    }
    if (engine_ == Engine::MySQL)
        maint_.Disconnect();
    // The repairs asked for have run: their holds go. A writer that appended
    // lines meanwhile has set the event again, and the run goes on.
    control_.ClearPause(PauseHold::Repair);
    // Returning here keeps the lock, the pause and maintenanceMode_, so the added lines run
    // without resuming the other threads in between.
    if (control_.DBMaintEvent.IsSet() && !StopRequested()) {
        control_.DBMaintEvent.Reset();
        if (control_.DBMaintRequests.Count() > 0)
            return;
    }
    maintenanceMode_ = false;
    ResumeAll();
    if (runLock_.owns_lock())
        runLock_.unlock();
    // A run prolonged by added lines counts once, when it finally ends.
    ++Runs;
}

void TDBMaint::Execute() {
    LowerCurrentPriority(19);
    StepName.clear();
    ErrorDescription.clear();
    LastError.clear();
    maintenanceMode_ = false;
    // Lines queued before the thread started still run between a pause and
    // a resume; later ones wait for their DBMaintEvent.
    if (control_.DBMaintRequests.Count() > 0)
        BeginRun();
    while (!StopRequested()) {
        RequestArgument.clear();
        RequestKind.clear();
        // Reset before the list is read: a line added after the read sets the event again and ends
        // the wait below. Resetting after the read could lose that signal.
        control_.DBMaintEvent.Reset();
        bool took = false;
        try {
            took = NextRequest();
        } catch (...) {
        }
        if (took) {
            SetStepTrace("Request " + RequestKind);
            try {
                CarryOut();
            } catch (const std::exception& e) {
                LogMaintError("Unable to carry out the request " + RequestKind + RequestArgument + "...", e.what());
            }
            // One line per turn, so a stop request is noticed between two requests.
            continue;
        }
        if (maintenanceMode_) {
            // EndRun leaves maintenanceMode_ set when more lines have arrived; the loop then goes
            // back to fetch them instead of waiting.
            EndRun();
            if (maintenanceMode_)
                continue;
        }
        if (control_.DatabaseOutage && !control_.DatabaseGaveUp) {
            AwaitDatabase();
            continue;
        }
        SetStepTrace("Waiting");
        WaitOn(control_.DBMaintEvent, -1);
        if (StopRequested())
            break;
        // The database out of reach: waited for, no maintenance run.
        if (control_.DatabaseOutage)
            continue;
        BeginRun();
    }
    // Stopped, also in the middle of a run: nothing of this thread stays held.
    if (maintenanceMode_) {
        control_.ClearPause(PauseHold::Repair);
        control_.GivePause(PauseHold::Maintenance);
        maintenanceMode_ = false;
    }
    if (runLock_.owns_lock())
        runLock_.unlock();
}

// N logs a notice, F logs and plays the completion sound, O optimizes and R repairs; other kinds
// are dropped without effect.
void TDBMaint::CarryOut() {
    if (RequestKind == "N") {
        LogEvent(kSource, RequestArgument);
    } else if (RequestKind == "F") {
        LogEvent(kSource, RequestArgument);
        std::string sound = options_.OptimizeSound ? options_.OptimizeSound() : std::string();
        if (sound.empty())
            sound = CurrentSettings()->OptimizeCompleteSound;
        PlayEVSound(sound);
    } else if (RequestKind == "O") {
        UpdateStatusDelete("Optimizing...");
        Optimize();
    } else if (RequestKind == "R") {
        if (!Repair())
            DropCompletionNotice(RequestArgument);
    }
}

// After a failed repair of ABC, a following "NRepair of ABC table complete..." would announce a
// success that did not happen. Only the front line is compared, so a notice further back stays.
void TDBMaint::DropCompletionNotice(const std::string& table) {
    TThreadStringList::Locked list(control_.DBMaintRequests);
    auto& lines = list.Lines();
    if (!lines.empty() && lines.front() == "NRepair of " + table + " table complete...")
        lines.erase(lines.begin());
}

void TDBMaint::AwaitDatabase() {
    SetStepTrace("Waiting for the database");
    const auto start = std::chrono::steady_clock::now();
    const DatabaseWait& w = options_.Wait;
    // At least 1 ms, so a zero setting does not make the loop probe without a break.
    long long pause = std::max(w.FirstMs, 1LL);
    while (control_.DatabaseOutage && !StopRequested()) {
        // Probed before the first wait, so a database that is already back costs no delay.
        if (ProbeDatabase()) {
            // The GUI's session went with the server too: it opens a new one
            // on its own thread, before the threads go on.
            if (engine_ != Engine::ADS)
                Ui().Post([] {
                    // Looked up when the GUI thread runs this, not when it is posted, because the
                    // data module may have changed by then. Nothing is captured, so the call does
                    // not depend on this thread still existing.
                    DataModule* dm = ActiveDataModule();
                    if (!dm || !dm->HasRole(Role::GUI))
                        return;
                    Connection& gui = dm->Conn(Role::GUI);
                    try {
                        if (!gui.Connected())
                            gui.Connect();
                    } catch (const std::exception&) {
                        // Its next statement tries again.
                    }
                });
            EndDatabaseOutage(control_);
            return;
        }
        const long long waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (w.GiveUpMs > 0 && waited >= w.GiveUpMs) {
            GiveUpOnDatabase(control_, w.GiveUpMs);
            if (options_.EndUnattendedRun)
                options_.EndUnattendedRun();
            return;
        }
        // The last wait is cut to the time left: with a limit of 60000 ms, 55000 waited and a
        // pause of 10000, it lasts 5000. A limit of 0 or less means waiting without end.
        WaitOn(control_.DBMaintEvent, w.GiveUpMs > 0 ? std::min(pause, w.GiveUpMs - waited) : pause);
        control_.DBMaintEvent.Reset();
        pause = w.Next(pause);
    }
}

bool TDBMaint::ProbeDatabase() {
    try {
        if (engine_ == Engine::ADS) {
            // Free again when a write could begin.
            maint_.Connect();
            // BEGIN IMMEDIATE asks for the write lock at once, so it fails while another
            // connection is writing; a plain BEGIN would succeed and prove nothing.
            maint_.ExecRaw("BEGIN IMMEDIATE");
            try {
                maint_.ExecRaw("ROLLBACK");
            } catch (const std::exception&) {
                // Nothing was written: the transaction ends with the session.
                maint_.Disconnect();
            }
            return true;
        }
        // Dropping the old session first forces a real connection attempt, so a session that died
        // with the server cannot pass as an answer.
        maint_.Disconnect();
        maint_.Connect();
        maint_.Disconnect();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TDBMaint::Optimize() {
    if (engine_ == Engine::MSSQL) {
        // Any argument means the whole database.
        MaintOutcome r = tools_.Optimize({});
        if (!r.ok)
            LogMaintError("Unable to optimize " + RequestArgument + " at this time...", r.text);
        return;
    }
    if (SameTextAscii(RequestArgument, "DATABASE")) {
        // Only noted here; EndRun does the compaction after the remaining requests.
        compactWanted_ = true;
        return;
    }
    const auto table = CatalogTable(RequestArgument);
    if (!table)
        return;
    // Set before the attempt, so the run ends with a compaction even if optimizing this table
    // fails.
    compactWanted_ = true;
    try {
        MaintOutcome r = tools_.Optimize(*table);
        if (!r.ok)
            LogMaintError("Unable to optimize " + RequestArgument + " at this time...", r.text);
    } catch (const std::exception& e) {
        if (engine_ == Engine::MySQL)
            LogMaintError("Unable to establish a new MySQL server connection...", e.what());
        else
            LogMaintError("Unable to optimize " + RequestArgument + " at this time...", e.what());
    }
}

// A false result makes CarryOut remove the queued completion notice.
bool TDBMaint::Repair() {
    const auto table = CatalogTable(RequestArgument);
    if (!table || engine_ == Engine::MSSQL)
        return true;
    // A database out of reach is no damage: it is waited for, not repaired.
    auto failed = [&](const std::string& description, const std::string& error) {
        if (!ReportDatabaseTrouble(control_, maint_, error))
            LogMaintError(description, error);
        return false;
    };
    if (engine_ == Engine::ADS) {
        MaintOutcome r = tools_.Repair(*table);
        if (!r.ok)
            return failed("Unable to repair " + RequestArgument + " at this time...", r.text);
        LogMaintError("Successfully repaired table " + RequestArgument + "...", "n/a");
        return true;
    }
    // MariaDB: quick, then extended; then the check on the second connection.
    try {
        if (!maint_.Connected()) {
            maint_.Disconnect();
            maint_.Connect();
        }
    } catch (const std::exception& e) {
        return failed("Unable to establish a new MySQL server connection...", e.what());
    }
    try {
        MaintOutcome r = tools_.Repair(*table);
        // Not final: a repair that reports failure is logged, and the check below decides the
        // result.
        if (!r.ok)
            LogMaintError("Unable to repair " + *table + "...", "");
    } catch (const std::exception& e) {
        return failed("Unable to repair " + *table + "...", e.what());
    }
    // Without a second connection the check runs on the maintenance connection itself.
    Connection& check = check_ ? *check_ : maint_;
    try {
        check.Connect();
    } catch (const std::exception& e) {
        if (!ReportDatabaseTrouble(control_, check, e.what()))
            LogMaintError("Unable to connect to MySQL on " + options_.MySqlHost, "n/a");
        return false;
    }
    MaintOutcome c{false, {}};
    try {
        c = tools_.Check(*table);
    } catch (const std::exception& e) {
        // Turned into a failed result so that the disconnect below still happens.
        c = {false, e.what()};
    }
    // Only the separate connection is closed here; EndRun closes maint_ once the run is over.
    if (check_)
        check_->Disconnect();
    if (c.ok)
        LogMaintError("Successfully repaired table " + RequestArgument + "...", "n/a");
    else
        LogMaintError("Unable to repair table " + RequestArgument + "...", "n/a");
    return c.ok;
}

// The thread keeps references to connections of `data`, so `data` has to outlive it. MariaDB gets
// a second connection for the check after a repair; the other engines work on one.
std::unique_ptr<TDBMaint> MakeDBMaint(ThreadControl& control, DataModule& data, DBMaintOptions options) {
    const Engine engine = data.EngineKind();
    // The host is used only in the message about a failed connection; a name already given in the
    // options is kept.
    if (engine == Engine::MySQL && options.MySqlHost.empty())
        if (auto* c = dynamic_cast<MariaDbConnection*>(&data.Conn(Role::DBM)))
            options.MySqlHost = c->Params().host;
    if (engine == Engine::MySQL)
        return std::make_unique<TDBMaint>(control, engine, data.Conn(Role::Maint), &data.Conn(Role::DBM),
                                          std::move(options));
    return std::make_unique<TDBMaint>(control, engine, data.Conn(Role::Optimize), nullptr, std::move(options));
}

std::unique_ptr<Thread> MakeDBMaintThread(const ThreadHooks& hooks) {
    DataModule* dm = ActiveDataModule();
    if (!dm)
        return std::make_unique<PlaceholderThread>(ThreadKind::DBMaint, hooks);
    DBMaintOptions options;
    options.Wait = ReadDatabaseWait(IniFile(CvpIniPath(DataFolder())), hooks.AutoQuitWhenIdle);
    // Nobody brings the database back during an unattended run: it ends.
    options.EndUnattendedRun = [] { EndRun("The database did not come back"); };
    return MakeDBMaint(*hooks.control, *dm, std::move(options));
}

}  // namespace cvp
