#include "nntp/WorkerThread.h"

#include "core/base/BodyFiles.h"
#include "core/base/Thread.h"
#include "nntp/ArticleJob.h"

namespace cvp {

TKindStepEnd TWorkerKindSteps::NotAvailable(TWorkerThread& worker) {
    worker.Fail(TWorkerFailure::KindNotAvailable, kJobKindNotAvailable, TRetry::Never);
    return TKindStepEnd::JobEnd;
}

TKindStepEnd TWorkerKindSteps::RunGroupListJob(TWorkerThread& worker) { return worker.RunGroupListJob(); }
TKindStepEnd TWorkerKindSteps::RunHeaderJob(TWorkerThread& worker) { return worker.RunHeaderJob(); }
void TWorkerKindSteps::CloseOpenSpool(TWorkerThread& worker) { worker.CloseHeaderSpool(); }
TKindStepEnd TWorkerKindSteps::RunPostJob(TWorkerThread& worker) { return cvp::RunPostJob(worker); }

TKindStepEnd TWorkerKindSteps::RunArticleJob(TWorkerThread& worker) {
    const TKindStepEnd end = cvp::RunArticleJob(worker);
    if (AfterArticle && worker.State != TWorkerState::wsError)
        AfterArticle(worker);
    return end;
}

TWorkerThread::TWorkerThread(TWorkerHost* host, TBWMeters* meters, ThreadControl* control,
                             std::shared_ptr<TWorkerKindSteps> steps, TWorkerTimings timings)
    : TWorkerBase(host, meters, control),
      steps_(steps ? std::move(steps) : std::make_shared<TWorkerKindSteps>()),
      timings_(timings) {
    // The countdowns of the retry policies and the throttle end early when
    // the worker is asked to stop.
    SleepMs = [this](int ms) { SleepInterruptible(ms); };
}

TWorkerThread::~TWorkerThread() {
    RequestStop();
    Join();
}

void TWorkerThread::Start() {
    if (thread_.joinable())
        return;
    thread_ = std::thread([this] { Execute(); });
}

void TWorkerThread::RequestStop() {
    Enabled = false;
    stop_.request_stop();
    Shutdown();
    WakeEvent.Set();
}

void TWorkerThread::Join() {
    if (thread_.joinable())
        thread_.join();
}

int TWorkerThread::QueueIDLocked() {
    std::lock_guard lock(JobMutex);
    return Job.QueueID;
}

int TWorkerThread::HandedOverQueueID() {
    std::lock_guard lock(JobMutex);
    return HandedOver ? Job.QueueID : 0;
}

bool TWorkerThread::StopWanted() const { return stop_.stop_requested(); }

void TWorkerThread::SleepInterruptible(long long ms) {
    if (ms > 0)
        sleep_.WaitFor(ms, stop_.get_token());
}

void TWorkerThread::ResetWake(TWorkerWaitPoint point) {
    if (BeforeWait)
        BeforeWait(point);
    WakeEvent.Reset();
}

bool TWorkerThread::WaitWake(long long ms) { return WakeEvent.WaitFor(ms, stop_.get_token()); }

bool TWorkerThread::IdleTimedOut(bool woken) const {
    return !woken && !StopWanted() && ConnState == TConnState::csConnected;
}

void TWorkerThread::CloseConnection() {
    // The close reads the worker's settings (the disconnect sound); the
    // scheduler may be handing a new job over meanwhile.
    std::lock_guard lock(JobMutex);
    try {
        NNTP.Disconnect();
    } catch (...) {
    }
}

void TWorkerThread::ClearJobScratch() {
    ArticleText.clear();
    DiscardStagedBody(StagedBody);
    StagedBody.clear();
    ScannedNames.clear();
    NamesScanned = false;
    NewMissingHeaders.clear();
    RefetchedHeaders.clear();
    Job.BytesRead = 0;
    ShownProgress = -1;
    NextProgressStep = 0;
    LastHeaderDate = Now();
    LastHeader = 0;
    GroupLow = GroupHigh = kNoArticle;
    NextGroupCountShow = 0;
    HighestSeen = kNoArticle;
}

void TWorkerThread::DropJob() {
    std::lock_guard lock(JobMutex);
    // The communication log keeps what the connection did: the scheduler
    // writes those lines once it takes them (after a pause, when the
    // database is back).
    ResultLines.clear();
    ClearJobScratch();
    ArticleText = std::string();  // an idle worker keeps no article buffer
    ResultTaken = true;
    Job.QueueID = 0;
    HandedOver = false;
    State = TWorkerState::wsIdle;
}

void TWorkerThread::IdleClose() {
    AddCommLog("Idle timeout...closing connection...");
    DropConnection();
}

void TWorkerThread::DropConnection() {
    RemoveConnectionRow();
    CloseConnection();
    ConnState = TConnState::csNone;
    Connected = false;
    ResetTransferCounters();
    FlushMeter();
}

void TWorkerThread::StartJob() {
    State = TWorkerState::wsWorking;
    waitMs_ = timings_.IdleCloseMs;
    ShowConnectionRow();
    if (Job.Kind != TJobKind::jkPost)
        ResultLines.clear();
    ClearJobScratch();
    // The job runs with the setting as it is when the job starts, not as it
    // was when this turn of the loop began.
    MissingHeadersSnapshot = MissingHeadersSource ? MissingHeadersSource() : false;
    NoRetry = false;
    ResultTaken = false;
    NewHeaders = false;
    ClearProbes();
    WatchdogStart = Now();
    ConnState = TConnState::csConnecting;
    NNTP.LastCmdResult = {};
}

bool TWorkerThread::Connect() {
    for (int attempt = 0; attempt < timings_.ConnectAttempts; ++attempt) {
        if (StopWanted())
            break;
        if (ConnectToServer())
            return true;
        // Refused now, refused again (silent now, silent again): the
        // scheduler decides when to retry.
        if (LastConnect == TConnectOutcome::LoginRefused || LastConnect == TConnectOutcome::NoGreeting)
            break;
    }
    return false;
}

TKindStepEnd TWorkerThread::Dispatch() {
    switch (Job.Kind) {
        case TJobKind::jkGroupList:
        case TJobKind::jkNewGroups: return steps_->RunGroupListJob(*this);
        case TJobKind::jkHeaders: return steps_->RunHeaderJob(*this);
        case TJobKind::jkArticle: return steps_->RunArticleJob(*this);
        case TJobKind::jkPost: return steps_->RunPostJob(*this);
    }
    return TWorkerKindSteps::NotAvailable(*this);
}

bool TWorkerThread::JobEnd() {
    ResetTransferCounters();
    Job.EndTime = Now();
    const bool failed = State == TWorkerState::wsError;
    if (failed && !NoRetry && Job.Kind == TJobKind::jkArticle) {
        AddCommLog("WT-EA: Error detected");
        ArticleRetry();
        return true;
    }
    if (failed && !NoRetry && Job.Kind == TJobKind::jkHeaders) {
        AddCommLog("WT-EH: Error detected");
        HeaderErrorBackoff();
        return true;
    }
    if (control_->ShuttingDown) {
        AddCommLog("WT-01: Task aborted due to shutdown");
        return false;
    }
    AddCommLog("WT-01: Current task completed");
    if (failed)
        return true;
    if (Job.Kind == TJobKind::jkHeaders)
        LastHeader = Job.HeaderMode == THeaderMode::hmRefresh || HighestSeen == kNoArticle ? 0 : HighestSeen;
    // The result is published by the hand-over at the loop's top, after its
    // wake-up reset: published here, the scheduler could take it while this
    // worker still ends the job (a pause or a stop drops it there).
    return true;
}

void TWorkerThread::Execute() {
    Thread::LowerCurrentPriority();
    ProxyActive = false;
    TLSActive = false;
    waitMs_ = -1;
    CreateMeter();
    State = TWorkerState::wsIdle;
    ThreadControl& c = *control_;
    for (;;) {
        ++Turns;
        steps_->CloseOpenSpool(*this);
        MissingHeadersSnapshot = MissingHeadersSource ? MissingHeadersSource() : false;

        if (c.PauseAllThreads || c.TerminateThreads)
            DropJob();
        if (ConnectionCut.exchange(false) && State == TWorkerState::wsError) {
            AddCommLog("Connection cut by the thread manager: job dropped");
            CloseConnection();
            Connected = false;
            DropJob();
        }
        if (!c.ThreadManagerRunning || StopWanted())
            break;
        if (!Enabled || c.ShuttingDown) {
            RemoveConnectionRow();
            break;
        }
        if (c.PauseAllThreads) {
            DropConnection();
            waitMs_ = -1;
            if (BeforeWait)
                BeforeWait(TWorkerWaitPoint::Pause);
            // The pause ends with ResumeEvent; a worker removed or stopped
            // meanwhile ends without it.
            while (!c.ResumeEvent.WaitFor(timings_.PausePollMs, stop_.get_token()))
                if (StopWanted() || !Enabled || c.ShuttingDown || !c.ThreadManagerRunning)
                    break;
            continue;
        }
        if (Connected) {
            ConnState = TConnState::csConnected;
        } else {
            ConnState = TConnState::csNone;
            RemoveConnectionRow();
        }

        // Each hand-over resets WakeEvent before it publishes its state, so
        // that a wake from the scheduler is never lost; a stop is never lost
        // either, as every wait also ends on the stop itself.
        if (State == TWorkerState::wsError) {
            AddCommLog("Transferring error information to thread manager...");
            ResetWake(TWorkerWaitPoint::ErrorHandOver);
            State = TWorkerState::wsErrorReady;
            SleepInterruptible(timings_.ErrorHandOverMs);
            c.ThreadManagerEvent.Set();
            bool woken = WaitWake(waitMs_);
            // A wake that was meant for the job's hand-over (given before this
            // worker first waited for it) can arrive now: it is not the
            // scheduler's answer to the error, and retrying on it would hand
            // the failed job back as if it had succeeded.
            while (woken && !ResultTaken && !StopWanted() && !c.ShuttingDown && c.ThreadManagerRunning) {
                ResetWake(TWorkerWaitPoint::ErrorHandOverAgain);
                if (ResultTaken)
                    break;
                c.ThreadManagerEvent.Set();
                woken = WaitWake(waitMs_);
            }
            if (IdleTimedOut(woken))
                IdleClose();
            if (QueueIDLocked() > 0 && !StopWanted()) {
                AddCommLog("Attempting to retry last job...");
                State = TWorkerState::wsWorking;
            } else {
                AddCommLog("Job aborted by thread manager...");
                State = TWorkerState::wsIdle;
            }
            continue;
        }

        // The branch is chosen after the reset: a result the scheduler takes
        // meanwhile comes with a wake that the reset does not undo.
        ResetWake(!ResultTaken && !c.ShuttingDown ? TWorkerWaitPoint::DataHandOver : TWorkerWaitPoint::Idle);
        if (!ResultTaken && !c.ShuttingDown) {
            State = TWorkerState::wsDataReady;
            AddCommLog("Transferring downloaded data to thread manager...");
            c.ThreadManagerEvent.Set();
            const bool woken = WaitWake(waitMs_);
            if (IdleTimedOut(woken))
                IdleClose();
            continue;
        }
        // A job is started once it is handed over: the scheduler may have
        // filled it in while this worker was awake, and its hand-over can
        // still fail (the job then waits in the queue again).
        if (HandedOverQueueID() == 0) {
            State = TWorkerState::wsIdle;
            AddCommLog("Idle...");
            const bool woken = WaitWake(waitMs_);
            if (IdleTimedOut(woken))
                IdleClose();
            if (StopWanted())
                continue;
            if (HandedOverQueueID() == 0) {
                if (!woken)
                    waitMs_ = -1;
                continue;
            }
        }

        // A job taken back while it was retried goes back to the scheduler
        // as it failed last, without another try.
        if (JobTakenBack()) {
            AddCommLog("Job taken back by the thread manager...");
            if (Error.Kind == TWorkerFailure::None)
                NoteFailure(TWorkerFailure::Aborted, "Taken back");
            ResultTaken = false;
            State = TWorkerState::wsError;
            continue;
        }
        StartJob();
        if (!Connect()) {
            Connected = false;
            if (!Settings->ConnErrorSound.empty())
                PlaySound(Settings->ConnErrorSound);
            ConnState = TConnState::csNone;
            State = TWorkerState::wsError;
            continue;
        }
        Connected = true;
        ConnState = TConnState::csCommand;
        StartTransfer();
        Job.StartTime = Now();
        FlushMeter();

        TKindStepEnd end = TKindStepEnd::JobEnd;
        try {
            end = Dispatch();
        } catch (const std::exception& e) {
            // A step that failed without recording it: the command's error.
            Fail(e, TRetry::ByPolicy);
        }
        if (end == TKindStepEnd::NextTurn)
            continue;
        if (!JobEnd())
            break;
    }
    RemoveConnectionRow();
    CloseConnection();
    Connected = false;
    ConnState = TConnState::csNone;
    FlushMeter();
    {
        // A result the scheduler never took leaves no staged file.
        std::lock_guard lock(JobMutex);
        DiscardStagedBody(StagedBody);
        StagedBody.clear();
    }
    ended_ = true;
}

}  // namespace cvp
