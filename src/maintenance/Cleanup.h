#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/base/DateTime.h"
#include "core/base/Thread.h"
#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "maintenance/BodySearch.h"

namespace cvp {

struct CleanupOptions {
    long SchedulerCycleMs = 300000;
    bool LoggingEnabled = false;
    // The clock (local date-time); tests move it.
    std::function<TDateTime()> Now;
    // The settings read at each pass (the current settings when empty).
    std::function<bool()> AutoRetry;
    std::function<std::string()> HeaderPath;
    std::function<int()> HeaderRequestSize;
    // The folders saves may have been written to (SaveRoots over the
    // current settings, the workgroups and the folder history when empty).
    std::function<std::vector<std::string>()> SaveFolders;
    // Status-bar panel 4: image 7 while a pass runs, -1 otherwise.
    std::function<void(int image)> ShowStatusImage;
    // Renewal of the connection on MariaDB (hours) and SQL Server.
    double MySqlRenewHours = 3;
    double MsSqlRenewHours = 1;
    // Rows deleted per statement while pruning.
    int PruneBatch = 10000;
    // The program's own thread: it answers CleanupAllowWork (the maintenance
    // windows' switch of its passes) for as long as it exists.
    bool AnswersAllowWork = false;
    // Told the time each pruning statement took (measurements only).
    std::function<void(double ms)> OnPruneStatement;
};

// Status-bar panel 4 as the cleanup thread shows it: the panel registers its
// handler; ShowCleanupImage posts the image (7 working, -1 none) to it.
void SetCleanupImageSink(std::function<void(int image)> sink);
void ShowCleanupImage(int image);

// The number of passes that found failed jobs to reset.
std::atomic<int>& CleanupCycles();

struct ThreadHooks;

// The housekeeping thread: every SchedulerCycleMs, or when CleanupEvent is
// set, one pass that prunes expired tracked Message-IDs, the activity log
// (older than two days) and the communication log (older than twelve hours),
// resets failed jobs once nothing else waits (AutoRetry), releases the
// imported messages' timed holds, hands unfinished header spool files
// to the header parser and removes the temporaries of saves killed more
// than a day ago from the save folders. A database failure ends the pass, not the thread:
// the next pass reconnects and tries again.
class TCleanup : public Thread {
public:
    TCleanup(ThreadControl& control, Connection& conn, CleanupOptions options = {});
    ~TCleanup() override;

    std::atomic<bool> AllowWork{true};
    std::atomic<bool> CleanupBusy{false};
    std::atomic<int> Passes{0};
    std::string StepName;
    std::string ErrorDescription;
    std::string LastError;
    bool FirstPass = true;
    bool JobsReset = false;

    // One pass, on the calling thread (the loop's work; tests call it).
    void RunPass();
    // The steps of a pass.
    void PruneTables();
    void ResetFailedJobs();
    void ReleaseNZBHolds();
    void ResetServerGroups(std::int64_t queueID);
    void RecoverSpoolFiles();
    void RemoveStaleSaveTemporaries();
    // The message-text search while BodySearch().Active is set.
    void SearchBodies();

protected:
    void Execute() override;
    void OnTerminateRequested() override;

private:
    bool StopRequested() const;
    TDateTime Clock() const;
    void SetStatus(const char* s);
    void ShowStatus(bool working);
    void WriteLog(const std::string& text);
    void Report(const std::string& step, const std::string& description, const std::string& error);
    // Deletes rows older than `limit` in batches; false after a failure (reported).
    bool Prune(const std::string& table, const std::string& column, TDateTime limit, const std::string& step,
               const std::string& startText, const std::string& finishText, const std::string& errorText);
    // The search `search` (BodySearchRequest::Search) is neither cancelled,
    // nor replaced by a newer one, nor held by a pause or the end.
    bool SearchGoesOn(std::uint64_t search) const;
    // Adds the result rows of these HeaderIDs to `page`, in their order (a
    // HeaderID whose header is gone adds none); false when the headers
    // cannot be read.
    bool LoadFoundHeaders(std::span<const std::string> ids, std::vector<FoundRow>& page);
    // Posts `page` to the list once the list has taken the page before;
    // false (nothing posted) when the search stopped meanwhile.
    bool HandOverFound(std::vector<FoundRow>& page, std::uint64_t search);
    // A failure that a new connection or the next pass may mend.
    void Recover(const std::exception& e);

    ThreadControl& control_;
    Connection& conn_;
    CleanupOptions options_;
    TDateTime lastReconnect_ = 0;
};

// The spool name a recovered ".tmp" file gets: name-n-size.hdr with the
// lowest n from 1 whose name is free in `folder`.
std::string RecoveredSpoolName(const std::string& folder, const std::string& name, int requestSize);

// The cleanup thread as the shell's thread set creates it: on the T5
// connection of the data module in use (a placeholder when there is none),
// answering the maintenance windows' switch of its passes.
std::unique_ptr<Thread> MakeCleanupThread(const ThreadHooks& hooks, bool loggingEnabled);

}  // namespace cvp
