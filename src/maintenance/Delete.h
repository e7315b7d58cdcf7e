#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/DateTime.h"
#include "core/base/Thread.h"
#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "maintenance/DeletionModel.h"

namespace cvp {

struct ThreadHooks;

struct DeleteOptions {
    bool LoggingEnabled = false;
    // Read at every turn (the current settings when empty).
    std::function<bool()> BodiesAsFiles;
    std::function<std::string()> BodiesPath;
    std::function<TDateTime()> Now;
    int BatchSize = 1000;
    // Messages sharing one transaction, and its time limit.
    int GroupSize = 200;
    double GroupMs = 100;
    long ParserWaitMs = 60000;
    long BatchGapMs = 2000;
    long IdleWaitMs = 300000;
    long ListWaitMs = 5000;
    // The thread runs at the lowest priority: its nice value goes up by
    // this much. Tests keep theirs (0): at the lowest priority, any other
    // load on the machine leaves a test's purge next to no time.
    int NiceDelta = 19;
    double MySqlRenewHours = 3;
    double MsSqlRenewHours = 1;
    // Lost sessions, busy tables and rolled-back transactions in a row
    // before the failure is treated as damage (SQL Server: 10, with a
    // growing pause between the tries).
    int TransientLimit = 5;
    // Panel 1 of the status bar: image (2 loading, 14 converting, 1 Trash
    // not empty, 0) and the count text. Default: the shell's panel.
    std::function<void(int image, const std::string& count)> ShowStatus;
    // The navigator's Trash node (default: PostUpdateTrash).
    std::function<void()> RefreshTrashNode;
    // The folder list (default: the shared one in the data folder).
    PurgePendingList* Pending = nullptr;
    // Told after each message's rows are removed, before the commit (tests).
    std::function<void(const std::string& key)> AfterMessage;
    // Told after each group's commit: its messages and how long its
    // transaction was open (measurements).
    std::function<void(int messages, double ms)> OnGroupCommitted;
    // Told after a batch is loaded, before its first message (tests).
    std::function<void()> AfterLoad;
};

// Status-bar panel 1's image as the delete thread shows it.
void SetDeleteImageSink(std::function<void(int image)> sink);

// The texts of the SQL Server branch (delete marks turned into Trash entries).
struct DeleteMarkSql {
    static const char* Read();    // "select TOP 1000 ... where IsDeleted = 2"
    static const char* Insert();  // the entry, JobType and key bound, PurgeOK 0
    static const char* Update();  // HowDeleted "M", IsDeleted 1, key bound
    static const char* Count(Engine engine);
};

// The delete thread: purges approved Trash entries in the background.
// Entries are read in pages of BatchSize ordered by the Message-ID, only of
// the two known kinds; each message is claimed (its approved entry deleted)
// before its stores go, in groups of GroupSize messages or GroupMs per
// transaction, with the stop, pause, abort, parser and message-list checks
// between every two messages. Body folders go after the commit. Damage
// queues a repair and pauses the threads; a message that fails twice is
// passed over until the program restarts.
class TDelete : public Thread {
public:
    TDelete(ThreadControl& control, Connection& conn, DeleteOptions options = {});
    ~TDelete() override;

    std::atomic<std::int64_t> PendingCount{0};
    std::atomic<std::int64_t> TrashCount{0};
    std::atomic<bool> Loading{false};
    std::atomic<bool> Converting{false};
    std::atomic<bool> ErrorStop{false};
    // Messages purged, batches loaded, turns taken (tests and measurements).
    std::atomic<std::int64_t> Purged{0};
    std::atomic<int> Batches{0};
    std::atomic<int> Turns{0};
    std::atomic<int> Idles{0};
    std::string StepName;
    std::string ErrorDescription;
    std::string LastError;
    std::string RepairTable;

protected:
    void Execute() override;
    void OnTerminateRequested() override;

private:
    struct Request {
        std::string JobType;
        std::string Key;
    };
    bool StopRequested() const;
    TDateTime Clock() const;
    bool FilesMode() const;
    std::string BodiesRoot() const;
    void ShowStatus();
    void UpdateTrashCount();
    void WriteLog(const std::string& text);
    void LogPurgeError();
    void R1(const std::string& step, const std::string& description, const std::string& table, const std::string& error);
    void R3(const std::string& step, const std::string& description, const std::string& error);
    bool LoadBatch();
    bool MoreApproved();
    int ConvertMarks();
    void QueueOptimize();
    void Reconnect();
    void WaitForList();
    // Takes messages from the batch until a group is committed; false when
    // the thread must end.
    bool TakeGroup();
    void DropBatch();

    ThreadControl& control_;
    Connection& conn_;
    DeleteOptions options_;
    bool transactional_ = true;
    std::vector<Request> batch_;
    std::size_t index_ = 0;
    int lastPercent_ = -1;
    bool batchLoaded_ = false;
    bool purgeDone_ = false;
    std::string cursor_;
    std::set<std::string> skipped_;
    std::map<std::string, int> failures_;
    int transientFails_ = 0;
    // The ends of the last groups (pending-list write and commit), the
    // longest of which is kept inside the next group's time.
    std::array<double, 8> recentEndsMs_{};
    // The longest message of each of the last groups: the message after a
    // check still runs inside the group, so its time is kept too.
    std::array<double, 8> recentStepsMs_{};
    std::size_t nextEnd_ = 0;
    bool pathReported_ = false;
    std::string logLost_;  // a log row lost with the session (retried as such)
    TDateTime lastReconnect_ = 0;
};

// The delete thread as the shell's thread set creates it: on the T3
// connection of the data module in use (a placeholder when there is none).
std::unique_ptr<Thread> MakeDeleteThread(const ThreadHooks& hooks, bool loggingEnabled);

}  // namespace cvp
