#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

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
    // Asks the thread to end; Execute() polls Terminated().
    void Terminate() { terminated_.store(true); OnTerminateRequested(); }
    bool Terminated() const { return terminated_.load(); }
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

    // Below-normal priority, as the long-running threads of the program use.
    static void LowerCurrentPriority(int niceDelta = 1);

protected:
    virtual void Execute() = 0;
    // Hook for subclasses that must wake a wait when terminated.
    virtual void OnTerminateRequested() {}

private:
    std::string name_;
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> running_{false};
    mutable std::mutex stepMutex_;
    std::string step_;
};

}  // namespace cvp
