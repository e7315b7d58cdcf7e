#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/DateTime.h"
#include "core/base/Thread.h"
#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "engine/JobModel.h"

namespace cvp {

struct ThreadHooks;
class RequestExpansion;

struct QueueThreadOptions {
    Connection* Conn = nullptr;  // the thread's own connection (role T4)
    ThreadControl* Control = nullptr;
    bool LoggingEnabled = false;    // "-logging": activity rows in logfile
    bool AutoQuitWhenIdle = false;  // "-autoquitwhenidle"
    // Reports the thread idle in auto-quit mode; safe from any thread.
    std::function<void()> QuitReady;
    // True while the message list loads or sorts (header rows must wait).
    std::function<bool()> ListSorting;
    std::function<TDateTime()> Clock;  // Now() when empty
    int PollMs = 500;                  // waits for the busy flags
    int ListPollMs = 1000;
    // A rebuild that did not complete is tried again after this pause,
    // doubled each time up to the maximum; so is a failed reconnect.
    long long FirstRetryMs = 1000;
    long long MaxRetryMs = 60000;
    // Requests committed together (each still all or nothing), and the
    // longest a group stays open; a batch's end always commits.
    int GroupRequests = 64;
    int GroupMs = 100;
};

// The queue thread: turns download requests into staged jobs one request
// per pass, releases each batch's jobs at its end, tells the scheduler that
// its cache is stale, has the queue view rebuilt, and sleeps on QueueEvent
// when there is nothing to do. "STOPPED" after a failed read or write is
// final: the thread ends. A database out of reach (its server lost, or
// locked by another program) is no such failure: the thread waits for it
// with the others.
class TQueue : public Thread {
public:
    explicit TQueue(QueueThreadOptions options);
    ~TQueue() override;

    // Set after a failed read or write; the next pass ends the thread.
    bool StopRequested() const { return stopRequested_; }

protected:
    void Execute() override;
    void OnTerminateRequested() override;

private:
    bool ShouldEnd() const;
    bool ReconnectDue() const;
    void Reconnect();
    bool ReadRequests();
    void ExpandNext();
    bool Flush();
    void ReleaseStagedJobs();
    void EndBatch();
    void Sleep();
    void ShowBusyIcon();
    void Log(const std::string& text);
    // Reports a failed read or write. True when the database was out of
    // reach: every thread waits for it, and the failure ends nothing.
    bool Block(const std::string& source, const std::string& description, const std::string& text);
    TDateTime Clock() const;

    QueueThreadOptions o_;
    ThreadControl& c_;
    Connection& conn_;
    std::unique_ptr<RequestExpansion> expansion_;
    std::vector<QueueRequestText> requests_;
    std::size_t next_ = 0;
    std::atomic<bool> stopRequested_{false};
    bool jobsAdded_ = false;
    bool viewComplete_ = true;
    int busyState_ = 0;
    long long retryMs_ = 0;
    TDateTime lastReconnect_ = 0;
};

// The thread as the shell's thread set creates it: on the T4 connection of
// the data module in use (a placeholder when there is none).
std::unique_ptr<Thread> MakeQueueThread(const ThreadHooks& hooks, bool loggingEnabled);

}  // namespace cvp
