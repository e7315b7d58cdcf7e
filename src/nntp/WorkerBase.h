#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/base/DateTime.h"
#include "core/base/Event.h"
#include "core/base/ThreadControl.h"
#include "core/base/Timeouts.h"
#include "nntp/IdNNTP.h"
#include "nntp/JobInfo.h"
#include "nntp/WorkerFailure.h"

namespace cvp {

// The settings a worker reads at every connect and transfer.
struct TWorkerSettings {
    bool UseProxy = false;
    std::string ProxyHost;
    int ProxyPort = 1080;
    std::string ProxyVersion = "SOCKS5";  // "SOCKS4", "SOCKS4A" or "SOCKS5"
    bool ProxyAuthenticate = false;
    std::string ProxyLogin;
    std::string ProxyPassword;
    int CTimeout = kDefaultConnectTimeoutMs;  // out of range: the default, at the connection
    int RTimeout = kDefaultReadTimeoutMs;
    int HeaderBatchSize = 5000;
    std::string HeaderPath;        // the header spool folder
    int LowDisk = 0;               // MB: a folder whose free space is not above it counts as full
    int HeaderRequestSize = 10000; // articles per overview request
    int RollBack = 0;              // new headers start this far below the last known article
    int ConnectionsCycleMode = 0;
    std::string ConnInitSound, ConnErrorSound, ConnectedSound, DisconnectedSound;
};

// One connection's entry of the bandwidth meters.
struct TBWMeterObject {
    std::uint64_t ID = 0;
    std::int64_t Bytes = 0;
    bool Active = false;
};

// The bandwidth limiter's throttle: one budget shared by every connection,
// refilled at the limit. A connection that has moved bytes waits until the
// budget has paid for them, so that all connections together keep within
// the limit from their first byte. The budget pays the connections that owe
// alike, byte for byte, whatever the size of each one's reads: one that
// reads little at a time waits as little, and none waits a whole turn of
// the others for a few bytes. One that came back late to owe again (its
// thread was not run on a busy machine, its server was slow to answer)
// while the others took the budget is paid first until it has caught up
// with them, on no more than kCatchUpUs of its share: over a transfer the
// shares even out and together they keep to the limit. Time in which no
// connection owed is kept for the next one up to kBurstUs of the limit (a
// sleep that overran, a slow server), and, for a connection alone far from
// its server, its round trip too (the wait of each command for its reply,
// which other connections would fill), no more.
class TBandwidthThrottle {
public:
    static constexpr std::int64_t kBurstUs = 100000;
    static constexpr std::int64_t kCatchUpUs = 1000000;
    // While the limiter is on, a connection's kernel buffers (near its
    // server; far from it they also hold what its share has in flight over
    // the round trip) and each of its reads and writes hold no more than
    // kShareUs of its share of the limit, so that the server cannot push
    // whole articles ahead of what the limit lets through; never less than
    // kMinTransferBytes (the kernel keeps no less than about half of it, and
    // the server cuts its segments to half the first window: smaller, each
    // round trip would carry less than one full segment of the Internet's).
    static constexpr std::int64_t kShareUs = 200000;
    static constexpr std::size_t kMinTransferBytes = 4 * 1024;
    // A connection that took from the budget within this time is one of
    // those the budget pays.
    static constexpr std::int64_t kSharersUs = 2000000;
    // The connections that carried data within this time share the limit's
    // transfer bounds.
    static constexpr std::int64_t kActiveUs = 1000000;
    // Charges `bytes` that `reader` moved at `nowUs` at `limit` kilobits per
    // second (above 0); returns the wait, in microseconds from `nowUs`, until
    // they are paid for if no other connection comes to owe meanwhile (0:
    // paid). A limit other than the last starts a new budget.
    // `roundTripUs`: the round trip of the reader's line, as its kernel
    // measured it (0: none).
    std::int64_t Take(std::int64_t bytes, int limit, std::int64_t nowUs, std::uint64_t reader = 0,
                      std::int64_t roundTripUs = 0);
    // The longest round trip the time no one owed is kept for.
    static constexpr std::int64_t kMostRoundTripUs = 1000000;
    // What `reader` still owes at `nowUs`, as a wait in microseconds (0: all
    // paid, or another limit now).
    std::int64_t Owed(std::uint64_t reader, int limit, std::int64_t nowUs);
    // `reader`'s share of `limit` (above 0) at `nowUs`: the limit divided
    // among the connections that carried data within kActiveUs, this one
    // included, and, in its own first kActiveUs (from its first take), among
    // `connections` when there are more of them: those opened with it at the
    // start of a download, which may not have carried data yet. Idle
    // connections, paused ones and those of a server not asked share none.
    struct TShare {
        double BytesPerSecond = 0;
        // kShareUs of it, at least kMinTransferBytes: the most the connection
        // moves at once and holds in its buffers near its server.
        std::size_t Bytes = 0;
    };
    TShare TransferShare(int limit, std::uint64_t reader, std::int64_t nowUs, std::size_t connections = 1);

private:
    struct Reader {
        std::uint64_t Id = 0;
        double Level = 0;         // the bytes the budget paid it since it began
        double Paid = 0;          // the level up to which it is to be paid: it owes while above Level
        std::int64_t TookUs = 0;  // its last take
        std::int64_t SinceUs = 0;  // its first take
        std::int64_t RoundTripUs = 0;
    };
    // Moves the budget on to `nowUs`: the time since is shared out among the
    // connections that owe, those paid least first, then evenly, each one
    // leaving as it is paid.
    void Advance(std::int64_t nowUs);
    void Restart(int limit, std::int64_t nowUs);
    std::int64_t WaitOf(const Reader& r) const;
    Reader& Find(std::uint64_t id, std::int64_t nowUs);

    std::mutex lock_;
    int limit_ = 0;
    std::int64_t atUs_ = 0;  // the time the budget was moved on to
    // The level the connections that owed were paid up to, the highest so
    // far: one that comes to owe again catches up from below it.
    double water_ = 0;
    double kept_ = 0;  // bytes of time no one owed, for the next
    std::vector<Reader> readers_;
};

// The meters shared by the workers and the bandwidth display, plus the
// throttle and its inputs.
struct TBWMeters {
    std::mutex Lock;
    std::vector<TBWMeterObject> Items;
    std::atomic<int> BandwidthLimit{0};  // kilobits per second; 0: no limit
    std::atomic<int> ActiveConnections{0};
    std::atomic<bool> LimiterOn{false};      // the toolbar's limiter button
    std::atomic<bool> LoggingEnabled{false};
    TBandwidthThrottle Throttle;
    // The workers the thread manager runs on these meters, counted before
    // their threads start: the connections that share the limit from the
    // first, before each has made its meter or taken from the budget.
    std::atomic<int> Workers{0};
};

// What a worker needs of the windows; the shell implements it by posting to
// the GUI thread, tests record the calls. Calls come from the worker thread.
class TWorkerHost {
public:
    virtual ~TWorkerHost() = default;
    virtual void UpdateConnStatus(std::uint64_t threadId, int progress, const std::string& text) {}
    virtual void PlayEVSound(const std::string& soundFile) {}
    virtual void LogError(const std::string& module, const std::string& source, const std::string& description,
                          const std::string& detail) {}
    virtual void ShowConnectionRow(std::uint64_t threadId, const std::string& caption, const std::string& task,
                                   int cycleMode) {}
    virtual void RemoveConnectionRow(std::uint64_t threadId) {}
};

// The state and the connection-level operations of one NNTP worker: the
// connect and login, transfer monitoring, throttle, logs and retry
// policies. The worker thread (its job cycle) builds on it.
class TWorkerBase {
public:
    TWorkerBase(TWorkerHost* host, TBWMeters* meters, ThreadControl* control = &Control());
    virtual ~TWorkerBase();

    std::uint64_t ThreadId;  // the worker's id in logs, meters and the connections view

    std::string ErrorModule, ErrorDescription, ErrorDetail;
    Event WakeEvent{true, false};
    std::atomic<TWorkerState> State{TWorkerState::wsNone};
    std::atomic<TConnState> ConnState{TConnState::csNone};
    TNNTPServer Server;
    TJobInfo Job;
    std::atomic<bool> ResultTaken{true};
    TIdNNTP NNTP;
    TSocksInfo SocksInfo;
    std::shared_ptr<const TWorkerSettings> Settings = std::make_shared<TWorkerSettings>();

    std::vector<std::string> ResultLines;  // handed over under the hand-over protocol
    // An article job's article as received (CR LF line ends, dots unstuffed):
    // one buffer from the socket to the body file.
    std::string ArticleText;
    // The article's staged body file (Job.BodyStageFolder), moved to its
    // name by the scheduler; a file still named here when the next job
    // starts or the job is dropped is removed.
    std::string StagedBody;
    // The names of the uuencoded and yEnc blocks in ArticleText's body when
    // the article steps scanned it (NamesScanned).
    std::vector<std::string> ScannedNames;
    bool NamesScanned = false;
    std::vector<std::string> MissingRanges;
    std::vector<std::string> NewMissingHeaders;
    std::vector<std::string> RefetchedHeaders;

    int ListedGroups = 0;
    std::string StatusText;
    std::string ShownStatusText;
    std::int64_t WorkCount = 0;
    std::int64_t WorkDelta = 0;
    std::int64_t MeterBytes = 0;
    bool Posting = false;
    std::int64_t NextGroupCountShow = 0;
    int Progress = 999;
    int ShownProgress = -1;
    std::atomic<bool> Connected{false};
    // How the job failed (kept until the scheduler takes it).
    TWorkerError Error;
    // Set with a final failure: no retry policy applies.
    bool NoRetry = false;
    bool ProxyActive = false;
    bool TLSActive = false;
    std::string CurrentGroup;
    std::int64_t TransferStartTick = 0;
    std::int64_t NextHeaderCountShow = 0;
    std::uint64_t GroupLow = kNoArticle, GroupHigh = kNoArticle, LastHeader = 0;
    std::int64_t GroupCount = 0;
    TDateTime OldestHeaderDate = 0, LastHeaderDate = 0;
    int NextProgressStep = 0;
    std::string GroupsToTry;
    std::atomic<TDateTime> WatchdogStart{0};
    // Set by the scheduler to the QueueID of a job it took back while this
    // worker held it (moved to another server, finalized, held, removed):
    // the worker does not try it again but hands it back at once.
    std::atomic<int> TakenBack{0};
    bool JobTakenBack() const {
        const int id = TakenBack.load();
        return id != 0 && id == Job.QueueID;
    }
    std::uint64_t HighestSeen = kNoArticle;
    bool NewHeaders = false;

    // How the last ConnectToServer ended. A refused login (481 or 482, or
    // 502 while connecting) would be refused again at once, and a server
    // that took no connection or sent no greeting within the connect
    // time-out (NoGreeting) would keep the next job waiting as long: the
    // connect is not repeated, and the scheduler holds the server for a while.
    enum class TConnectOutcome { None, Ready, LoginRefused, NoGreeting, Failed };
    std::atomic<TConnectOutcome> LastConnect{TConnectOutcome::None};
    // With NoGreeting: how long that connect waited (ms).
    std::atomic<int> SilentWaitMs{0};
    // Asked before a refused login goes to the Error Log: false when its
    // series was reported already (empty: every one is reported).
    std::function<bool()> FirstLoginRefusal;
    // Asked before a failed connect goes to the Error Log: false while the
    // server's outage was reported already, by this connection or another
    // (empty: every one is reported). ServerReached ends the outage: a new
    // connect to the server worked.
    std::function<bool()> FirstConnectFailure;
    std::function<void()> ServerReached;

    // Brings NNTP into a ready session with Server: connect, reader mode and
    // login, each step logged; false after a failure it has reported.
    bool ConnectToServer();
    // Transfer monitoring: progress, bandwidth meters and the throttle.
    void NNTPWork(TWorkMode mode, std::int64_t position, std::int64_t delta);
    // The longest sleep of the throttle between two looks at the limiter.
    static constexpr int kThrottleStepMs = 50;
    // Charges what the kernel received since the last read (the wire's own
    // count) and waits until the limiter's budget has paid for what the
    // connection moved so far; the connection calls it before it reads
    // from the socket or sends more.
    void PaceTransfer();
    // Bounds the connection's buffers, reads and writes while the limiter
    // is on, by its share (TBandwidthThrottle::TransferShare); off, the
    // kernel's own.
    void ApplyTransferBound();
    void ShowStatus();
    void StartTransfer();
    void ResetTransferCounters();
    void CreateMeter();
    void FlushMeter();
    void NewsgroupList(std::string_view group, std::uint64_t low, std::uint64_t high, std::string_view type,
                       bool& canContinue);
    void NewGroupsList(std::string_view group, std::uint64_t low, std::uint64_t high, std::string_view type,
                       bool& canContinue);
    // Bounds of the comm log a worker holds until the scheduler takes it.
    static constexpr std::size_t kCommLogTextBytes = 255;
    static constexpr std::size_t kMaxCommLogLines = 10000;
    void AddCommLog(const std::string& text);
    void AddJobLog(const std::string& text);
    // The log lines queued so far (the lists are emptied).
    std::vector<std::string> TakeCommLogLines();
    std::vector<std::string> TakeJobLogLines();
    // True when the worker runs the job again itself.
    bool HeaderErrorBackoff();
    bool ArticleRetry();
    void ShowConnectionRow();
    void RemoveConnectionRow();
    void AddProbe(std::uint64_t number);
    bool WasProbed(std::uint64_t number) const;
    void ClearProbes();
    static std::uint64_t ArticleSpan(std::uint64_t high, std::uint64_t low) { return high - low; }

    // Records a failure without ending the job. A failure of the server's
    // reply (Refused, PostRefused) takes the code and line of the last reply.
    void NoteFailure(TWorkerFailure kind, std::string text);
    // Records a failed command: a read time-out, another failure of the
    // connection (or of the step) with its message, or the server's refusal
    // with its reply.
    void SetCommandError(const std::exception& e);
    // Ends the job in error (State wsError) with the failure recorded as
    // NoteFailure and SetCommandError do; TRetry::Never makes it final.
    void Fail(TWorkerFailure kind, std::string text, TRetry retry);
    void Fail(const std::exception& e, TRetry retry);

    // The shared control state the worker obeys.
    ThreadControl& Ctl() const { return *control_; }

    // Sleeps used by the countdowns and the throttle (tests replace it).
    std::function<void(int ms)> SleepMs;
    // The steady clock in milliseconds that the transfer and the throttle
    // are timed with (tests replace it).
    std::function<std::int64_t()> NowMs;

protected:
    bool Stopping() const;
    // The worker is asked to end alone (its connection removed, its server
    // disabled or edited): the throttle's wait ends at once.
    virtual bool StopWanted() const { return false; }
    void PlaySound(const std::string& file);
    void ReportFailure(const std::string& prefix, const std::string& host);
    // The Error Log's description of a failed connect: the server's name,
    // its address and port, and the reason.
    std::string ConnectFailureText() const;
    void LogReply(const std::string& prefix);
    void Countdown(const std::string& what, int seconds);
    // Charges the last chunk to the limiter's budget: what was written, or
    // what was read where the kernel counts no bytes on the wire (where it
    // does, PaceTransfer charges them before each read). What it owes is
    // waited for before the connection reads or sends more (PaceTransfer),
    // not at once: a reply's last chunk then does not hold up the next
    // command, and the server sends the next reply while the wait goes on.
    void Throttle(int limit, TWorkMode mode);
    // The limiter's state changed or the worker is to stop: a wait ends.
    bool ThrottleWaitEnds(int limit) const;

    TWorkerHost* host_;
    TBWMeters* meters_;
    ThreadControl* control_;
    std::mutex logMutex_;
    std::vector<std::string> commLogLines_;
    std::size_t commLogDropped_ = 0;
    std::vector<std::string> jobLogLines_;
    std::unordered_set<std::uint64_t> probed_;
    bool dropping_ = false;
    // The limit the last chunk was taken at while it may still be owed;
    // 0: nothing owed.
    int paceLimit_ = 0;
    // The limit at the last count of the wire (0: none).
    int wireLimit_ = 0;
};

}  // namespace cvp
