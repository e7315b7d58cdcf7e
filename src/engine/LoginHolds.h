#pragma once
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/DateTime.h"

namespace cvp {

// The servers whose login was refused (a wrong password, a locked account,
// too many connections): such a server is not asked again at once, by any
// of its connections. After a refusal its connections wait 10 s, then one
// of them tries (the probe); each further refusal doubles the wait, up to
// the server's retry timer. A login that works, or a change of the login,
// ends the series. The series is reported once.
//
// The scheduler keeps it and asks it from its own thread; the workers ask
// FirstReport from theirs.
class TLoginHolds {
public:
    static constexpr int kFirstHoldSeconds = 10;

    // A refused login is about to be reported: true for the first of its
    // series (later ones go unreported).
    bool FirstReport(int serverId);
    // The scheduler took a refused login. The wait starts or grows, up to
    // `capSeconds` (never below the first wait); a refusal that comes while
    // the server waits already (a connection that tried beside the first)
    // changes nothing. The wait in seconds when it changed, else 0.
    int Refused(int serverId, TDateTime now, int capSeconds);
    // May connection `worker` take a job of the server now? While the
    // server waits, none may; once the wait has run out, one connection
    // tries: the first to ask becomes the probe and the others wait for its
    // outcome, unless `probeBusy` says the probe's job is no longer running
    // (dropped by a pause, deleted) and so no outcome will come.
    bool MayAssign(int serverId, TDateTime now, std::uint64_t worker, bool probeBusy);
    // What the assignment gave `worker` (0: no job): the probe's job, or
    // the probe found none to run after all.
    void Assigned(int serverId, std::uint64_t worker, int queueId);
    // The job the probe runs (0: none).
    int ProbeJob(int serverId) const;
    // A job of `worker` ran on a session of the server: when it is the
    // probe, the login works again and the series ends. True then.
    bool Accepted(int serverId, std::uint64_t worker);
    // The probe's attempt failed for another reason (no connection at
    // all): the server waits the same time again.
    void ProbeFailed(int serverId, std::uint64_t worker, TDateTime now);
    // The user changed the server's login: the series ends. True when there
    // was one.
    bool Clear(int serverId);
    bool Held(int serverId) const;
    std::vector<int> HeldServers() const;
    // The current wait in seconds (0: none).
    int HoldSeconds(int serverId) const;
    // When the first wait still running at `now` runs out (0: none runs):
    // the scheduler must look again then, not only at its next pass.
    TDateTime NextEnd(TDateTime now) const;

private:
    struct Series {
        bool reported = false;
        int seconds = 0;      // the current wait; 0 before the scheduler took the refusal
        TDateTime until = 0;  // no job before this time
        std::uint64_t probe = 0;
        int probeJob = 0;
    };
    mutable std::mutex m_;
    std::unordered_map<int, Series> servers_;
};

// The servers that could not be reached (a refused or failed connection,
// a greeting that refused the reader): each outage goes to the Error Log
// once, whichever connection meets it first and however many jobs fail on
// it; a connect that works ends it. The workers ask from their threads.
class TServerOutages {
public:
    // A connect to the server failed: true for the first of its outage.
    bool FirstFailure(int serverId) {
        std::lock_guard lock(m_);
        return down_.insert(serverId).second;
    }
    // A connect to the server worked, or its connections were removed (a
    // change of its settings): a later failure starts a new outage.
    void End(int serverId) {
        std::lock_guard lock(m_);
        down_.erase(serverId);
    }

private:
    std::mutex m_;
    std::unordered_set<int> down_;
};

}  // namespace cvp
