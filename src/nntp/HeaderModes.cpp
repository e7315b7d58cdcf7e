/*
 * Finds articles on a news server by the dates of their headers, and fetches either a date window
 * or whatever arrived since the last update. Both modes settle a first and last number, from
 * stored marks or from a date scan that probes one header at a time. They then fetch that span in
 * overview batches if the server offers XOVER, and otherwise number by number. Progress, errors
 * and the resume point live in the worker and its job record, which the scan, the fetch loops and
 * the closing step all read and write. A scan that fails leaves the worker in the error state, so
 * its caller has to look at that state before it fetches.
 */
#include "nntp/HeaderModes.h"

#include <unordered_set>

#include "nntp/HeaderJob.h"

namespace cvp {

namespace {

std::string Str(std::uint64_t v) { return std::to_string(v); }

// Serves the probes of a date scan and also the one-by-one fetch of RunSinceMode, so both write
// the same log prefixes. ProbeOnWorker builds strings from Request, Reply, NotFound and Raised, so
// these entries must not be null. The XOVER tables below leave their last three entries null and
// fit only the overview calls.
const THeaderLogLines kScan{"GH-18 Corvane: Selecting group - ", "GH-19 Server: ", "GH-19 Server: ",
                            "GH-20 Corvane: Requesting single header: ", "GH-21 Server: ", "GH-22 Server: ",
                            "GH-23 Server: ", nullptr};
const THeaderLogLines kSinceXover{"GH-14 Corvane: Selecting group - ", "GH-15 Server: ", "GH-15 Server: ",
                                  "GH-16 Corvane: Requesting headers using XOVER: ", "GH-17 Server: ", nullptr,
                                  nullptr, nullptr};
// For a stored line with a dash when overview is available; such a run is asked for in one
// request.
const THeaderLogLines kRetryRun{"GH-40 Corvane: Selecting group - ", "GH-42 Server: ", "GH-41 Server: ",
                                "GH-43 Corvane: Requesting headers using XOVER: ", "GH-44 Server: ", nullptr,
                                nullptr, nullptr};
// For a stored line with one number when overview is available.
const THeaderLogLines kRetryOne{"GH-34 Corvane: Selecting group - ", "GH-35 Server: ", "GH-36 Server: ",
                                "GH-37 Corvane: Requesting single header: ", "GH-38 Server: ", "GH-38 Server: ",
                                "GH-39 Server: ", nullptr};
// For stored lines without overview, where a run is also fetched one number at a time.
const THeaderLogLines kRetryHead{"GH-50 Corvane: Selecting group - ", "GH-51 Server: ", "GH-52 Server: ",
                                 "GH-53 Corvane: Requesting single header: ", "GH-54 Server: ", "GH-54 Server: ",
                                 "GH-55 Server: ", nullptr};
const THeaderLogLines kNewXover{"GH-45 Corvane: Selecting group - ", "GH-46 Server: ", "GH-47 Server: ",
                                "GH-48 Corvane: Requesting headers using XOVER: ", "GH-49 Server: ", nullptr, nullptr,
                                nullptr};
const THeaderLogLines kNewHead{"GH-55 Corvane: Selecting group - ", "GH-56 Server: ", "GH-57 Server: ",
                               "GH-58 Corvane: Requesting single header: ", "GH-59 Server: ", "GH-59 Server: ",
                               "GH-60 Server: ", nullptr};

// One probe of a scan on the worker: status, reselection, HEAD, logs.
TProbeAnswer ProbeOnWorker(THeaderJob& job, std::uint64_t mid) {
    TWorkerThread& w = job.W;
    w.StatusText = "Scanning header " + Str(mid);
    w.Progress = 999;
    w.ShowStatus();
    // Without the group selected a number means nothing to the server, so a failed reselection
    // counts as RaisedOther, which ends the scan as failed.
    if (!job.Reselect(kScan)) return {TProbeOutcome::RaisedOther, 0};
    w.AddCommLog(std::string(kScan.Request) + Str(mid));
    // Reset just before the request, so that the count added to BytesRead below covers this probe
    // alone.
    w.WorkCount = 0;
    TIdMessage message;
    TProbeAnswer answer;
    try {
        if (w.NNTP.GetHeadByNumber(message, mid)) {
            LogReplyLine(w, std::string(kScan.Reply));
            answer = {TProbeOutcome::Found, HeaderSpoolFile::HeaderDate(message)};
        } else {
            LogReplyLine(w, std::string(kScan.NotFound));
            answer = {TProbeOutcome::NotFound, 0};
        }
    } catch (const std::exception& e) {
        // The exception is only passed on as the error; the reply code that decides how the scan
        // goes on is read from the last command's result.
        const int code = w.NNTP.LastCmdResult.NumericCode;
        w.AddCommLog(std::string(kScan.Raised) + std::to_string(code) + "-" + w.NNTP.LastCmdResult.FirstLine());
        w.SetCommandError(e);
        // 423 and 430 only say that this article is not there, so a scan can step past it. Any
        // other code ends the scan.
        answer = {code == 423 || code == 430 ? TProbeOutcome::Raised423 : TProbeOutcome::RaisedOther, 0};
    }
    // Reached after a raised probe too, so its traffic is counted as well.
    if (!w.Server.ExcludeHeaders) w.Job.BytesRead += w.WorkCount;
    return answer;
}

std::uint64_t ScanOnWorker(THeaderJob& job, TScanKind kind, std::uint64_t lo, std::uint64_t hi, std::uint64_t mid,
                           TDateTime bound) {
    TWorkerThread& w = job.W;
    // A copy taken before the first probe, because a raised probe records a command error even if
    // the scan then carries on.
    const TWorkerError saved = w.Error;
    bool failed = false;
    const std::uint64_t result = DateScan(
        kind, lo, hi, mid, bound, [&](std::uint64_t n) { return ProbeOnWorker(job, n); },
        [&] { w.AddJobLog("Get headers by date for " + w.Job.GroupName + " NNTP error."); }, failed);
    if (failed) {
        // DateScan knows nothing of the worker, so its failure becomes the worker's error state
        // here. The number is still returned, and callers must check the state.
        w.State = TWorkerState::wsError;
    } else if (w.State != TWorkerState::wsError) {
        // Probes answered 423 or 430 are part of the scan, not errors.
        w.Error = saved;
    }
    w.ClearProbes();
    return result;
}

}  // namespace

// The lower kinds look for the first number newer than the bound, and Upper for the last one not
// newer. Traced for a lower kind with lo = mid = 100, hi = 200 and 161 the first newer article:
// 100, 150, 175, 163, 157, 160, 162, 161. At 161 the halving leaves mid unchanged and 161 is
// returned.
std::uint64_t DateScan(TScanKind kind, std::uint64_t lo, std::uint64_t hi, std::uint64_t mid, TDateTime bound,
                       const TScanProbe& probe, const std::function<void()>& logNntpError, bool& failed) {
    failed = false;
    std::unordered_set<std::uint64_t> probed;
    for (;;) {
        const std::uint64_t prev = mid;
        // Single steps over gaps can lead back to a number already asked for. Stopping there keeps
        // the scan finite, since no number is probed twice.
        if (!probed.insert(mid).second) break;
        const TProbeAnswer a = probe(mid);
        bool end = false;
        switch (a.Outcome) {
            case TProbeOutcome::Found:
                // Traced with lo = 100, hi = mid = 200 and 160 the last article within the bound:
                // 200, 150, 175, 162, 156, 159, 160, 161. The probe of 161 leads back to 160,
                // which is already in the set, so 160 is returned.
                if (kind == TScanKind::Upper) {
                    if (a.Date <= bound) {
                        // Everything up to here is inside the window: the
                        // next halving starts from here, so the scan never
                        // climbs back over numbers it has passed and stops
                        // short of the boundary.
                        lo = mid;
                        if (mid >= hi) end = true;
                        else mid = mid + (hi - mid) / 2;
                    } else {
                        hi = mid;
                        mid = lo + (mid - lo) / 2;
                        if (mid == hi) end = true;
                    }
                } else if (a.Date > bound) {
                    if (mid <= lo) {
                        end = true;
                    } else {
                        hi = mid;
                        // Rounds up, towards the newer side: with lo = 160 and mid = 161 the half
                        // is 0, mid stays and the scan ends on the newer article.
                        mid = mid - (mid - lo) / 2;
                    }
                } else {
                    lo = mid;
                    mid = hi - (hi - mid) / 2;
                    if (mid == lo) end = true;
                }
                break;
            case TProbeOutcome::NotFound:
                if (kind == TScanKind::Upper) {
                    if (mid < kNoArticle) ++mid;
                    if (mid >= hi) end = true;
                } else if (kind == TScanKind::NewLowerHead) {
                    // Jumps to the middle instead of walking: with 100 to 200 and 100 absent, 150
                    // comes next. If 150 is absent too, the middle is 150 again and the scan ends
                    // there.
                    mid = hi - (hi - lo) / 2;
                    if (mid < lo) end = true;
                } else {
                    // Zero is tested first because mid - 1 would wrap around in an unsigned
                    // number.
                    if (mid == 0 || mid - 1 < lo) {
                        if (mid > 0) --mid;
                        end = true;
                    } else {
                        --mid;
                    }
                }
                break;
            case TProbeOutcome::Raised423:
                switch (kind) {
                    case TScanKind::SinceLower:
                        // An absent article is stepped over upwards and not reported in the job
                        // log. If this goes on past hi, the result is hi + 1, a start above the
                        // group's last number.
                        if (mid < kNoArticle) ++mid;
                        if (mid > hi) end = true;
                        break;
                    case TScanKind::Upper:
                        logNntpError();
                        if (mid == 0 || mid - 1 < lo) {
                            end = true;  // mid - 1 below lo: back to mid
                        } else {
                            --mid;
                        }
                        break;
                    case TScanKind::NewLowerXover:
                        logNntpError();
                        if (mid == 0 || mid - 1 < lo) {
                            if (mid > 0) --mid;
                            end = true;
                        } else {
                            --mid;
                        }
                        break;
                    case TScanKind::NewLowerHead:
                        logNntpError();
                        // Unlike the other kinds, this one treats 423 and 430 as the end of the
                        // scan. RunNewMode then finds the error state and skips the fetch of new
                        // headers.
                        failed = true;
                        end = true;
                        break;
                }
                break;
            case TProbeOutcome::RaisedOther:
                logNntpError();
                failed = true;
                end = true;
                break;
        }
        // An unchanged mid means the interval can shrink no further, or that a step up was held at
        // kNoArticle.
        if (end || mid == prev) break;
    }
    return mid;
}

TKindStepEnd RunSinceMode(THeaderJob& job) {
    TWorkerThread& w = job.W;
    TJobInfo& j = w.Job;
    const std::string mode = "Get headers by date for " + j.GroupName;
    w.AddJobLog(mode + " started.");
    std::uint64_t start, end;
    // A span already stored is used as it is, without a new scan. The fetches below move
    // FirstArticle forward as they go, so a repeated job continues there and not at the window's
    // beginning.
    if (j.FirstArticle > 0) {
        start = j.FirstArticle;
        end = j.LastArticle;
    } else {
        w.ClearProbes();
        start = ScanOnWorker(job, TScanKind::SinceLower, w.GroupLow, w.GroupHigh, w.GroupLow, j.MsgDate);
        end = w.GroupHigh;
        // Compares whole days: at 45000.7 with ToDate 45000.0 both sides are 45000, the window
        // reaches into today and the group's last article is the end. For an earlier ToDate the
        // bound is ToDate + 1.0, so that articles from any hour of the last day are included.
        if (static_cast<std::int64_t>(Now()) > static_cast<std::int64_t>(j.ToDate))
            end = ScanOnWorker(job, TScanKind::Upper, start, w.GroupHigh, w.GroupHigh, j.ToDate + 1.0);
        j.FirstArticle = start;
        j.LastArticle = end;
    }
    if (w.State == TWorkerState::wsError) {
        // The job end finds the error and decides on a retry, which then
        // uses the span found so far.
        w.AddJobLog(mode + " complete.");
        return TKindStepEnd::JobEnd;
    }
    w.StatusText = "Getting headers between " + ShortDateText(j.MsgDate) + " and " + ShortDateText(j.ToDate) + "...";
    w.Progress = 0;
    if (job.XoverAvailable) {
        w.AddJobLog(mode + " using XOVER...");
        w.ShowStatus();
        // The scan can return a start one above the end, such as 201 for a group ending at 200.
        // The unsigned difference would then wrap to a huge count, hence the 0.
        job.N = end >= start ? end - start : 0;
        w.LastHeader = start == 0 ? 0 : start - 1;
        job.OverviewSpan(start, end, false, kSinceXover, job.N, job.N, [&](std::uint64_t r) { j.FirstArticle = r; });
        return job.EndMode(mode);
    }
    w.AddJobLog(mode + " individually...");
    w.ShowStatus();
    job.N = w.GroupHigh >= start ? w.GroupHigh - start : 0;
    for (std::uint64_t a = start; a <= end && start <= end; ++a) {
        if (!job.KeepGoing() || w.State == TWorkerState::wsError) break;
        ++job.U;
        w.StatusText = "Getting " + Str(job.U) + " of " + Str(job.N) + " headers";
        w.Progress = HeaderPercent(job.U, job.N);
        w.ShowStatus();
        w.LastHeader = a;
        // A negative result leaves FirstArticle where it was, so a later run asks for this article
        // again.
        if (job.Single(a, kScan, mode) >= 0) j.FirstArticle = a;
        // Leaves before ++a can step beyond kNoArticle.
        if (a == kNoArticle) break;
    }
    return job.EndMode(mode);
}

namespace {

// Splits a missing-range line into its first and last number; false when
// it is not one number or two joined by "-".
bool ReadRangeLine(const std::string& line, std::uint64_t& first, std::uint64_t& last) {
    // "120" gives 120 and 120, "120-125" gives 120 and 125, and "125-120" is refused. After a
    // refusal first may already have been set, so the caller must not use either number.
    const std::size_t dash = line.find('-');
    auto num = [](std::string_view t, std::uint64_t& out) {
        auto v = ParseArticleNumber(t);
        if (!v) return false;
        out = *v;
        return true;
    };
    if (dash == std::string::npos) {
        if (!num(line, first)) return false;
        last = first;
        return true;
    }
    return num(std::string_view(line).substr(0, dash), first) &&
           num(std::string_view(line).substr(dash + 1), last) && first <= last;
}

}  // namespace

// Settles the start, then retries the articles earlier updates missed, then fetches from the start
// to the group's high mark while noting new gaps. FirstArticle is here the mark the last update
// reached, not the beginning of a window.
TKindStepEnd RunNewMode(THeaderJob& job) {
    TWorkerThread& w = job.W;
    TJobInfo& j = w.Job;
    const std::string& g = j.GroupName;
    const std::string mode = "Get new headers for " + g;
    w.AddJobLog(mode + " started.");

    w.LastHeader = j.FirstArticle;
    // Takes the mark before the roll-back, so headers read a second time below it do not lower
    // HighestSeen.
    if (job.XoverAvailable) w.HighestSeen = j.FirstArticle;
    // A negative setting becomes 0; cast directly it would turn into an enormous unsigned number.
    const std::uint64_t rollBack = static_cast<std::uint64_t>(std::max(0, w.Settings->RollBack));
    // Goes back to read the latest headers again: 5000 with a roll-back of 200 gives 4800. A mark
    // not above the roll-back, such as 150, stays as it is because the subtraction could wrap.
    if (w.LastHeader > rollBack) w.LastHeader -= rollBack;

    std::uint64_t start;
    // Tests the number after the roll-back, so a mark of 1050 rolled back by 100 also leads to a
    // scan when the group begins at 1000.
    if (w.LastHeader < w.GroupLow) {
        // The server renumbered the group: find the start by date.
        if (job.XoverAvailable) w.AddJobLog(g + " Article index spool reset...scanning for last header...");
        w.ClearProbes();
        start = ScanOnWorker(job, job.XoverAvailable ? TScanKind::NewLowerXover : TScanKind::NewLowerHead,
                             w.GroupLow, w.GroupHigh, w.GroupLow, j.MsgDate);
    } else {
        start = w.LastHeader;
    }

    w.LastHeader = start;
    std::int64_t span = NewHeaderSpan(start, w.GroupHigh);
    if (span < 0) {
        w.LastHeader = w.GroupHigh;
        span = 0;
    }
    // Each stored line adds one, however many articles its run holds.
    std::uint64_t n = static_cast<std::uint64_t>(span) + w.MissingRanges.size();
    job.N = n;
    w.Progress = 0;
    job.U = 0;
    // Happens when the start equals the high mark and no stored lines remain: the article at the
    // start itself does not count as new.
    if (n == 0) {
        w.AddJobLog(mode + " complete.");
        w.ResetTransferCounters();
        w.Job.EndTime = Now();
        // Nothing to fetch is a result (an earlier scan's failure included),
        // which the next turn's hand-over publishes.
        w.State = TWorkerState::wsWorking;
        return TKindStepEnd::NextTurn;
    }

    // The articles earlier updates missed, first.
    const bool scanFailed = w.State == TWorkerState::wsError;
    std::uint64_t done = 0;
    TOverviewFields f;
    for (const std::string& line : w.MissingRanges) {
        if (!job.KeepGoing()) break;
        std::uint64_t first = 0, last = 0;
        const bool isRun = line.find('-') != std::string::npos;
        if (!ReadRangeLine(line, first, last)) continue;  // not a range: nothing to ask for
        if (job.XoverAvailable && isRun) {
            // Counts the articles of the run, 6 for "120-125".
            done += last - first + 1;
            w.StatusText = "Retrying articles " + line + "...";
            w.Progress = HeaderPercent(done, n);
            w.ShowStatus();
            job.Overview(first, last, kRetryRun, [&](std::string_view text) {
                if (scanFailed) return true;  // an earlier failure: nothing is written
                ParseOverviewLine(text, f);
                if (f.Number == 0) return true;
                const TDateTime date = f.Date();
                job.NoteDate(date);
                w.NewHeaders = true;
                if (!job.WriteOverview(f, date)) return false;
                // Noted only once the header is written, so a failed write does not pass for a
                // refetched article.
                w.RefetchedHeaders.push_back(Str(f.Number));
                return true;
            });
            if (w.State == TWorkerState::wsError) break;
        } else if (job.XoverAvailable) {
            ++done;
            w.StatusText = "Retrying article " + line + "...";
            w.Progress = HeaderPercent(done, n);
            w.ShowStatus();
            const int r = job.Single(first, kRetryOne, mode, false, false);
            if (r == 1) w.RefetchedHeaders.push_back(Str(first));
            if (w.State == TWorkerState::wsError) break;
        } else {
            // Without overview a run is fetched number by number.
            ++job.U;
            w.StatusText = "Getting " + Str(job.U) + " of " + Str(n) + " new headers";
            w.Progress = HeaderPercent(job.U, n);
            w.ShowStatus();
            for (std::uint64_t a = first; a <= last; ++a) {
                if (!job.KeepGoing()) break;
                const int r = job.Single(a, kRetryHead, mode, true, false);
                if (r == 1) w.RefetchedHeaders.push_back(Str(a));
                if (a == kNoArticle) break;
            }
        }
    }
    // Must come after n is computed, which counts these lines.
    w.MissingRanges.clear();
    if (job.XoverAvailable)
        w.StatusText = "Writing " + Str(job.U + 1) + " of " + Str(n - done) + " new headers";
    else
        w.StatusText = "Getting " + Str(job.U) + " of " + Str(n) + " new headers";
    w.ShowStatus();

    const auto recording = [&] { return w.MissingHeadersSnapshot && w.State != TWorkerState::wsError; };
    // Records the numbers from LastHeader up to (not including) `upTo` as
    // missing while the last header spooled is less than a day old; an older
    // one, or a full list, just moves on.
    const auto recordGap = [&](std::uint64_t upTo) {
        // With LastHeader 101 and upTo 104 this records 101, 102 and 103 and leaves LastHeader at
        // 104.
        while (w.LastHeader < upTo) {
            if (!job.KeepGoing(false)) return;
            if (!recording() || !(w.LastHeaderDate > Now() - 1.0)) {
                // Skipped numbers still count as handled, so the progress keeps pace with the
                // article numbers.
                job.U += upTo - w.LastHeader;
                w.LastHeader = upTo;
                return;
            }
            ++job.U;
            w.NewMissingHeaders.push_back(Str(w.LastHeader));
            if (w.NewMissingHeaders.size() > kMaxNewMissingHeaders) {
                // Too many to be gaps worth asking for again.
                w.MissingHeadersSnapshot = false;
                // The whole list is dropped, not just the surplus. With the flag off, the next
                // pass of the loop jumps straight to upTo.
                w.NewMissingHeaders.clear();
            }
            ++w.LastHeader;
        }
    };

    if (job.XoverAvailable) {
        const std::string tail = " of " + Str(n - done) + " new headers";
        std::uint64_t p = start, previousEnd = start;
        const std::uint64_t end = w.GroupHigh;
        while (p <= end) {
            if (!job.KeepGoing() || w.State == TWorkerState::wsError) break;
            const std::uint64_t r = HeaderBatchEnd(p, previousEnd, job.BatchSize, end, false);
            // The batch after this one (none after the last).
            const std::uint64_t nextFirst = r < end ? r + 1 : 1;
            // Uses the values the next pass will have, p = r + 1 and previousEnd = r, so the range
            // announced here is the one requested next as long as BatchSize stays the same.
            const std::uint64_t nextLast = r < end ? HeaderBatchEnd(r + 1, r, job.BatchSize, end, false) : 0;
            bool anyLines = false;
            const bool ok = job.Overview(
                p, r, kNewXover,
                [&](std::string_view text) {
                    if (!job.KeepGoing())
                        return false;
                    anyLines = true;
                    ++job.U;
                    w.NewHeaders = true;
                    job.LineProgress("Writing ", job.U - 1, tail, HeaderPercent(job.U + done, n));
                    ParseOverviewLine(text, f);
                    if (f.Number == 0)
                        return true;
                    const TDateTime date = f.Date();
                    job.NoteDate(date);
                    // Holds a number above the requested batch down to its end: for a batch up to
                    // 199, a line numbered 5000 counts as 199. Otherwise one odd line would push
                    // LastHeader and HighestSeen far ahead. The header itself is written with its
                    // own number.
                    std::uint64_t number = f.Number > r ? r : f.Number;
                    if (number > w.HighestSeen || w.HighestSeen == kNoArticle)
                        w.HighestSeen = number;
                    // While recording, LastHeader is the next number expected: after 100 it is
                    // 101, and a line numbered 103 records 101 and 102 and leaves 104. Otherwise
                    // it ends up as the number of the line just read.
                    if (recording())
                        recordGap(number);
                    else if (number > 0)
                        w.LastHeader = number - 1;
                    ++w.LastHeader;
                    return job.WriteOverview(f, date);
                },
                nextFirst, nextLast);
            if (ok) {
                // Closes the gap between the last line and the end of the batch. r itself is not
                // recorded here; if it was absent, LastHeader stays on it and the first line of
                // the next batch records it.
                if (anyLines && recording())
                    recordGap(r);
                else if (r > 0)
                    w.LastHeader = r - 1;
            }
            w.StatusText = "Writing " + Str(job.U) + tail;
            w.Progress = HeaderPercent(job.U + done, n);
            w.ShowStatus();
            if (!ok || r >= end) break;
            previousEnd = r;
            p = r + 1;
        }
    } else if (w.State != TWorkerState::wsError) {
        // Begins at LastHeader, which the steps above set to the start, or to the high mark if
        // that lies below the start.
        for (std::uint64_t a = w.LastHeader; a <= w.GroupHigh; ++a) {
            if (!job.KeepGoing() || w.State == TWorkerState::wsError) break;
            w.LastHeader = a;
            ++job.U;
            w.StatusText = "Getting " + Str(job.U) + " of " + Str(n) + " new headers";
            w.Progress = HeaderPercent(job.U, n);
            w.ShowStatus();
            const int r = job.Single(a, kNewHead, mode, true, false);
            // Only a result of 0 is taken as a gap, and only while the last header is less than a
            // day old, the same age rule recordGap applies.
            if (r == 0 && w.LastHeaderDate > Now() - 1.0 && w.MissingHeadersSnapshot) {
                w.NewMissingHeaders.push_back(Str(a));
                w.HighestSeen = a;
                if (w.NewMissingHeaders.size() > kMaxNewMissingHeaders) {
                    w.MissingHeadersSnapshot = false;
                    w.NewMissingHeaders.clear();
                }
            }
            if (a == kNoArticle) break;
        }
    }
    return job.EndMode(mode);
}

}  // namespace cvp
