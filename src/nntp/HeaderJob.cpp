#include "nntp/HeaderJob.h"

#include <cstdio>

#include "core/base/FileUtils.h"

namespace cvp {

namespace {

// Thrown from an overview sink to stop a reply early.
struct StopLines {};

const THeaderLogLines kAllXover{"GH-04 Corvane: Selecting group - ", "GH-05 Server: ", "GH-05 Server: ",
                                "GH-06 Corvane: Requesting headers using XOVER: ", "GH-07 Server: ", nullptr,
                                nullptr, nullptr};
const THeaderLogLines kAllHead{"GH-08 Corvane: Selecting group - ", "GH-09 Server: ", "GH-09 Server: ",
                               "GH-10 Corvane: Requesting single header: ", "GH-11 Server: ", nullptr,
                               "GH-13 Server: ", "GH-12 Server: "};
const THeaderLogLines kLastXover{"GH-14 Corvane: Selecting group - ", "GH-15 Server: ", "GH-15 Server: ",
                                 "GH-16 Corvane: Requesting headers using XOVER: ", "GH-17 Server: ", nullptr,
                                 nullptr, nullptr};
const THeaderLogLines kLastHead{"GH-18 Corvane: Selecting group - ", "GH-19 Server: ", "GH-19 Server: ",
                                "GH-20 Corvane: Requesting single header: ", "GH-21 Server: ", "GH-22 Server: ",
                                "GH-23 Server: ", nullptr};
const THeaderLogLines kRangeXover{"GH-24 Corvane: Selecting group - ", "GH-25 Server: ", "GH-25 Server: ",
                                  "GH-26 Corvane: Requesting headers using XOVER: ", "GH-27 Server: ", nullptr,
                                  nullptr, nullptr};
const THeaderLogLines kRangeHead{"GH-28 Corvane: Selecting group - ", "GH-29 Server: ", "GH-29 Server: ",
                                 "GH-30 Corvane: Requesting single header: ", "GH-31 Server: ", "GH-32 Server: ",
                                 "GH-33 Server: ", nullptr};

std::string Str(std::uint64_t v) { return std::to_string(v); }

}  // namespace

void LogReplyLine(TWorkerThread& w, const std::string& prefix) {
    w.AddCommLog(prefix + std::to_string(w.NNTP.LastCmdResult.NumericCode) + "-" + w.NNTP.LastCmdResult.FirstLine());
}

int HeaderPercent(std::uint64_t u, std::uint64_t divisor) {
    if (divisor == 0) return 0;
    if (u <= kNoArticle / 100) {
        const std::uint64_t p = u * 100 / divisor;
        return p > 1000000 ? 1000000 : static_cast<int>(p);
    }
    const long double p = static_cast<long double>(u) * 100 / static_cast<long double>(divisor);
    return p > 1000000 ? 1000000 : static_cast<int>(p);
}

std::uint64_t HeaderBatchEnd(std::uint64_t start, std::uint64_t previousEnd, std::uint64_t batchSize,
                             std::uint64_t spanEnd, bool fromStart) {
    const std::uint64_t base = fromStart ? start : previousEnd;
    const std::uint64_t end = base > kNoArticle - batchSize ? kNoArticle : base + batchSize;
    return end < spanEnd ? end : spanEnd;
}

std::uint64_t HeaderBatchSize(std::uint64_t low, std::uint64_t high, std::int64_t count, int requestSize) {
    const double range = high >= low ? static_cast<double>(high - low) : -static_cast<double>(low - high);
    if (static_cast<double>(count) >= range / 2.0) return requestSize > 0 ? static_cast<std::uint64_t>(requestSize) : 10000;
    return 10000000;
}

std::string ShortDateText(TDateTime date) {
    const DateParts p = DecodeDateTime(date);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
    return buf;
}

THeaderJob::THeaderJob(TWorkerThread& worker) : W(worker), Spool(*worker.Spool) {}

THeaderJob::~THeaderJob() {
    try {
        DropAhead();
    } catch (...) {
    }
}

void THeaderJob::DropAhead() {
    if (!aheadSent_)
        return;
    aheadSent_ = false;
    W.NNTP.Disconnect();
    W.Connected = false;
}

void THeaderJob::NoteGroup() {
    W.CurrentGroup = W.Job.GroupName;
    W.GroupLow = W.NNTP.MsgLow;
    W.GroupHigh = W.NNTP.MsgHigh;
    W.GroupCount = static_cast<std::int64_t>(W.NNTP.MsgCount);
}

bool THeaderJob::TakeAheadGroup(const THeaderLogLines& lines) {
    W.ConnState = TConnState::csCommand;
    W.AddCommLog(lines.Select + W.Job.GroupName);
    try {
        W.NNTP.ReadSelectGroup();
    } catch (const std::exception&) {
        // A login asked for, a failure or a lost connection: the XOVER sent
        // behind it goes with the connection, and the batch is asked for
        // again the ordinary way, which logs in or reports the failure.
        W.NNTP.Disconnect();
        W.Connected = false;
        return false;
    }
    LogReplyLine(W, lines.SelectReply);
    NoteGroup();
    return true;
}

bool THeaderJob::KeepGoing(bool shutdownToo) const {
    ThreadControl& c = W.Ctl();
    return !(c.TerminateThreads || c.PauseAllThreads || (shutdownToo && c.ShuttingDown));
}

bool THeaderJob::Reselect(const THeaderLogLines& lines) {
    bool connected = false;
    try {
        connected = W.NNTP.Connected();
    } catch (...) {
    }
    W.Connected = connected;
    if (!connected) {
        W.WatchdogStart = Now();
        W.ConnState = TConnState::csConnecting;
        if (!W.ConnectToServer()) {
            W.ConnState = TConnState::csNone;
            W.State = TWorkerState::wsError;
            return false;
        }
        W.Connected = true;
    }
    W.ConnState = TConnState::csCommand;
    W.AddCommLog(lines.Select + W.Job.GroupName);
    try {
        W.NNTP.SelectGroup(W.Job.GroupName);
        LogReplyLine(W, lines.SelectReply);
    } catch (const std::exception& e) {
        LogReplyLine(W, lines.SelectRaised);
        W.Fail(e, TRetry::ByPolicy);
        return false;
    }
    NoteGroup();
    return true;
}

bool THeaderJob::Overview(std::uint64_t p, std::uint64_t r, const THeaderLogLines& lines,
                          const std::function<bool(std::string_view)>& onLine, std::uint64_t nextFirst,
                          std::uint64_t nextLast) {
    const bool wasAhead = aheadSent_ && aheadFirst_ == p && aheadLast_ == r;
    if (!wasAhead)
        DropAhead();
    aheadSent_ = false;
    const bool ahead = wasAhead && TakeAheadGroup(lines);
    if (!ahead && !Reselect(lines))
        return false;
    const std::string range = Str(p) + "-" + Str(r);
    W.AddCommLog(lines.Request + range);
    W.WorkCount = 0;
    const auto sendNext = [&] {
        if (nextFirst > nextLast || !KeepGoing())
            return;
        aheadSent_ = true;
        aheadFirst_ = nextFirst;
        aheadLast_ = nextLast;
        W.NNTP.SendSelectGroup(W.Job.GroupName);
        W.NNTP.SendOverview(Str(nextFirst) + "-" + Str(nextLast));
    };
    const TLineSink sink = [&](std::string_view line) {
        if (!onLine(line))
            throw StopLines{};
    };
    try {
        if (ahead)
            W.NNTP.ReadOverview(range, sink, sendNext);
        else
            W.NNTP.RequestOverview(range, sink, sendNext);
    } catch (const StopLines&) {
        // The rest of the reply is still on the wire: the session cannot go on.
        aheadSent_ = false;
        W.NNTP.Disconnect();
        W.Connected = false;
    } catch (const EIdProtocolReplyError& e) {
        const int code = W.NNTP.LastCmdResult.NumericCode;
        if (ahead && (code == 480 || code == 450)) {
            // A login asked for between batches: the ordinary way logs in.
            W.NNTP.Disconnect();
            W.Connected = false;
            return Overview(p, r, lines, onLine, nextFirst, nextLast);
        }
        // No article in the range (420; 423 from RFC 3977 servers): an empty batch.
        if (code != 420 && code != 423)
            W.Fail(e, TRetry::ByPolicy);
    } catch (const std::exception& e) {
        W.Fail(e, TRetry::ByPolicy);
    }
    // A reply broken off leaves the batch sent ahead unread.
    if (W.State == TWorkerState::wsError)
        DropAhead();
    LogReplyLine(W, lines.Reply);
    if (!W.Server.ExcludeHeaders) W.Job.BytesRead += W.WorkCount;
    return W.State != TWorkerState::wsError;
}

void THeaderJob::NoteDate(TDateTime date) {
    if (date > 0 && date < W.OldestHeaderDate) W.OldestHeaderDate = date;
}

bool THeaderJob::WriteOverview(const TOverviewFields& f, TDateTime date) {
    const bool ok = Spool.WriteOverviewHeader(W.Job.WorkgroupID, W.Job.NewsgroupID, f.Number, f.Subject, f.From,
                                              date, f.MessageID, f.References,
                                              static_cast<std::int32_t>(f.Bytes), static_cast<std::int32_t>(f.Lines),
                                              f.Extra);
    W.LastHeaderDate = Spool.LastHeaderDate;
    if (!ok)
        SpoolWriteFailed();
    return ok;
}

void THeaderJob::SpoolWriteFailed() {
    // A reason from the spool (a full disk, a folder gone) is final; a
    // failure without one may pass with the next attempt.
    if (Spool.LastError.empty())
        W.Fail(TWorkerFailure::SpoolWrite, "Header file I/O error", TRetry::ByPolicy);
    else
        W.Fail(TWorkerFailure::SpoolWrite, Spool.LastError, TRetry::Never);
}

int THeaderJob::Single(std::uint64_t number, const THeaderLogLines& lines, const std::string& modeText,
                       bool raisedIsError, bool logRaisedToJob) {
    if (!Reselect(lines)) return -1;
    W.AddCommLog(lines.Request + Str(number));
    W.WorkCount = 0;
    TIdMessage message;
    bool found = false;
    try {
        found = W.NNTP.GetHeadByNumber(message, number);
    } catch (const std::exception& e) {
        if (!W.Server.ExcludeHeaders) W.Job.BytesRead += W.WorkCount;
        if (lines.Raised)
            LogReplyLine(W, lines.Raised);
        if (logRaisedToJob) W.AddJobLog(modeText + " NNTP error.");
        if (raisedIsError)
            W.Fail(e, TRetry::ByPolicy);
        return -1;
    }
    auto reply = [&](const char* prefix) {
        if (prefix)
            LogReplyLine(W, prefix);
    };
    if (found) {
        W.NewHeaders = true;
        W.HighestSeen = number;
        reply(lines.Reply);
        // A header that cannot be spooled is lost: the mode ends as after an
        // overview write that failed.
        if (!Spool.WriteHeadHeader(W.Job.WorkgroupID, W.Job.NewsgroupID, number, message))
            SpoolWriteFailed();
        W.LastHeaderDate = Spool.LastHeaderDate;
        NoteDate(HeaderSpoolFile::HeaderDate(message));
    } else {
        reply(lines.NotFound);
    }
    reply(lines.After);
    if (!W.Server.ExcludeHeaders) W.Job.BytesRead += W.WorkCount;
    return found ? 1 : 0;
}

void THeaderJob::LineProgress(const std::string& text, std::uint64_t shownU, const std::string& tail, int percent) {
    if (U <= 99) {
        W.StatusText = text + Str(shownU) + tail;
    } else if (U >= static_cast<std::uint64_t>(W.NextHeaderCountShow)) {
        W.StatusText = text + std::to_string(W.NextHeaderCountShow) + tail;
        W.NextHeaderCountShow += 100;
    } else {
        return;
    }
    W.Progress = percent;
    W.ShowStatus();
}

void THeaderJob::OverviewSpan(std::uint64_t start, std::uint64_t end, bool fromStart, const THeaderLogLines& lines,
                              std::uint64_t perLineDivisor, std::uint64_t afterBatchDivisor,
                              const std::function<void(std::uint64_t)>& afterBatch) {
    if (start > end) return;
    const std::string tail = " of " + Str(N) + " headers";
    std::uint64_t p = start, previousEnd = start;
    TOverviewFields f;
    for (;;) {
        if (!KeepGoing() || W.State == TWorkerState::wsError) return;
        const std::uint64_t r = HeaderBatchEnd(p, previousEnd, BatchSize, end, fromStart);
        // The batch after this one (none after the last).
        const std::uint64_t nextFirst = r < end ? r + 1 : 1;
        const std::uint64_t nextLast = r < end ? HeaderBatchEnd(r + 1, r, BatchSize, end, fromStart) : 0;
        const bool ok = Overview(
            p, r, lines,
            [&](std::string_view line) {
                if (!KeepGoing(W.Job.HeaderMode == THeaderMode::hmLast))
                    return false;
                ++W.LastHeader;
                W.NewHeaders = true;
                ++U;
                LineProgress("Writing ", U, tail, HeaderPercent(U, perLineDivisor));
                ParseOverviewLine(line, f);
                if (f.Number == 0)
                    return true;  // not an overview line
                const TDateTime date = f.Date();
                NoteDate(date);
                W.HighestSeen = f.Number;
                W.LastHeader = f.Number;
                return WriteOverview(f, date);
            },
            nextFirst, nextLast);
        if (ok) W.LastHeader = r;
        W.StatusText = "Writing " + Str(U) + tail;
        W.Progress = HeaderPercent(U, afterBatchDivisor);
        W.ShowStatus();
        if (!ok) return;
        if (afterBatch) afterBatch(r);
        if (r >= end) return;
        previousEnd = r;
        p = r + 1;
    }
}

TKindStepEnd THeaderJob::EndMode(const std::string& modeText) {
    if (W.State == TWorkerState::wsError) {
        W.AddJobLog(modeText + " failed.");
        W.ResetTransferCounters();
        W.Job.EndTime = Now();
        W.HeaderErrorBackoff();
        return TKindStepEnd::NextTurn;
    }
    W.AddJobLog(modeText + " complete.");
    return TKindStepEnd::JobEnd;
}

bool THeaderJob::Setup(TKindStepEnd& end) {
    // A failure here ends the job without the header policy: another
    // attempt would fail the same way.
    auto ended = [&] {
        W.ResetTransferCounters();
        W.Job.EndTime = Now();
        end = TKindStepEnd::JobEnd;
        return false;
    };
    W.NextHeaderCountShow = 100;
    const TWorkerSettings& s = *W.Settings;
    if (s.HeaderPath.empty() || !ForceFolder(s.HeaderPath)) {
        W.Fail(TWorkerFailure::HeaderFolder, "Cannot create " + s.HeaderPath + "/...", TRetry::Never);
        return ended();
    }
    W.Spool->StartJob(W.Job, W.Job.HeaderMode == THeaderMode::hmAll ? W.Job.SinceDate : 0);
    if (!W.Spool->OpenSpoolFile()) {
        W.Fail(TWorkerFailure::SpoolOpen, W.Spool->LastError.empty() ? "Header file I/O error" : W.Spool->LastError,
               TRetry::Never);
        return ended();
    }

    W.StatusText = "Selecting newsgroup...";
    W.ShowStatus();
    W.AddCommLog("GH-00 Corvane: Selecting group - " + W.Job.GroupName);
    try {
        W.NNTP.SelectGroup(W.Job.GroupName);
        LogReplyLine(W, "GH-01 Server: ");
    } catch (const std::exception& e) {
        LogReplyLine(W, "GH-01E Server: ");
        W.Fail(e, TRetry::Never);
        return ended();
    }
    NoteGroup();
    BatchSize = HeaderBatchSize(W.GroupLow, W.GroupHigh, W.GroupCount, s.HeaderRequestSize);

    W.StatusText = "Checking XOVER format...";
    W.ShowStatus();
    W.AddCommLog("GH-02 Corvane: Requesting overview format");
    std::vector<std::string> format;
    try {
        W.NNTP.RequestOverviewFormat(format);
        XoverAvailable = true;
    } catch (const std::exception&) {
        XoverAvailable = false;
    }
    LogReplyLine(W, "GH-03 Server: ");
    W.OldestHeaderDate = Now();
    return true;
}

void THeaderJob::RunAll() {
    const std::string& g = W.Job.GroupName;
    const std::uint64_t lo = W.GroupLow, hi = W.GroupHigh;
    W.AddJobLog("Get all headers for " + g + " started.");
    if (XoverAvailable) {
        W.AddJobLog("Get all headers for " + g + " using XOVER...");
        W.StatusText = "Getting up to " + Str(hi - lo + 1) + " headers";
        W.Progress = 0;
        W.ShowStatus();
        W.LastHeader = lo == 0 ? 0 : lo - 1;
        N = hi >= lo ? hi - lo + 1 : 0;
        OverviewSpan(lo, hi, false, kAllXover, hi - lo, hi - lo);
        return;
    }
    W.AddJobLog("Get all headers for " + g + " individually...");
    W.StatusText = "Getting up to " + Str(hi - lo) + " headers";
    W.ShowStatus();
    W.LastHeader = lo;
    for (std::uint64_t a = lo; a <= hi && hi >= lo; ++a) {
        if (!KeepGoing() || W.State == TWorkerState::wsError) break;
        ++U;
        W.StatusText = "Getting " + Str(U) + " of " + Str(hi - lo + 1) + " headers";
        W.Progress = HeaderPercent(U, static_cast<std::uint64_t>(std::max<std::int64_t>(W.GroupCount, 0)));
        W.ShowStatus();
        W.LastHeader = a;
        Single(a, kAllHead, "Get all headers for " + g);
        if (a == kNoArticle) break;
    }
}

void THeaderJob::RunLast() {
    const std::string& g = W.Job.GroupName;
    const std::uint64_t n = W.Job.LastArticle, lo = W.GroupLow, hi = W.GroupHigh;
    const std::string mode = "Get last " + Str(n) + " headers for " + g;
    W.AddJobLog(mode + " started.");
    W.StatusText = "Getting last " + Str(n) + " headers";
    if (XoverAvailable) {
        W.AddJobLog(mode + " using XOVER...");
        W.Progress = 0;
        W.ShowStatus();
        std::uint64_t start;
        if (W.GroupCount < 0 || static_cast<std::uint64_t>(W.GroupCount) < n || hi < n)
            start = lo;
        else
            start = hi - n < lo ? lo : hi - n;
        N = hi >= start ? hi - start : 0;
        W.LastHeader = start == 0 ? 0 : start - 1;
        OverviewSpan(start, hi, false, kLastXover, N, hi - lo);
        return;
    }
    W.AddJobLog(mode + " individually...");
    W.ShowStatus();
    W.LastHeader = hi < n || hi - n < lo ? lo : hi - n;
    N = hi >= W.LastHeader ? hi - W.LastHeader : 0;
    for (std::uint64_t a = W.LastHeader; a <= hi; ++a) {
        if (!KeepGoing() || W.State == TWorkerState::wsError) break;
        ++U;
        W.StatusText = "Getting " + Str(U) + " of " + Str(N) + " headers";
        W.Progress = HeaderPercent(U, static_cast<std::uint64_t>(std::max<std::int64_t>(W.GroupCount, 0)));
        W.ShowStatus();
        W.LastHeader = a;
        Single(a, kLastHead, mode);
        if (a == kNoArticle) break;
    }
}

void THeaderJob::RunRange() {
    const std::string& g = W.Job.GroupName;
    const std::uint64_t a = W.Job.FirstArticle, b = W.Job.LastArticle;
    const std::string mode = "Get header range " + Str(a) + "-" + Str(b) + " for " + g;
    W.AddJobLog(mode + " started.");
    W.StatusText = "Getting header range " + Str(a) + "-" + Str(b);
    W.Progress = 0;
    const std::uint64_t start = a < W.GroupLow ? W.GroupLow : a;
    const std::uint64_t end = b > W.GroupHigh ? W.GroupHigh : b;
    N = end >= start ? end - start : 0;
    if (XoverAvailable) {
        W.AddJobLog(mode + " using XOVER...");
        W.ShowStatus();
        W.LastHeader = start == 0 ? 0 : start - 1;
        OverviewSpan(start, end, true, kRangeXover, N, W.GroupHigh - W.GroupLow);
        return;
    }
    W.AddJobLog(mode + " individually...");
    W.ShowStatus();
    W.LastHeader = start;
    for (std::uint64_t x = start; x <= end && start <= end; ++x) {
        if (!KeepGoing() || W.State == TWorkerState::wsError) break;
        ++U;
        W.StatusText = "Getting " + Str(U) + " of " + Str(N) + " headers";
        W.Progress = HeaderPercent(U, N);
        W.ShowStatus();
        W.LastHeader = x;
        Single(x, kRangeHead, mode);
        if (x == kNoArticle) break;
    }
}

TKindStepEnd THeaderJob::Run() {
    TKindStepEnd end = TKindStepEnd::JobEnd;
    if (!Setup(end)) return end;
    const std::string& g = W.Job.GroupName;
    switch (W.Job.HeaderMode) {
        case THeaderMode::hmAll: RunAll(); return EndMode("Get all headers for " + g);
        case THeaderMode::hmLast:
            RunLast();
            return EndMode("Get last " + Str(W.Job.LastArticle) + " headers for " + g);
        case THeaderMode::hmRange:
            RunRange();
            return EndMode("Get header range " + Str(W.Job.FirstArticle) + "-" + Str(W.Job.LastArticle) + " for " + g);
        case THeaderMode::hmCatchup:
            W.AddJobLog("Catchup request for " + g + " processed.");
            W.HighestSeen = W.GroupHigh;
            W.LastHeader = W.GroupHigh;
            return TKindStepEnd::JobEnd;
        case THeaderMode::hmRefresh:
            W.AddJobLog("Update range for " + g + " processed.");
            return TKindStepEnd::JobEnd;
        case THeaderMode::hmSince: return RunSinceMode(*this);
        case THeaderMode::hmNew: return RunNewMode(*this);
    }
    return end;
}

TKindStepEnd TWorkerThread::RunHeaderJob() {
    // A new spool state per job: the settings (folder, records per file)
    // may have changed since the last one, which is closed by now.
    const TWorkerSettings& s = *Settings;
    Spool = std::make_unique<HeaderSpoolFile>(s.HeaderPath, s.HeaderBatchSize > 0 ? s.HeaderBatchSize : 5000,
                                              &Ctl().HeaderParserEvent);
    Spool->FreeBytes = SpoolFreeBytes;
    Spool->LowDisk = s.LowDisk;
    const TJobBudget budget(*this, timings_.HeaderJobLimitMs, timings_.HeaderJobLimitBytes, "The header job");
    THeaderJob job(*this);
    return job.Run();
}

void TWorkerThread::CloseHeaderSpool() {
    if (Spool) Spool->CloseSpoolFile();
}

}  // namespace cvp
