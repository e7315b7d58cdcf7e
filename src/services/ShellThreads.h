#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/base/Event.h"
#include "core/base/Thread.h"
#include "core/base/ThreadControl.h"
#include "services/ThreadTermination.h"

namespace cvp {

// What a long-running thread receives from the shell when it is created.
struct ThreadHooks {
    ThreadControl* control = nullptr;
    bool OfflineMode = false;
    bool ParserDisabled = false;
    bool AutoQuitWhenIdle = false;
    long SchedulerCycle = 300000;
    // The thread manager and the queue thread call this after each pass
    // while AutoQuitWhenIdle is set; it is safe to call from any thread.
    std::function<void(ThreadKind)> QuitReady;
};

using ThreadFactory = std::function<std::unique_ptr<Thread>(const ThreadHooks&)>;

// How a thread ended: the exception text that ended Execute (empty: none)
// and the last step it reported on its step channel.
struct ThreadEnd {
    ThreadKind Kind;
    std::string Error;
    std::string Step;
};
using ThreadEndHandler = std::function<void(const ThreadEnd&)>;

// Stands in for a thread whose work is not there yet: reports "RUNNING",
// waits on its wake event until asked to end, then reports "STOPPED". The
// manager ends at once with -offline, as the real one does.
class PlaceholderThread : public Thread {
public:
    PlaceholderThread(ThreadKind kind, ThreadHooks hooks);

protected:
    void Execute() override;
    void OnTerminateRequested() override;

private:
    Event& Wake();
    bool StopRequested() const;
    ThreadKind kind_;
    ThreadHooks hooks_;
    Event ownWake_;
};

// Owns the long-running threads: creates them through their factories (a
// placeholder until a subsystem plugs its class in), starts them, asks them
// to end and joins them. No thread is freed while it still runs.
class ThreadSet {
public:
    explicit ThreadSet(ThreadControl& control) : control_(control) {}
    ~ThreadSet();

    void SetFactory(ThreadKind kind, ThreadFactory factory) { factories_[kind] = std::move(factory); }
    bool HasFactory(ThreadKind kind) const;
    // Sets the running flag, creates and starts the thread; `onEnd` runs on
    // the thread once Execute has returned (it posts the termination handler).
    // Nothing happens while a thread of that kind runs; an ended one is
    // joined and replaced.
    void Start(ThreadKind kind, const ThreadHooks& hooks, ThreadEndHandler onEnd);
    Thread* Get(ThreadKind kind) const;
    void TerminateAll();
    // Joins every thread whose Execute has returned; true when none is left.
    bool JoinEnded();
    bool AllEnded() const;
    // Names of the threads that still run.
    std::string StillRunning() const;
    // Gives up the threads that still run, so that nothing waits for them at
    // exit (used only when the process ends at once afterwards).
    void Abandon();

private:
    ThreadControl& control_;
    std::map<ThreadKind, ThreadFactory> factories_;
    std::map<ThreadKind, std::unique_ptr<Thread>> threads_;
};

}  // namespace cvp
