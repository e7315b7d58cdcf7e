#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "core/base/Event.h"
#include "nntp/HeaderSpool.h"
#include "nntp/WorkerBase.h"

namespace cvp {

class TWorkerThread;

// Where a kind step leaves the job cycle: at the job end (the result or
// the error is handed over), or straight at the next loop turn.
enum class TKindStepEnd { JobEnd, NextTurn };

// The job kinds a worker carries out (group lists, headers, articles,
// posts): the real steps of GroupListJob.cpp, HeaderJob.cpp and
// ArticleJob.cpp. Each step runs the job on the connected worker and records
// a failure with TWorkerBase::Fail; a job of a kind no step carries out ends
// in error "Job kind not available". The steps are virtual only so that
// tests can script them.
class TWorkerKindSteps {
public:
    virtual ~TWorkerKindSteps() = default;
    virtual TKindStepEnd RunGroupListJob(TWorkerThread& worker);
    virtual TKindStepEnd RunHeaderJob(TWorkerThread& worker);
    virtual TKindStepEnd RunArticleJob(TWorkerThread& worker);
    virtual TKindStepEnd RunPostJob(TWorkerThread& worker);
    // At the top of every loop turn: closes and publishes a header spool
    // file a step left open.
    virtual void CloseOpenSpool(TWorkerThread& worker);

    // Set by the scheduler: runs on the worker after an article was fetched
    // without error (the scan of a staged body for attachment names). Empty:
    // nothing more.
    std::function<void(TWorkerThread& worker)> AfterArticle;

    // Ends the job in error without the worker's retry policies.
    static TKindStepEnd NotAvailable(TWorkerThread& worker);
};

inline constexpr const char* kJobKindNotAvailable = "Job kind not available";

// The places where the job cycle resets WakeEvent before it waits on it
// (and the pause's wait on ResumeEvent).
enum class TWorkerWaitPoint { ErrorHandOver, ErrorHandOverAgain, DataHandOver, Idle, Pause };

// The waits of the job cycle; tests shorten them.
struct TWorkerTimings {
    long long IdleCloseMs = 60000;     // an idle connection is kept this long
    long long ErrorHandOverMs = 1000;  // pause before an error is handed over
    int ConnectAttempts = 3;
    long long PausePollMs = 250;       // how often a paused worker looks for its end
    // What one run of a header or group-list job may take on its
    // connection (TcpConnection::Budget): a server that trickles its reply
    // or never ends it ends the job in an error. A header job that ran out
    // resumes, as after any error, where it stopped.
    long long HeaderJobLimitMs = 3600000;
    std::uint64_t HeaderJobLimitBytes = std::uint64_t(4) << 30;
    long long GroupListLimitMs = 1800000;
    std::uint64_t GroupListLimitBytes = std::uint64_t(128) << 20;
};

// One NNTP connection and its job cycle: waits for a job, connects, runs
// the job by its kind, and hands the result or the error to the scheduler,
// which takes it, decides what follows and wakes the worker again.
//
// The scheduler owns the worker and joins it once it has ended. The
// scheduler fills Job only while Job.QueueID is 0, holding JobMutex, and
// hands it over (HandOver) once its row is marked; the worker holds
// JobMutex whenever it reads Job.QueueID outside a job or drops its job.
// Other threads only shut the connection down (Shutdown); the worker closes
// it itself.
class TWorkerThread : public TWorkerBase {
public:
    TWorkerThread(TWorkerHost* host, TBWMeters* meters, ThreadControl* control,
                  std::shared_ptr<TWorkerKindSteps> steps = nullptr, TWorkerTimings timings = {});
    ~TWorkerThread() override;

    void Start();
    // Asks the worker to end: its server is disabled, or the scheduler ends.
    // The connection is shut down and the worker woken; Join waits for it.
    void RequestStop();
    void Join();
    bool Started() const { return thread_.joinable(); }
    // The loop has ended (the thread may still be returning).
    bool Ended() const { return ended_.load(); }

    // Unblocks a read or write in progress (watchdog, pause, removal).
    void Shutdown() { NNTP.Shutdown(); }

    // Held while Job is filled (scheduler) or its QueueID read or dropped
    // outside a job (worker).
    std::mutex JobMutex;
    // The scheduler's Server.Enabled as the worker sees it.
    std::atomic<bool> Enabled{true};
    // The setting MissingHeaders, as the loop took it at its last turn.
    bool MissingHeadersSnapshot = false;
    std::function<bool()> MissingHeadersSource;
    // Set by the scheduler when it cuts the connection of a busy worker for a
    // pause or its end: a job that failed with it is dropped, never handed
    // over as failed, also when the pause is over by the time the worker
    // sees the failure (it runs again).
    std::atomic<bool> ConnectionCut{false};
    // The worker's number of turns (tests wait for progress).
    std::atomic<std::uint64_t> Turns{0};
    // Test seam: called on the worker just before it resets WakeEvent for a
    // wait (and before the pause's wait), naming the place (set before Start).
    std::function<void(TWorkerWaitPoint)> BeforeWait;

    int QueueIDLocked();
    // The scheduler's hand-over of the job it filled in, once the job's row
    // is marked in process (within a walk, once the walk is committed): the
    // worker starts no job before it, however often it is woken. A job
    // whose hand-over failed is taken back unstarted. Filling in a job
    // clears it (HandedOver false, JobMutex held).
    void HandOver() {
        HandedOver = true;
        WakeEvent.Set();
    }
    std::atomic<bool> HandedOver{false};

    // The job kinds built here (GroupListJob.cpp, HeaderJob.cpp).
    TKindStepEnd RunGroupListJob();
    TKindStepEnd RunHeaderJob();
    // Closes and publishes the spool file a header job left open.
    void CloseHeaderSpool();
    // The header job's spool files; made by its first header job.
    std::unique_ptr<HeaderSpoolFile> Spool;
    // The free bytes of the header folder, when not the file system's own
    // count (tests); each job's spool state takes it.
    std::function<std::uint64_t(const std::filesystem::path&)> SpoolFreeBytes;

    // The job cycle (public so that tests can run it on their own thread).
    void Execute();
    // Holds a job's budget on the connection for the life of the guard.
    class TJobBudget {
    public:
        TJobBudget(TWorkerThread& w, long long ms, std::uint64_t bytes, std::string what) : w_(w) {
            w_.NNTP.Connection().SetBudget({ms, bytes, std::move(what)});
        }
        ~TJobBudget() { w_.NNTP.Connection().ClearBudget(); }
        TJobBudget(const TJobBudget&) = delete;
        TJobBudget& operator=(const TJobBudget&) = delete;

    private:
        TWorkerThread& w_;
    };

private:
    // Job.QueueID of a job handed over, else 0.
    int HandedOverQueueID();
    // What a job leaves behind: results, counters, the header range.
    void ClearJobScratch();
    void DropJob();
    void IdleClose();
    // Closes the connection and removes its row (idle close, pause).
    void DropConnection();
    void CloseConnection();
    // Resets WakeEvent for the wait that follows.
    void ResetWake(TWorkerWaitPoint point);
    // Waits on WakeEvent; a stop ends the wait whenever it was asked for.
    // True when woken.
    bool WaitWake(long long ms);
    // The wait ran out (not woken, not stopped) on an open connection.
    bool IdleTimedOut(bool woken) const;
    void SleepInterruptible(long long ms);
    bool StopWanted() const override;
    void StartJob();
    bool Connect();
    TKindStepEnd Dispatch();
    bool JobEnd();  // false: the loop ends

    std::shared_ptr<TWorkerKindSteps> steps_;
    TWorkerTimings timings_;
    std::thread thread_;
    std::atomic<bool> ended_{false};
    // RequestStop: every wait of the loop ends at once, even one on an
    // event reset after the request.
    std::stop_source stop_;
    Event sleep_;  // never set: the retry countdowns wait on it
    long long waitMs_ = -1;
};

}  // namespace cvp
