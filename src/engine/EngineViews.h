#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "nntp/WorkerBase.h"

// What the scheduler and its workers show in windows they do not know: the
// connections pane, the outbox, the workgroup editor's newsgroups. Calls
// come from any thread and post to the GUI thread (Ui()), where the window
// that registered as the sink handles them; with no window nothing happens.
// Windows register and unregister on the GUI thread only.

namespace cvp {

// The connections pane: one row per worker connection, keyed by the
// worker's id.
struct ConnectionViewSinks {
    // Adds the row, or refreshes it; cycleMode 1 moves it first, 2 last.
    std::function<void(std::uint64_t id, const std::string& caption, const std::string& task, int cycleMode)> ShowRow;
    std::function<void(std::uint64_t id)> RemoveRow;
    // The status cell: "P" + progress + ":T" + text; "Idle" clears the task.
    std::function<void(std::uint64_t id, int progress, const std::string& text)> UpdateStatus;
};
void SetConnectionViewSinks(ConnectionViewSinks sinks);
// Posts to the GUI the pane's calls have taken so far (they go in batches).
std::uint64_t ConnectionViewPosts();

// The worker host of the program: the connection rows go to the pane, the
// sounds and errors to the main window.
class TConnectionsHost : public TWorkerHost {
public:
    void UpdateConnStatus(std::uint64_t threadId, int progress, const std::string& text) override;
    void PlayEVSound(const std::string& soundFile) override;
    void LogError(const std::string& module, const std::string& source, const std::string& description,
                  const std::string& detail) override;
    void ShowConnectionRow(std::uint64_t threadId, const std::string& caption, const std::string& task,
                           int cycleMode) override;
    void RemoveConnectionRow(std::uint64_t threadId) override;
};

// The outbox and the workgroup editor, as the result processing refreshes
// them (the navigator's subscriptions refresh through
// services/WorkgroupViews.h).
struct EngineViewSinks {
    // The outbox window after a post went out.
    std::function<void()> RefreshOutbox;
    // The workgroup editor, when it shows this server's newsgroups, after a
    // group list was stored.
    std::function<void(int serverId)> LoadNewsgroups;
    // The main window's status line: what a job did that the user waits for.
    std::function<void(const std::string& text)> StatusLine;
};
void SetEngineViewSinks(EngineViewSinks sinks);
// The sinks set so far, for a window that adds its own to them.
EngineViewSinks CurrentEngineViewSinks();
void PostRefreshOutbox();
void PostStatusLine(const std::string& text);
void PostLoadNewsgroups(int serverId);
// The request-range dialog, when open for this newsgroup, after any header
// job: the group's first and last article numbers (services/ServerViews.h).
void PostResetRequestRange(int newsgroupId, std::uint64_t low, std::uint64_t high);

// The totals of the status bar. Remaining: waiting jobs that are neither
// held nor in error (written while connections are active, lowered job by
// job); Queued: every row of `queue` (written while none is).
struct EngineCounters {
    std::atomic<std::int64_t> BytesRemaining{0};
    std::atomic<std::int64_t> JobsRemaining{0};
    std::atomic<std::int64_t> BytesQueued{0};
    std::atomic<std::int64_t> JobsQueued{0};
    // Whether the Queued totals were read: not before the first reading
    // nor while the database cannot be read (an outage), when the status
    // bar must not say that no job waits.
    std::atomic<bool> QueuedKnown{false};
};

// One fewer waiting job, not below 0: of the remaining jobs while
// connections are active, else of the queued ones.
void LowerJobCount(EngineCounters& counters, bool offline);

// The process-wide counters and bandwidth meters.
EngineCounters& TheEngineCounters();
TBWMeters& TheBWMeters();

}  // namespace cvp
