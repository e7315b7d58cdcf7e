#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "core/base/Event.h"

namespace cvp {

// Base of every long-running thread. A subclass implements Execute(); Start()
// runs it on a new thread, and OnTerminate (if set) is called on that thread
// once Execute() has returned, so the owner can post a termination handler
// into the GUI. The object is never freed by its own thread: the owner joins
// it (Join or the destructor) before destroying it.
class Thread {
public:
    explicit Thread(std::string name) : name_(std::move(name)) {}
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void Start();
    // Asks the thread to end; Execute() polls Terminated(), and every wait
    // through WaitOn ends at once, even one on an event reset after the
    // request.
    void Terminate() {
        stop_.request_stop();
        OnTerminateRequested();
    }
    bool Terminated() const { return stop_.stop_requested(); }
    std::stop_token StopToken() const { return stop_.get_token(); }
    bool Running() const { return running_.load(); }
    bool Started() const { return thread_.joinable(); }
    void Join();
    const std::string& Name() const { return name_; }

    // The step the thread's loop is in ("Startup", "CheckThreads", ...): the
    // thread sets it as it goes; its owner reads it, for instance to name
    // where a thread that ended on its own stopped.
    void SetStepTrace(std::string step) {
        std::lock_guard lock(stepMutex_);
        step_ = std::move(step);
    }
    std::string StepTrace() const {
        std::lock_guard lock(stepMutex_);
        return step_;
    }

    // Called on the thread itself after Execute() returns (also after an
    // exception, which is caught and passed as text). StepTrace() then holds
    // the last step.
    std::function<void(Thread&, const std::string& error)> OnTerminate;

    // Test seam: called on the thread just before each wait of WaitOn, with
    // the event it is about to wait on (set before Start).
    std::function<void(Event&)> BeforeWait;

    // Below-normal priority, as the long-running threads of the program use.
    static void LowerCurrentPriority(int niceDelta = 1);

protected:
    virtual void Execute() = 0;
    // Hook for subclasses that must wake a wait when terminated.
    virtual void OnTerminateRequested() {}
    // How the thread waits on an event: up to `ms` (negative: without limit),
    // and never past Terminate. True when the event was set.
    bool WaitOn(Event& event, long long ms) {
        if (BeforeWait)
            BeforeWait(event);
        return event.WaitFor(ms, stop_.get_token());
    }

private:
    std::string name_;
    std::thread thread_;
    std::stop_source stop_;
    std::atomic<bool> running_{false};
    mutable std::mutex stepMutex_;
    std::string step_;
};

}  // namespace cvp
