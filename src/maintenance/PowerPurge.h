#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/base/DatabaseEngine.h"
#include "core/base/Thread.h"
#include "core/db/Connection.h"
#include "core/db/SessionState.h"
#include "services/PowerPurgeProgress.h"

namespace cvp {

struct ThreadHooks;

// What a PowerPurge run reads of the settings, fixed at its start.
struct PowerPurgeOptions {
    bool OrphanCheck = true;       // PPOrphanCheck: orphan deletes and the set check
    bool Optimize = true;          // PPOptimize: the optimize step afterwards
    bool BodiesAsFiles = true;     // which body store the texts name
    std::string BodiesPath;        // root of the body folders
    std::filesystem::path DataFolder;  // where PowerPurge.log goes
    std::string OptimizeSound;     // played when the optimize step ends
    // SQL Server from version 9 counts a parts table's rows from the
    // server's partition statistics.
    int SQLServerMajorVersion = 9;
    // Called at named points of the run ("detach", "parts:<table>",
    // "copy:<table>:before-rename", "copy:<table>:after-rename", "folder",
    // "end"); the crash tests stop the process there.
    std::function<void(const std::string& point)> Checkpoint;
    // Free bytes where the embedded database lives (tests replace it).
    std::function<std::uintmax_t(const std::string& folder)> FreeBytes;
    // Called at the end of a run that did not do all it should: it could
    // not connect, an error ended it, or a step failed (the program counts
    // it for an unattended run's exit status).
    std::function<void()> Failed;
};

// The bulk purge: removes every message the Trash holds (IsDeleted=1) with
// all its rows and body folder in set statements over whole tables, empties
// the purge bookkeeping and may optimize the database afterwards. Runs while
// every other thread is paused, on the PowerPurge connection.
//
// A run first moves the purged messages' keys into the work table
// `purgework` and deletes their headers and Trash entries in one
// transaction; the table steps then remove what those keys own, and the
// work table goes at the end. A run that was cut off is finished by the next
// one, so no message is ever seen half purged.
struct PurgeFolderWork;

class TPowerPurge : public Thread, public PowerPurgeProgress {
public:
    TPowerPurge(Connection& conn, PowerPurgeOptions options);
    ~TPowerPurge() override;

    int Percent() const override;
    std::string StatusText() const override;

    // One run on the calling thread (Execute runs it at lower priority).
    void Run();

    // Whether the last run failed (see PowerPurgeOptions::Failed).
    bool Failed() const { return failed_; }

    // "1.0 KB", "1024.0 MB", "1.0 GB", "1024 Bytes" (the user's decimal separator).
    static std::string FormatByteSize(std::int64_t value);

    // The tables the optimize step handles, in the order collected.
    const std::vector<std::string>& OptimizeList() const { return optimizeList_; }
    // Every published (percent, text), in order.
    std::vector<std::pair<int, std::string>> PublishedSteps() const;
    // How each parts table was purged, in order: "<table> TRUNCATE" ...
    const std::vector<std::string>& Methods() const { return methods_; }

protected:
    void Execute() override;

private:
    struct RunEnded {};

    Engine Eng() const { return conn_.EngineKind(); }
    bool Ads() const { return Eng() == Engine::ADS; }
    bool MySql() const { return Eng() == Engine::MySQL; }
    bool MsSql() const { return Eng() == Engine::MSSQL; }

    void OpenLog();
    void Log(const std::string& text);  // date and time, then text
    void LogRaw(const std::string& line);
    void CloseLog();
    void Publish();
    void ProgressStep();
    void SetText(const std::string& text);
    void LogPurgeError(const std::string& source, const std::string& description, const std::string& text);
    void At(const std::string& point);

    // `idempotent`: the statement can run twice, so a lost session sends it
    // again on a new one (Query::SetIdempotent).
    void Exec(const std::string& sql, bool idempotent = false);
    std::int64_t Count(const std::string& sql);
    // Logs a step's failure; the run goes on, and counts as failed.
    void StepFailed(const std::string& text);
    // The rebuilds' sort buffer on the session in use (MyISAM).
    void KeepSortBuffer();

    void GatherWorkgroups();
    void Detach();
    void PurgePartsTables();
    // false: the caller stops the parts loop (embedded database after a failed delete)
    bool PurgePartsTable(const std::string& table);
    void CopyTable(const std::string& table);
    void DetachMyIsam();
    void SwapInCopies(const std::vector<std::pair<std::string, std::string>>& tables);
    void PurgeDependents(const std::string& table, const std::vector<std::string>& texts);
    void StartFolderWork();
    void PurgeBodies();
    void PurgeHeaders();
    void CheckSets();
    void TruncatePurgeData();
    void DropFinishedSets();
    void DropWorkTable();
    void OptimizeTables();

    std::string DeleteOwned(const std::string& table, const std::string& column) const;
    std::string DeleteOrphans(const std::string& table, const std::string& column) const;

    Connection& conn_;
    PowerPurgeOptions o_;
    std::vector<std::string> workgroups_;
    std::vector<std::string> optimizeList_;
    std::vector<std::string> methods_;
    bool myIsam_ = false;  // MariaDB tables without transactions
    bool failed_ = false;
    std::unique_ptr<SessionState> sortBuffer_;
    std::unique_ptr<PurgeFolderWork> folderWork_;  // the folders going while the table steps run
    int counter_ = 0;
    int total_ = 1;
    int workPercent_ = 0;
    std::string workText_ = "Please wait...";
    std::FILE* log_ = nullptr;
    std::string logPath_;

    mutable std::mutex mutex_;
    int percent_ = 0;
    std::string statusText_ = "Please wait...";
    std::vector<std::pair<int, std::string>> published_;
};

// The PowerPurge thread of the running program: its connection and the
// settings of the moment.
std::unique_ptr<Thread> MakePowerPurge(const ThreadHooks& hooks);

// True when purgedata holds a row, or a purge cut short left its work
// table (its messages are detached but their rows not yet gone): a purge on
// exit has work. Connects the connection first.
bool PurgeDataPending(Connection& gui);

}  // namespace cvp
