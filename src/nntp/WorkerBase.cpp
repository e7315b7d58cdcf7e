#include "nntp/WorkerBase.h"

#include "core/text/CodePages.h"
#include "core/text/TextUtils.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

namespace cvp {

namespace {

std::int64_t TickMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<std::uint64_t> nextWorkerId{1};

}  // namespace

TWorkerBase::TWorkerBase(TWorkerHost* host, TBWMeters* meters, ThreadControl* control)
    : ThreadId(nextWorkerId.fetch_add(1)), host_(host), meters_(meters), control_(control) {
    SleepMs = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    NowMs = TickMs;
    NNTP.SetOnWork([this](TWorkMode m, std::int64_t pos, std::int64_t delta) { NNTPWork(m, pos, delta); });
    NNTP.Connection().OnPace = [this] { PaceTransfer(); };
    NNTP.OnNewsgroupList = [this](std::string_view g, std::uint64_t lo, std::uint64_t hi, std::string_view t,
                                  bool& c) { NewsgroupList(g, lo, hi, t, c); };
    NNTP.OnNewGroupsList = [this](std::string_view g, std::uint64_t lo, std::uint64_t hi, std::string_view t,
                                  bool& c) { NewGroupsList(g, lo, hi, t, c); };
    NNTP.OnDisconnected = [this]() {
        if (Settings && !Settings->DisconnectedSound.empty()) PlaySound(Settings->DisconnectedSound);
    };
}

TWorkerBase::~TWorkerBase() {
    // No events into a half-destroyed worker.
    NNTP.SetOnWork(nullptr);
    NNTP.Connection().OnPace = nullptr;
    NNTP.OnDisconnected = nullptr;
}

bool TWorkerBase::Stopping() const {
    return control_->PauseAllThreads || control_->TerminateThreads || control_->ShuttingDown;
}

void TWorkerBase::PlaySound(const std::string& file) {
    if (file.empty() || !host_) return;
    try {
        host_->PlayEVSound(file);
    } catch (...) {
    }
}

void TWorkerBase::AddCommLog(const std::string& text) {
    // A line is stored in a column of 255 bytes: no more is kept. The
    // scheduler takes the lines while the job runs; a job that outpaces it
    // loses lines, never memory.
    std::lock_guard lock(logMutex_);
    if (commLogLines_.size() >= kMaxCommLogLines) {
        ++commLogDropped_;
        return;
    }
    // Server replies are outside text: the Server Log shows and saves one
    // line each, with no control byte or escape sequence acted on.
    commLogLines_.push_back(DateTimeToText(Now()) + ":" +
                            std::string(CutToBytes(LineSafeText(text), kCommLogTextBytes)));
}

void TWorkerBase::AddJobLog(const std::string& text) {
    if (!meters_ || !meters_->LoggingEnabled) return;
    std::lock_guard lock(logMutex_);
    jobLogLines_.push_back(DateTimeToText(Now()) + "|" + std::to_string(ThreadId) + "|" + text);
}

std::vector<std::string> TWorkerBase::TakeCommLogLines() {
    std::lock_guard lock(logMutex_);
    if (commLogDropped_ > 0) {
        commLogLines_.push_back(DateTimeToText(Now()) + ":Corvane: " + std::to_string(commLogDropped_) +
                                " log lines dropped");
        commLogDropped_ = 0;
    }
    return std::exchange(commLogLines_, {});
}

std::vector<std::string> TWorkerBase::TakeJobLogLines() {
    std::lock_guard lock(logMutex_);
    return std::exchange(jobLogLines_, {});
}

void TWorkerBase::ShowStatus() {
    if (!host_) return;
    try {
        if (Progress != ShownProgress && Progress >= NextProgressStep) {
            ShownProgress = Progress;
            NextProgressStep += 5;
            host_->UpdateConnStatus(ThreadId, Progress, StatusText);
        } else if (StatusText != ShownStatusText) {
            ShownStatusText = StatusText;
            host_->UpdateConnStatus(ThreadId, Progress, StatusText);
        }
    } catch (...) {
    }
}

void TWorkerBase::StartTransfer() {
    TransferStartTick = NowMs();
    WorkCount = WorkDelta = MeterBytes = 0;
}

void TWorkerBase::ResetTransferCounters() { WorkDelta = MeterBytes = 0; }

void TWorkerBase::CreateMeter() {
    if (!meters_) return;
    std::lock_guard lock(meters_->Lock);
    for (const auto& m : meters_->Items)
        if (m.ID == ThreadId) return;
    meters_->Items.push_back({ThreadId, 0, false});
}

void TWorkerBase::FlushMeter() {
    if (!meters_) return;
    std::lock_guard lock(meters_->Lock);
    for (auto& m : meters_->Items) {
        if (m.ID == ThreadId) {
            m.Bytes += MeterBytes;
            MeterBytes = 0;
            m.Active = Connected;
            return;
        }
    }
}

void TWorkerBase::NNTPWork(TWorkMode mode, std::int64_t position, std::int64_t delta) {
    ConnState = TConnState::csConnected;
    // Each chunk counts once: the delta comes per read, never negative.
    WorkDelta = std::max<std::int64_t>(delta, 0);
    MeterBytes += WorkDelta;
    if (position > 0 && (Posting || mode == TWorkMode::wmRead)) WorkCount = position;
    if (Job.Kind == TJobKind::jkPost && Job.Bytes > 0) {
        Progress = static_cast<int>(WorkCount * 100 / Job.Bytes);
        ShowStatus();
    } else if (Job.Bytes > 0) {
        if (Job.Kind == TJobKind::jkArticle) StatusText = "Downloading...";
        Progress = static_cast<int>(std::min<std::int64_t>(WorkCount, Job.Bytes) * 100 / Job.Bytes);
        if (Progress != ShownProgress && Progress >= NextProgressStep) ShowStatus();
    }
    // The limiter holds from the first byte: it needs no count of the
    // connections, which the display thread takes only once a second.
    if (meters_ && WorkDelta > 0 && meters_->LimiterOn.load(std::memory_order_relaxed)) {
        const int limit = meters_->BandwidthLimit.load(std::memory_order_relaxed);
        if (limit > 0)
            Throttle(limit, mode);
    }
    ApplyTransferBound();
    FlushMeter();
    if (Stopping() && !dropping_) {
        dropping_ = true;
        NNTP.Disconnect();
        dropping_ = false;
    }
}

void TWorkerBase::ApplyTransferBound() {
    TBandwidthThrottle::TShare share;
    if (meters_ && meters_->LimiterOn.load(std::memory_order_relaxed)) {
        const int limit = meters_->BandwidthLimit.load(std::memory_order_relaxed);
        if (limit > 0) {
            // A connection new to the limit shares it with all the workers'
            // connections: those opened together at the start of a download
            // have not all taken from it yet (or made their meters).
            std::size_t connections = static_cast<std::size_t>(std::max(meters_->Workers.load(), 1));
            {
                std::lock_guard lock(meters_->Lock);
                connections = std::max(connections, meters_->Items.size());
            }
            share = meters_->Throttle.TransferShare(limit, ThreadId, NowMs() * 1000, connections);
        }
    }
    NNTP.Connection().SetTransferBound(share.Bytes, share.BytesPerSecond);
}

bool TWorkerBase::ThrottleWaitEnds(int limit) const {
    return Stopping() || StopWanted() || !meters_->LimiterOn.load(std::memory_order_relaxed) ||
           meters_->BandwidthLimit.load(std::memory_order_relaxed) != limit;
}

void TWorkerBase::Throttle(int limit, TWorkMode mode) {
    // What comes in is charged as the kernel counts it on the wire, before
    // each read (PaceTransfer); without that count, what was read.
    if (mode != TWorkMode::wmRead || !NNTP.Connection().WireCounting())
        meters_->Throttle.Take(WorkDelta, limit, NowMs() * 1000, ThreadId, NNTP.Connection().RoundTripUs());
    paceLimit_ = limit;
}

void TWorkerBase::PaceTransfer() {
    if (!meters_ || !meters_->LimiterOn.load(std::memory_order_relaxed)) {
        paceLimit_ = wireLimit_ = 0;
        return;
    }
    const int limit = meters_->BandwidthLimit.load(std::memory_order_relaxed);
    if (limit <= 0) {
        paceLimit_ = wireLimit_ = 0;
        return;
    }
    // What the kernel took in since the last read, counted on the wire: the
    // TLS records and handshake, and what came ahead of the reads, paid for
    // before the next read lets more in. From a limiter switched on
    // mid-transfer, what came before is not charged; nor, once the limit
    // changed, what came under the last one (what a connection holds ahead
    // on a far line), which a new budget would pay at the new limit as if
    // it came now.
    const std::int64_t wire = NNTP.Connection().TakeWireBytes();
    const std::int64_t nowMs = NowMs();
    const int wireLimit = std::exchange(wireLimit_, limit);
    if (wire > 0 && (wireLimit == 0 || wireLimit == limit)) {
        meters_->Throttle.Take(wire, limit, nowMs * 1000, ThreadId, NNTP.Connection().RoundTripUs());
        paceLimit_ = limit;
    }
    if (std::exchange(paceLimit_, 0) != limit)
        return;
    // Until the budget has paid on the clock, not for a sum of sleeps: on a
    // busy machine each sleep lasts longer than asked, and the limit would
    // not be reached. The wait is asked again after each step, as others
    // coming to owe or ending make it longer or shorter; a remainder below a
    // millisecond stays owed for the next wait. In short steps: a new limit,
    // the limiter switched off, a pause or a stop ends the wait at once.
    const std::int64_t start = NowMs();
    std::int64_t now = start;
    while (!ThrottleWaitEnds(limit)) {
        const std::int64_t owedMs = meters_->Throttle.Owed(ThreadId, limit, now * 1000) / 1000;
        if (owedMs <= 0)
            break;
        SleepMs(static_cast<int>(std::min<std::int64_t>(owedMs, kThrottleStepMs)));
        now = NowMs();
    }
    // The wait is the limit's, not the server's: the scheduler's watchdog,
    // which cuts an article job still receiving after a while, and the time
    // budget of a header or group-list job leave out the time it took.
    const std::int64_t waited = now - start;
    if (waited > 0) {
        WatchdogStart = WatchdogStart.load() + static_cast<double>(waited) / 86400000.0;
        NNTP.Connection().ExtendBudget(waited);
    }
}

void TBandwidthThrottle::Restart(int limit, std::int64_t nowUs) {
    limit_ = limit;
    atUs_ = nowUs;
    water_ = 0;
    kept_ = 0;
    for (Reader& r : readers_)
        r.Level = r.Paid = 0;
}

void TBandwidthThrottle::Advance(std::int64_t nowUs) {
    if (nowUs <= atUs_)
        return;
    // A kilobit is 1000 bits: limit / 8000 bytes a microsecond.
    const double bytes = static_cast<double>(nowUs - atUs_) * limit_ / 8000.0;
    // A connection alone waits a round trip for each reply; several fill
    // each other's.
    std::int64_t roundTrip = 0;
    std::size_t active = 0;
    for (const Reader& r : readers_) {
        roundTrip = std::max(roundTrip, r.RoundTripUs);
        active += r.TookUs >= atUs_ - kActiveUs ? 1 : 0;
    }
    if (active > 1)
        roundTrip = 0;
    const double keep =
        static_cast<double>(kBurstUs + std::clamp<std::int64_t>(roundTrip, 0, kMostRoundTripUs)) * limit_ / 8000.0;
    atUs_ = nowUs;
    // The bytes are poured in as water: the level rises over the owing
    // connections paid least first, each one's up to what it owes. The
    // corners of the rise are their levels and what they are to be paid.
    std::vector<double> corners;
    double owed = 0;
    for (const Reader& r : readers_)
        if (r.Paid > r.Level) {
            corners.push_back(r.Level);
            corners.push_back(r.Paid);
            owed += r.Paid - r.Level;
        }
    if (owed <= bytes) {
        for (Reader& r : readers_)
            if (r.Paid > r.Level) {
                r.Level = r.Paid;
                water_ = std::max(water_, r.Paid);
            }
        kept_ = std::min(kept_ + bytes - owed, keep);
        return;
    }
    std::sort(corners.begin(), corners.end());
    double level = corners.front(), poured = 0;
    for (std::size_t i = 1; i < corners.size(); ++i) {
        const double next = corners[i];
        if (next <= level)
            continue;
        std::size_t rising = 0;
        for (const Reader& r : readers_)
            if (r.Paid > r.Level && r.Level <= level && r.Paid > level)
                ++rising;
        const double need = (next - level) * static_cast<double>(rising);
        if (rising > 0 && need >= bytes - poured) {
            level += (bytes - poured) / static_cast<double>(rising);
            break;
        }
        poured += need;
        level = next;
    }
    for (Reader& r : readers_)
        if (r.Paid > r.Level)
            r.Level = std::max(r.Level, std::min(level, r.Paid));
    water_ = std::max(water_, level);
}

std::int64_t TBandwidthThrottle::WaitOf(const Reader& who) const {
    if (who.Paid <= who.Level)
        return 0;
    // It is paid for once the water reaches what it is to be paid: until
    // then every owing connection below that rises with it.
    double bytes = 0;
    for (const Reader& r : readers_)
        if (r.Paid > r.Level)
            bytes += std::max(0.0, std::min(who.Paid, r.Paid) - r.Level);
    return static_cast<std::int64_t>(std::ceil(bytes * 8000.0 / limit_));
}

TBandwidthThrottle::Reader& TBandwidthThrottle::Find(std::uint64_t id, std::int64_t nowUs) {
    for (Reader& r : readers_)
        if (r.Id == id)
            return r;
    // Gone quiet and paid for: no longer one of those that share.
    std::erase_if(readers_, [&](const Reader& r) { return r.Paid <= r.Level && r.TookUs < nowUs - kSharersUs; });
    // A new one shares from now on, with nothing to make up.
    readers_.push_back({id, water_, water_, nowUs, nowUs});
    return readers_.back();
}

std::int64_t TBandwidthThrottle::Take(std::int64_t bytes, int limit, std::int64_t nowUs, std::uint64_t reader,
                                      std::int64_t roundTripUs) {
    std::lock_guard lock(lock_);
    if (limit != limit_)
        Restart(limit, nowUs);
    Advance(nowUs);
    Reader& r = Find(reader, nowUs);
    if (r.Paid <= r.Level) {
        // Paid for and back to owe: what the others were paid meanwhile
        // above it it makes up, up to kCatchUpUs of its share.
        std::size_t sharers = 0;
        for (const Reader& o : readers_)
            if (o.Id == r.Id || o.TookUs >= nowUs - kSharersUs)
                ++sharers;
        const double catchUp =
            static_cast<double>(kCatchUpUs) * limit_ / 8000.0 / static_cast<double>(std::max<std::size_t>(sharers, 1));
        r.Level = r.Paid = std::max(r.Level, water_ - catchUp);
    }
    r.TookUs = nowUs;
    r.RoundTripUs = roundTripUs;
    double owed = static_cast<double>(std::max<std::int64_t>(bytes, 0));
    const double kept = std::min(kept_, owed);
    kept_ -= kept;
    owed -= kept;
    r.Paid += owed;
    return WaitOf(r);
}

std::int64_t TBandwidthThrottle::Owed(std::uint64_t reader, int limit, std::int64_t nowUs) {
    std::lock_guard lock(lock_);
    if (limit != limit_)
        return 0;
    Advance(nowUs);
    for (const Reader& r : readers_)
        if (r.Id == reader)
            return WaitOf(r);
    return 0;
}

TBandwidthThrottle::TShare TBandwidthThrottle::TransferShare(int limit, std::uint64_t reader, std::int64_t nowUs,
                                                             std::size_t connections) {
    std::size_t sharers = 1;
    bool young = true;
    {
        std::lock_guard lock(lock_);
        for (const Reader& r : readers_) {
            if (r.Id == reader)
                young = r.SinceUs >= nowUs - kActiveUs;
            else if (r.TookUs >= nowUs - kActiveUs)
                ++sharers;
        }
    }
    if (young)
        sharers = std::max(sharers, connections);
    TShare share;
    // A kilobit is 1000 bits.
    share.BytesPerSecond = static_cast<double>(limit) * 125.0 / static_cast<double>(sharers);
    const auto bytes = static_cast<std::size_t>(share.BytesPerSecond * static_cast<double>(kShareUs) / 1e6);
    share.Bytes = std::max(bytes, kMinTransferBytes);
    return share;
}

void TWorkerBase::NewsgroupList(std::string_view group, std::uint64_t low, std::uint64_t high, std::string_view,
                                bool& canContinue) {
    ConnState = TConnState::csConnected;
    ++ListedGroups;
    if (ListedGroups >= NextGroupCountShow) {
        StatusText = std::to_string(ListedGroups) + " groups...";
        ShowStatus();
        if (NextGroupCountShow > 1000) NextGroupCountShow += 1000;
        else if (NextGroupCountShow > 100) NextGroupCountShow += 100;
        else if (NextGroupCountShow > 10) NextGroupCountShow += 10;
        else NextGroupCountShow += 1;
    }
    std::uint64_t span = ArticleSpan(high, low);
    if (span >= (std::uint64_t(1) << 63)) span = 0;
    ResultLines.push_back(std::string(group) + " " + std::to_string(span));
    canContinue = !Stopping();
}

void TWorkerBase::NewGroupsList(std::string_view group, std::uint64_t low, std::uint64_t high, std::string_view,
                                bool& canContinue) {
    ConnState = TConnState::csConnected;
    if (ListedGroups + 1 >= NextGroupCountShow) {
        StatusText = std::to_string(ListedGroups + 1) + " groups...";
        ShowStatus();
        if (NextGroupCountShow > 1000) NextGroupCountShow += 1000;
        else if (NextGroupCountShow > 100) NextGroupCountShow += 100;
        else if (NextGroupCountShow > 10) NextGroupCountShow += 10;
        else NextGroupCountShow += 1;
    }
    std::uint64_t span = ArticleSpan(high, low);
    if (span >= (std::uint64_t(1) << 63)) span = 0;
    ResultLines.push_back(std::string(group) + " " + std::to_string(span));
    ++ListedGroups;
    canContinue = !Stopping();
}

void TWorkerBase::AddProbe(std::uint64_t number) { probed_.insert(number); }
bool TWorkerBase::WasProbed(std::uint64_t number) const { return probed_.count(number) != 0; }
void TWorkerBase::ClearProbes() { probed_.clear(); }

void TWorkerBase::ShowConnectionRow() {
    if (!host_) return;
    try {
        host_->ShowConnectionRow(ThreadId, Server.UseSSL ? Server.ServerName + " (SSL)" : Server.ServerName,
                                 Job.Description, Settings->ConnectionsCycleMode);
    } catch (...) {
    }
}

void TWorkerBase::RemoveConnectionRow() {
    if (!host_) return;
    try {
        host_->RemoveConnectionRow(ThreadId);
    } catch (...) {
    }
}

void TWorkerBase::NoteFailure(TWorkerFailure kind, std::string text) {
    TWorkerError e;
    e.Kind = kind;
    e.Text = std::move(text);
    if (e.FromReply()) {
        e.ReplyCode = NNTP.LastCmdResult.NumericCode;
        e.ReplyText = NNTP.LastCmdResult.FirstLine();
    }
    Error = std::move(e);
}

void TWorkerBase::SetCommandError(const std::exception& e) {
    if (auto* net = dynamic_cast<const NetError*>(&e)) {
        if (net->kind() == NetError::Kind::Timeout)
            NoteFailure(TWorkerFailure::ReadTimeout, "Read Timeout");
        else
            NoteFailure(TWorkerFailure::Connection, net->what());
    } else if (dynamic_cast<const EIdProtocolReplyError*>(&e)) {
        NoteFailure(TWorkerFailure::Refused, NNTP.LastCmdResult.FirstLine());
    } else {
        NoteFailure(TWorkerFailure::Connection, e.what());
    }
}

void TWorkerBase::Fail(TWorkerFailure kind, std::string text, TRetry retry) {
    NoteFailure(kind, std::move(text));
    if (retry == TRetry::Never)
        NoRetry = true;
    State = TWorkerState::wsError;
}

void TWorkerBase::Fail(const std::exception& e, TRetry retry) {
    SetCommandError(e);
    if (retry == TRetry::Never)
        NoRetry = true;
    State = TWorkerState::wsError;
}

void TWorkerBase::Countdown(const std::string& what, int seconds) {
    for (int n = seconds; n >= 0; --n) {
        if (control_->TerminateThreads || JobTakenBack())
            break;
        StatusText = what + std::to_string(n) + " seconds...";
        ShowStatus();
        SleepMs(1000);
    }
}

namespace {

// How the article policy treats a failure.
enum class TArticleRetry {
    Again,        // asked for again after a new connection
    NotFound,     // asked for again on the same connection (unless the server wants a reset)
    TimedOut,     // asked for again after a new connection; given up, a connection failure
    Final,        // ends the job
    NoSuchGroup,  // ends the job at once
};

TArticleRetry ArticleRetryOf(const TWorkerError& e) {
    switch (e.Kind) {
        case TWorkerFailure::None:
        case TWorkerFailure::Connection:
        case TWorkerFailure::WrongArticle:
        case TWorkerFailure::KindNotAvailable: return TArticleRetry::Again;
        case TWorkerFailure::ReadTimeout: return TArticleRetry::TimedOut;
        case TWorkerFailure::Aborted:
        case TWorkerFailure::HeaderFolder:
        case TWorkerFailure::SpoolOpen:
        case TWorkerFailure::SpoolWrite:
        case TWorkerFailure::ArticleTooLarge: return TArticleRetry::Final;
        case TWorkerFailure::Refused:
        case TWorkerFailure::PostRefused:
            if (e.ReplyCode == 411)
                return TArticleRetry::NoSuchGroup;
            if (e.ReplyCode == 423 || e.ReplyCode == 430)
                return TArticleRetry::NotFound;
            return ReplyWorthRetry(e.ReplyCode) ? TArticleRetry::Again : TArticleRetry::Final;
    }
    return TArticleRetry::Final;
}

// Whether the header policy runs the job again (from where it stopped).
bool HeaderRetryOf(const TWorkerError& e) {
    switch (e.Kind) {
        case TWorkerFailure::None:
        case TWorkerFailure::Connection:
        case TWorkerFailure::ReadTimeout:
        case TWorkerFailure::KindNotAvailable: return true;
        case TWorkerFailure::Aborted:
        case TWorkerFailure::HeaderFolder:
        case TWorkerFailure::SpoolOpen:
        case TWorkerFailure::SpoolWrite:
        case TWorkerFailure::WrongArticle:
        case TWorkerFailure::ArticleTooLarge: return false;
        case TWorkerFailure::Refused:
        case TWorkerFailure::PostRefused: return ReplyWorthRetry(e.ReplyCode);
    }
    return false;
}

}  // namespace

bool TWorkerBase::HeaderErrorBackoff() {
    if (control_->TerminateThreads || control_->PauseAllThreads) {
        NoteFailure(TWorkerFailure::Aborted, "Aborted");
        return false;
    }
    if (Server.RetryLimit <= 0) return false;
    if (!HeaderRetryOf(Error))
        return false;
    // Header jobs get as many attempts as articles do, then the error goes on.
    if (Job.Retries >= Server.RetryLimit) return false;
    ++Job.Retries;
    ResultTaken = true;
    State = TWorkerState::wsWorking;
    NNTP.Disconnect();
    Connected = false;
    ResetTransferCounters();
    Progress = 999;
    Countdown("Resetting news server session in ", Server.RetryTimer);
    switch (Job.HeaderMode) {
        case THeaderMode::hmAll:
            Job.HeaderMode = THeaderMode::hmNew;
            Job.FirstArticle = LastHeader;
            // The new-header mode keeps only headers from a day before
            // MsgDate on: the resumed job keeps the cut-off of "all"
            // (0: none), not the last day alone.
            Job.MsgDate = Job.SinceDate;
            break;
        case THeaderMode::hmNew:
        case THeaderMode::hmRange: Job.FirstArticle = LastHeader; break;
        case THeaderMode::hmLast:
            Job.LastArticle = LastHeader > NNTP.MsgHigh ? 1 : NNTP.MsgHigh - LastHeader;
            break;
        default: break;
    }
    return true;
}

bool TWorkerBase::ArticleRetry() {
    StatusText = Error.Text + "...";
    ShowStatus();
    AddCommLog("Retry limit: " + std::to_string(Server.RetryLimit) + ", Timer: " + std::to_string(Server.RetryTimer) +
               ", Retries: " + std::to_string(Job.Retries));
    if (control_->TerminateThreads || control_->PauseAllThreads) {
        AddCommLog("Connection aborted...");
        NoteFailure(TWorkerFailure::Aborted, "Aborted");
        return false;
    }
    const TArticleRetry rule = ArticleRetryOf(Error);
    if (rule == TArticleRetry::NoSuchGroup)
        return false;
    // A time-out given up on is kept as the connection failure it is.
    const auto giveUpTimeout = [&] {
        if (rule == TArticleRetry::TimedOut)
            NoteFailure(TWorkerFailure::Connection, "Read Timeout");
    };
    bool retry = false;
    if (Server.RetryLimit <= 0) {
        if (rule == TArticleRetry::NotFound) {
            AddCommLog("No retries enabled...");
            return false;
        }
        giveUpTimeout();
    } else {
        if (Job.Retries >= Server.RetryLimit && Job.ArticleIndex == 0) {
            giveUpTimeout();
            return false;
        }
        if (rule == TArticleRetry::Final) {
            AddCommLog("No retry on error: " + std::to_string(Error.StoredCode()));
            return false;
        }
        ++Job.Retries;
        if (Job.Retries >= Server.RetryLimit && Job.ArticleIndex != 0) {
            Job.Retries = 0;
            Job.ArticleIndex = 0;
        }
        State = TWorkerState::wsWorking;
        ResultTaken = true;
        retry = true;
    }
    // Connection reset.
    if (!Server.ResetOn430 && rule == TArticleRetry::NotFound)
        return retry;
    AddCommLog("Closing server connection...");
    NNTP.Disconnect();
    Connected = false;
    ResetTransferCounters();
    Progress = 999;
    if (Server.RetryTimer > 0) Countdown("Reconnecting to news server in ", Server.RetryTimer);
    else SleepMs(5000);
    return retry;
}

void TWorkerBase::LogReply(const std::string& prefix) {
    AddCommLog(prefix + std::to_string(NNTP.LastCmdResult.NumericCode) + "-" + NNTP.LastCmdResult.FirstLine());
}

std::string TWorkerBase::ConnectFailureText() const {
    // The server by its name, and where it was looked for unless the
    // reason says so already.
    const std::string where = Server.ServerAddr + ":" + std::to_string(Server.Port);
    std::string server = Server.ServerName.empty() ? where : Server.ServerName;
    if (!Server.ServerName.empty() && Error.Text.find(where) == std::string::npos)
        server += " (" + where + ")";
    return "Connection failure: " + server + ": " + Error.Text;
}

void TWorkerBase::ReportFailure(const std::string& prefix, const std::string& host) {
    StatusText = "Connection failure!";
    ShowStatus();
    LogReply(prefix);
    AddJobLog("Thread " + std::to_string(ThreadId) + ": Connect to " + host + " failed!");
    // Without a reply (a connection that failed) the client's reason stands
    // in the reply's place.
    NoteFailure(NNTP.LastCmdResult.NumericCode == 0 ? TWorkerFailure::Connection : TWorkerFailure::Refused,
                NNTP.LastCmdResult.FirstLine());
    ErrorModule = "WorkerThread.ConnectToServer: " + Server.ServerAddr;
    ErrorDescription = ConnectFailureText();
    // Without a reply there is no code to show: what to check instead.
    ErrorDetail = NNTP.LastCmdResult.NumericCode != 0
                      ? "Server return code: " + std::to_string(Error.StoredCode())
                      : std::string("No reply from the server. Check its address and port, its SSL setting") +
                            (ProxyActive ? ", the proxy settings" : "") +
                            " and that no firewall blocks the connection.";
    // A server that sent no greeting is named once by the scheduler, which
    // holds it; a refused login once per series, and a server that cannot
    // be reached once per outage, whichever connection meets it.
    if (!host_ || LastConnect == TConnectOutcome::NoGreeting)
        return;
    const bool reported = LastConnect == TConnectOutcome::LoginRefused ? FirstLoginRefusal && !FirstLoginRefusal()
                                                                       : FirstConnectFailure && !FirstConnectFailure();
    if (!reported) {
        try {
            host_->LogError("WorkerThread", ErrorModule, ErrorDescription, ErrorDetail);
        } catch (...) {
        }
    }
}

bool TWorkerBase::ConnectToServer() {
    const TWorkerSettings& s = *Settings;
    const std::string tid = "Thread " + std::to_string(ThreadId) + ": ";
    AddJobLog(tid + "Connecting to server");
    Progress = 999;
    LastConnect = TConnectOutcome::None;
    // The limiter's bounds hold for the connection kept from the last job
    // and, made anew, from its first byte.
    ApplyTransferBound();

    // Bring the transport in line with the settings; a change needs a new connection.
    TSocksInfo wanted;
    if (s.UseProxy) {
        wanted.Version = s.ProxyVersion == "SOCKS4"    ? TSocksVersion::svSocks4
                         : s.ProxyVersion == "SOCKS4A" ? TSocksVersion::svSocks4A
                                                       : TSocksVersion::svSocks5;
        wanted.Host = s.ProxyHost;
        wanted.Port = s.ProxyPort;
        if (s.ProxyAuthenticate) {
            wanted.Username = s.ProxyLogin;
            wanted.Password = s.ProxyPassword;
        }
    }
    const bool applySocks = s.UseProxy && (!ProxyActive || !(SocksInfo == wanted));
    const bool changeTls = TLSActive != Server.UseSSL || NNTP.CAFile != Server.CAFile;
    // A connection bounded while the limiter was on keeps its small, fixed
    // buffers for life; with the limiter off the job goes on a new one, which
    // the kernel tunes (between jobs, never inside one).
    const bool retune = NNTP.Connection().MadeForAnotherBound();
    if ((applySocks && ProxyActive) || (!s.UseProxy && ProxyActive) || changeTls || retune)
        NNTP.Disconnect();
    if (applySocks) SocksInfo = wanted;
    ProxyActive = s.UseProxy;
    TLSActive = Server.UseSSL;
    NNTP.Socks = ProxyActive ? SocksInfo : TSocksInfo{};
    NNTP.UseTLS = TLSActive;
    NNTP.CAFile = Server.CAFile;
    AddJobLog(tid + (ProxyActive ? "Proxy support is enabled." : "Proxy support is disabled."));
    AddJobLog(tid + (TLSActive ? "SSL support is enabled." : "SSL support is disabled."));

    bool connected = false;
    try {
        connected = NNTP.Connected();
    } catch (...) {
    }
    bool firstSet;
    if (connected && NNTP.Host == Server.ServerAddr) {
        NNTP.SetReadTimeout(s.RTimeout);
        AddJobLog(tid + "Connection complete.");
        LastConnect = TConnectOutcome::Ready;
        return true;
    } else if (connected) {
        PlaySound(s.ConnInitSound);
        AddJobLog(tid + "Disconnecting from " + NNTP.Host + "...");
        CurrentGroup.clear();
        StatusText = "Disconnecting...";
        ShowStatus();
        NNTP.Disconnect();
        firstSet = true;
    } else {
        PlaySound(s.ConnInitSound);
        CurrentGroup.clear();
        NNTP.Disconnect();  // a connection the peer closed
        firstSet = false;
    }
    auto cs = [firstSet](int n) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "CS-%02d", firstSet ? n : n + 11);
        return std::string(buf);
    };
    const std::string& host = Server.ServerAddr;
    NNTP.Host = host;
    NNTP.Port = Server.Port;
    NNTP.Username = Server.Authenticate ? Server.UserID : std::string();
    NNTP.Password = Server.Authenticate ? Server.Password : std::string();

    ConnState = TConnState::csConnecting;
    WatchdogStart = Now();
    AddJobLog(tid + "Connecting to " + host + "...");
    StatusText = "Connecting...";
    ShowStatus();
    AddCommLog(cs(0) + " Corvane: Connecting to " + host);
    auto fail = [&](int n, bool timedOut = false) {
        const int code = NNTP.LastCmdResult.NumericCode;
        LastConnect = code == 481 || code == 482 || code == 502 ? TConnectOutcome::LoginRefused
                      : timedOut                                ? TConnectOutcome::NoGreeting
                                                                : TConnectOutcome::Failed;
        // The server's state, not the job's: no retry of the job's own.
        if (timedOut) {
            NoRetry = true;
            SilentWaitMs = NNTP.ConnectWaitMs();
        }
        ReportFailure(cs(n) + " Server: ", host);
        NNTP.Disconnect();
        ConnState = TConnState::csNone;
        return false;
    };
    try {
        // The greeting waits no longer than any later reply (and as long on
        // the first connection as on the next ones).
        NNTP.SetReadTimeout(s.RTimeout);
        NNTP.Connect(s.CTimeout);
        LogReply(cs(1) + " Server: ");
        if (NNTP.LastCmdResult.NumericCode >= 500) {
            AddCommLog(cs(2) + " Corvane: Sending MODE READER command");
            try {
                NNTP.SendCmd("NOOP");
                LogReply(cs(3) + " Server: ");
                NNTP.SendCmd("MODE READER");
                LogReply(cs(4) + " Server: ");
            } catch (const std::exception&) {
                LogReply(cs(5) + " Server: ");
                NNTP.Connect(s.CTimeout);
            }
        }
    } catch (const NetError& e) {
        NNTP.LastCmdResult = {};
        NNTP.LastCmdResult.Text.emplace_back(e.what());
        return fail(10, e.kind() == NetError::Kind::Timeout);
    } catch (const std::exception&) {
        return fail(10);
    }
    // A server that asked for the login at MODE READER has had it already;
    // a second one would be refused (502).
    if (Server.Authenticate && !NNTP.Authenticated()) {
        AddCommLog(cs(6) + " Corvane: Sending credentials");
        try {
            NNTP.SendCmd("AUTHINFO USER " + Server.UserID, {281, 381});
            LogReply(cs(7) + " Server: ");
            if (NNTP.LastCmdResult.NumericCode == 381) {
                NNTP.SendCmd("AUTHINFO PASS " + Server.Password, {281});
                LogReply(cs(8) + " Server: ");
            }
        } catch (const NetError& e) {
            NNTP.LastCmdResult = {};
            NNTP.LastCmdResult.Text.emplace_back(e.what());
            return fail(9);
        } catch (const std::exception&) {
            return fail(9);
        }
    }
    try {
        if (Server.HdrCompression == 1) {
            NNTP.SendCmd("XFEATURE COMPRESS GZIP");
            AddJobLog(tid + "Header compression: " + std::to_string(NNTP.LastCmdResult.NumericCode));
        }
        StatusText = "Connected to " + Server.ServerName + "...";
        ShowStatus();
        PlaySound(s.ConnectedSound);
    } catch (const NetError& e) {
        NNTP.LastCmdResult = {};
        NNTP.LastCmdResult.Text.emplace_back(e.what());
        return fail(10);
    } catch (const std::exception&) {
        return fail(10);
    }
    ConnState = TConnState::csCommand;
    NNTP.SetReadTimeout(s.RTimeout);
    AddJobLog(tid + "Connection complete.");
    LastConnect = TConnectOutcome::Ready;
    if (ServerReached)
        ServerReached();
    return true;
}

}  // namespace cvp
