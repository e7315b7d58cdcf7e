#pragma once
// Header jobs: what every mode shares (setup, group reselection, overview
// batches, single HEAD requests, progress, failure exit) and the modes all,
// last n, range, catch-up and refresh. The date-window and new-header modes
// build on it in HeaderModes.cpp.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "nntp/NntpParsers.h"
#include "nntp/WorkerThread.h"

namespace cvp {

// The comm-log lines of one path of a mode. Select is followed by the group
// name, Request by the range or the article number.
struct THeaderLogLines {
    const char* Select;
    const char* SelectReply;
    const char* SelectRaised;
    const char* Request;
    const char* Reply;     // overview reply, or a HEAD that found the article
    const char* NotFound;  // HEAD answered otherwise (null: not logged)
    const char* Raised;    // HEAD raised
    const char* After;     // after every HEAD (null: none)
};

// The comm-log line of the last reply: prefix + code + "-" + its first line.
void LogReplyLine(TWorkerThread& worker, const std::string& prefix);

// Whole-percent progress: u × 100 / divisor, 0 when the divisor is 0.
int HeaderPercent(std::uint64_t u, std::uint64_t divisor);

// The end of the batch that starts at `start`: "all" style grows from the
// previous batch end (the span start for the first batch), "range" style
// from the batch start; never beyond spanEnd, never wrapping.
std::uint64_t HeaderBatchEnd(std::uint64_t start, std::uint64_t previousEnd, std::uint64_t batchSize,
                             std::uint64_t spanEnd, bool fromStart);

// Articles per overview request: the configured size, or one request for
// the whole range when the group holds fewer articles than half its range.
std::uint64_t HeaderBatchSize(std::uint64_t low, std::uint64_t high, std::int64_t count, int requestSize);

// A date as the status line shows it ("yyyy-mm-dd").
std::string ShortDateText(TDateTime date);

// One run of a header job on a connected worker.
class THeaderJob {
public:
    explicit THeaderJob(TWorkerThread& worker);
    ~THeaderJob();
    THeaderJob(const THeaderJob&) = delete;
    THeaderJob& operator=(const THeaderJob&) = delete;
    TKindStepEnd Run();

    TWorkerThread& W;
    HeaderSpoolFile& Spool;
    std::uint64_t BatchSize = 10000;
    bool XoverAvailable = false;
    std::uint64_t N = 0;  // the span size shown in the progress texts
    std::uint64_t U = 0;  // headers handled so far

    // True while nothing asks the worker to stop (pause, stop, shutdown).
    bool KeepGoing(bool shutdownToo = true) const;
    // Selects the group again (reconnecting first when needed); false, with
    // State wsError, when that failed.
    bool Reselect(const THeaderLogLines& lines);
    // One XOVER p-r after a reselection, every line to onLine (false stops
    // the reply: the connection is dropped). A 420 or 423 reply is an empty
    // batch. False when State is wsError afterwards. `nextFirst`-`nextLast`
    // (none when nextFirst > nextLast): the batch that follows, whose GROUP
    // and XOVER are sent as soon as this reply has begun, so that the server
    // prepares it while this one is read; the next call for that batch reads
    // their replies.
    bool Overview(std::uint64_t p, std::uint64_t r, const THeaderLogLines& lines,
                  const std::function<bool(std::string_view)>& onLine, std::uint64_t nextFirst = 1,
                  std::uint64_t nextLast = 0);
    // A batch sent ahead that will not be read: the connection goes with its
    // replies (they would meet the next command).
    void DropAhead();
    // One HEAD of `number` after a reselection. Returns 1 found (written),
    // 0 not found, -1 raised (State wsError unless raisedIsError is false).
    int Single(std::uint64_t number, const THeaderLogLines& lines, const std::string& modeText,
               bool raisedIsError = true, bool logRaisedToJob = true);
    // Writes one parsed overview line of the given date (f.Date(), read
    // once by the caller); false (a SpoolWrite failure) when writing failed.
    bool WriteOverview(const TOverviewFields& f, TDateTime date);
    // The oldest-date rule of every header handled.
    void NoteDate(TDateTime date);
    // "Writing u of n headers" at the growing steps.
    void LineProgress(const std::string& text, std::uint64_t shownU, const std::string& tail, int percent);

    // Overview batches over start..end as the standard modes run them.
    void OverviewSpan(std::uint64_t start, std::uint64_t end, bool fromStart, const THeaderLogLines& lines,
                      std::uint64_t perLineDivisor, std::uint64_t afterBatchDivisor,
                      const std::function<void(std::uint64_t)>& afterBatch = {});
    // The failure exit or the success end of a mode.
    TKindStepEnd EndMode(const std::string& modeText);

private:
    // Ends the job in error after a header could not be spooled.
    void SpoolWriteFailed();
    // The group's marks from the last GROUP reply.
    void NoteGroup();
    // Reads the GROUP reply of the batch sent ahead; false (the connection
    // dropped) when it is not 211.
    bool TakeAheadGroup(const THeaderLogLines& lines);
    bool aheadSent_ = false;
    std::uint64_t aheadFirst_ = 0, aheadLast_ = 0;

    void RunAll();
    void RunLast();
    void RunRange();
    bool Setup(TKindStepEnd& end);
};

// The modes of HeaderModes.cpp.
TKindStepEnd RunSinceMode(THeaderJob& job);
TKindStepEnd RunNewMode(THeaderJob& job);

}  // namespace cvp
