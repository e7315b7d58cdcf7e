#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/DateTime.h"
#include "core/base/Thread.h"
#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "engine/EngineTimings.h"
#include "engine/EngineViews.h"
#include "engine/JobCache.h"
#include "engine/JobParams.h"
#include "engine/LoginHolds.h"
#include "nntp/WorkerThread.h"
#include "settings/Settings.h"

namespace cvp {

class TThreadManager;
class TPartScanCache;
struct ThreadHooks;

// A worker of the pool and the scheduler's own copy of its server row. The
// copy follows the `servers` table in every pass (roles, priority, TLS,
// allowance); the worker receives it with each job, so that nothing the
// worker reads changes under it.
struct TPoolWorker {
    std::unique_ptr<TWorkerThread> Worker;
    TNNTPServer Server;
};

// What the scheduler made of a worker's result or error.
enum class TJobOutcome {
    Done,   // stored, failed, moved on or held: the worker is free for another job
    Retry,  // the same worker runs the job again; the walk wakes it
};

// What becomes of an article job's row once its part was dealt with.
enum class TArticleFinish {
    Done,           // the message waits for other parts, or is combined: the row goes
    ToAttachments,  // combined and queued for the attachment thread, which ends the row (InProcess 3)
    Interrupted,    // a pause, a stop or a table error cut the combining short: the row stays
};

// What became of a fetched article part.
enum class TStoreResult {
    Stored,  // written and marked
    Failed,  // not stored: the caller tries another server or marks the part unavailable
    Gone,    // its job was removed, or its subscription moved, while it ran: nothing kept
    Lost,    // not marked: the database was out of reach (a lost session, a server gone); the job waits again
    // Not stored: larger than the database takes in one statement (MariaDB's
    // max_allowed_packet). No server helps: the job ends in error.
    TooLarge,
};

// The result steps of the jobs (header-job preparation, group statistics and
// expiry, newsgroup lists, article storage and completion, unavailable parts,
// posting), each built in its own file (HeaderJobPrep, GroupStats,
// NewsgroupStore, ArticleStore, MessageCombine, Unavailable, PostBuilder).
// Each is a scheduler step on the scheduler's thread and connection. The
// steps are virtual only so that tests can script them.
//
// On the embedded database the steps of one worker walk run inside the
// walk's transaction (its writes are committed together): a step that needs
// a transaction of its own opens one only while `tm.Conn().InTransaction()`
// is false, as InsertHeaderJob does.
class TResultOps {
public:
    TResultOps();
    virtual ~TResultOps();
    TResultOps(const TResultOps&) = delete;
    TResultOps& operator=(const TResultOps&) = delete;
    // After the header mode was read from JobParams: the missing-article
    // ranges and the automatic-expiry flags.
    virtual void PrepareHeaderJob(TThreadManager& tm, TWorkerThread& worker, const THeaderJobRequest& request);
    virtual void PostGroupStats(TThreadManager& tm, TWorkerThread& worker);
    virtual void AutoExpire(TThreadManager& tm, int newsgroupId, bool deleteExpired, UInt64 groupLow);
    // Refreshes the subscription's node in the navigator.
    virtual void RefreshGroup(TThreadManager& tm, int workgroupId, int newsgroupId);
    virtual void LengthenJobExpiry(TThreadManager& tm, TWorkerThread& worker);
    virtual void ShortenJobExpiry(TThreadManager& tm, TWorkerThread& worker);
    virtual void UpdateNewsgroups(TThreadManager& tm, TWorkerThread& worker);
    virtual TStoreResult SaveArticle(TThreadManager& tm, TWorkerThread& worker);
    // After a part was stored or marked unavailable: combines the message
    // when the part was its last.
    virtual TArticleFinish ArticleJobFinished(TThreadManager& tm, TWorkerThread& worker);
    // True when the part could be marked unavailable.
    virtual bool MarkUnavailable(TThreadManager& tm, TWorkerThread& worker);
    // Builds the article of a "SENDMESSAGE" job into the worker; false when
    // it is not posted. A job already ended in error comes back with its
    // QueueID cleared; with the QueueID kept, the outbox could not be read.
    virtual bool PreparePostJob(TThreadManager& tm, TWorkerThread& worker);
    // Empties the scratch of the article steps after a part was dealt with.
    virtual void ClearArticleScratch(TThreadManager& tm) {}

private:
    // The names the workers found in the parts they stored, for combining.
    std::unique_ptr<TPartScanCache> scans_;
};

struct TThreadManagerOptions {
    Connection* Conn = nullptr;  // the scheduler's own connection (role T1)
    ThreadControl* Control = nullptr;
    bool OfflineMode = false;
    bool AutoQuitWhenIdle = false;
    bool LoggingEnabled = false;  // "-logging": the workers' job logs go to `logfile`
    // Reports the scheduler idle in auto-quit mode; safe from any thread.
    std::function<void()> QuitReady;
    EngineTimings Timings;
    std::shared_ptr<TResultOps> Ops;          // null: the real steps
    std::shared_ptr<TWorkerKindSteps> Steps;  // null: the real steps
    TWorkerHost* Host = nullptr;              // the connections pane; null: none
    TBWMeters* Meters = nullptr;              // null: the process-wide meters
    EngineCounters* Counters = nullptr;       // null: the process-wide counters
    // Workers are started when created (tests may keep them as records).
    bool StartWorkers = true;
    // Test seam: each worker as the pool makes it, before it starts.
    std::function<void(TWorkerThread&)> WorkerMade;
    std::function<TDateTime()> Clock;                              // Now() when empty
    std::function<std::shared_ptr<const Settings>()> SettingsSource;  // CurrentSettings() when empty
    // The free-space guards by folder (FolderHasFreeSpace with LowDisk when
    // empty; the database folder through DataFolderHasFreeSpace). What
    // DiskFullAutoStop asks for the scheduler does itself.
    std::function<bool(const std::string& folder)> HasFreeSpace;
    std::string DatabaseDataFolder;
    std::string MySqlHost;  // a database on another machine needs no local space
};

// The download scheduler: caches the waiting jobs, keeps one worker per
// allowed connection of each enabled server, hands out jobs, watches stalled
// connections and records every result. One thread; it owns and joins its
// workers. Window updates are posted; statements run on its own connection.
class TThreadManager : public Thread {
public:
    explicit TThreadManager(TThreadManagerOptions options);
    ~TThreadManager() override;

    // --- shared with the result steps -------------------------------------
    Connection& Conn() { return conn_; }
    ThreadControl& Ctl() { return c_; }
    const Settings& Cfg() const { return *settings_; }
    TDateTime Clock() const;
    Engine EngineKind() const { return conn_.EngineKind(); }
    TJobCache& Cache() { return cache_; }
    EngineCounters& Totals() { return *counters_; }
    const EngineTimings& Timings() const { return o_.Timings; }
    bool LoggingEnabled() const { return o_.LoggingEnabled; }
    // Sets `e` once what this pass wrote is visible to other connections:
    // at once, or after the walk's transaction on the embedded database
    // commits (a thread woken earlier reads nothing and sleeps again).
    void SetAfterCommit(Event& e);
    // Runs `action` once the walk's transaction is committed (at once
    // outside a walk); dropped with the walk's work when the commit fails.
    void RunAfterCommit(std::function<void()> action);
    // Waits while another thread holds one of its flags (`held`: the
    // message list sorting or changing its rows, the navigator's tree),
    // never inside the walk's transaction: the holder may write meanwhile
    // and need the write lock that transaction holds. What the walk wrote
    // so far is committed first, with what waited for that commit, and the
    // rest of the walk runs in a new transaction. False when that commit
    // failed (reported; nothing of the walk was kept).
    bool WaitOutsideWalk(const std::function<bool()>& held);

    // Runs a query with the engine's reconnect and retry rules; throws the
    // DatabaseError of a persistent failure.
    void OpenQuery(Query& q);
    void ExecQuery(Query& q);
    // Throws at once while the database is out of reach and this session went with it.
    void CheckReachable() const;
    // The table error report: the Error Log entry "Unable to ..." of
    // `description`, a repair request for `table`, and every thread paused.
    // A lost or busy database is no table's fault: it is reported once for
    // the whole program, and every thread waits for it instead.
    void TableError(const std::string& step, const std::string& description, const std::string& table,
                    const std::string& errorText);
    // The same for `failure`, whose trouble is judged by the error itself (a
    // session lost while the statement ran, whatever ran since); true when
    // it was the database's trouble rather than the table's.
    bool TableError(const std::string& step, const std::string& description, const std::string& table,
                    const DatabaseError& failure);
    // An Error Log entry of module "ThreadManager".
    void ReportError(const std::string& step, const std::string& description, const std::string& errorText);
    void LogSchedulerEvent(const std::string& event, const std::string& detail);

    // Step trace: LastStep names the step under way.
    void SetStep(const std::string& step);
    void AppendStep(const std::string& sub);
    std::string LastStep() const;

    // --- the job cache -----------------------------------------------------
    void ResetQueueMemoryTable();
    std::size_t LastLoadCount() const { return lastLoadCount_; }
    bool ReloadWhenEmpty() const { return reloadWhenEmpty_; }
    // The reload rules of a pass.
    void RefreshCacheIfDue();
    const std::string& RememberedHeader(int serverId) const;
    void SetRememberedHeader(int serverId, std::string headerId);

    // --- the worker pool ---------------------------------------------------
    void CreateThreads();
    // Visits the server's workers; see UpdateServerThreads in the notes of
    // WorkerPool.cpp. Count -1 on failure.
    void UpdateServerThreads(int serverId, int priority, int headerLimit, int smallMsgs, int useSSL,
                             int hdrCompression, int& count, int& connectedCount, int& oldPriority);
    void RemoveServerThreads(int serverId);
    void SetServerLimitReached(int serverId, bool value);
    void CheckThreads();
    void WalkThreads();
    void UpdateServerConnections();
    void JogThreads();
    // Tells the workers whose article jobs have left them (see
    // JobLeftWorker) not to try them again; run after the cache was
    // reloaded for a change of the queue.
    void TakeBackLeftJobs();
    // Joins the removed workers that have ended.
    void ReapWorkers();
    // Creates a worker record with the scheduler's copy of its server.
    TPoolWorker& AddWorker(const TNNTPServer& server);
    // The pool itself: the scheduler's thread only.
    std::vector<std::unique_ptr<TPoolWorker>>& Workers() { return workers_; }
    // The numbers of workers in the pool and removed but not yet joined
    // (any thread).
    std::size_t WorkerCount();
    std::size_t RemovedWorkers();

    // --- assignment --------------------------------------------------------
    void AssignJob(TPoolWorker& worker);
    // Marks the jobs assigned since the last flush in process in `queue` and
    // wakes their workers (the worker walk flushes once at its end). A job
    // whose row is gone or belongs to another workgroup by now (the cache
    // was loaded before a removal or move was committed) is not handed
    // over: it leaves the cache and its worker stays idle.
    void FlushHandOvers();
    std::string LookupGroupName(int newsgroupId);
    bool CheckNewsgroup(TPoolWorker& worker, const std::string& groupName);
    bool CheckNzbNewsgroups(TPoolWorker& worker, const std::string& groupList);

    // --- outcomes ----------------------------------------------------------
    TJobOutcome ProcessData(TPoolWorker& worker);
    TJobOutcome ProcessError(TPoolWorker& worker);
    void RemoveJob(TPoolWorker& worker);
    // A job whose row went, or moved to another workgroup, while a worker
    // ran it: it leaves the cache; a moved one waits again.
    void DropGoneJob(TPoolWorker& worker);
    // A job taken back from its worker (see TakeBackLeftJobs) as the worker
    // hands it back: never a failure of the part. Its row is left to the
    // worker that holds it now, else released as DropGoneJob does.
    void DropTakenBackJob(TPoolWorker& worker);
    // Whether the article job the worker holds has left it meanwhile: its
    // row is gone, no longer in process (held, finalized), bound to another
    // server (Download From) or, when the worker's server is of a priority
    // group, moved to another group (Skip Current Server/Group, Retry,
    // Restart Server Cycle). Not known (a failed read): false.
    bool JobLeftWorker(const TPoolWorker& worker);
    void UpdateJobWithError(int queueId, const std::string& errorText);
    // Keeps why a post failed (the server's first reply line as it came)
    // with its outbox row; the job's text is reduced to safe characters.
    void RecordPostReply(std::int64_t msgID, const std::string& reply);
    bool HoldNZBJob(TPoolWorker& worker);
    void DecrementJobsRemaining();
    // A job of this run ended in error or was held for a later try: it
    // counts for the run's outcome, and the message of an article job gets
    // one Error Log line (its name, the reason) however many parts failed;
    // any other job gets one of its own (the job, its server, the reason).
    void JobEndedInError(const TJobInfo& job, const std::string& reason);
    // A stored part whose file could not be read is fetched again: the
    // times this run has asked for it so far, this one included.
    int CountSegmentRedownload(const std::string& partMessageID);

    // --- refused logins ----------------------------------------------------
    // The servers held after a refused login (see TLoginHolds).
    TLoginHolds& LoginHolds() { return loginHolds_; }
    // The wait after a pass: the pass interval, or less when a held
    // server's wait runs out sooner (its probe then follows at once).
    long long PassWaitMs();
    // The connections pane's row of a held server (beside the workers' rows).
    static std::uint64_t LoginHoldRowId(int serverId) {
        return (std::uint64_t{1} << 62) + static_cast<unsigned>(serverId);
    }

    // --- status and logs ---------------------------------------------------
    void UpdateQueueStatus(TPoolWorker& worker);
    void UpdateQueueStatus(int queueId, const std::string& headerId, TJobKind kind);
    void ShowJobActive(TPoolWorker& worker);
    void ShowJobServer(TPoolWorker& worker);
    void QueueViewProgress();
    void UpdateCommLog(TPoolWorker& worker);
    // Writes the comm log lines taken so far and those of the running jobs
    // (outside the worker walk).
    void FlushCommLogs();
    // False after a reported failure.
    bool WriteCommLog(std::uint64_t threadId, int serverId, TDateTime eventDate, const std::string& text);
    void UpdateJobLog(TPoolWorker& worker);
    void GetBytesRemaining();
    void UpdateConnections(std::uint64_t threadId, int progress, const std::string& text);

    // --- allowances and priority groups ------------------------------------
    void PostBytesRetrieved(int serverId, std::int64_t bytes);
    bool GetNextServer(TPoolWorker& worker);
    void ServerLimitPass();
    void PostServerStats(int serverId, double downloadedMB, double totalMB);

    // Queue-row update fields.
    int CurrentQueueID = 0;
    std::string ViewHeaderID, ViewText, ViewSize, ViewServer;
    std::int64_t ViewCount = 0;
    int JobProgress = 0, LastJobProgress = -1;
    std::string JobProgressText, LastJobProgressText;
    bool StampOnly = false;
    int CountsCycle = 0;
    bool PassAborted = false;
    std::vector<std::string> LimitedServers, DisabledServers;

    // One pass of the loop's work (tests drive it): the cache, the pool, the
    // walk, the totals, the connection cells. False: the pass was cut short
    // (pause, stop, an error that ended the loop).
    enum class PassResult { Done, Restart, End };
    PassResult RunPass();
    // The start-up before the first pass: assigned jobs of an earlier run
    // wait again, and the allowance pass is due.
    void Startup();

protected:
    void Execute() override;
    void OnTerminateRequested() override;

private:
    bool StopWanted() const;
    // A table's damage or full disk: the report and the pause (TableError).
    // A statement whose repairs this run are spent (repairs_), and a full
    // database disk (nothing to repair), give up instead.
    void TableDamage(const std::string& step, const std::string& description, const std::string& table,
                     const std::string& errorText, bool diskFull);
    // Pauses the threads (the failing step's callers stop as after a repair
    // request) and leaves `reason` for the next pass (FinishGiveUp).
    void GiveUp(const std::string& reason);
    // The waiting jobs held with the reason, which is said once. Unattended,
    // the run ends (nobody would start them again); with a user the threads
    // go on once the jobs are held, and the next failure is repaired again.
    void FinishGiveUp();
    RepairBudget repairs_;  // the repairs asked this run, by statement
    // The text of the statement whose run through OpenQuery or ExecQuery
    // failed last (cleared as the next one starts): the statement a table
    // error's repair is counted for.
    std::string failedStatement_;
    // OpenQuery (`write` false) and ExecQuery: the engine's runner, and the
    // statement's outcome for the repairs.
    void RunStatement(Query& q, bool write);
    std::optional<std::string> givingUp_;  // the reason FinishGiveUp says
    bool gaveUp_ = false;                  // its pause is held
    void ResetInProcessJobs();
    void PauseWait();
    // The rows in process whose jobs no worker holds (dropped at a pause the
    // scheduler did not wait through) wait in the queue again.
    void ReleaseDroppedJobs();
    // The jobs the workers hold: handed over and not yet handed back. With
    // `removedToo` the removed workers' as well (the scheduler never takes
    // their results, so no assignment waits for them). The caller holds
    // workersMutex_ (or is this thread), and `lockedByCaller`'s JobMutex
    // when that is not null.
    void CollectHeldJobs(std::unordered_set<int>& held, const TWorkerThread* lockedByCaller, bool removedToo);
    // During a walk, the jobs the workers held as it began and those it has
    // handed out since: AssignJob gives none of them to another connection.
    std::optional<std::unordered_set<int>> heldInWalk_;
    unsigned pausesSeen_ = 0;  // ThreadControl::PausesBegun as the scheduler last dealt with it
    // A job's row was left in process by a change its lost session cut:
    // the next pass gives such rows back (ReleaseDroppedJobs).
    bool releaseDue_ = false;
    // Finished posts whose queue rows a lost session kept: deleted at the
    // next passes (never given back, so never posted twice).
    std::vector<int> removesDue_;
    void RemoveDueJobs();
    // The scheduler's folders and the jobs that write to each.
    enum class SpaceUse { Bodies, Headers, Database };
    struct LowFolder {
        std::string Path;
        SpaceUse Use;
    };
    // The folders whose free space is not above "LowDisk": the first, or
    // with `every` all of them. "DiskFullAutoStop" then stops every thread,
    // but not in an unattended run (nobody would start them again).
    std::vector<LowFolder> FoldersWithoutRoom(bool every);
    // Unattended: the waiting jobs that write to the folder are held for
    // the next run and count as failed; one Error Log line per folder.
    void HoldForLowDisk(const LowFolder& low);
    // Whether the job writes to a folder that this pass found without room
    // (the jobs HoldForLowDisk holds).
    bool NeedsLowFolder(const std::string& jobType) const;
    // Unattended, when this pass's read of the servers found none enabled
    // (or none at all): the waiting jobs that need a news server are held
    // for the next run and count as failed; with one enabled, so are the
    // jobs bound to a server that is not. Each reason is said once.
    void HoldWithoutServers();
    // The jobs of messages imported while there was no news server at all
    // (ServerID 0): given the server a new import would start at, once one
    // is switched on.
    void BindJobsOfNoServer();
    // The servers of this pass's read that are switched on, by ServerID.
    std::vector<int> ServersOn() const;
    // Unattended: holds the waiting jobs of `jobTypes` (every job but the
    // saves when empty; with `boundElsewhereThan`, only those bound to a
    // server not in it) for the next run with `reason`, counts them as
    // failed and takes them out of the cache. The rows held (0 after a
    // failure, which is reported).
    std::int64_t HoldForNextRun(const std::string& reason, const std::vector<std::string>& jobTypes,
                                const std::vector<int>* boundElsewhereThan = nullptr);
    void ReconnectIfDue();
    void RefreshSettings();
    void ShutdownWorkers();
    void PostQueueVerb(const char* command, const std::string& text, const std::string& sizeText);
    void WaitWhile(const std::atomic<bool>& flag, int pollMs);
    void FillWorkerSettings();
    bool EndJobInError(TPoolWorker& worker, int queueId, const std::string& text);
    // The server of the worker that holds the job ("" when none does).
    std::string JobServerName(const TJobInfo& job);
    void NewsgroupMissing(TPoolWorker& worker, int queueId);
    bool TakeGroupName(TPoolWorker& worker, int queueId);
    void EndArticlePart(TPoolWorker& worker);
    TJobOutcome RetryResult(TPoolWorker& worker, bool resetRetries);
    std::size_t LoadCacheRows(Query& q);
    void LoadCacheByScan(int qdlOrder);
    bool EnterGroup(int queueId, std::int64_t priority, std::string& viewServer, std::string& serverList,
                    bool touchCache);
    bool RouteWrite(Query& q);
    // The job waits for the other servers of its group list `rest`.
    bool MoveToRest(int queueId, const std::string& rest);
    // The waiting jobs whose server list names `entry` ("[id]"): held with
    // `reason`; or passed on to the rest of their group, or the next group,
    // and held where neither is left (false: a read failed, the caller
    // stops). `changed` is set when a job was touched.
    void HoldListedJobs(const std::string& entry, const std::string& reason);
    bool PassListedJobsOn(const std::string& entry, const std::string& reason, bool& changed);
    // Jobs taken from workers wait again (InProcess 0, in the cache too);
    // a row a lost session leaves in process is given back at the next pass.
    void ReleaseJobs(const std::vector<int>& queueIds);
    // Refused logins and servers that send no greeting: whether the worker
    // may take a job now, the hold and its report (the reason its jobs are
    // held for), its end; a login changed in the server row ends the hold
    // and reaches the workers.
    bool LoginAllows(TPoolWorker& worker);
    std::string LoginRefused(TPoolWorker& worker, int code, const std::string& text);
    std::string ServerSilent(TPoolWorker& worker);
    void ShowServerHold(TPoolWorker& worker, const std::string& description, const std::string& status);
    void HoldServerJobs(TPoolWorker& worker, const std::string& reason);
    void LoginOutcome(TPoolWorker& worker);
    void UpdateServerLogin(const TNNTPServer& row);
    void EndLoginHold(int serverId);
    void EndLoginHolds();

    // The statements a walk runs for every job, kept ready on the
    // scheduler's connection.
    enum HotStatement { kRemoveJob, kMessageStatus, kJobStatus, kHotCount };
    Query& Statement(HotStatement which, std::initializer_list<std::string> lines);
    std::unique_ptr<Query> hot_[kHotCount];

    TThreadManagerOptions o_;
    ThreadControl& c_;
    Connection& conn_;
    std::shared_ptr<TResultOps> ops_;
    std::shared_ptr<TWorkerKindSteps> steps_;
    TBWMeters* meters_;
    EngineCounters* counters_;
    std::shared_ptr<const Settings> settings_;
    std::shared_ptr<const TWorkerSettings> workerSettings_;

    struct PendingHandOver {
        int QueueID;
        int WorkgroupID;
        TWorkerThread* Worker;
        bool NotMarked = false;  // the hand-over's statement failed: the job waits in the queue again
    };
    // The walk hands its jobs over together (see FlushHandOvers); on the
    // embedded database its writes share one transaction, and the workers
    // are woken once it is committed.
    bool batchHandOvers_ = false;
    std::vector<PendingHandOver> pendingHandOvers_;
    // Hand-overs whose job was gone, or whose statement failed: their
    // workers' records are emptied once the walk no longer holds a worker's
    // lock.
    std::vector<PendingHandOver> goneHandOvers_;
    void ForgetGoneHandOvers(TWorkerThread* lockedByCaller);
    std::vector<TWorkerThread*> toWake_;
    std::vector<Event*> eventsAfterCommit_;
    std::vector<std::function<void()>> actionsAfterCommit_;
    std::unique_ptr<Transaction> walkTransaction_;
    void WakeHandedOver();
    void BeginWalk();
    void EndWalk();
    // Opens the walk's transaction on the embedded database.
    void OpenWalkTransaction();
    // Commits the walk's transaction (hand-overs flushed into it) and wakes
    // the workers handed a job; false when the commit failed.
    bool CommitWalk();
    // The events and actions that waited for the walk's commit.
    void RunCommitted();
    std::unordered_map<int, std::string> groupNames_;  // this pass's group names

    TJobCache cache_;
    TLoginHolds loginHolds_;
    TServerOutages outages_;
    std::unordered_set<std::string> unsavedMessages_;  // reported by JobEndedInError
    std::unordered_map<std::string, int> segmentRedownloads_;  // by the part's Message-ID
    std::unordered_set<std::string> lowDiskReported_;          // the folders HoldForLowDisk reported
    // This pass's folders without room (unattended): their jobs stay out of
    // the cache, also those the queue thread releases after the hold.
    std::vector<SpaceUse> lowUses_;
    std::size_t lastLoadCount_ = 0;
    std::size_t lastScanKeys_ = 0;  // waiting rows of the last scan (embedded database)
    bool reloadWhenEmpty_ = false;
    std::unordered_map<int, std::string> remembered_;
    // Per server, the multi-part message whose parts its connections take
    // before those of others of the same priority.
    std::unordered_map<int, std::string> started_;

    std::mutex workersMutex_;  // every walk of the pool holds it
    std::vector<std::unique_ptr<TPoolWorker>> workers_;
    struct PendingCommLine {
        std::uint64_t ThreadId;
        int ServerId;
        std::string Line;
    };
    // Lines taken from the workers and not yet stored, oldest first.
    std::vector<PendingCommLine> pendingCommLog_;
    static constexpr std::size_t kMaxPendingCommLines = 20000;
    std::vector<std::unique_ptr<TPoolWorker>> removed_;
    // The servers of the last read: id, Disabled, for the connection cells.
    std::vector<std::pair<int, bool>> knownServers_;
    bool serversRead_ = false;                          // this pass's read of the servers succeeded
    std::unordered_set<std::string> noServerReported_;  // the reasons HoldWithoutServers said
    std::uint64_t cacheLoads_ = 0;                      // the cache's loads so far
    // The servers switched on, and the cache load, when BindJobsOfNoServer
    // last looked; whether the last load met a job bound to no server.
    std::vector<int> boundFor_;
    std::uint64_t boundAtLoad_ = 0;
    bool unboundLoaded_ = false;
    // The cache load and the servers switched on at HoldWithoutServers' last statement.
    std::optional<std::pair<std::uint64_t, std::vector<int>>> holdChecked_;

    mutable std::mutex stepMutex_;
    std::string lastStep_ = "Startup";
    TDateTime lastConnect_ = 0;
    TDateTime lastLimitPass_ = 0;
    bool quitReported_ = false;
};

// An error text as `queue.ErrCondition` keeps it: letters, digits, blanks,
// commas, hyphens, full stops and colons only, trimmed, at most 118
// characters.
std::string CleanJobErrorText(const std::string& text);

// The `servers.Password` of a row: stored in clear or enciphered ("{enc}").
std::string ServerPassword(const std::string& stored);

// The worker settings of a settings snapshot.
std::shared_ptr<const TWorkerSettings> MakeWorkerSettings(const Settings& s);

// The scheduler as the shell's thread set creates it: on the T1 connection
// of the data module in use (a placeholder when there is none).
std::unique_ptr<Thread> MakeThreadManager(const ThreadHooks& hooks, bool loggingEnabled);

}  // namespace cvp
