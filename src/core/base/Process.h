#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

#include "core/base/Event.h"

namespace cvp {

class TProcess;

// One start of a program by TProcess. The launcher thread owns it together
// with whoever keeps the pointer that Execute returned.
class TProcessThread {
public:
    // Set when a waited-for program has ended; ExitCode() is valid then.
    Event Finished;
    // Set when the launcher thread is done (also when the start failed).
    Event Done;

    bool Started() const { return started_.load(); }
    pid_t Pid() const { return pid_.load(); }
    unsigned ExitCode() const { return exitCode_.load(); }
    // Why the program could not be started (an errno value); 0 until Done,
    // and after a start.
    int StartError() const { return startError_.load(); }

private:
    friend class TProcess;
    std::atomic<bool> started_{false};
    std::atomic<int> startError_{0};
    std::atomic<pid_t> pid_{0};
    std::atomic<unsigned> exitCode_{0};
};

// Starts an external program from an argument vector (posix_spawnp, never a
// shell) on a thread of its own, so the caller never blocks; optionally
// waits for it and reports its exit code through TProcessThread::Finished
// and OnFinished. A program that cannot be started only sets Done, with
// StartError giving the reason.
class TProcess {
public:
    using TProcessEvent = std::function<void(TProcess& sender, unsigned exitCode)>;

    TProcess();
    ~TProcess();
    TProcess(const TProcess&) = delete;
    TProcess& operator=(const TProcess&) = delete;

    // The program (looked up in PATH) and its arguments, one entry each.
    std::vector<std::string> Arguments;
    // Working directory of the new process; empty means the caller's.
    std::string Directory;
    bool Wait = false;
    // Called on the launcher thread (never the GUI thread) when a waited-for
    // program has ended. Not called once this object is destroyed.
    TProcessEvent OnFinished;

    // Trims Directory (written back), takes a copy of the properties and
    // starts the launcher thread.
    std::shared_ptr<TProcessThread> Execute();

private:
    struct Shared {
        std::mutex mutex;
        TProcess* owner = nullptr;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace cvp
