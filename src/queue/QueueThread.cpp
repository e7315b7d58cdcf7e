/*
 * Runs a loop that turns requests read from queuedata into jobs of the table queue. Each pass
 * takes one step: end, pause, reconnect, read a batch or expand one request. New jobs stay at
 * InProcess=2 until their batch is committed; then they are set to 0 and the scheduler is woken. A
 * read that finds nothing leads to a rebuild of the view and a wait on QueueEvent. The steps
 * report a lasting failure through stopRequested_, which the loop checks at its next pass.
 */
#include "queue/QueueThread.h"

#include <chrono>
#include <thread>

#include "core/base/UiBridge.h"
#include "core/db/DataModule.h"
#include "core/db/Query.h"
#include "engine/QueueView.h"
#include "queue/RequestExpansion.h"
#include "services/DatabaseTrouble.h"
#include "services/ShellServices.h"
#include "services/ShellThreads.h"
#include "settings/Settings.h"

namespace cvp {

namespace {
constexpr int kBusyImage = 6;
// Date values count in days, so this is 0.125 days or three hours.
constexpr double kMariaDbReconnectDays = 3.0 / 24.0;
}  // namespace

// Control and Conn must both be set, as they are dereferenced here. The references read o_, which
// has to stay declared before them.
TQueue::TQueue(QueueThreadOptions options)
    : Thread("TQueue"), o_(std::move(options)), c_(*o_.Control), conn_(*o_.Conn), expansion_(std::make_unique<RequestExpansion>(*o_.Conn)) {}

// The running loop uses the members, so it must have ended before they are destroyed.
TQueue::~TQueue() { Join(); }

// Ends a wait on QueueEvent, so a sleeping or paused thread gets to its end check.
void TQueue::OnTerminateRequested() { c_.QueueEvent.Set(); }

TDateTime TQueue::Clock() const { return o_.Clock ? o_.Clock() : Now(); }

bool TQueue::ShouldEnd() const { return Terminated() || c_.TerminateThreads || c_.ShuttingDown; }

bool TQueue::Block(const std::string& source, const std::string& description, const std::string& text) {
    if (ReportDatabaseTrouble(c_, conn_, text))
        return true;
    LogError("Queue", source, description, text);
    return false;
}

// A failed write counts like any other failure: unless the database is merely out of reach, it
// stops the thread. Callers that go on working have to look at stopRequested_ afterwards.
void TQueue::Log(const std::string& text) {
    if (!o_.LoggingEnabled)
        return;
    try {
        Query q(conn_);
        q.SQL.Add("insert into logfile (EventDate, ThreadID, EventText) values");
        q.SQL.Add("(:EventDate,'Queue',:EventText)");
        q.ParamByName("EventDate").SetDateTime(Clock());
        q.ParamByName("EventText").SetString(text.substr(0, 255));
        q.ExecSQL();
    } catch (const std::exception& e) {
        if (!Block("Writing to Logfile", "Unable to insert into LOGFILE - possible corruption detected", e.what()))
            stopRequested_ = true;
    }
}

// busyState_ is 100 while a batch is expanded, -1 during the rebuild and -2 when idle. The image
// is chosen here and captured by value, because the posted call runs later, when the state may
// have changed.
void TQueue::ShowBusyIcon() {
    const bool idle = c_.TerminateThreads || c_.PauseAllThreads || busyState_ == -2;
    const int image = idle ? -1 : kBusyImage;
    Ui().Post([image] { CurrentQueueView()->ShowBusyIcon(image); });
}

bool TQueue::ReconnectDue() const {
    // The embedded database needs none; a server drops idle sessions.
    return conn_.EngineKind() == Engine::MySQL && Clock() > lastReconnect_ + kMariaDbReconnectDays;
}

// Commits the requests expanded so far; a failure stops the thread.
bool TQueue::Flush() {
    // False also when the database was out of reach, which stops nothing; the caller must then not
    // treat the jobs as committed.
    if (expansion_->Flush())
        return true;
    if (!expansion_->MetDatabaseTrouble())
        stopRequested_ = true;
    return false;
}

void TQueue::Reconnect() {
    // An open group belongs to the session about to be closed, so it is committed first.
    Flush();
    conn_.Disconnect();
    try {
        conn_.Connect();
        lastReconnect_ = Clock();
        retryMs_ = 0;
    } catch (const std::exception& e) {
        // lastReconnect_ keeps its old value, so the reconnect is still due at the next pass.
        Block("Connecting to MySQL server", "Unable to establish a connection...", e.what());
        // Try again at a later pass, spaced like a failed rebuild.
        retryMs_ = retryMs_ == 0 ? o_.FirstRetryMs : std::min(retryMs_ * 2, o_.MaxRetryMs);
        WaitOn(c_.QueueEvent, retryMs_);
    }
}

// False means that the read failed; true with an empty requests_ means that nothing is pending.
// The caches are dropped first, so each batch looks its data up afresh.
bool TQueue::ReadRequests() {
    expansion_->ForgetCaches();
    while (c_.QueueInsertInProgress && !ShouldEnd()) {
        c_.QueueStatus.Set(kStatusRunning);
        std::this_thread::sleep_for(std::chrono::milliseconds(o_.PollMs));
    }
    Log("ThreadQueue: Checking precache for pending jobs.");
    try {
        requests_ = ReadQueueRequests(conn_, [this] { return c_.QueueInsertInProgress.load(); });
        next_ = 0;
    } catch (const std::exception& e) {
        requests_.clear();
        next_ = 0;
        if (!Block("Queuing new jobs", "Unable to read QUEUEDATA - possible corruption detected", e.what()))
            stopRequested_ = true;
        return false;
    }
    if (requests_.empty()) {
        Log("ThreadQueue: Precache is empty.");
    } else {
        // Held until the batch's jobs are committed (or rolled back).
        c_.QueueWorkInHand = true;
        busyState_ = 100;
        ShowBusyIcon();
        Log("ThreadQueue: Found " + std::to_string(requests_.size()) + " queue requests");
    }
    return true;
}

void TQueue::ExpandNext() {
    // A copy, because the clear below destroys the element when it is the last one.
    const QueueRequestText req = requests_[next_++];
    const bool lastOfBatch = next_ >= requests_.size();
    // Emptied before the expansion, so the next pass reads queuedata again even if this request
    // fails or throws.
    if (lastOfBatch) {
        requests_.clear();
        next_ = 0;
    }
    // The batch's last request ends with its group committed or rolled
    // back, whichever way it leaves: nothing is in hand any more.
    struct BatchEnd {
        ThreadControl& c;
        bool last;
        ~BatchEnd() {
            if (last)
                c.QueueWorkInHand = false;
        }
    } batchEnd{c_, lastOfBatch};
    jobsAdded_ = true;
    Log("ThreadQueue: Processing queue request for " + req.MessageID);
    // The Log call above may just have set this.
    if (stopRequested_)
        return;

    auto settings = CurrentSettings();
    ExpansionOptions eo;
    eo.AutoSave = settings->AutoSave;
    eo.AutoSavePriority = settings->AutoSavePriority;
    eo.ListSorting = o_.ListSorting;
    eo.Cancelled = [this] { return ShouldEnd(); };
    eo.ListPollMs = o_.ListPollMs;
    eo.GroupRequests = o_.GroupRequests;
    eo.GroupMs = o_.GroupMs;
    const ExpansionResult r = expansion_->Expand(req, eo);
    if (r.Outcome == ExpansionOutcome::Failed) {
        if (!expansion_->MetDatabaseTrouble())
            stopRequested_ = true;
        return;
    }
    // A batch's jobs become visible at its end, even while more requests
    // keep arriving: the scheduler never waits for an empty queuedata.
    if (lastOfBatch && Flush() && !ShouldEnd())
        ReleaseStagedJobs();
}

// The update has no batch condition: it also releases jobs left staged by an earlier batch whose
// own release failed or was skipped.
void TQueue::ReleaseStagedJobs() {
    try {
        Query q(conn_);
        q.SQL.Add("update queue set");
        q.SQL.Add("InProcess=0");
        q.SQL.Add("where InProcess=2");
        q.ExecSQL();
    } catch (const std::exception& e) {
        if (!Block("Releasing new jobs", "Unable to update QUEUE - possible corruption detected", e.what()))
            stopRequested_ = true;
        return;
    }
    // The flag goes up before the event, so the woken scheduler finds its cache marked stale.
    c_.CacheDirty = true;
    c_.ThreadManagerEvent.Set();
    if (jobsAdded_)
        c_.RecountRemaining = true;
}

// Runs when queuedata has been found empty. The release of staged jobs does not depend on a
// complete rebuild, so a view that keeps failing does not hold back downloads.
void TQueue::EndBatch() {
    busyState_ = -1;
    ShowBusyIcon();
    // Whoever rewrites the view's rows holds the flag; take it in turn.
    if (!AcquireQueueEdit(c_, o_.PollMs, [this] { return ShouldEnd(); }))
        return;
    ViewRefreshResult r;
    // An exception is turned into an incomplete rebuild so that ReleaseQueueEdit is reached;
    // otherwise the flag would stay held and block the next one to ask for it.
    try {
        r = CurrentQueueView()->RefreshQueueView(conn_);
    } catch (const std::exception&) {
        r.Complete = false;
    }
    ReleaseQueueEdit(c_);
    viewComplete_ = r.Complete;
    if (r.StopThread)
        stopRequested_ = true;
    if (c_.TerminateThreads)
        return;
    ReleaseStagedJobs();
    busyState_ = -2;
    ShowBusyIcon();
    if (o_.AutoQuitWhenIdle) {
        c_.QueueQuitReady = true;
        if (o_.QuitReady)
            o_.QuitReady();
    }
}

// After an incomplete rebuild the wait has a limit, by default 1000 ms, then 2000, 4000 and so on
// up to 60000; a set QueueEvent ends it sooner. The sound plays once after new requests, not at
// each idle wake-up.
void TQueue::Sleep() {
    if (!viewComplete_) {
        // Rebuild again, but not in a tight loop while it keeps failing.
        retryMs_ = retryMs_ == 0 ? o_.FirstRetryMs : std::min(retryMs_ * 2, o_.MaxRetryMs);
        WaitOn(c_.QueueEvent, retryMs_);
        return;
    }
    retryMs_ = 0;
    if (jobsAdded_) {
        jobsAdded_ = false;
        const std::string sound = CurrentSettings()->QRefreshCompleteSound;
        if (!sound.empty())
            PlayEVSound(sound);
    }
    WaitOn(c_.QueueEvent, -1);
}

// The order of the checks matters: ending and pausing come before any database work, and both
// commit the open group first, so no transaction stays open while the thread rests.
void TQueue::Execute() {
    LowerCurrentPriority();
    lastReconnect_ = Clock();
    for (;;) {
        // Reset before the work, not after it: a signal that arrives during the pass stays set and
        // ends the next wait at once, so a request added after the read is not slept over.
        c_.QueueEvent.Reset();
        c_.QueueThreadRunning = true;
        c_.QueueStatus.Set(kStatusRunning);
        try {
            if (ShouldEnd()) {
                Flush();
                c_.ThreadManagerEvent.Set();
                c_.QueueStatus.Set(kStatusStopped);
                ShowBusyIcon();
                break;
            }
            if (c_.PauseAllThreads) {
                Flush();
                c_.ThreadManagerEvent.Set();
                c_.QueueStatus.Set(kStatusPaused);
                ShowBusyIcon();
                WaitOn(c_.QueueEvent, -1);
                continue;
            }
            if (stopRequested_) {
                expansion_->Flush();
                c_.QueueStatus.Set(kStatusStopped);
                ShowBusyIcon();
                break;
            }
            // A session lost with its server is opened again (after a wait
            // for the database, when it was out of reach).
            if (ReconnectDue() || (!conn_.Connected() && conn_.EngineKind() != Engine::ADS)) {
                Reconnect();
                continue;
            }
            if (next_ >= requests_.size()) {
                if (!ReadRequests())
                    continue;
                if (requests_.empty()) {
                    EndBatch();
                    // Without this check a requested stop would sit in an unlimited wait until
                    // something else set the event.
                    if (!ShouldEnd() && !stopRequested_)
                        Sleep();
                    continue;
                }
            }
            ExpandNext();
        } catch (const std::exception&) {
            // A pass that failed unexpectedly is dropped; the next one starts afresh.
        }
    }
    // A stop in the middle of a batch never reaches its last request, where BatchEnd would lower
    // this flag.
    c_.QueueWorkInHand = false;
    c_.QueueThreadRunning = false;
}

std::unique_ptr<Thread> MakeQueueThread(const ThreadHooks& hooks, bool loggingEnabled) {
    DataModule* dm = ActiveDataModule();
    // The constructor dereferences both the connection and the control, so without them a
    // placeholder takes the thread's place.
    if (!dm || !dm->HasRole(Role::T4) || !hooks.control)
        return std::make_unique<PlaceholderThread>(ThreadKind::Queue, hooks);
    QueueThreadOptions o;
    o.Conn = &dm->Conn(Role::T4);
    o.Control = hooks.control;
    o.LoggingEnabled = loggingEnabled;
    o.AutoQuitWhenIdle = hooks.AutoQuitWhenIdle;
    if (hooks.QuitReady)
        o.QuitReady = [report = hooks.QuitReady] { report(ThreadKind::Queue); };
    return std::make_unique<TQueue>(std::move(o));
}

}  // namespace cvp
