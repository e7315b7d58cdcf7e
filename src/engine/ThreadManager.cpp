#include "engine/ThreadManager.h"
#include "engine/ArticleStore.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/BodyFiles.h"
#include "core/base/FileUtils.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "core/db/DataModule.h"
#include "core/db/DatabaseError.h"
#include "core/db/RunQuery.h"
#include "core/text/TextUtils.h"
#include "engine/JobModel.h"
#include "services/DatabaseTrouble.h"
#include "services/ServerGroups.h"
#include "services/ShellServices.h"
#include "services/ShellThreads.h"
#include "services/WorkgroupViews.h"
#include "settings/CipherKeys.h"

namespace cvp {

void TResultOps::RefreshGroup(TThreadManager& tm, int workgroupId, int newsgroupId) {
    // The view reads the statistics on its own connection: not before the
    // walk that wrote them has committed.
    tm.RunAfterCommit([workgroupId, newsgroupId] { PostUpdateGroups(workgroupId, newsgroupId); });
}

std::string ServerPassword(const std::string& stored) {
    return OpenSecret(SettingsSecretCipher(), "Password", stored);
}

std::shared_ptr<const TWorkerSettings> MakeWorkerSettings(const Settings& s) {
    auto w = std::make_shared<TWorkerSettings>();
    w->UseProxy = s.UseProxy;
    w->ProxyHost = s.ProxyHost;
    w->ProxyPort = s.ProxyPort;
    w->ProxyVersion = s.ProxyVersion.empty() ? std::string("SOCKS5") : s.ProxyVersion;
    w->ProxyAuthenticate = s.ProxyAuthenticate;
    w->ProxyLogin = s.ProxyLogin;
    w->ProxyPassword = s.ProxyPassword;
    w->CTimeout = s.CTimeout;
    w->RTimeout = s.RTimeout;
    w->HeaderBatchSize = s.HeaderBatchSize;
    w->HeaderPath = s.HeaderPath;
    w->LowDisk = s.LowDisk;
    w->HeaderRequestSize = s.HeaderRequestSize;
    w->RollBack = s.RollBack;
    w->ConnInitSound = s.ConnInitSound;
    w->ConnErrorSound = s.ConnErrorSound;
    w->ConnectedSound = s.ConnectedSound;
    w->DisconnectedSound = s.DisconnectedSound;
    return w;
}

TThreadManager::TThreadManager(TThreadManagerOptions options)
    : Thread("TThreadManager"),
      o_(std::move(options)),
      c_(*o_.Control),
      conn_(*o_.Conn),
      ops_(o_.Ops ? o_.Ops : std::make_shared<TResultOps>()),
      steps_(o_.Steps ? o_.Steps : MakeWorkerSteps()),
      meters_(o_.Meters ? o_.Meters : &TheBWMeters()),
      counters_(o_.Counters ? o_.Counters : &TheEngineCounters()) {
    meters_->LoggingEnabled = o_.LoggingEnabled;
    RefreshSettings();
}

TThreadManager::~TThreadManager() {
    Join();
    ShutdownWorkers();
}

TDateTime TThreadManager::Clock() const { return o_.Clock ? o_.Clock() : Now(); }

void TThreadManager::OnTerminateRequested() { c_.ThreadManagerEvent.Set(); }

bool TThreadManager::StopWanted() const { return Terminated() || c_.TerminateThreads || c_.ShuttingDown; }

void TThreadManager::RefreshSettings() {
    auto s = o_.SettingsSource ? o_.SettingsSource() : CurrentSettings();
    if (!s)
        s = CurrentSettings();
    if (s != settings_) {
        settings_ = std::move(s);
        workerSettings_ = MakeWorkerSettings(*settings_);
    }
}

// ---- runners and reports ----------------------------------------------------

void TThreadManager::CheckReachable() const {
    // The maintenance thread waits for a database out of reach; a session
    // lost with it would only knock at the server again for each statement.
    if (c_.DatabaseOutage && !conn_.Connected())
        throw DatabaseError(DbErrorKind::ConnectionLost, 0, "The database is out of reach");
}

namespace {

// Announces the scheduler's writes to the header import, which otherwise
// holds the embedded database's write lock for its whole batch (seconds)
// and takes it again the moment it commits.
// (A server engine locks rows, and a read takes no write lock: nothing to
// announce.)
class WritersWaitingScope {
public:
    WritersWaitingScope(ThreadControl& c, const Connection& conn, bool writes = true)
        : c_(writes && conn.EngineKind() == Engine::ADS ? &c : nullptr) {
        if (c_)
            ++c_->WritersWaiting;
    }
    ~WritersWaitingScope() {
        if (c_)
            --c_->WritersWaiting;
    }
    WritersWaitingScope(const WritersWaitingScope&) = delete;
    WritersWaitingScope& operator=(const WritersWaitingScope&) = delete;

private:
    ThreadControl* c_;
};

}  // namespace

void TThreadManager::RunStatement(Query& q, bool write) {
    failedStatement_.clear();
    try {
        CheckReachable();
        switch (conn_.EngineKind()) {
            case Engine::MySQL: RunMySQLQuery(q, write); break;
            case Engine::MSSQL: RunMSSQLQuery(q, write); break;
            default: {
                const WritersWaitingScope writing(c_, conn_, write);
                RunAdsQuery(q, write);
                break;
            }
        }
    } catch (const DatabaseError&) {
        failedStatement_ = q.SQL.Text();
        throw;
    }
    repairs_.RanStatement(q.SQL.Text());
}

void TThreadManager::OpenQuery(Query& q) { RunStatement(q, false); }

void TThreadManager::ExecQuery(Query& q) { RunStatement(q, true); }

Query& TThreadManager::Statement(HotStatement which, std::initializer_list<std::string> lines) {
    std::unique_ptr<Query>& q = hot_[which];
    if (!q) {
        q = std::make_unique<Query>(conn_);
        for (const std::string& line : lines)
            q->SQL.Add(line);
    }
    q->Close();
    return *q;
}

void TThreadManager::ReportError(const std::string& step, const std::string& description,
                                 const std::string& errorText) {
    try {
        LogError("ThreadManager", step, description, errorText);
    } catch (...) {
    }
}

void TThreadManager::TableError(const std::string& step, const std::string& description, const std::string& table,
                                const std::string& errorText) {
    if (ReportDatabaseTrouble(c_, conn_, errorText))
        return;
    TableDamage(step, description, table, errorText, conn_.LastFailureDiskFull());
}

bool TThreadManager::TableError(const std::string& step, const std::string& description, const std::string& table,
                                const DatabaseError& failure) {
    if (ReportDatabaseTrouble(c_, conn_, failure))
        return true;
    TableDamage(step, description, table, failure.what(), failure.DiskFull());
    return false;
}

void TThreadManager::TableDamage(const std::string& step, const std::string& description, const std::string& table,
                                 const std::string& errorText, bool diskFull) {
    // Given up already: the threads are paused, the reason is said once.
    if (gaveUp_)
        return;
    if (diskFull) {
        // Nothing to repair, and every job writes to the database: the work
        // waits for room, as it does for a download folder without room.
        ReportError(step, DiskFullDescription(description), errorText);
        std::string room;
        if (const auto free = FreeBytes(o_.DatabaseDataFolder); free && !o_.DatabaseDataFolder.empty())
            room = " (" + std::to_string(*free / 1048576u) + " MB free in " + o_.DatabaseDataFolder + ")";
        GiveUp("The database's disk is full" + room);
        return;
    }
    ReportError(step, description, errorText);
    // A repair that did not mend the statement is not asked for again: the
    // job would be fetched and refused for ever. The statement is the one
    // that failed last (its text), else the step's table and description.
    const std::string statement = std::exchange(failedStatement_, {});
    if (!(statement.empty() ? repairs_.Take(table, description) : repairs_.TakeStatement(statement))) {
        GiveUp(RepairBudget::SpentText(description));
        return;
    }
    RequestRepair(c_, table);  // also pauses the threads until the repair has run
}

void TThreadManager::GiveUp(const std::string& reason) {
    gaveUp_ = true;
    givingUp_ = reason;
    ++c_.RunFailures;
    c_.TakePause(PauseHold::UserStop);
    c_.ThreadManagerEvent.Set();
}

void TThreadManager::FinishGiveUp() {
    const std::string reason = *givingUp_;
    givingUp_.reset();
    // Outside any walk: no transaction of the failed step is open. Its own
    // failure asks for no repair (it is likely the same refusal).
    std::int64_t held = -1;
    try {
        Query q(conn_);
        q.SQL.Add("update queue set OnHold=1, HoldReason=:HoldReason");
        q.SQL.Add("where OnHold=0 and Error=0 and (InProcess<=1 or InProcess is null)");
        q.SQL.Add("and JobType<>:SaveAttach");
        // The queue's HoldReason holds 120 characters on MariaDB and SQL Server.
        q.ParamByName("HoldReason").SetString(std::string(CutToBytes(reason, 120)));
        q.ParamByName("SaveAttach").SetString(kJobSaveAttach);
        ExecQuery(q);
        held = q.RowsAffected();
    } catch (const std::exception& e) {
        ReportError("Thread Manager", "Unable to hold the queued jobs", e.what());
    }
    if (held > 0) {
        c_.CacheDirty = true;  // the held jobs leave the cache
        c_.QueueEvent.Set();
    }
    const std::string kept = o_.AutoQuitWhenIdle ? "The jobs are held for the next run"
                             : held >= 0         ? "The jobs are held until you start them again"
                                                 : "Every thread stays paused until you stop and start the queue";
    ReportError("Thread Manager", reason, kept);
    Ui().Post([reason, kept] { ShowMessage(reason, kept, TaskIcon::Warning); });
    if (o_.AutoQuitWhenIdle) {
        EndRun(reason);
        return;
    }
    if (held < 0)
        return;
    gaveUp_ = false;
    repairs_.Clear();
    if (c_.GivePause(PauseHold::UserStop))
        c_.WakeResumed();
}

void TThreadManager::LogSchedulerEvent(const std::string& event, const std::string& detail) {
    try {
        LogEvent(event, detail);
    } catch (...) {
    }
}

void TThreadManager::SetStep(const std::string& step) {
    {
        std::lock_guard lock(stepMutex_);
        lastStep_ = step;
    }
    SetStepTrace(step);
}

void TThreadManager::AppendStep(const std::string& sub) {
    std::string now;
    {
        std::lock_guard lock(stepMutex_);
        lastStep_ += sub;
        now = lastStep_;
    }
    SetStepTrace(now);
}

std::string TThreadManager::LastStep() const {
    std::lock_guard lock(stepMutex_);
    return lastStep_;
}

void TThreadManager::WaitWhile(const std::atomic<bool>& flag, int pollMs) {
    // Each period is slept in short steps that look at the flag again: the
    // wait ends soon after the flag clears (the queue thread's rebuild at
    // start-up takes a moment, not a whole period).
    constexpr int kStepMs = 10;
    while (flag && !StopWanted())
        for (int slept = 0; slept < pollMs && flag && !StopWanted(); slept += kStepMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kStepMs, pollMs - slept)));
}

// ---- the thread ---------------------------------------------------------------

void TThreadManager::ResetInProcessJobs() {
    try {
        Query q(conn_);
        q.SQL.Add("update queue set ");
        q.SQL.Add("InProcess=0 ");
        q.SQL.Add("where InProcess=1");
        ExecQuery(q);
    } catch (const std::exception& e) {
        TableError("Retrieving headers", "Unable to remove job from QUEUE - possible corruption detected", "QUEUE",
                   e.what());
    }
}

void TThreadManager::Startup() {
    c_.RecountRemaining = false;
    SetStep("Startup");
    lastConnect_ = Clock();
    lastLimitPass_ = Clock() - static_cast<double>(o_.Timings.LimitPassMs) / 86400000.0;
    quitReported_ = false;
    cache_.Clear();
    remembered_.clear();
    started_.clear();
    lowDiskReported_.clear();
    noServerReported_.clear();
    holdChecked_.reset();
    repairs_.Clear();
    givingUp_.reset();
    gaveUp_ = false;
    pausesSeen_ = c_.PausesBegun.load();
    ResetInProcessJobs();
    // Staged body files of a run that ended abruptly.
    if (!settings_->BodiesPath.empty())
        RemoveStagedBodies(settings_->BodiesPath);
}

std::vector<TThreadManager::LowFolder> TThreadManager::FoldersWithoutRoom(bool every) {
    const Settings& s = *settings_;
    const LowFolder folders[] = {{s.BodiesPath, SpaceUse::Bodies},
                                 {s.HeaderPath, SpaceUse::Headers},
                                 {o_.DatabaseDataFolder, SpaceUse::Database}};
    std::vector<LowFolder> low;
    for (const LowFolder& f : folders) {
        const bool has = o_.HasFreeSpace               ? o_.HasFreeSpace(f.Path)
                         : f.Use == SpaceUse::Database ? DataFolderHasFreeSpace(f.Path, o_.MySqlHost, s.LowDisk)
                                                       : FolderHasFreeSpace(f.Path, s.LowDisk);
        if (has)
            continue;
        low.push_back(f);
        if (!every)
            break;
    }
    // In an unattended run the held jobs end the run instead: stopped
    // threads would leave it waiting for ever.
    if (!low.empty() && s.DiskFullAutoStop && !o_.AutoQuitWhenIdle)
        c_.TerminateThreads = true;
    return low;
}

// Nobody frees space during an unattended run: the jobs that would write to
// the folder are held (the next run's -autostart releases them) and counted
// as failed, the others go on, and so the run ends.
void TThreadManager::HoldForLowDisk(const LowFolder& low) {
    std::string room = "unknown";
    if (const auto free = FreeBytes(low.Path))
        room = std::to_string(*free / 1048576u) + " MB";
    room += " free, more than " + std::to_string(settings_->LowDisk) + " MB needed";
    // The queue's HoldReason holds 120 characters on MariaDB and SQL Server:
    // which folder, not its path (the Error Log has that).
    const char* name = low.Use == SpaceUse::Bodies    ? "the bodies folder"
                       : low.Use == SpaceUse::Headers ? "the header folder"
                                                      : "the database folder";
    const std::string reason(CutToBytes("Not enough disk space in " + std::string(name) + ": " + room, 120));
    // The jobs that write to it; every job writes to the database (none
    // named: all but the saves, which are the attachment thread's).
    std::vector<std::string> types;
    if (low.Use == SpaceUse::Bodies)
        types = {kJobGetBody, kJobGetBodyA};
    else if (low.Use == SpaceUse::Headers)
        types = {kJobGetHeaders};
    if (HoldForNextRun(reason, types) > 0 && lowDiskReported_.insert(low.Path).second)
        ReportError("Thread Manager", "Not enough disk space in " + low.Path + ": " + room,
                    "The jobs that need it are held for the next run");
}

// An NZB imported while there was no news server at all has its jobs (and
// its messages' source) bound to none, ServerID 0: no worker would ever take
// them. Once a server is switched on they start where a new import's jobs
// would, in its group's cycle when it has one. Looked at again when the
// servers switched on change, and when a load of the cache met such jobs
// (a message imported then, queued only now; jobs released since).
std::vector<int> TThreadManager::ServersOn() const {
    std::vector<int> on;
    for (const auto& [id, disabled] : knownServers_)
        if (!disabled)
            on.push_back(id);
    return on;
}

void TThreadManager::BindJobsOfNoServer() {
    if (!serversRead_ || c_.TerminateThreads)
        return;
    const std::vector<int> on = ServersOn();
    const bool loaded = unboundLoaded_ && boundAtLoad_ != cacheLoads_;
    if (on.empty() || (boundFor_ == on && !loaded))
        return;
    std::int64_t bound = 0;
    try {
        const std::int64_t server = ImportSourceServer(conn_);
        if (std::find(on.begin(), on.end(), server) == on.end())
            return;  // switched off or gone since the read
        std::optional<ServerGroup> group;
        {
            Query p(conn_);
            p.SQL.Add("select Priority from servers where ServerID=:S");
            p.ParamByName("S").SetInt(server);
            OpenQuery(p);
            const bool inGroup = !p.Eof() && !p.Fields(0).IsNull() && p.Fields(0).AsInteger() >= 1;
            p.Close();
            if (inGroup)
                group = FirstServerGroup(conn_);
        }
        // The messages first: their jobs still name them. A new request
        // (Q again) then starts at the same server.
        Query h(conn_);
        h.SQL.Add("update wgheaders set NewsgroupID=:S");
        h.SQL.Add("where WorkgroupID=0 and NewsgroupID=0");
        h.SQL.Add("and MessageRef in (select HeaderID from queue where ServerID=0 and JobType in (:Body, :BodyA))");
        h.ParamByName("S").SetInt(server);
        h.ParamByName("Body").SetString(kJobGetBody);
        h.ParamByName("BodyA").SetString(kJobGetBodyA);
        ExecQuery(h);
        Query q(conn_);
        q.SQL.Add("update queue set ServerID=:S, ServerPriority=:P, NextServerID=:N, ServerList=:L");
        q.SQL.Add("where ServerID=0 and (ServerPriority=0 or ServerPriority IS NULL)");
        q.SQL.Add("and JobType in (:Body, :BodyA)");
        q.ParamByName("S").SetInt(server);
        q.ParamByName("P").SetInt(group ? group->Priority : 0);
        q.ParamByName("N").SetInt(group ? group->NextServerID : 0);
        if (group)
            q.ParamByName("L").SetString(group->ServerList);
        else
            q.ParamByName("L").SetNull();
        q.ParamByName("Body").SetString(kJobGetBody);
        q.ParamByName("BodyA").SetString(kJobGetBodyA);
        ExecQuery(q);
        bound = q.RowsAffected();
    } catch (const DatabaseError& e) {
        TableError("Thread Manager", "Unable to update QUEUE - possible corruption detected", "QUEUE", e.what());
        return;
    }
    boundFor_ = on;
    boundAtLoad_ = cacheLoads_;
    if (bound > 0) {
        LogSchedulerEvent("Jobs given a news server",
                          std::to_string(bound) + " job(s) imported while there was no news server");
        c_.CacheDirty = true;
        c_.QueueEvent.Set();
    }
}

// Nobody adds or switches on a news server during an unattended run: the
// jobs that need one are held (the next run's -autostart releases them) and
// counted as failed, and so the run ends; the saves go on. With a server
// switched on, so are the jobs bound to one server (in no server cycle)
// that is switched off or gone.
void TThreadManager::HoldWithoutServers() {
    if (!serversRead_ || c_.TerminateThreads)
        return;
    const std::vector<int> on = ServersOn();
    // The statement scans the queue, and a pass follows every finished
    // article: it runs again only once the cache was loaded (every change of
    // the queue brings a load) or the servers switched on changed.
    if (holdChecked_ && holdChecked_->first == cacheLoads_ && holdChecked_->second == on)
        return;
    holdChecked_.emplace(cacheLoads_, on);
    const std::string why =
        !on.empty() ? "Their news server is switched off or gone" : NoServerReason(!knownServers_.empty());
    if (HoldForNextRun(why, {}, on.empty() ? nullptr : &on) <= 0 || !noServerReported_.insert(why).second)
        return;
    const std::string what = why + ": the queued jobs cannot be downloaded";
    const std::string kept = "They are held for the next run (-autostart releases them)";
    ReportError("Thread Manager", what, kept);
    // An unattended run writes its boxes to stderr.
    Ui().Post([what, kept] { ShowMessage(what, kept, TaskIcon::Warning); });
}

std::int64_t TThreadManager::HoldForNextRun(const std::string& reason, const std::vector<std::string>& jobTypes,
                                            const std::vector<int>* boundElsewhereThan) {
    // Parameters :<name>0, :<name>1, ... for `count` values.
    auto list = [](const char* name, std::size_t count) {
        std::string in;
        for (std::size_t k = 0; k < count; ++k)
            in += (k ? ", :" : ":") + std::string(name) + std::to_string(k);
        return in;
    };
    std::int64_t held = 0;
    try {
        Query q(conn_);
        q.SQL.Add("update queue set OnHold=1, HoldReason=:HoldReason");
        q.SQL.Add("where OnHold=0 and Error=0 and InProcess=0");
        if (jobTypes.empty()) {
            q.SQL.Add("and JobType<>:SaveAttach");
            q.ParamByName("SaveAttach").SetString(kJobSaveAttach);
        } else {
            q.SQL.Add("and JobType in (" + list("Type", jobTypes.size()) + ")");
            for (std::size_t k = 0; k < jobTypes.size(); ++k)
                q.ParamByName("Type" + std::to_string(k)).SetString(jobTypes[k]);
        }
        if (boundElsewhereThan) {
            q.SQL.Add("and (ServerPriority=0 or ServerPriority is null)");
            q.SQL.Add("and ServerID not in (" + list("Server", boundElsewhereThan->size()) + ")");
            for (std::size_t k = 0; k < boundElsewhereThan->size(); ++k)
                q.ParamByName("Server" + std::to_string(k)).SetInt((*boundElsewhereThan)[k]);
        }
        q.ParamByName("HoldReason").SetString(reason);
        ExecQuery(q);
        held = q.RowsAffected();
    } catch (const DatabaseError& e) {
        TableError("Thread Manager", "Unable to update QUEUE - possible corruption detected", "QUEUE", e.what());
        return 0;
    }
    if (held > 0) {
        c_.RunFailures += static_cast<int>(held);
        c_.CacheDirty = true;  // the held jobs leave the cache
        c_.QueueEvent.Set();
    }
    return held;
}

bool TThreadManager::NeedsLowFolder(const std::string& jobType) const {
    for (const SpaceUse use : lowUses_) {
        // The job types of HoldForLowDisk's statement.
        const bool needs = use == SpaceUse::Bodies    ? jobType == kJobGetBody || jobType == kJobGetBodyA
                           : use == SpaceUse::Headers ? jobType == kJobGetHeaders
                                                      : jobType != kJobSaveAttach;
        if (needs)
            return true;
    }
    return false;
}

void TThreadManager::ReconnectIfDue() {
    const Engine e = conn_.EngineKind();
    double interval = 0;
    std::string step;
    if (e == Engine::MySQL) {
        interval = o_.Timings.MariaDbReconnectDays;
        step = "Connecting to MySQL server";
    } else if (e == Engine::MSSQL) {
        interval = o_.Timings.MsSqlReconnectDays;
        step = "Connecting to MS-SQL server";
    } else {
        return;
    }
    if (!(Clock() > lastConnect_ + interval) || conn_.InTransaction())
        return;
    conn_.Disconnect();
    try {
        conn_.Connect();
        lastConnect_ = Clock();
    } catch (const std::exception& ex) {
        // Tried again at the next pass.
        ReportError(step, "Unable to establish a connection...", ex.what());
    }
}

void TThreadManager::PauseWait() {
    // A give-up met in this pass (the free-space hold refused, say) is
    // finished before its pause is waited on: nothing else would end it.
    if (givingUp_) {
        FinishGiveUp();
        if (!c_.PauseAllThreads || StopWanted())
            return;
    }
    JogThreads();
    UpdateServerConnections();
    // Reset before the status tells anyone that a resume is awaited.
    c_.ResumeEvent.Reset();
    c_.ThreadManagerStatus.Set(kStatusPaused);
    // A pause can end while the scheduler is still on its way here (the
    // maintenance thread does not wait for a status it read as paused from
    // the last pause): its resume was set before the reset above and is
    // gone. The pause's end is the threads no longer paused.
    while (!WaitOn(c_.ResumeEvent, o_.Timings.Worker.PausePollMs) && c_.PauseAllThreads)
        if (StopWanted())
            return;
    pausesSeen_ = c_.PausesBegun.load();
    ResetInProcessJobs();
    c_.CacheDirty = true;
}

void TThreadManager::CollectHeldJobs(std::unordered_set<int>& held, const TWorkerThread* lockedByCaller,
                                     bool removedToo) {
    for (const auto* list : {&workers_, &removed_}) {
        if (list == &removed_ && !removedToo)
            break;
        for (const auto& pw : *list) {
            TWorkerThread& w = *pw->Worker;
            std::unique_lock<std::mutex> jobLock(w.JobMutex, std::defer_lock);
            if (&w != lockedByCaller)
                jobLock.lock();
            if (w.Job.QueueID > 0)
                held.insert(w.Job.QueueID);
        }
    }
}

void TThreadManager::ReleaseDroppedJobs() {
    std::unordered_set<int> held;
    {
        std::lock_guard lock(workersMutex_);
        CollectHeldJobs(held, nullptr, true);
    }
    std::vector<int> dropped;
    try {
        Query q(conn_);
        q.SQL.Add("select QueueID from queue where InProcess=1");
        for (OpenQuery(q); !q.Eof(); q.Next())
            if (const int id = static_cast<int>(q.Fields(0).AsInteger()); !held.count(id))
                dropped.push_back(id);
    } catch (const DatabaseError& e) {
        if (TableError("Retrieving headers", "Unable to query QUEUE - possible corruption detected", "QUEUE", e))
            releaseDue_ = true;
        return;
    }
    ReleaseJobs(dropped);
}

TThreadManager::PassResult TThreadManager::RunPass() {
    c_.ThreadManagerRunning = true;
    c_.ThreadManagerStatus.Set(kStatusRunning);
    LastJobProgressText.clear();
    LastJobProgress = -1;
    StampOnly = false;
    RefreshSettings();
    groupNames_.clear();

    if (o_.OfflineMode) {
        c_.ThreadManagerStatus.Set(kStatusStopped);
        return PassResult::End;
    }
    if (StopWanted()) {
        JogThreads();
        c_.ThreadManagerStatus.Set(kStatusStopped);
        return PassResult::End;
    }
    if (givingUp_)
        FinishGiveUp();
    lowUses_.clear();
    if (o_.AutoQuitWhenIdle) {
        for (const LowFolder& low : FoldersWithoutRoom(true)) {
            HoldForLowDisk(low);
            lowUses_.push_back(low.Use);
        }
    } else if (const auto low = FoldersWithoutRoom(false); !low.empty()) {
        ReportError("Thread Manager", "Freespace for " + low.front().Path + " has fallen below minimum threshold...",
                    "");
        // One report per wake: the event is taken, so the next wait waits.
        // A pause is answered meanwhile: moving a folder off the full disk
        // pauses the threads first.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(o_.Timings.LowDiskWaitMs);
        while (!c_.PauseAllThreads && !StopWanted()) {
            const long long left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0 || WaitOn(c_.ThreadManagerEvent, std::min(left, o_.Timings.Worker.PausePollMs)))
                break;
        }
        c_.ThreadManagerEvent.Reset();
        if (c_.PauseAllThreads && !StopWanted())
            PauseWait();
        return PassResult::Restart;
    }
    ReconnectIfDue();
    if (c_.PauseAllThreads) {
        PauseWait();
        return PassResult::Restart;
    }
    // A pause that came and went while the scheduler was busy elsewhere:
    // the workers dropped their jobs at it, and no resume gave them back.
    if (const unsigned begun = c_.PausesBegun.load(); begun != pausesSeen_ || releaseDue_) {
        pausesSeen_ = begun;
        releaseDue_ = false;
        ReleaseDroppedJobs();
    }
    if (!removesDue_.empty())
        RemoveDueJobs();
    RefreshCacheIfDue();

    SetStep("CreateThreads");
    try {
        CreateThreads();
    } catch (const std::exception& e) {
        ReportError("Create Threads", "Unknown Error", e.what());
        return PassResult::End;
    }
    ReapWorkers();
    if (c_.PauseAllThreads || c_.TerminateThreads)
        return PassResult::Restart;
    BindJobsOfNoServer();
    if (o_.AutoQuitWhenIdle)
        HoldWithoutServers();

    WaitWhile(c_.QueueEditInProgress, o_.Timings.QueueViewBusyPollMs);
    SetStep("CheckThreads");
    PassAborted = false;
    {
        // The walk writes its hand-overs in one transaction.
        const WritersWaitingScope writing(c_, conn_);
        CheckThreads();
    }
    if (PassAborted || c_.PauseAllThreads || c_.TerminateThreads)
        return PassResult::Restart;

    SetStep("GetBytesRemaining");
    if (c_.RecountRemaining.exchange(false))
        CountsCycle = 0;
    try {
        GetBytesRemaining();
    } catch (const std::exception& e) {
        ReportError("Calculate remaining bytes", "Unknown Error", e.what());
        return PassResult::End;
    }
    if (c_.PauseAllThreads || c_.TerminateThreads)
        return PassResult::Restart;

    SetStep("UpdateServerConnections");
    try {
        UpdateServerConnections();
    } catch (const std::exception& e) {
        ReportError("Update server connections", "Unknown Error", e.what());
        return PassResult::End;
    }
    if (c_.PauseAllThreads || c_.TerminateThreads)
        return PassResult::Restart;

    if (o_.AutoQuitWhenIdle && !quitReported_) {
        quitReported_ = true;
        if (o_.QuitReady)
            o_.QuitReady();
    }

    if (WaitOn(c_.ThreadManagerEvent, PassWaitMs()))
        CountsCycle = 0;
    c_.ThreadManagerEvent.Reset();

    // Start-up set the last pass a whole interval back: the first pass runs it.
    if (Clock() >= lastLimitPass_ + static_cast<double>(o_.Timings.LimitPassMs) / 86400000.0) {
        ServerLimitPass();
        lastLimitPass_ = Clock();
    }
    return PassResult::Done;
}

void TThreadManager::ShutdownWorkers() {
    std::vector<std::unique_ptr<TPoolWorker>> all;
    {
        std::lock_guard lock(workersMutex_);
        meters_->Workers -= static_cast<int>(workers_.size());
        for (auto& w : workers_)
            all.push_back(std::move(w));
        for (auto& w : removed_)
            all.push_back(std::move(w));
        workers_.clear();
        removed_.clear();
    }
    for (auto& w : all)
        w->Worker->RequestStop();
    for (auto& w : all)
        w->Worker->Join();
}

void TThreadManager::Execute() {
    LowerCurrentPriority();
    Startup();
    for (;;) {
        PassResult r = PassResult::End;
        try {
            r = RunPass();
        } catch (const std::exception& e) {
            // A statement that failed outside the reported ones: the pass
            // starts again rather than ending the scheduler.
            ReportError(LastStep(), "Unknown Error", e.what());
            r = PassResult::Restart;
            if (!StopWanted())
                WaitOn(c_.ThreadManagerEvent, o_.Timings.PassWaitMs);
        }
        if (r == PassResult::End)
            break;
    }
    cache_.Clear();
    remembered_.clear();
    started_.clear();
    try {
        FlushCommLogs();
    } catch (const std::exception&) {
        // The last lines of the log only.
    }
    c_.ThreadManagerRunning = false;
    ShutdownWorkers();
    EndLoginHolds();
}

std::unique_ptr<Thread> MakeThreadManager(const ThreadHooks& hooks, bool loggingEnabled) {
    DataModule* dm = ActiveDataModule();
    if (!dm || !dm->HasRole(Role::T1) || !hooks.control)
        return std::make_unique<PlaceholderThread>(ThreadKind::ThreadManager, hooks);
    TThreadManagerOptions o;
    o.Conn = &dm->Conn(Role::T1);
    o.Control = hooks.control;
    o.OfflineMode = hooks.OfflineMode;
    o.AutoQuitWhenIdle = hooks.AutoQuitWhenIdle;
    o.LoggingEnabled = loggingEnabled;
    if (hooks.QuitReady)
        o.QuitReady = [report = hooks.QuitReady] { report(ThreadKind::ThreadManager); };
    static TConnectionsHost host;
    o.Host = &host;
    // The embedded database lives in the data folder; a server engine's
    // files are the server's business.
    if (dm->EngineKind() == Engine::ADS)
        o.DatabaseDataFolder = (DataFolder() / "Data").string();
    return std::make_unique<TThreadManager>(std::move(o));
}

}  // namespace cvp
