#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/Event.h"
#include "core/base/ThreadStringList.h"

namespace cvp {

// A string read and written by several threads (status texts).
class SyncString {
public:
    SyncString() = default;
    explicit SyncString(std::string v) : value_(std::move(v)) {}
    void Set(std::string v) {
        std::lock_guard lock(mutex_);
        value_ = std::move(v);
    }
    std::string Get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    std::string value_;
};

// A busy flag that several owners may hold at once: set while any of them
// holds it, so that one owner's release never ends another's hold.
class SharedHold {
public:
    explicit operator bool() const { return holds_.load() > 0; }
    void Take() { ++holds_; }
    void Give() {
        int n = holds_.load();
        while (n > 0 && !holds_.compare_exchange_weak(n, n - 1)) {
        }
    }
    // Drops every hold (start-up, before any owner runs).
    void Clear() { holds_ = 0; }

    // Holds it for the lifetime of the object.
    class Scope {
    public:
        explicit Scope(SharedHold& h) : h_(h) { h_.Take(); }
        ~Scope() { h_.Give(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SharedHold& h_;
    };

private:
    std::atomic<int> holds_{0};
};

// Thread status texts.
inline constexpr const char* kStatusRunning = "RUNNING";
inline constexpr const char* kStatusPaused = "PAUSED";
inline constexpr const char* kStatusStopped = "STOPPED";
inline constexpr const char* kStatusDisabled = "DISABLED";

// The exit status of an unattended run ("-autoquitwhenidle") in which a
// job ended in error or was held back, or a file was saved incomplete or
// not at all (ThreadControl::RunFailures).
inline constexpr int kExitRunFailures = 3;
// The exit status of an unattended run that lost its database (the server
// gone, or the embedded database locked by another program) and ended
// without it: it gave up waiting, or was ended while it waited. The jobs
// stay for the next run.
inline constexpr int kExitDatabaseLost = 4;

// Why the worker threads are paused. Each kind is counted on its own, so that
// one writer's resume cannot end another's pause: a user's Stop, a
// maintenance run (the maintenance thread, the power purge, the maintenance
// windows), a repair a thread asked for after a table error, a database
// out of reach (lost, or locked by another program) until it is back, and
// the user's settings not yet read (the database was out of reach when
// start-up read them): no job runs on the defaults.
enum class PauseHold { UserStop, Maintenance, Repair, Database, Settings };

// The control state shared by the shell and every long-running thread.
// A producer writes its rows, then sets the consumer's wake event; a consumer
// with nothing to do waits on its event with a time-out.
struct ThreadControl {
    // True while any pause hold is held (below). Threads read it; writers go
    // through TakePause / GivePause / ClearPause, which keep it in step.
    std::atomic<bool> PauseAllThreads{false};
    // Counts the pauses begun (PauseAllThreads turning on): a thread that
    // was busy elsewhere while one came and went learns of it here.
    std::atomic<unsigned> PausesBegun{0};
    std::atomic<bool> TerminateThreads{false};
    std::atomic<bool> ShuttingDown{false};

    std::atomic<bool> ThreadManagerRunning{false};
    std::atomic<bool> QueueThreadRunning{false};
    std::atomic<bool> HeaderParserRunning{false};
    std::atomic<bool> AutoSaveThreadRunning{false};
    std::atomic<bool> DeleteThreadRunning{false};
    std::atomic<bool> CleanupThreadRunning{false};
    std::atomic<bool> DBMaintRunning{false};
    std::atomic<bool> BWUpdateRunning{false};
    // A PowerPurge runs: the status display and the tray timer skip their work.
    std::atomic<bool> PowerPurgeRunning{false};

    // Connections active at the last bandwidth sample (written by the status
    // display thread; the attachment thread defers its work while above 0).
    std::atomic<int> ActiveConnections{0};

    // The message list is being loaded or sorted / rows are being added,
    // moved or deleted: threads that patch rows or rewrite headers wait.
    std::atomic<bool> MessageListSorting{false};
    std::atomic<bool> MessageListUpdating{false};

    // The workgroup editor is open: the clean-up thread skips its
    // maintenance steps meanwhile.
    std::atomic<bool> WorkgroupEditorOpen{false};

    SyncString ThreadManagerStatus;
    SyncString QueueStatus;
    SyncString HeaderParserStatus;
    SyncString AutoSaveStatus;
    SyncString DeleteStatus;
    SyncString CleanupStatus;

    Event ThreadManagerEvent;
    Event QueueEvent;
    Event HeaderParserEvent;
    Event AutoSaveEvent;
    Event DeleteEvent;
    Event CleanupEvent;
    Event DBMaintEvent;
    Event ResumeEvent;

    // Download queue coordination. Flags only: the rows they guard live with
    // their owners, and threads reach the views by posting.
    std::atomic<bool> QueueEditInProgress{false};    // the queue view's rows are being rewritten
    std::atomic<bool> QueueInsertInProgress{false};  // download requests are being written
    std::atomic<bool> QueueRecheck{false};           // the next view rebuild only recounts errors
    std::atomic<bool> QueueHasErrors{false};
    std::atomic<bool> QueueQuitReady{false};         // the queue thread is idle (auto-quit)
    // The queue thread holds requests it has taken from queuedata and not yet
    // committed as jobs: from its read of them until the commit (or the
    // rollback that leaves them in queuedata). The quit-when-idle count
    // cannot see uncommitted jobs of another session.
    std::atomic<bool> QueueWorkInHand{false};
    std::atomic<bool> CacheDirty{false};             // the scheduler reloads its waiting jobs
    std::atomic<bool> RecountRemaining{false};       // the scheduler recounts the remaining jobs
    std::atomic<bool> StopRequested{false};          // Stop: held until no connection is left
    // "Defer Attachment Processing": no attachment is saved while connections are active.
    std::atomic<bool> DeferAttachProcess{false};
    std::atomic<bool> QueueShowsRows{true};          // "&Show Queue": the queue view wants row updates
    // Jobs that a queue command put back at the start of their server cycle
    // while a connection held them (Retry, Restart Server Cycle): the
    // scheduler takes them from their connections at its next pass, also
    // when they stay in the group they were in, so that one waiting to try
    // again on its first server leaves the wait at once.
    void RequestTakeBack(const std::vector<int>& queueIDs);
    std::vector<int> TakeBackRequests();  // and forgets them

    // Busy flags of the windows the download threads write into: a thread
    // waits while the owner rewrites its rows or tree.
    std::atomic<bool> ServerListBusy{false};     // the server list is rebuilt or its cells rewritten
    // The workgroup tree is rebuilt or repainted; it also guards the rebuild
    // against re-entry on the GUI thread.
    SharedHold WorkgroupTreeBusy;
    std::atomic<bool> PurgeInProgress{false};    // the delete thread deletes purged rows
    // The header parser's state as other threads see it.
    std::atomic<bool> ParserBusy{false};       // the delete thread postpones purging meanwhile
    std::atomic<bool> ParserImporting{false};  // the attachment thread waits meanwhile
    // Threads about to write (the scheduler with a job's result) while the
    // header import may hold a long transaction on the embedded database:
    // the import commits its batch after the file it is on and lets them in.
    std::atomic<int> WritersWaiting{0};

    // Jobs of this run that ended in error or were held for a later try,
    // and saves that were incomplete or failed: an unattended run that
    // counted any ends with kExitRunFailures.
    std::atomic<int> RunFailures{0};

    // The database is out of reach: its server is gone, or another program
    // holds its lock longer than a statement waits. Set by the first thread
    // that meets it (which reports it and takes the Database pause hold);
    // the maintenance thread waits for the database and clears both. An
    // unattended run that gave up waiting sets DatabaseGaveUp. Written only
    // through BeginOutage / EndOutage.
    std::atomic<bool> DatabaseOutage{false};
    std::atomic<bool> DatabaseGaveUp{false};
    SyncString DatabaseOutageText;  // what the outage report said, for its end
    // The shutdown's wait for idle ended with nothing left to do: an outage
    // that begins later costs the run nothing unless something failed.
    std::atomic<bool> IdleConfirmed{false};
    // The outage under way began after IdleConfirmed was set.
    std::atomic<bool> OutageAfterIdle{false};
    // Whether the run ends with work undone for the database's loss (its
    // exit status kExitDatabaseLost): it gave up waiting, or an outage is on
    // that began before the run's work was done, or that came with a
    // failure (a purge at exit that it cut short).
    bool DatabaseLossLeftWork() const {
        return DatabaseGaveUp.load() || (DatabaseOutage.load() && (!OutageAfterIdle.load() || RunFailures.load() > 0));
    }

    // Maintenance requests, one line each: "N" + a notice for the event log,
    // "R" + a table to repair. DBMaintEvent wakes the maintenance thread.
    TThreadStringList DBMaintRequests;
    // One maintenance at a time: held by a maintenance thread's run, the
    // power purge, the sweep, the maintenance windows and the explorer's
    // empties while they work on the tables.
    std::mutex MaintenanceLock;

    // The workgroup navigator. The Trash image (2 empty, 3 holding
    // messages) is kept by the delete thread; Cancel Purge asks the delete
    // thread to drop the batch it has loaded.
    std::atomic<int> TrashImageIndex{2};
    std::atomic<bool> PurgeAbortRequested{false};
    // cvp.ini [Purge] AutoOptimize: the delete thread queues an optimisation
    // when a purge has finished.
    std::atomic<bool> PurgeAutoOptimize{false};

    // Pause holds. TakePause adds one hold of a kind and sets PauseAllThreads;
    // GivePause gives one back, ClearPause every hold of the kind. Both
    // return true when no hold of any kind is left (PauseAllThreads is then
    // false): the caller wakes the threads (WakeResumed) in its own order.
    void TakePause(PauseHold kind);
    bool GivePause(PauseHold kind);
    bool ClearPause(PauseHold kind);
    void ClearAllPauses();  // start-up: nothing is held
    int PauseHolds(PauseHold kind) const;

    // The outage flag (DatabaseOutage, with the text its end reports) and
    // its Database pause hold change together, under the pause lock: an
    // outage ended while another thread begins one can never leave the hold
    // taken with the flag cleared (nothing would give the hold back, and
    // every thread would stay paused). BeginOutage returns false, changing
    // nothing, when an outage is on already.
    bool BeginOutage(const std::string& endText);
    struct OutageEnd {
        bool Ended = false;    // an outage was on
        bool Resumed = false;  // no pause hold of any kind is left
        std::string Text;      // what its beginning gave for its end
    };
    OutageEnd EndOutage();
    // Sets ResumeEvent and the worker threads' events, unless shutting down.
    void WakeResumed();

    // Wakes every waiting thread (used when terminating or resuming).
    void SetAllEvents() {
        for (Event* e : {&ThreadManagerEvent, &QueueEvent, &HeaderParserEvent, &AutoSaveEvent,
                         &DeleteEvent, &CleanupEvent, &DBMaintEvent, &ResumeEvent})
            e->Set();
    }

private:
    std::mutex takeBackMutex_;
    std::vector<int> takeBack_;
    mutable std::mutex pauseMutex_;
    int pauseHolds_[5] = {0, 0, 0, 0, 0};
    void PublishPause();  // under pauseMutex_
};

// A table error met by a background thread: appends the three repair lines
// for the maintenance thread, takes a repair hold (the maintenance thread
// gives it back after its run) and wakes the maintenance thread. The error
// counts as a failure of the run.
void RequestRepair(ThreadControl& control, const std::string& table);
// The repairs one thread has asked for in this run, by the statement that
// failed: a statement that its repairs do not mend is repaired a bounded
// number of times in a row, and then the thread gives the work up (it would
// be tried and refused for ever). A statement that runs between two of its
// failures starts its count again: one refused now and then over a long run
// is repaired each time. A statement is known by its text (lists of
// numbered parameters, ":Q0,:Q1", read as one), or by its table and its
// description where the caller runs several under one guard.
class RepairBudget {
public:
    static constexpr int kPerStatement = 2;
    // Counts one more failure in a row of the statement; false (nothing
    // counted) once kPerStatement repairs were asked for its failures.
    bool TakeStatement(std::string_view sql) { return Take(StatementKey(sql)); }
    bool Take(const std::string& table, const std::string& description) { return Take(table + "\n" + description); }
    // The statement ran: its failures so far no longer count.
    void RanStatement(std::string_view sql) {
        if (!asked_.empty())
            asked_.erase(StatementKey(sql));
    }
    void Ran(const std::string& table, const std::string& description) {
        if (!asked_.empty())
            asked_.erase(table + "\n" + description);
    }
    void Clear() { asked_.clear(); }
    // The reason given when the budget of `description` is spent.
    static std::string SpentText(const std::string& description);
    // The text that stands for a statement: its SQL with each list of
    // numbered parameters (":Q0,:Q1,:Q2") as ":list".
    static std::string StatementKey(std::string_view sql);

private:
    bool Take(const std::string& key);
    std::unordered_map<std::string, int> asked_;
};

// A statement of `table` that failed for want of room under the database:
// there is nothing to repair. The failure counts for the run, and the
// threads pause for one pass of the maintenance thread as after a repair
// request (its Event Log line says why no repair runs), then go on.
void NoteDatabaseDiskFull(ThreadControl& control, const std::string& table);

// A failure that stops every thread (TerminateThreads) until the program
// starts again. It counts as a failure of the run: an unattended run that
// ends so says it did not do what it was given.
void StopThreadsForFailure(ThreadControl& control);

// The process-wide control state.
ThreadControl& Control();

}  // namespace cvp
