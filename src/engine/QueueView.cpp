#include "engine/QueueView.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/base/UiBatch.h"
#include "core/base/UiBridge.h"
#include "core/db/Query.h"
#include "services/DatabaseTrouble.h"
#include "services/ShellServices.h"

namespace cvp {

namespace {
std::mutex g_viewMutex;
std::shared_ptr<QueueView> g_view;
}  // namespace

std::shared_ptr<QueueView> CurrentQueueView() {
    std::lock_guard lock(g_viewMutex);
    if (!g_view)
        g_view = std::make_shared<QueueView>();
    return g_view;
}

void SetQueueView(std::shared_ptr<QueueView> view) {
    std::lock_guard lock(g_viewMutex);
    g_view = std::move(view);
}

// Every job's start, server and end is a verb: they reach the GUI in
// batches, in order, ten a second at most (the rows repaint as often, not
// once per verb).
namespace {
UiBatch& QueueVerbBatch() {
    static UiBatch batch(100);
    return batch;
}
}  // namespace

std::uint64_t QueueUpdatePosts() { return QueueVerbBatch().Posts(); }

void PostQueueUpdate(QueueUpdateVerb verb) {
    QueueVerbBatch().Post([verb = std::move(verb)] { CurrentQueueView()->UpdateQueue(verb); });
}

void PostStopItemsEnabled(bool enabled) {
    Ui().Post([enabled] { CurrentQueueView()->SetStopItemsEnabled(enabled); });
}

void QueueView::UpdateQueue(const QueueUpdateVerb& verb) {
    if (verb.Command == kVerbReload)
        Control().QueueEvent.Set();
    else if (verb.Command == kVerbError || verb.Command == kVerbErrorText)
        Control().QueueHasErrors = true;
}

ViewRefreshResult QueueView::RefreshQueueView(Connection& conn) {
    Control().QueueRecheck = false;
    ViewRefreshResult r;
    r.StopThread = !CountErrorJobs(conn, Control());
    return r;
}

namespace {
// The release signal of QueueEditInProgress. A holder that clears the flag
// without it is still noticed after one poll period.
std::mutex g_editMutex;
std::condition_variable g_editReleased;
std::atomic<int> g_editWanted{0};

bool TryTakeEdit(ThreadControl& control) {
    bool expected = false;
    return control.QueueEditInProgress.compare_exchange_strong(expected, true);
}
}  // namespace

bool AcquireQueueEdit(ThreadControl& control, int pollMs, const std::function<bool()>& giveUp) {
    while (!TryTakeEdit(control)) {
        if (giveUp && giveUp())
            return false;
        std::unique_lock lock(g_editMutex);
        g_editReleased.wait_for(lock, std::chrono::milliseconds(std::max(pollMs, 1)),
                                [&] { return !control.QueueEditInProgress.load(); });
    }
    return true;
}

bool AcquireQueueEditWithin(ThreadControl& control, int boundMs) {
    if (TryTakeEdit(control))
        return true;
    ++g_editWanted;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    bool taken = false;
    for (;;) {
        if ((taken = TryTakeEdit(control)))
            break;
        std::unique_lock lock(g_editMutex);
        // Short steps: a holder that clears the flag without the signal is
        // seen soon as well.
        const auto step = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
        g_editReleased.wait_until(lock, step, [&] { return !control.QueueEditInProgress.load(); });
        if (std::chrono::steady_clock::now() >= until) {
            taken = TryTakeEdit(control);
            break;
        }
    }
    --g_editWanted;
    return taken;
}

void ReleaseQueueEdit(ThreadControl& control) {
    {
        std::lock_guard lock(g_editMutex);
        control.QueueEditInProgress = false;
    }
    g_editReleased.notify_all();
}

bool QueueEditWanted() { return g_editWanted.load() > 0; }

bool CountErrorJobs(Connection& conn, ThreadControl& control) {
    try {
        Query q(conn);
        q.SQL.Add("select Count(QueueID) as ErrCount from queue where Error = 1");
        q.Open();
        const bool any = !q.Eof() && q.Fields(0).AsInteger() > 0;
        q.Close();
        control.QueueHasErrors = any;
        return true;
    } catch (const std::exception& e) {
        // A database out of reach is waited for, not a reason to stop.
        if (ReportDatabaseTrouble(control, conn, e.what()))
            return true;
        LogError("Queue", "Checking jobs with errors", "Unable to read QUEUE - possible corruption detected",
                 e.what());
        return false;
    }
}

}  // namespace cvp
