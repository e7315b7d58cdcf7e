#include "engine/LoginHolds.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/base/Timeouts.h"
#include "core/text/TextUtils.h"
#include "engine/ThreadManager.h"
#include "services/ServerGroups.h"
#include "services/ShellServices.h"

namespace cvp {

namespace {
constexpr double kSecond = 1.0 / 86400.0;
}

bool TLoginHolds::FirstReport(int serverId) {
    std::lock_guard lock(m_);
    Series& s = servers_[serverId];
    return !std::exchange(s.reported, true);
}

int TLoginHolds::Refused(int serverId, TDateTime now, int capSeconds) {
    std::lock_guard lock(m_);
    Series& s = servers_[serverId];
    if (s.seconds > 0 && now < s.until)
        return 0;
    const int cap = std::max(capSeconds, kFirstHoldSeconds);
    s.seconds = s.seconds == 0 ? kFirstHoldSeconds : std::min(s.seconds * 2, cap);
    s.until = now + s.seconds * kSecond;
    s.probe = 0;
    s.probeJob = 0;
    return s.seconds;
}

bool TLoginHolds::MayAssign(int serverId, TDateTime now, std::uint64_t worker, bool probeBusy) {
    std::lock_guard lock(m_);
    auto it = servers_.find(serverId);
    if (it == servers_.end())
        return true;
    Series& s = it->second;
    if (now < s.until)
        return false;
    if (s.probe != 0 && s.probe != worker && probeBusy)
        return false;
    if (s.probe != worker)
        s.probeJob = 0;
    s.probe = worker;
    return true;
}

void TLoginHolds::Assigned(int serverId, std::uint64_t worker, int queueId) {
    std::lock_guard lock(m_);
    auto it = servers_.find(serverId);
    if (it == servers_.end() || it->second.probe != worker)
        return;
    it->second.probeJob = queueId;
    if (queueId == 0)
        it->second.probe = 0;
}

int TLoginHolds::ProbeJob(int serverId) const {
    std::lock_guard lock(m_);
    auto it = servers_.find(serverId);
    return it == servers_.end() ? 0 : it->second.probeJob;
}

bool TLoginHolds::Accepted(int serverId, std::uint64_t worker) {
    std::lock_guard lock(m_);
    auto it = servers_.find(serverId);
    if (it == servers_.end() || it->second.probe != worker || worker == 0)
        return false;
    servers_.erase(it);
    return true;
}

void TLoginHolds::ProbeFailed(int serverId, std::uint64_t worker, TDateTime now) {
    std::lock_guard lock(m_);
    if (auto it = servers_.find(serverId); it != servers_.end() && it->second.probe == worker && worker != 0) {
        Series& s = it->second;
        s.until = now + std::max(s.seconds, kFirstHoldSeconds) * kSecond;
        s.probe = 0;
        s.probeJob = 0;
    }
}

bool TLoginHolds::Clear(int serverId) {
    std::lock_guard lock(m_);
    return servers_.erase(serverId) > 0;
}

bool TLoginHolds::Held(int serverId) const {
    std::lock_guard lock(m_);
    return servers_.count(serverId) > 0;
}

std::vector<int> TLoginHolds::HeldServers() const {
    std::lock_guard lock(m_);
    std::vector<int> out;
    for (const auto& [id, s] : servers_)
        out.push_back(id);
    return out;
}

int TLoginHolds::HoldSeconds(int serverId) const {
    std::lock_guard lock(m_);
    auto it = servers_.find(serverId);
    return it == servers_.end() ? 0 : it->second.seconds;
}

TDateTime TLoginHolds::NextEnd(TDateTime now) const {
    std::lock_guard lock(m_);
    TDateTime next = 0;
    for (const auto& [id, s] : servers_)
        if (s.until > now && (next == 0 || s.until < next))
            next = s.until;
    return next;
}

long long TThreadManager::PassWaitMs() {
    long long wait = o_.Timings.PassWaitMs;
    const TDateTime now = Clock();
    if (const TDateTime end = loginHolds_.NextEnd(now); end > 0) {
        // Rounded up, so that the hold has run out when the pass comes.
        const long long left = static_cast<long long>(std::ceil((end - now) * 86400000.0)) + 1;
        wait = std::min(wait, std::max(left, 1LL));
    }
    return wait;
}

// ---- the scheduler's side -------------------------------------------------

void TThreadManager::ReleaseJobs(const std::vector<int>& queueIds) {
    for (int id : queueIds) {
        try {
            Query q(conn_);
            q.SQL.Add("update queue set InProcess=0 where QueueID=:QueueID and InProcess=1");
            q.ParamByName("QueueID").SetInt(id);
            // A fixed value: sent again after a session lost while it ran.
            q.SetIdempotent();
            ExecQuery(q);
        } catch (const DatabaseError& e) {
            if (TableError("Updating threads", "Unable to update QUEUE - possible corruption detected", "QUEUE", e))
                releaseDue_ = true;
        } catch (const std::exception& e) {
            TableError("Updating threads", "Unable to update QUEUE - possible corruption detected", "QUEUE", e.what());
        }
        if (TCacheRow* row = cache_.Find(id))
            row->InProcess = 0;
        else
            c_.CacheDirty = true;  // reloaded while the job ran: it comes back with the next load
    }
}

bool TThreadManager::LoginAllows(TPoolWorker& pw) {
    const int id = pw.Server.ServerID;
    if (!loginHolds_.Held(id))
        return true;
    // The probe's job runs while the cache has it in process: a pause, a
    // deletion or a reload of the cache leaves it there no longer.
    const int job = loginHolds_.ProbeJob(id);
    const TCacheRow* row = job != 0 ? cache_.Find(job) : nullptr;
    return loginHolds_.MayAssign(id, Clock(), pw.Worker->ThreadId, row && row->InProcess == 1);
}

std::string TThreadManager::LoginRefused(TPoolWorker& pw, int code, const std::string& text) {
    const TNNTPServer& s = pw.Server;
    const int seconds = loginHolds_.Refused(s.ServerID, Clock(), s.RetryTimer);
    // Once per series (a refusal at the connect was reported by the worker).
    if (loginHolds_.FirstReport(s.ServerID)) {
        try {
            LogError("WorkerThread", "WorkerThread.ConnectToServer: " + s.ServerAddr,
                     "Connection failure: " + s.ServerName + ": " + text,
                     "Server return code: " + std::to_string(code));
        } catch (...) {
        }
    }
    if (seconds > 0)
        ShowServerHold(pw, "Login refused",
                       "Login refused (" + std::to_string(code) + "): no connection logs in for " +
                           std::to_string(seconds) + " s");
    return "Login refused by " + s.ServerName + ": " + text;
}

// A server that took no connection, or sent no greeting, within the
// connect time-out: each job would wait as long again, so the server waits
// as after a refused login, and its jobs with it.
std::string TThreadManager::ServerSilent(TPoolWorker& pw) {
    const TNNTPServer& s = pw.Server;
    // The wait the connection had, which the shorter read time-out may
    // have cut below the connect time-out.
    const int waited = pw.Worker->SilentWaitMs.load();
    const int ms = waited > 0 ? waited : ConnectTimeoutOrDefault(workerSettings_->CTimeout);
    const std::string within = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    const std::string reason = "No greeting from " + s.ServerName + " within " + within;
    const int seconds = loginHolds_.Refused(s.ServerID, Clock(), s.RetryTimer);
    if (loginHolds_.FirstReport(s.ServerID)) {
        try {
            LogError("WorkerThread", "WorkerThread.ConnectToServer: " + s.ServerAddr, reason,
                     "Its connections wait before they try again");
        } catch (...) {
        }
    }
    if (seconds > 0)
        ShowServerHold(pw, "No greeting", reason + ": no connection tries for " + std::to_string(seconds) + " s");
    return reason;
}

void TThreadManager::ShowServerHold(TPoolWorker& pw, const std::string& description, const std::string& status) {
    if (!o_.Host)
        return;
    const TNNTPServer& s = pw.Server;
    const std::uint64_t row = LoginHoldRowId(s.ServerID);
    try {
        o_.Host->ShowConnectionRow(row, s.UseSSL ? s.ServerName + " (SSL)" : s.ServerName, description,
                                   workerSettings_->ConnectionsCycleMode);
        o_.Host->UpdateConnStatus(row, 999, status);
    } catch (...) {
    }
}

// Nobody mends the login, or wakes a silent server, during an unattended
// run: the job and the waiting jobs of the server move on to other servers
// of their group, or are held where no other server is left, like the jobs
// bound to this server (held, not failed: the next run's -autostart
// releases them). So the run ends, and its exit status says that work was
// left.
void TThreadManager::HoldServerJobs(TPoolWorker& pw, const std::string& why) {
    const TNNTPServer& s = pw.Server;
    const std::string reason(CutToBytes(why, 120));
    const int queueId = pw.Worker->Job.QueueID;
    const bool movedOn = s.Priority != 0 && GetNextServer(pw);
    try {
        if (!movedOn) {
            Query q(conn_);
            q.SQL.Add("update queue set OnHold=1, HoldReason=:HoldReason");
            q.SQL.Add("where QueueID=:QueueID and OnHold=0 and Error=0");
            q.ParamByName("HoldReason").SetString(reason);
            q.ParamByName("QueueID").SetInt(queueId);
            ExecQuery(q);
        }
        Query bound(conn_);
        bound.SQL.Add("update queue set OnHold=1, HoldReason=:HoldReason");
        bound.SQL.Add("where ServerID=:ServerID and (ServerPriority=0 or ServerPriority is null)");
        bound.SQL.Add("and OnHold=0 and Error=0 and InProcess=0");
        bound.ParamByName("HoldReason").SetString(reason);
        bound.ParamByName("ServerID").SetInt(s.ServerID);
        ExecQuery(bound);
    } catch (const DatabaseError& e) {
        TableError("Login refused", "Unable to update QUEUE - possible corruption detected", "QUEUE", e.what());
        return;
    }
    bool changed = false;
    PassListedJobsOn(ServerListEntry(s.ServerID), reason, changed);
    ++c_.RunFailures;
    c_.CacheDirty = true;  // the held jobs leave the cache
    c_.QueueEvent.Set();
}

void TThreadManager::LoginOutcome(TPoolWorker& pw) {
    TWorkerThread& w = *pw.Worker;
    const int id = pw.Server.ServerID;
    if (!loginHolds_.Held(id))
        return;
    const auto outcome = w.LastConnect.load();
    if (outcome == TWorkerThread::TConnectOutcome::Ready) {
        if (loginHolds_.Accepted(id, w.ThreadId)) {
            EndLoginHold(id);
            LogSchedulerEvent("Login accepted", pw.Server.ServerName + ": its connections log in again");
        }
    } else if (outcome == TWorkerThread::TConnectOutcome::Failed) {
        loginHolds_.ProbeFailed(id, w.ThreadId, Clock());
    }
}

void TThreadManager::UpdateServerLogin(const TNNTPServer& row) {
    bool changed = false;
    {
        std::lock_guard lock(workersMutex_);
        for (auto& pw : workers_) {
            TNNTPServer& s = pw->Server;
            if (s.ServerID != row.ServerID ||
                (s.Authenticate == row.Authenticate && s.UserID == row.UserID && s.Password == row.Password))
                continue;
            // The next job carries the new login.
            s.Authenticate = row.Authenticate;
            s.UserID = row.UserID;
            s.Password = row.Password;
            changed = true;
        }
    }
    // A new login is tried at once.
    if (changed && loginHolds_.Clear(row.ServerID)) {
        EndLoginHold(row.ServerID);
        LogSchedulerEvent("Login changed", row.ServerName + ": its connections log in again");
    }
}

void TThreadManager::EndLoginHold(int serverId) {
    if (!o_.Host)
        return;
    try {
        o_.Host->RemoveConnectionRow(LoginHoldRowId(serverId));
    } catch (...) {
    }
}

void TThreadManager::EndLoginHolds() {
    for (int id : loginHolds_.HeldServers()) {
        EndLoginHold(id);
        loginHolds_.Clear(id);
    }
}

}  // namespace cvp
