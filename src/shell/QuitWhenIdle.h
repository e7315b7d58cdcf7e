#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/DateTime.h"

namespace cvp {

// The decisions of the quit-when-idle window, free of any window so that
// they can be tested with a fake clock.
class QuitWhenIdleLogic {
public:
    enum class Option { QueueIdle, QueueIdleOr, Until };
    using Clock = std::function<TDateTime()>;

    struct PollInput {
        int CleanupCycles = 0;
        bool ParserIdle = true;     // header parser status "Idle"
        bool AutoSaveIdle = true;   // attachment thread status "Idle"
        std::optional<long long> JobsRemaining;  // nullopt: the count failed
    };
    enum class PollResult { Wait, Quit, CountFailed };

    explicit QuitWhenIdleLogic(Clock clock);

    // On showing: the chosen time is now + 8 hours.
    void Reset();
    // A click on one of the options: a chosen time in the past moves to now + 1 hour.
    void SelectOption(Option option);
    void SetTarget(TDateTime target) { target_ = target; }
    Option CurrentOption() const { return option_; }
    TDateTime Target() const { return target_; }
    int IdlePolls() const { return idlePolls_; }
    // "Awaiting idle status to shutdown..." and its siblings.
    std::string Message() const;
    // One poll. A count that failed keeps waiting (the next poll tries again).
    PollResult Poll(const PollInput& in);
    // "<n> jobs remaining", after a successful count.
    static std::string StatusText(long long jobsRemaining);

private:
    Clock clock_;
    Option option_ = Option::QueueIdle;
    TDateTime target_ = 0;
    int idlePolls_ = 0;
};

// Collects the ready reports of the thread manager and the queue thread in
// auto-quit mode and says once when both have reported. A manager that has
// stopped (for instance with -offline) counts as ready.
class AutoQuitReadiness {
public:
    // True exactly once: on the report that completes the pair.
    bool ReportManagerReady();
    bool ReportQueueReady();
    bool Fired() const;

private:
    bool Check();
    mutable std::mutex mutex_;
    bool manager_ = false, queue_ = false, fired_ = false;
};

// The countdown of the shutdown wait window: 57 at showing, one tick a second.
class ShutdownCountdown {
public:
    explicit ShutdownCountdown(int start = 57) : count_(start) {}
    // One tick: the text to show, and whether the wait goes on.
    struct Tick {
        std::string Label;
        bool Continue;
    };
    Tick OnTick(bool anyThreadRunning);

private:
    int count_;
};

}  // namespace cvp
