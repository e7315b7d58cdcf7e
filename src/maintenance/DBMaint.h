#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <functional>
#include <memory>
#include <string>

#include "core/base/Thread.h"
#include "core/base/ThreadControl.h"
#include "core/db/DataModule.h"
#include "maintenance/EngineMaintenance.h"
#include "services/DatabaseTrouble.h"

namespace cvp {

struct DBMaintOptions {
    // The pause waits up to PauseTries ticks for each thread in turn.
    int PauseTickMs = 1000;
    int PauseTries = 31;
    // Named in the report of a failed connection for the check after a repair.
    std::string MySqlHost;
    // The sound of the "F" lines (the settings' OptimizeCompleteSound when empty).
    std::function<std::string()> OptimizeSound;
    // Free bytes where the embedded database lives (tests replace it).
    std::function<std::uintmax_t(const std::string& folder)> FreeBytes;
    // The wait for a database out of reach (ThreadControl::DatabaseOutage);
    // an unattended run that gives up is ended by EndUnattendedRun.
    DatabaseWait Wait;
    std::function<void()> EndUnattendedRun;
};

// The maintenance thread. Threads that meet a damaged table, and the delete
// thread after a purge, append request lines to DBMaintRequests and set
// DBMaintEvent:
//   "N" + notice      event log, under "DB Maintenance"
//   "F" + notice      the same, then the optimize-complete sound
//   "R" + table       repair the table
//   "O" + table       optimize the table ("DATABASE": the whole database)
// A run pauses the worker threads once, takes the lines one by one until the
// list is empty (or an empty line ends it), and resumes them. Failures end
// the request, never the thread: it ends only when the program stops it; a
// repair that failed is not said to be complete.
// A database out of reach (its server lost, or locked by another program)
// is no request: the thread tries it again and again, with pauses that
// grow, until it is back, and then lets every thread go on.
class TDBMaint : public Thread {
public:
    TDBMaint(ThreadControl& control, Engine engine, Connection& maint, Connection* check, DBMaintOptions options = {});
    ~TDBMaint() override;

    std::string StepName;
    std::string ErrorDescription;
    std::string LastError;
    std::string RequestArgument;
    std::string RequestKind;
    std::string EventText;
    std::string EventDetail;

    // Runs completed (for tests and the status display).
    std::atomic<int> Runs{0};

protected:
    void Execute() override;
    void OnTerminateRequested() override;

private:
    bool StopRequested() const;
    bool NextRequest();
    void CarryOut();
    void Optimize();
    bool Repair();
    // The notice after a repair of the table: dropped when the repair failed.
    void DropCompletionNotice(const std::string& table);
    void AwaitDatabase();
    bool ProbeDatabase();
    void BeginRun();
    void EndRun();
    bool PauseAll();
    void ResumeAll();
    void LogMaintError(const std::string& description, const std::string& error);
    void LogEvent(const std::string& event, const std::string& detail);

    ThreadControl& control_;
    Engine engine_;
    Connection& maint_;
    Connection* check_;
    DBMaintOptions options_;
    EngineMaintenance tools_;
    bool maintenanceMode_ = false;
    bool allPaused_ = false;
    bool compactWanted_ = false;
    std::unique_lock<std::mutex> runLock_;
};

// The maintenance thread on the data module's maintenance connections:
// the embedded database's and SQL Server's optimize connection, MariaDB's
// maintenance and check connections.
std::unique_ptr<TDBMaint> MakeDBMaint(ThreadControl& control, DataModule& data, DBMaintOptions options = {});

struct ThreadHooks;
// The maintenance thread as the shell's thread set creates it: on the data
// module in use (a placeholder when there is none).
std::unique_ptr<Thread> MakeDBMaintThread(const ThreadHooks& hooks);

}  // namespace cvp
