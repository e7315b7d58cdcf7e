#pragma once
#include <functional>
#include <memory>

#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "engine/JobModel.h"

// How the queue thread and the other threads reach the queue view. The
// window installs its own view; without one the default keeps only the
// error flag up to date.

namespace cvp {

// The outcome of one rebuild of the view.
struct ViewRefreshResult {
    // The view holds what the table holds; false makes the thread rebuild
    // again (after a pause) instead of sleeping.
    bool Complete = true;
    // A read failed: the error block is written; the thread stops.
    bool StopThread = false;
};

class QueueView {
public:
    virtual ~QueueView() = default;

    // GUI thread: applies a verb to the rows. The default only wakes the
    // queue thread for "RELOAD" and raises the error flag for the error verbs.
    virtual void UpdateQueue(const QueueUpdateVerb& verb);

    // Queue thread, at the end of every batch, while it holds
    // QueueEditInProgress: rebuilds the rows from the table on the thread's
    // own connection. The view's rows change only in the GUI thread (it
    // posts them there). The default recounts the jobs in error.
    virtual ViewRefreshResult RefreshQueueView(Connection& conn);

    // GUI thread: the busy image of the status bar (-1: none).
    virtual void ShowBusyIcon(int image) {}

    // GUI thread: the Stop items of the view (and of the connections pane),
    // which the status display thread enables while connections are open.
    virtual void SetStopItemsEnabled(bool enabled) {}
};

// The view in use (the default one until a window installs its own).
std::shared_ptr<QueueView> CurrentQueueView();
void SetQueueView(std::shared_ptr<QueueView> view);

// Sends a verb to the view in the GUI thread; safe from any thread.
void PostQueueUpdate(QueueUpdateVerb verb);
// Posts to the GUI the verbs have taken so far (they go in batches).
std::uint64_t QueueUpdatePosts();
// Enables or disables the Stop items in the GUI thread; safe from any thread.
void PostStopItemsEnabled(bool enabled);

// Takes QueueEditInProgress, held by whoever rewrites the view's rows, in
// turn: waits `pollMs` at a time while another holder has it. False (and
// not taken) once `giveUp` answers true.
// The wait sleeps on the release signal (ReleaseQueueEdit), never in a
// tight loop.
bool AcquireQueueEdit(ThreadControl& control, int pollMs, const std::function<bool()>& giveUp = {});
// The GUI thread's form: a command waits at most `boundMs`; while it waits,
// the queue thread's rebuild gives way (QueueEditWanted). False (and not
// taken) when the bound passed.
bool AcquireQueueEditWithin(ThreadControl& control, int boundMs);
// Lets go of the flag and wakes whoever waits for it.
void ReleaseQueueEdit(ThreadControl& control);
// True while a command waits for the flag: a long holder lets go early.
bool QueueEditWanted();

// QueueHasErrors := some job has Error 1. A failed count writes the error
// block and returns false.
bool CountErrorJobs(Connection& conn, ThreadControl& control);

}  // namespace cvp
