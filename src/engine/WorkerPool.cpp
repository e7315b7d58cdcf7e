// The worker pool: one worker per allowed connection of each enabled
// server, the walk that watches them, takes their results and hands out
// jobs, and the connection counts of the server list.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "core/base/Ascii.h"
#include "core/db/EngineSql.h"
#include "core/db/SqlText.h"
#include "engine/ThreadManager.h"
#include "services/ServerGroups.h"
#include "services/ServerViews.h"

namespace cvp {

namespace {

constexpr double kMB = 1048576.0;

// Turns milliseconds into a fraction of a day, the unit in which the walk compares Clock()
// differences: 43200000 ms gives 0.5.
double Days(long long ms) { return static_cast<double>(ms) / 86400000.0; }

// One row of the servers table. Server is the part that is copied into each worker; the other
// fields steer CreateThreads and stay out of the workers.
struct ServerRow {
    TNNTPServer Server;
    int MaxConnections = 0, HeaderLimit = 0, SmallMsgs = 0, DLLimit = 0;
    bool Disabled = false, LimitEnabled = false;
    double BytesPerLimit = 0, BytesTotal = 0;
};

// These readers turn NULL into 0 or an empty text, so a NULL flag, compared with 1 later, counts
// as off.
int Int(const Field& f) { return f.IsNull() ? 0 : static_cast<int>(f.AsInteger()); }
double Num(const Field& f) { return f.IsNull() ? 0.0 : f.AsFloat(); }
std::string Text(const Field& f) { return f.IsNull() ? std::string() : Trim(f.AsView()); }

}  // namespace

// The server is copied twice, into the pool entry and into the worker; later changes by
// UpdateServerThreads go to the pool entry's copy. Callbacks and settings are in place before
// Start, so the new thread finds them set. The callbacks hold `this`, which means the manager must
// outlive the threads. The returned reference survives growth of the list, because the list holds
// pointers to the entries.
TPoolWorker& TThreadManager::AddWorker(const TNNTPServer& server) {
    auto entry = std::make_unique<TPoolWorker>();
    entry->Server = server;
    entry->Worker = std::make_unique<TWorkerThread>(o_.Host, meters_, &c_, steps_, o_.Timings.Worker);
    TWorkerThread& w = *entry->Worker;
    w.Server = server;
    w.Settings = workerSettings_;
    // A refused login goes to the Error Log once per series.
    w.FirstLoginRefusal = [this, id = server.ServerID] { return loginHolds_.FirstReport(id); };
    // A server out of reach goes there once per outage.
    w.FirstConnectFailure = [this, id = server.ServerID] { return outages_.FirstFailure(id); };
    w.ServerReached = [this, id = server.ServerID] { outages_.End(id); };
    // With a settings source the worker keeps the settings_ held at this moment; otherwise it asks
    // for the current settings on each call.
    if (o_.SettingsSource)
        w.MissingHeadersSource = [s = settings_] { return s->MissingHeaders; };
    else
        w.MissingHeadersSource = [] { return CurrentSettings()->MissingHeaders; };
    if (o_.WorkerMade)
        o_.WorkerMade(w);
    ++meters_->Workers;
    if (o_.StartWorkers)
        w.Start();
    std::lock_guard lock(workersMutex_);
    workers_.push_back(std::move(entry));
    return *workers_.back();
}

// Counts the server's workers and, in the same pass, changes their settings. An argument of -1
// leaves its setting alone, so passing -1 throughout just counts. oldPriority is the value the
// last matching worker had before the change, or 0 when the server has no workers. A count of -1
// tells the caller that the pass failed; changes made up to then remain.
void TThreadManager::UpdateServerThreads(int serverId, int priority, int headerLimit, int smallMsgs, int useSSL,
                                         int hdrCompression, int& count, int& connectedCount, int& oldPriority) {
    count = 0;
    connectedCount = 0;
    oldPriority = 0;
    std::lock_guard lock(workersMutex_);
    try {
        int index = 0;
        for (auto& pw : workers_) {
            TNNTPServer& s = pw->Server;
            if (s.ServerID != serverId)
                continue;
            ++count;
            if (pw->Worker->Connected)
                ++connectedCount;
            oldPriority = s.Priority;
            if (priority != -1)
                s.Priority = priority;
            if (useSSL != -1)
                s.UseSSL = useSSL == 1;
            if (hdrCompression != -1)
                s.HdrCompression = hdrCompression;
            if (headerLimit >= 0 || smallMsgs >= 0) {
                // The first SmallMsgs connections take small articles only;
                // of the others the first HeaderLimit (0: all) may fetch headers.
                const int small = std::max(smallMsgs, 0);
                // The index counts this server's workers in list order. With smallMsgs 2,
                // headerLimit 3 and eight connections, 0 and 1 take small articles, 2 to 4 may
                // fetch headers, and 5 to 7 do neither.
                if (index < small) {
                    s.SmallOnly = true;
                    s.HeaderConn = false;
                } else {
                    s.SmallOnly = false;
                    s.HeaderConn = headerLimit <= 0 || index - small < headerLimit;
                }
            }
            ++index;
        }
    } catch (...) {
        count = -1;
        connectedCount = 0;
    }
}

// Takes the server's workers out of the pool without waiting for their threads. They move to
// removed_, which keeps the objects alive while the threads wind down, until ReapWorkers joins
// them. QueueIDs of the jobs they held are collected under the locks and released after this
// function has dropped them.
void TThreadManager::RemoveServerThreads(int serverId) {
    std::vector<int> orphaned;
    {
        std::lock_guard lock(workersMutex_);
        // Going backwards keeps the positions still to be visited unchanged when an entry is
        // erased.
        for (std::size_t i = workers_.size(); i-- > 0;) {
            TPoolWorker& pw = *workers_[i];
            if (pw.Server.ServerID != serverId)
                continue;
            {
                // The meter lock and the JobMutex below are each taken inside workersMutex_, but
                // one is released before the other is taken. Keep that order when adding steps
                // here.
                std::lock_guard meterLock(meters_->Lock);
                auto& items = meters_->Items;
                for (auto it = items.begin(); it != items.end(); ++it)
                    if (it->ID == pw.Worker->ThreadId) {
                        items.erase(it);
                        break;
                    }
            }
            --meters_->Workers;
            pw.Server.Enabled = false;
            pw.Worker->RequestStop();
            {
                std::lock_guard jobLock(pw.Worker->JobMutex);
                if (pw.Worker->Job.QueueID > 0)
                    orphaned.push_back(pw.Worker->Job.QueueID);
            }
            removed_.push_back(std::move(workers_[i]));
            workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    // A job the removed worker held waits again, for another server.
    ReleaseJobs(orphaned);
    // Forgetting the outage lets a server that comes back under this id report its first failure
    // again.
    outages_.End(serverId);
}

std::size_t TThreadManager::WorkerCount() {
    std::lock_guard lock(workersMutex_);
    return workers_.size();
}

std::size_t TThreadManager::RemovedWorkers() {
    std::lock_guard lock(workersMutex_);
    return removed_.size();
}

// Frees removed workers whose threads have ended or were not started; the others stay for a later
// call. Join can block, so the workers are first moved to a local list and joined with
// workersMutex_ released. They are destroyed when that list goes out of scope.
void TThreadManager::ReapWorkers() {
    std::vector<std::unique_ptr<TPoolWorker>> ended;
    {
        std::lock_guard lock(workersMutex_);
        for (auto it = removed_.begin(); it != removed_.end();) {
            if ((*it)->Worker->Ended() || !(*it)->Worker->Started()) {
                ended.push_back(std::move(*it));
                it = removed_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& pw : ended)
        pw->Worker->Join();
}

void TThreadManager::SetServerLimitReached(int serverId, bool value) {
    std::lock_guard lock(workersMutex_);
    for (auto& pw : workers_)
        if (pw->Server.ServerID == serverId)
            pw->Server.LimitReached = value;
}

// Brings the pool into line with the servers table. The rows are read completely and the query
// closed before the first worker is touched, so a failed read leaves the pool as it was, with
// serversRead_ false.
void TThreadManager::CreateThreads() {
    serversRead_ = false;
    WaitWhile(c_.ServerListBusy, o_.Timings.BusyPollMs);
    std::vector<ServerRow> rows;
    try {
        Query q(conn_);
        q.SQL.Add("select ServerID, ServerName, ServerAddr, Port, Authenticate, UserID, Password, Priority, UseMsgID,");
        q.SQL.Add("ResetOn430, ExcludeHeaders, UseSSL, HdrCompression, RetryLimit, RetryTimer, MaxConnections,");
        q.SQL.Add("HeaderLimit, SmallMsgs, Disabled, LimitEnabled, DLLimit, BytesPerLimit, BytesTotal");
        q.SQL.Add("from servers" + NoLock(conn_.EngineKind()) + " order by ServerID");
        for (OpenQuery(q); !q.Eof(); q.Next()) {
            ServerRow r;
            TNNTPServer& s = r.Server;
            s.ServerID = Int(q.Fields(0));
            s.ServerName = Text(q.Fields(1));
            s.ServerAddr = Text(q.Fields(2));
            s.Port = static_cast<int>(TextToInt64(Text(q.Fields(3))));
            s.Authenticate = Int(q.Fields(4)) == 1;
            // Credentials are filled just for servers that ask for a login. The password goes to
            // ServerPassword as stored, without the trimming the user name gets, since blanks can
            // belong to it.
            if (s.Authenticate) {
                s.UserID = Text(q.Fields(5));
                s.Password = ServerPassword(q.Fields(6).IsNull() ? std::string() : q.Fields(6).AsString());
            }
            s.Priority = Int(q.Fields(7));
            s.UseMsgID = Int(q.Fields(8)) == 1;
            s.ResetOn430 = Int(q.Fields(9)) == 1;
            s.ExcludeHeaders = Int(q.Fields(10)) == 1;
            s.UseSSL = Int(q.Fields(11)) == 1;
            s.HdrCompression = Int(q.Fields(12));
            s.RetryLimit = Int(q.Fields(13));
            s.RetryTimer = Int(q.Fields(14));
            // Set even for a row marked Disabled: in the pool, Enabled says that a worker may be
            // given jobs, and RemoveServerThreads clears it. The table's own flag is kept apart in
            // ServerRow.
            s.Enabled = true;
            r.MaxConnections = Int(q.Fields(15));
            r.HeaderLimit = Int(q.Fields(16));
            r.SmallMsgs = Int(q.Fields(17));
            r.Disabled = Int(q.Fields(18)) == 1;
            r.LimitEnabled = Int(q.Fields(19)) == 1;
            r.DLLimit = Int(q.Fields(20));
            r.BytesPerLimit = Num(q.Fields(21));
            r.BytesTotal = Num(q.Fields(22));
            rows.push_back(std::move(r));
        }
        q.Close();
    } catch (const DatabaseError& e) {
        TableError("Updating threads", "Unable to read SERVERS - possible corruption detected", "SERVERS", e.what());
        return;
    }

    // The lists are cleared after the read has succeeded, so a failed read keeps those of the
    // previous pass.
    serversRead_ = true;
    LimitedServers.clear();
    DisabledServers.clear();
    knownServers_.clear();
    for (const ServerRow& r : rows) {
        if (c_.TerminateThreads)
            break;
        const TNNTPServer& s = r.Server;
        const int id = s.ServerID;
        // Disabled servers are noted too, because UpdateServerConnections walks this list to fill
        // their cells.
        knownServers_.emplace_back(id, r.Disabled);
        int count = 0, connected = 0, oldPriority = 0;
        // This first call counts the existing workers and gives them the new settings. The call at
        // the end of the loop repeats it once new workers exist, because AddWorker does not share
        // out the small-article and header roles.
        UpdateServerThreads(id, s.Priority, r.HeaderLimit, r.SmallMsgs, s.UseSSL ? 1 : 0, s.HdrCompression, count,
                            connected, oldPriority);
        if (count == -1)
            continue;
        PostServerStats(id, r.BytesPerLimit / kMB, r.BytesTotal / kMB);
        if (r.Disabled) {
            // Servers go into the list in brackets, id 7 as "[7]", and those with priority 0 or
            // below are left out.
            if (s.Priority > 0)
                DisabledServers.push_back("[" + std::to_string(id) + "]");
            if (count > 0)
                RemoveServerThreads(id);
            continue;
        }
        UpdateServerLogin(s);
        // With three workers and MaxConnections 4, one is added here. With MaxConnections 2
        // nothing is added, the check below removes all three, and the next pass starts from a
        // count of 0 and makes two.
        while (count < r.MaxConnections) {
            AddWorker(s);
            ++count;
        }
        if (r.MaxConnections < count) {
            // Lowered: all go, the next pass makes the new number.
            RemoveServerThreads(id);
            continue;
        }
        // A server that has used up its allowance keeps its workers and is merely marked, so
        // lifting the mark later needs no new threads.
        if (AllowanceUsedUp(r.LimitEnabled, r.BytesPerLimit, r.DLLimit)) {
            if (s.Priority > 0)
                LimitedServers.push_back("[" + std::to_string(id) + "]");
            if (count > 0)
                SetServerLimitReached(id, true);
            continue;
        }
        // Within its allowance, raised or switched off since: the server
        // takes article jobs again at once.
        if (count > 0)
            SetServerLimitReached(id, false);
        UpdateServerThreads(id, s.Priority, r.HeaderLimit, r.SmallMsgs, s.UseSSL ? 1 : 0, s.HdrCompression, count,
                            connected, oldPriority);
    }
    // Servers no longer in the table lose their workers too.
    std::vector<int> gone;
    {
        // Ids are only collected here, because RemoveServerThreads takes this mutex itself and
        // erases from the list being walked. The comparison uses rows, which is complete even when
        // the loop above stopped early for termination. An empty table therefore removes every
        // worker.
        std::lock_guard lock(workersMutex_);
        for (auto& pw : workers_) {
            const int id = pw->Server.ServerID;
            bool known = false;
            for (const ServerRow& r : rows)
                known = known || r.Server.ServerID == id;
            if (!known && std::find(gone.begin(), gone.end(), id) == gone.end())
                gone.push_back(id);
        }
    }
    for (int id : gone)
        RemoveServerThreads(id);
}

void TThreadManager::JogThreads() {
    SetStep("JogThreads");
    std::lock_guard lock(workersMutex_);
    for (auto& pw : workers_) {
        TWorkerThread& w = *pw->Worker;
        // A busy connection is cut, also one still waiting for the reply to
        // its first command; an idle worker closes its own.
        if (w.State != TWorkerState::wsIdle) {
            // Set before the connection is shut down, so a worker that wakes from the broken
            // connection can already see that it was cut on purpose.
            w.ConnectionCut = true;
            w.Shutdown();
        }
        w.WakeEvent.Set();
    }
}

// Display is optional: without a host nothing happens, and an exception from the host is dropped
// so that it cannot upset the job handling in the walk.
void TThreadManager::UpdateConnections(std::uint64_t threadId, int progress, const std::string& text) {
    if (!o_.Host)
        return;
    try {
        o_.Host->UpdateConnStatus(threadId, progress, text);
    } catch (...) {
    }
}

// The logs are flushed after the walk has returned, when its transaction is closed and
// workersMutex_ is free again.
void TThreadManager::CheckThreads() {
    WalkThreads();
    FlushCommLogs();
}

// Visits each worker once: cut it if it hangs, take a finished result, then hand out a job.
// Database writes of the walk are gathered and committed at its end, and workers handed a job are
// woken after that. An exception outside the result handling ends the pass and sets PassAborted.
void TThreadManager::WalkThreads() {
    AppendStep("->LockList()");
    const std::string base = LastStep();
    std::unique_lock lock(workersMutex_);
    BeginWalk();
    // Read before any worker's JobMutex is held: the walk holds one worker's
    // at a time and never waits for a second (AssignJob keeps the set up to
    // date with what it hands out).
    CollectHeldJobs(heldInWalk_.emplace(), nullptr, false);
    // Declared after the lock and so destroyed before it: on every way out, the held-job set is
    // dropped and the walk committed while workersMutex_ is still held.
    struct End {
        TThreadManager& tm;
        ~End() {
            tm.heldInWalk_.reset();
            tm.EndWalk();
        }
    } end{*this};
    try {
        // The count is fixed at the start, so workers added meanwhile wait for the next walk; the
        // second test guards against a list that has become shorter.
        const std::size_t n = workers_.size();
        for (std::size_t i = 0; i < n && i < workers_.size(); ++i) {
            if (c_.TerminateThreads)
                break;
            SetStep(base + "->NextConn()");
            TPoolWorker& pw = *workers_[i];
            TWorkerThread& w = *pw.Worker;
            if (c_.PauseAllThreads || c_.TerminateThreads)
                break;

            const TWorkerState state = w.State;
            const TConnState conn = w.ConnState;
            const double elapsed = Clock() - w.WatchdogStart.load();
            // A worker that is connecting or waiting for a command reply is passed over even
            // within its time limit: it has no result to take and cannot accept a job yet.
            if (conn == TConnState::csConnecting || conn == TConnState::csCommand) {
                if (state == TWorkerState::wsWorking && elapsed > Days(o_.Timings.ConnectWatchdogMs)) {
                    w.Shutdown();
                    w.WakeEvent.Set();
                }
                continue;
            }
            if (conn == TConnState::csConnected && state == TWorkerState::wsWorking &&
                pw.Server.Enabled && elapsed > Days(o_.Timings.ArticleWatchdogMs)) {
                // This lock covers the look at the job alone and ends with the block, so that the
                // same mutex can be taken again below for the rest of the visit.
                std::lock_guard jobLock(w.JobMutex);
                if (w.Job.Kind == TJobKind::jkArticle && w.Job.QueueID > 0) {
                    w.Shutdown();
                    w.WakeEvent.Set();
                    continue;
                }
            }

            std::lock_guard jobLock(w.JobMutex);
            if (!w.ResultTaken) {
                UpdateJobLog(pw);
                // The state is read again under the JobMutex, because the worker may have finished
                // since the first reading.
                const TWorkerState ready = w.State;
                if (ready == TWorkerState::wsErrorReady || ready == TWorkerState::wsDataReady) {
                    const bool error = ready == TWorkerState::wsErrorReady;
                    TJobOutcome outcome = TJobOutcome::Done;
                    try {
                        if (error) {
                            AppendStep("->ProcessError()");
                            // Set before the call, so that an error whose processing throws is not
                            // handed to ProcessError again on the next walk. The worker is then
                            // woken by the wsErrorReady branch further down.
                            w.ResultTaken = true;
                            outcome = ProcessError(pw);
                        } else {
                            UpdateConnections(w.ThreadId, 100, "Transferring data...");
                            AppendStep("->ProcessData()");
                            outcome = ProcessData(pw);
                        }
                    } catch (const std::exception&) {
                        // A result that cannot be processed costs this worker its turn, while the
                        // walk goes on to the others.
                        UpdateConnections(w.ThreadId, 999,
                                          error ? "Unable to process download error information..."
                                                : "Error processing downloaded data...");
                        w.WakeEvent.Set();
                        continue;
                    }
                    // On Retry the worker is woken with its job still in hand; moving on here
                    // keeps it from being treated as free.
                    if (outcome == TJobOutcome::Retry) {
                        if (!c_.TerminateThreads) {
                            UpdateConnections(w.ThreadId, 0, "Retrying...");
                            w.WakeEvent.Set();
                        }
                        continue;
                    }
                    UpdateConnections(w.ThreadId, 999, "Idle");
                }
            }

            // A worker whose result was just taken comes through here as well, so once its QueueID
            // is 0 it can get the next job in the same walk.
            if (w.Job.QueueID == 0 && pw.Server.Enabled) {
                // A server that refused the login gets no new job meanwhile.
                if (!c_.TerminateThreads && LoginAllows(pw)) {
                    AppendStep("->AssignJob()");
                    AssignJob(pw);
                    loginHolds_.Assigned(pw.Server.ServerID, w.ThreadId, w.Job.QueueID);
                }
            } else if (w.State == TWorkerState::wsErrorReady && w.ResultTaken) {
                // The error has been taken but the job is still assigned: the worker is woken to
                // go on with it instead of getting another.
                UpdateJobLog(pw);
                UpdateConnections(w.ThreadId, 100, "Reinitializing worker thread...");
                w.WakeEvent.Set();
                UpdateConnections(w.ThreadId, 999, "Idle");
            } else if (!pw.Server.Enabled) {
                AppendStep("->JogThread()");
                w.WakeEvent.Set();
            }
        }
        AppendStep("->UnlockList()");
    } catch (const std::exception&) {
        PassAborted = true;
    }
}

void TThreadManager::BeginWalk() {
    batchHandOvers_ = true;
    OpenWalkTransaction();
}

void TThreadManager::OpenWalkTransaction() {
    // The embedded database commits a walk's writes together; a server
    // engine keeps statement by statement (row locks held for a whole walk
    // would meet the other threads' updates).
    if (conn_.EngineKind() == Engine::ADS && !conn_.InTransaction()) {
        try {
            walkTransaction_ = std::make_unique<Transaction>(conn_);
        } catch (const DatabaseError&) {
            // Busy for longer than the engine waits: statement by statement.
        }
    }
}

// Hand-overs that are gone are forgotten whether or not the commit succeeded; deferred events and
// actions run only if it did, as they announce rows that others must be able to read.
void TThreadManager::EndWalk() {
    batchHandOvers_ = false;
    const bool kept = CommitWalk();
    ForgetGoneHandOvers(nullptr);
    if (kept)
        RunCommitted();
}

// The order matters: batched hand-overs are written while the transaction is open, then it is
// committed, and then the workers are woken, so none starts on a row that may still be lost. True
// is also returned when there was no transaction.
bool TThreadManager::CommitWalk() {
    FlushHandOvers();
    if (walkTransaction_) {
        std::unique_ptr<Transaction> t = std::move(walkTransaction_);
        try {
            t->Commit();
        } catch (const DatabaseError& e) {
            // Nothing of the walk was kept: the pause and the resume give the
            // jobs back (in-process rows are released, the cache reloaded).
            TableError("CheckThreads", "Unable to update QUEUE - possible corruption detected", "QUEUE", e.what());
            // Wake-ups, events and actions noted so far refer to writes that are lost, so they are
            // dropped with them.
            toWake_.clear();
            eventsAfterCommit_.clear();
            actionsAfterCommit_.clear();
            return false;
        }
    }
    WakeHandedOver();
    return true;
}

// Both lists are swapped into locals first, so an action that registers further work cannot change
// the list being run. Events go before actions.
void TThreadManager::RunCommitted() {
    std::vector<Event*> events;
    events.swap(eventsAfterCommit_);
    for (Event* e : events)
        e->Set();
    std::vector<std::function<void()>> actions;
    actions.swap(actionsAfterCommit_);
    for (auto& a : actions)
        a();
}

// Waits for a flag without keeping the database transaction open: what the walk has written is
// committed, and a new transaction is opened afterwards. False means that the commit failed and
// the walk's writes are gone. True does not prove that the flag has cleared, since a wanted stop
// ends the wait as well.
bool TThreadManager::WaitOutsideWalk(const std::function<bool()>& held) {
    if (!held())
        return true;
    // The workers handed a job in the walk so far go on meanwhile.
    const bool inWalk = walkTransaction_ != nullptr;
    bool kept = true;
    if (inWalk) {
        kept = CommitWalk();
        if (kept)
            RunCommitted();
    }
    // Short steps: the wait ends soon after the flag clears.
    while (held() && !StopWanted())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (inWalk && kept)
        OpenWalkTransaction();
    return kept;
}

void TThreadManager::RunAfterCommit(std::function<void()> action) {
    if (walkTransaction_)
        actionsAfterCommit_.push_back(std::move(action));
    else
        action();
}

// Just the address is stored, so the event must live until the walk has been committed.
void TThreadManager::SetAfterCommit(Event& e) {
    if (walkTransaction_)
        eventsAfterCommit_.push_back(&e);
    else
        e.Set();
}

// Rebuilds the connection text of each server found by the last CreateThreads pass. Priority 3
// with eight workers, five of them connected, gives "P03, (8), 5 Active"; priority 12 gives "P12".
// An enabled server without workers shows "P00, (0), 0 Active", because its priority is read from
// the workers.
void TThreadManager::UpdateServerConnections() {
    for (const auto& [id, disabled] : knownServers_) {
        int count = 0, connected = 0, priority = 0;
        UpdateServerThreads(id, -1, -1, -1, -1, -1, count, connected, priority);
        if (count == -1)
            continue;
        std::string text;
        if (disabled) {
            text = "Disabled";
        } else {
            char buf[64];
            std::snprintf(buf, sizeof buf, priority < 10 ? "P0%d, (%d), %d Active" : "P%d, (%d), %d Active", priority,
                          count, connected);
            text = buf;
        }
        PostConnectionsCell(id, text);
    }
}

}  // namespace cvp
