#include "engine/EngineViews.h"

#include <memory>
#include <mutex>

#include "core/base/UiBatch.h"
#include "core/base/UiBridge.h"
#include "services/ServerViews.h"
#include "services/ShellServices.h"

namespace cvp {

namespace {

// The sinks are read on the GUI thread (inside posted functions) and set
// there too; the lock keeps a test that sets them from another thread safe.
std::mutex g_mutex;
ConnectionViewSinks g_conn;
EngineViewSinks g_views;

ConnectionViewSinks ConnSinks() {
    std::lock_guard lock(g_mutex);
    return g_conn;
}
EngineViewSinks ViewSinks() {
    std::lock_guard lock(g_mutex);
    return g_views;
}

// The workers report each job's start and every few percent of its
// progress: the pane's calls go to the GUI in batches, ten a second at
// most, and of a row's status only the newest waits.
UiBatch& ConnBatch() {
    static UiBatch batch(100);
    return batch;
}

}  // namespace

std::uint64_t ConnectionViewPosts() { return ConnBatch().Posts(); }

void SetConnectionViewSinks(ConnectionViewSinks sinks) {
    std::lock_guard lock(g_mutex);
    g_conn = std::move(sinks);
}

void SetEngineViewSinks(EngineViewSinks sinks) {
    std::lock_guard lock(g_mutex);
    g_views = std::move(sinks);
}

EngineViewSinks CurrentEngineViewSinks() { return ViewSinks(); }

void TConnectionsHost::UpdateConnStatus(std::uint64_t threadId, int progress, const std::string& text) {
    ConnBatch().PostLatest(threadId, [threadId, progress, text] {
        if (auto s = ConnSinks(); s.UpdateStatus)
            s.UpdateStatus(threadId, progress, text);
    });
}

void TConnectionsHost::PlayEVSound(const std::string& soundFile) { cvp::PlayEVSound(soundFile); }

void TConnectionsHost::LogError(const std::string& module, const std::string& source, const std::string& description,
                                const std::string& detail) {
    cvp::LogError(module, source, description, detail);
}

void TConnectionsHost::ShowConnectionRow(std::uint64_t threadId, const std::string& caption, const std::string& task,
                                         int cycleMode) {
    ConnBatch().PostBarrier(threadId, [threadId, caption, task, cycleMode] {
        if (auto s = ConnSinks(); s.ShowRow)
            s.ShowRow(threadId, caption, task, cycleMode);
    });
}

void TConnectionsHost::RemoveConnectionRow(std::uint64_t threadId) {
    ConnBatch().PostBarrier(threadId, [threadId] {
        if (auto s = ConnSinks(); s.RemoveRow)
            s.RemoveRow(threadId);
    });
}

void PostLoadNewsgroups(int serverId) {
    Ui().Post([serverId] {
        if (auto s = ViewSinks(); s.LoadNewsgroups)
            s.LoadNewsgroups(serverId);
    });
}

void PostResetRequestRange(int newsgroupId, std::uint64_t low, std::uint64_t high) {
    PostResetRange(newsgroupId, low, high);
}

void PostRefreshOutbox() {
    Ui().Post([] {
        if (auto s = ViewSinks(); s.RefreshOutbox)
            s.RefreshOutbox();
    });
}

void PostStatusLine(const std::string& text) {
    Ui().Post([text] {
        if (auto s = ViewSinks(); s.StatusLine)
            s.StatusLine(text);
    });
}

void LowerJobCount(EngineCounters& counters, bool offline) {
    auto& jobs = offline ? counters.JobsQueued : counters.JobsRemaining;
    std::int64_t v = jobs.load();
    while (v > 0 && !jobs.compare_exchange_weak(v, v - 1)) {
    }
}

EngineCounters& TheEngineCounters() {
    static EngineCounters counters;
    return counters;
}

TBWMeters& TheBWMeters() {
    static TBWMeters meters;
    return meters;
}

}  // namespace cvp
